// The stick patterns of the pad: a push in one of four directions or a
// sustained back-and-forth sweep (type 2), a stick held out reporting its
// quadrant (type 10), and the stick turned along its rim through a required
// angle (type 3). Timers advance with the frame clock, in milliseconds.
#pragma once

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"
#include "framework/media/patterns/CInputPattern.h"

class CInputPatternStickTranslation : public CInputPattern {
public:
    // Without a speed limit a sweep never ends for being slow.
    static constexpr float kDefaultSpeedLimit = 0.0f;

    CInputPatternStickTranslation();
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    void SetSpeedLimit(float limit) override { m_speedLimit = limit; }
    void SetTolerance(float tolerance) override { m_tolerance = tolerance; }
    void SetStick(int32_t stick) override { m_stick = stick; }
    int32_t GetStick() override { return m_stick; }
    int32_t GetType() override { return kStickTranslation; }

private:
    void IdleUpdate();
    void SweepEnter();
    void SweepUpdate();
    void SweepExit();

    KdState m_idle;
    KdState m_sweep;
    bool m_active = false;
    int32_t m_stick = 0;
    KdTimer m_checkTimer;
    float m_speedLimit = kDefaultSpeedLimit; // travel per check period
    KdTimer m_windowTimer;
    float m_tolerance = 0.7f; // the largest deflection across the direction's axis
    float m_cross = 0.0f;
    float m_magnitude = 0.0f;
    float m_previousMagnitude = 0.0f;
    float m_travel = 0.0f;
    float m_travelAtCheck = 0.0f;
};

class CInputPatternStickAnyTranslation : public CInputPattern {
public:
    CInputPatternStickAnyTranslation();
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    void SetStick(int32_t stick) override { m_stick = stick; }
    int32_t GetStick() override { return m_stick; }
    int32_t GetDetectedDirection() override { return m_detectedDirection; }
    int32_t GetType() override { return kStickAnyTranslation; }
    // The direction of a stick angle (radians, counter-clockwise from the
    // right): Right below pi/4 and from 7 pi/4, then Up, Left and Down.
    static int32_t GetQuadrant(float angle);

private:
    void IdleUpdate();
    void PushedEnter();
    void PushedUpdate();
    void PushedExit();

    KdState m_idle;
    KdState m_pushed;
    bool m_active = false;
    int32_t m_stick = 0;
    int32_t m_detectedDirection = kNoDirection;
    float m_magnitude = 0.0f;
    float m_angle = 0.0f;
    KdTimer m_holdTimer;
};

class CInputPatternStickRotation : public CInputPattern {
public:
    // Without a speed limit a turn never ends for being slow; a full turn
    // until an angle is asked.
    static constexpr float kDefaultSpeedLimit = 0.0f;
    static constexpr float kDefaultAngleRequired = 6.2831855f;

    CInputPatternStickRotation();
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    void SetSpeedLimit(float limit) override { m_speedLimit = limit; }
    void SetAngleRequired(float radians) override { m_angleRequired = radians; }
    void SetStick(int32_t stick) override { m_stick = stick; }
    int32_t GetStick() override { return m_stick; }
    int32_t GetType() override { return kStickRotation; }

private:
    void IdleEnter();
    void IdleUpdate();
    void TurningEnter();
    void TurningUpdate();
    void TurningExit();

    KdState m_idle;
    KdState m_turning;
    bool m_active = false;
    int32_t m_stick = 0;
    float m_angleRequired = kDefaultAngleRequired;
    KdTimer m_checkTimer;
    float m_speedLimit = kDefaultSpeedLimit; // radians per check period
    float m_magnitude = 0.0f;
    float m_angle = 0.0f;
    float m_previousAngle = 0.0f;
    float m_turned = 0.0f;
    float m_turnedAtCheck = 0.0f;
    bool m_grace = false;
};
