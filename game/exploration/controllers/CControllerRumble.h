// The rumble controller (kind 5, "ControllerRumble"): vibrates the active
// user's pad for a time, the first motor on or off and the second at half
// strength or off, and gives the motors back to rest when it stops.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"
#include "game/common/controllers/CController.h"

class CControllerRumble : public CController, public KdStateGraph {
public:
    static constexpr int32_t kDefaultDuration = 1000;
    // The second motor's strength when it is on.
    static constexpr float kSecondMotorStrength = 0.5f;

    CControllerRumble();

    // Rumbling from now with the motors and duration set last; a rumble that
    // runs already starts again.
    void Start() override;
    // The motors rest and the defaults come back (both off, 1000 ms).
    void Stop() override;
    void Suspend(bool suspended) override;
    void SetModeActive(bool active) override;
    void Update() override;
    // Never keeps its context waiting.
    bool IsIdle() override { return true; }
    int GetIndex() const override { return ControllerKindRumble; }

    // Milliseconds.
    void SetRumble(bool motor1, bool motor2, int32_t duration);
    void ResetRumble();
    bool IsRumbling() const { return GetState() == &m_rumbling; }
    bool GetMotor1() const { return m_motor1; }
    bool GetMotor2() const { return m_motor2; }
    int32_t GetDuration() const { return m_duration; }

    // Fills the kind table's slot: the factory and "ControllerRumble"'s natives.
    static void Install();

private:
    void OnRumbleEnter();
    void OnRumbleUpdate();
    void OnRumbleExit();

    KdState m_rumbling;
    KdTimer m_timer;
    bool m_motor1 = false;
    bool m_motor2 = false;
    int32_t m_duration = kDefaultDuration;
};

// Registers the natives of "ControllerRumble".
void ControllerRumbleNatives(KdLSVirtualMachineQORV* vm);
