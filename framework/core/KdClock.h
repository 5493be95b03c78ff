// The frame clock: turns the measured frame time into the step, in
// milliseconds, by which framework and game time advance in a frame. Readers
// take the scaled step.
#pragma once

#include "framework/core/KdSingleton.h"

class KdClock : public KdSingleton<KdClock> {
public:
    // The step used until a frame is measured, and the step of an unfixed clock
    // after SetFixedStep: 24 frames a second.
    static constexpr float kDefaultStep = 41.666668f;

    ~KdClock() override = default;

    // Once per frame: measures the step unless fixed (bounded by the clamp),
    // records the time, and scales the step by the speed.
    virtual void Tick();

    // Fixed: step = 1000 / rate. Not fixed: the default step, whatever rate was
    // given. The scaled step becomes the step in both cases.
    void SetFixedStep(bool fixed, float rate);
    // Stores the flag and, only when it is set, the rate and its step.
    void SetFixedRate(bool fixed, float rate);
    // Stores the flag and, only when it is set, the largest measured step.
    void SetClamp(bool clamp, float maxStep);

    float GetSpeed() const { return m_speed; }
    float GetScaledStep() const { return m_scaledStep; }
    float GetStep() const { return m_step; }
    float GetRate() const { return m_rate; }
    bool IsFixed() const { return m_fixed; }

protected:
    virtual void RecordTime() = 0;
    // Sets m_step to the last frame's duration in milliseconds.
    virtual void MeasureStep() = 0;

    float m_speed = 1.0f;
    float m_scaledStep = 0.0f;
    float m_step = 0.0f;
    float m_rate = 0.0f;
    bool m_fixed = false;
    float m_maxStep = 0.0f;
    bool m_clamp = false;
};
