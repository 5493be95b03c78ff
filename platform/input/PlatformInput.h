// The input platform: device states in the layouts the framework's input
// devices read, and the interface of a source of devices. A source lists its
// devices, makes them, and is told when a new loop iteration starts.
#pragma once

#include <cstdint>

enum class InputDeviceKind : int32_t {
    Mouse,
    Keyboard,
    Pad,
};

enum class InputResult : int32_t {
    Ok = 0,
    InputLost,      // the device was taken away; acquire it again
    NotAcquired,    // the device could not be acquired now
    NotImplemented, // the device does not support the request
    Failed,
};

// A button or key byte is down when its top bit is set.
constexpr uint8_t kInputDown = 0x80;

// Mouse: motion since the last read on x and y, wheel motion on z.
struct InputMouseState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    uint8_t buttons[8] = {};
};

// Keyboard: one byte per scan code.
struct InputKeyboardState {
    uint8_t keys[256] = {};
};

// Pad: axes in the range set on the device, point-of-view hats in
// hundredths of a degree clockwise from up (kInputPovCentred when centred).
constexpr uint32_t kInputPovCentred = 0xFFFFFFFFu;
constexpr int32_t kInputSensorRest = 512;
constexpr int32_t kInputSensorMax = 1023;
struct InputPadState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t rx = 0;
    int32_t ry = 0;
    int32_t rz = 0;
    int32_t sliders[2] = {};
    uint32_t pov[4] = {kInputPovCentred, kInputPovCentred, kInputPovCentred, kInputPovCentred};
    uint8_t buttons[128] = {};
    // Motion sensors 0..1023, 512 at rest (a pad without them stays at rest).
    int32_t sensors[4] = {kInputSensorRest, kInputSensorRest, kInputSensorRest, kInputSensorRest};
};

class InputPlatformDevice {
public:
    virtual ~InputPlatformDevice() = default;
    virtual InputDeviceKind GetKind() const = 0;
    // The state layout this device hands out; NotImplemented for another kind.
    virtual InputResult SetDataFormat(InputDeviceKind layout) = 0;
    virtual InputResult SetCooperativeLevel(uintptr_t window, uint32_t flags) = 0;
    // Range of every axis of a pad.
    virtual InputResult SetAxisRange(int32_t minimum, int32_t maximum) = 0;
    virtual InputResult Acquire() = 0;
    virtual InputResult Unacquire() = 0;
    // Pads are polled before their state is read.
    virtual InputResult Poll() = 0;
    // Copies the state into the record of the device's layout (size checked).
    virtual InputResult GetState(void* state, uint32_t size) = 0;
    // Strength of a pad's two rumble motors, 0 (still) to 255.
    virtual InputResult SetVibration(uint8_t left, uint8_t right)
    {
        (void)left;
        (void)right;
        return InputResult::NotImplemented;
    }
};

class InputPlatformSource {
public:
    virtual ~InputPlatformSource() = default;
    virtual uint32_t GetDeviceCount() const = 0;
    virtual InputDeviceKind GetDeviceKind(uint32_t index) const = 0;
    // A new device object for the index-th device (null when there is none).
    virtual InputPlatformDevice* CreateDevice(uint32_t index) = 0;
    // Pointer position on the screen.
    virtual void GetCursorPosition(int32_t& x, int32_t& y) const = 0;
    // Called once per loop iteration, before the devices are polled.
    virtual void BeginFrame() = 0;
};
