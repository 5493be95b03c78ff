#include "engine/animation/network/PAnimationClock.h"

#include <atomic>
#include <cmath>

namespace Zaviz {

namespace {

std::atomic<float>& clock()
{
    static std::atomic<float> time{0.0f};
    return time;
}

} // namespace

PResult advanceAnimationClock(float dt)
{
    // A step that is not a number would stop every animation for good.
    if (dt < 0.0f || !std::isfinite(dt))
        return P_OUT_OF_RANGE;
    clock().store(clock().load(std::memory_order_relaxed) + dt, std::memory_order_relaxed);
    return P_OK;
}

void setAnimationClock(float time)
{
    clock().store(time, std::memory_order_relaxed);
}

float getAnimationClock()
{
    return clock().load(std::memory_order_relaxed);
}

} // namespace Zaviz
