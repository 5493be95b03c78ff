// A control: one input code of one device, refreshed by the device after
// every poll. Axes give a scaled value with a dead zone; buttons give the
// down state and the pressed and released edges of the last poll.
#pragma once

#include <cstdint>

class FWInputDevice;

struct FWInputControl {
    FWInputDevice* device = nullptr; // null while unbound
    int32_t slot = -1;               // slot in the device's control table
    int32_t code = 0;                // input code (0-9 axes, 10-281 buttons and keys)
    float scale = 1.0f;
    float offset = 0.0f;
    float deadZone = 0.0f;
    float value = 0.0f;
    int32_t mappedRaw = 0; // the raw axis moved to 0..range
    uint8_t down = 0;
    uint8_t pressed = 0;
    uint8_t released = 0;
};
