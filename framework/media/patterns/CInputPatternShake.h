// The shake patterns: a signal of up to three axes, written each frame by the
// subclass, exceeds a per-axis threshold; the pattern then watches a window
// of the time required and matches at its end when the signal's sign flipped
// on at least two frames of it. Samples under the acceleration required have
// no sign. The stick shake (type 8) estimates the stick's acceleration from
// samples every 30 ms; the motion-sensor shake (type 4) reads the pad's
// sensors.
#pragma once

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"
#include "framework/media/patterns/CInputPattern.h"

class CInputPatternShake : public CInputPattern {
public:
    CInputPatternShake();
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;

protected:
    void IdleUpdate();
    void ShakingEnter();
    void ShakingUpdate();
    void ShakingExit();

    KdState m_idle;
    KdState m_shaking;
    bool m_active = false;
    KdTimer m_windowTimer;
    float m_signal[3] = {};
    int32_t m_reversals = 0;
    float m_previousSign[3] = {};
    float m_sign[3] = {};
    float m_thresholds[3] = {};
};

class CInputPatternStickShake : public CInputPatternShake {
public:
    static constexpr float kSampleMs = 30.0f;

    CInputPatternStickShake();
    void Reset() override;
    void Start() override;
    void Stop() override;
    void Update() override;
    void SetStick(int32_t stick) override { m_stick = stick; }
    int32_t GetStick() override { return m_stick; }
    int32_t GetType() override { return kStickShake; }

private:
    struct Position {
        float x = 0.0f;
        float y = 0.0f;
        float time = 0.0f; // seconds
    };
    struct Velocity {
        float x = 0.0f;
        float y = 0.0f;
        float dt = 0.0f; // seconds
    };
    void TakeSample();

    Position m_positions[3];
    int32_t m_positionIndex = 0;
    int32_t m_positionCount = 0;
    Velocity m_velocities[2];
    int32_t m_velocityIndex = 0;
    int32_t m_velocityCount = 0;
    KdTimer m_clockTimer; // a running clock
    KdTimer m_sampleTimer;
    int32_t m_stick = 0;
};

// The pad's motion sensors less their rest value (512) as the signal.
class CInputPatternSixaxisShake : public CInputPatternShake {
public:
    CInputPatternSixaxisShake();
    void Reset() override;
    void Update() override;
    int32_t GetType() override { return kSixaxisShake; }
};
