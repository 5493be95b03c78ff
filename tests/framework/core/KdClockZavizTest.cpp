/*
 * Checks that KdClockZaviz asks a callback for the last frame's length in seconds and turns it
 * into a step in milliseconds, which the clamp then limits.
 */
#include "framework/core/KdClockZaviz.h"

#include <gtest/gtest.h>

namespace {
// Returns whatever double the context points to.
double QuarterSecond(void* context)
{
    return *static_cast<double*>(context);
}
} // namespace

TEST(KdClockZaviz, StepIsTheApplicationsLastFrameDuration)
{
    KdClockZaviz* clock = KdCreateSingleton<KdClockZaviz>();
    clock->SetFixedStep(false, 30.0f);
    clock->Tick();
    EXPECT_FLOAT_EQ(clock->GetStep(), KdClock::kDefaultStep) << "no source yet: the step is kept";

    // 0.25 s is 250 ms: clamped to 100 first, then taken whole.
    double frameSeconds = 0.25;
    clock->SetFrameDurationSource(QuarterSecond, &frameSeconds);
    clock->SetClamp(true, 100.0f);
    clock->Tick();
    EXPECT_FLOAT_EQ(clock->GetStep(), 100.0f);
    EXPECT_FLOAT_EQ(clock->GetRate(), 10.0f);
    const uint64_t firstTick = clock->GetLastTickTime();
    clock->SetClamp(false, 0.0f);
    clock->Tick();
    EXPECT_FLOAT_EQ(clock->GetScaledStep(), 250.0f);
    EXPECT_GE(clock->GetLastTickTime(), firstTick);
    KdDestroySingleton<KdClock>();
}
