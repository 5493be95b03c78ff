// The inputs a continuous controller can read, as the user-command manager
// chooses among them for the device in use (a stick on a pad, the arrow keys
// or the mouse with keyboard and mouse). The controllers fill the record with
// their own input objects.
#pragma once

#include <cstdint>

class KdContinuousInput {
public:
    virtual ~KdContinuousInput() = default;
    virtual void Reset() = 0;
    // The stick a stick input reads: 0 left, 1 right, -1 none. Other inputs ignore it.
    virtual void SetStick(int32_t stick) { (void)stick; }
};

struct KdContinuousInputs {
    KdContinuousInput* positionStick = nullptr;
    KdContinuousInput* rotationStick = nullptr;
    KdContinuousInput* positionArrows = nullptr;
    KdContinuousInput* positionMouse = nullptr;
    KdContinuousInput* rotationMouse = nullptr;
};
