/*
 * Compares the directory, environment, user name and clock calls with what the operating system
 * reports for the same process. The calls that fill a buffer run once with a roomy buffer and once
 * with one too small, which pins both the text and the result code. Clock readings are taken
 * between initialiseTime and terminateTime.
 */
#include "engine/core/io/PSystem.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

using namespace Zaviz;

TEST(PSystem, CurrentDirectoryAndEnvironmentReportTooSmallBuffers)
{
    char cwd[PATH_MAX];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    char buffer[PATH_MAX];
    EXPECT_EQ(getCurrentDirectory(buffer, sizeof buffer), P_OK);
    EXPECT_STREQ(buffer, cwd);
    // Four bytes hold three characters and the terminator, so the test must run in a directory
    // with a longer path, not in "/".
    char small[4];
    EXPECT_EQ(getCurrentDirectory(small, sizeof small), P_INSUFFICIENT_DATA);

    setenv("QORV_ENGINE_TEST", "value", 1);
    EXPECT_EQ(getEnvironmentVariable("QORV_ENGINE_TEST", buffer, sizeof buffer), P_OK);
    EXPECT_STREQ(buffer, "value");
    EXPECT_EQ(getEnvironmentVariable("QORV_ENGINE_TEST", small, sizeof small), P_INSUFFICIENT_DATA);
    unsetenv("QORV_ENGINE_TEST");
    EXPECT_EQ(getEnvironmentVariable("QORV_ENGINE_TEST", buffer, sizeof buffer), P_INVALID_ARGUMENT);
}

TEST(PSystem, UserNameTellsTheSizeItNeeds)
{
    char name[256];
    uint32_t size = sizeof name;
    ASSERT_EQ(getUserName(name, &size), P_OK);
    EXPECT_EQ(size, std::strlen(name));
    EXPECT_GT(size, 0u);
    char tiny[1];
    uint32_t tinySize = sizeof tiny;
    EXPECT_EQ(getUserName(tiny, &tinySize), P_INSUFFICIENT_DATA);
    // Success reports the length without the terminator, failure the buffer size with it: a
    // five-letter name gives 5, then 6.
    EXPECT_EQ(tinySize, size + 1);
    EXPECT_EQ(getUserName(nullptr, &tinySize), P_NULL_POINTER);
}

TEST(PSystem, TimeStampAndThreadId)
{
    char stamp[64];
    formatTimeStamp(stamp, sizeof stamp);
    EXPECT_TRUE(std::regex_match(stamp, std::regex(R"(\d\d:\d\d:\d\d on \d\d/\d\d/\d{4})"))) << stamp;
    EXPECT_EQ(getCurrentThreadId(), static_cast<uint32_t>(syscall(SYS_gettid)));
}

TEST(PSystem, TimeStartsAtInitialiseAndNeverGoesBack)
{
    ASSERT_EQ(initialiseTime(), P_OK);
    double last = getTimeInSeconds();
    EXPECT_GE(last, 0.0);
    // A small first reading shows that seconds count from initialiseTime, not from an earlier
    // epoch.
    EXPECT_LT(last, 60.0);
    for (int i = 0; i < 1000; ++i) {
        const double now = getTimeInSeconds();
        ASSERT_GE(now, last);
        last = now;
    }
    EXPECT_EQ(getRawTimeFrequency(), 1000000000u);
    EXPECT_GT(getRawTime(), 0u);
    terminateTime();
}
