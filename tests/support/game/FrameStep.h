// One settable frame step for both of the game's clocks in a test: the
// framework's frame clock (KdClock, milliseconds; installed as the clock
// singleton while the object lives) and the animation clock that the test
// advances in seconds. Every Advance moves both by the same step.
#pragma once

#include "framework/core/KdClock.h"

namespace qorvtest {

class FrameStep : public KdClock {
public:
    explicit FrameStep(float stepMs = KdClock::kDefaultStep) { SetStepMs(stepMs); }
    // Gives the animated objects' frame duration back when it was taken.
    ~FrameStep() override;

    // The animated objects' last frame duration (seconds) becomes this
    // step, for code that times itself by it.
    void DriveFrameDuration();

    // The step of every following frame; a step of 0 or less is refused.
    bool SetStepMs(float stepMs);
    // One frame: the frame clock ticks, the animation clock moves on.
    void Advance(int frames = 1);
    // Seconds the animation clock has moved.
    double GetAnimationSeconds() const { return m_animationSeconds; }
    int GetFrame() const { return m_frame; }

protected:
    void RecordTime() override {}
    void MeasureStep() override {}

private:
    static double FrameSeconds(void* context);

    double m_animationSeconds = 0.0;
    bool m_drivesFrameDuration = false;
    int m_frame = 0;
};

} // namespace qorvtest
