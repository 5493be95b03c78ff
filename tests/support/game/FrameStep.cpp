#include "tests/support/game/FrameStep.h"

namespace qorvtest {

bool FrameStep::SetStepMs(float stepMs)
{
    if (!(stepMs > 0.0f))
        return false;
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
