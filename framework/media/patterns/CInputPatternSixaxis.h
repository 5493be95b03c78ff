// The motion-sensor patterns of the pad: a thrust of the pad in a direction
// or a sustained swing along an axis (type 0), read from the raw sensors, and
// a tilt past a fixed angle about an axis (type 1), read from the sensor
// angles. The readings are the active user's. Their timers come from the
// timer manager and go back to it when the pattern is destroyed.
#pragma once

#include "framework/core/KdStateGraph.h"
#include "framework/media/patterns/CInputPattern.h"

class KdTimer;

class CInputPatternSixaxisTranslation : public CInputPattern {
public:
    // A reading (less its rest value) beyond this starts an attempt, and a
    // swing beyond it is moving.
    static constexpr float kStartReading = 150.0f;
    // The largest reading across the thrust's axis.
    static constexpr float kCrossReading = 50.0f;
    // What gravity alone reads on a vertical axis.
    static constexpr float kGravity = 113.0f;
    static constexpr float kThrustMs = 200.0f;
    // The first part of a thrust, left out of its total.
    static constexpr float kThrustSettleMs = 50.0f;
    static constexpr float kThrustTravel = 100.0f;
    static constexpr float kStillMs = 1000.0f;

    CInputPatternSixaxisTranslation();
    ~CInputPatternSixaxisTranslation() override;
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    // Stored only: no check reads it.
    void SetSpeedLimit(float limit) override { m_speedLimit = limit; }
    int32_t GetType() override { return kSixaxisTranslation; }

    float GetSpeedLimit() const { return m_speedLimit; }
    // The last reading a thrust measured its path from; kept from one
    // attempt to the next, 0 after construction and Reset.
    float GetReference() const { return m_reference; }

private:
    void IdleUpdate();
    void ThrustEnter();
    void ThrustUpdate();
    void ThrustExit();
    void SwingEnter();
    void SwingUpdate();
    void SwingExit();

    KdState m_idle;
    KdState m_thrust;
    KdState m_swing;
    bool m_active = false;
    bool m_moving = false;
    float m_x = 0.0f; // the sensors less their rest value
    float m_y = 0.0f;
    float m_z = 0.0f;
    float m_value = 0.0f;   // what the direction measures, positive the wanted way
    bool m_variant = false; // which of two axes started the attempt
    KdTimer* m_thrustTimer = nullptr;
    KdTimer* m_swingTimer = nullptr;
    KdTimer* m_stillTimer = nullptr;
    float m_speedLimit = 0.0f;
    float m_total = 0.0f; // the sum of the values after the thrust settled
    float m_reference = 0.0f;
    float m_travel = 0.0f; // the thrust's path length
};

class CInputPatternSixaxisRotation : public CInputPattern {
public:
    // A tilt beyond this angle (radians) matches once; the pad must pass
    // level again before another does.
    static constexpr float kTiltAngle = 1.1f;
    static constexpr float kCheckMs = 100.0f;

    CInputPatternSixaxisRotation();
    ~CInputPatternSixaxisRotation() override;
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    void SetSpeedLimit(float limit) override { m_speedLimit = limit; }
    // 0 reads the roll, 1 the yaw, 2 the pitch; another value is ignored.
    void SetAxis(int32_t axis) override;
    int32_t GetType() override { return kSixaxisRotation; }

    int32_t GetAxis() const { return m_axis; }
    float GetSpeedLimit() const { return m_speedLimit; }
    // The summed change of the angle in the attempt, and what it was at the
    // last 100 ms check.
    float GetTravel() const { return m_travel; }
    float GetTravelAtCheck() const { return m_travelAtCheck; }

private:
    void IdleUpdate();
    void TiltingEnter();
    void TiltingUpdate();
    void TiltingExit();

    KdState m_idle;
    KdState m_tilting;
    bool m_active = false;
    int32_t m_axis = 0;
    bool m_sampleValid = false; // this frame's angles were not a jump
    KdTimer* m_checkTimer = nullptr;
    float m_speedLimit = 0.0f; // stored; a tilt is never abandoned for being slow
    float m_angle = 0.0f;
    float m_previousAngle = 0.0f;
    float m_travel = 0.0f;
    float m_travelAtCheck = 0.0f;
    bool m_armed = false;
};
