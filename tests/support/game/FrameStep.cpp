/*
 * Keeps a test's animation time in step with the frame clock by adding up the scaled step after
 * each tick.
 */
#include "tests/support/game/FrameStep.h"

#include "framework/media/KdAnimatedObject.h"

namespace qorvtest {

FrameStep::~FrameStep()
{
    // The source holds a bare pointer to this object, so it must be cleared before the object
    // goes.
    if (m_drivesFrameDuration)
        KdAnimatedObject::SetFrameDurationSource(nullptr, nullptr);
}

void FrameStep::DriveFrameDuration()
{
    KdAnimatedObject::SetFrameDurationSource(&FrameStep::FrameSeconds, this);
    m_drivesFrameDuration = true;
}

double FrameStep::FrameSeconds(void* context)
{
    return double(static_cast<FrameStep*>(context)->GetScaledStep()) / 1000.0;
}

bool FrameStep::SetStepMs(float stepMs)
{
    // Written as a negation so that NaN is refused too.
    if (!(stepMs > 0.0f))
        return false;
    // The clock takes steps per second: 20 ms becomes 50.
    SetFixedStep(true, 1000.0f / stepMs);
    return true;
}

void FrameStep::Advance(int frames)
{
    for (int i = 0; i < frames; ++i) {
        Tick();
        m_animationSeconds += double(GetScaledStep()) / 1000.0;
        ++m_frame;
    }
}

} // namespace qorvtest
