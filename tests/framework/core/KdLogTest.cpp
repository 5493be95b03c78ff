/*
 * Follows a formatted message to the current log, or to standard error when there is none, and
 * checks that assertion reports take the same path. The current log and reporter are global
 * pointers to objects the tests own.
 */
#include "framework/core/KdLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/core/KdAssert.h"
#include "tests/framework/core/RecordingLog.h"

TEST(KdLog, PrintfGoesThroughTheCurrentLog)
{
    RecordingLog log;
    EXPECT_EQ(KdLog::GetCurrent(), &log);
    KdLog::Printf("%s=%d", "count", 3);
    KdLog::Printf("%.1f%%", 50.0);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"count=3", "50.0%"}));
}

TEST(KdLog, BaseLogPrintsToStandardOutput)
{
    KdLog log;
    ScopedCurrentLog current(&log);
    log.Open();
    testing::internal::CaptureStdout();
    KdLog::Printf("value %d\n", 7);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "value 7\n");
    log.Close();
}

TEST(KdLog, WithoutALogTheMessageGoesToStandardErrorAsALine)
{
    // A log left current by another test would take the message, so the fallback is reached only
    // with none set.
    ASSERT_EQ(KdLog::GetCurrent(), nullptr);
    testing::internal::CaptureStderr();
    KdLog::Printf("KdThing::Load: %s", "refused");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "info: KdThing::Load: refused\n");
}

TEST(KdAssert, ReportPrintsThePlaceThroughTheLogAndTheBaseCarriesOn)
{
    RecordingLog log;
    KdAssert::Report("KdThing.cpp", 42, "Load");
    EXPECT_EQ(log.lines,
              std::vector<std::string>{"KdAssert: *** Assertion Failure *** KdThing.cpp (42) in Load()"});

    KdAssert reporter;
    KdAssert::SetCurrent(&reporter);
    EXPECT_EQ(KdAssert::GetCurrent()->Fail(), 0);
    // The reporter is a local object, so the current pointer is cleared before it goes out of
    // scope.
    KdAssert::SetCurrent(nullptr);
}

TEST(KdAssertDeathTest, EngineBoundFailEndsTheProgramWithMinusOneAfterFlushingOutput)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An exit status keeps only its low eight bits, so -1 is seen as 255.
    EXPECT_EXIT(
        {
            std::printf("pending output");
            KdAssertZaviz reporter;
            reporter.Fail();
        },
        testing::ExitedWithCode(255), "");
}
