#include "framework/core/KdLog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "framework/core/KdAssert.h"

namespace {
// Keeps every printed message.
class RecordingLog : public KdLog {
public:
    void Print(const char* format, va_list args) override
    {
        char line[512];
        std::vsnprintf(line, sizeof(line), format, args);
        text += line;
    }
    std::string text;
};

// Makes a log current for one test and clears it afterwards.
class CurrentLog {
public:
    explicit CurrentLog(KdLog* log) { KdLog::SetCurrent(log); }
    ~CurrentLog() { KdLog::SetCurrent(nullptr); }
};
}  // namespace

TEST(KdLog, PrintfGoesThroughTheCurrentLog)
{
    RecordingLog log;
    CurrentLog current(&log);
    EXPECT_EQ(KdLog::GetCurrent(), &log);
    KdLog::Printf("%s=%d", "count", 3);
    KdLog::Printf(" %.1f%%", 50.0);
    EXPECT_EQ(log.text, "count=3 50.0%");
}

TEST(KdLog, BaseLogPrintsToStandardOutput)
{
    KdLog log;
    CurrentLog current(&log);
    log.Open();
    testing::internal::CaptureStdout();
    KdLog::Printf("value %d\n", 7);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "value 7\n");
    log.Close();
}

TEST(KdLog, WithoutALogTheMessageGoesToStandardErrorAsALine)
{
    ASSERT_EQ(KdLog::GetCurrent(), nullptr);
    testing::internal::CaptureStderr();
    KdLog::Printf("KdThing::Load: %s", "refused");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "KdThing::Load: refused\n");
}

TEST(KdAssert, ReportPrintsThePlaceThroughTheLogAndTheBaseCarriesOn)
{
    RecordingLog log;
    CurrentLog current(&log);
    KdAssert::Report("KdThing.cpp", 42, "Load");
    EXPECT_EQ(log.text, "\n*** Assertion Failure ***\nKdThing.cpp (42) in Load():\n");

    KdAssert reporter;
    KdAssert::SetCurrent(&reporter);
    EXPECT_EQ(KdAssert::GetCurrent()->Fail(), 0);
    KdAssert::SetCurrent(nullptr);
}

TEST(KdAssertDeathTest, EngineBoundFailEndsTheProgramWithMinusOneAfterFlushingOutput)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::printf("pending output");
            KdAssertZaviz reporter;
            reporter.Fail();
        },
        testing::ExitedWithCode(255), "");
}
