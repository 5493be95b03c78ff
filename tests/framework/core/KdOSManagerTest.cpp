/*
 * Checks the paths and platform answers given by the OS manager, then the seeded random generator.
 * The managers are local objects, and the first test expects GetInstance to return the one it has
 * just built. Environment variables and boot arguments are set through scoped objects, so where
 * each is declared decides which source a later call can see. Several checks depend on this order.
 */
#include "framework/core/KdOSManagerWin32.h"
#include "framework/core/KdRandom.h"
#include "platform/os/Environment.h"
#include "tests/framework/core/BootArguments.h"
#include "tests/support/ScopedVariable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(KdOSManager, AnswersThePlatformAndTheFrameRate)
{
    KdOSManagerQORVWin32 os;
    EXPECT_EQ(KdOSManager::GetInstance(), &os);
    EXPECT_EQ(KdOSManager::GetPlatformCode(), 2);
    EXPECT_STREQ(KdOSManager::GetPlatformName(), "Windows");
    EXPECT_STREQ(KdOSManager::GetPlatformName(0), "PS3");
    EXPECT_STREQ(KdOSManager::GetPlatformName(1), "Xbox360");
    EXPECT_STREQ(KdOSManager::GetPlatformName(7), "");
    EXPECT_FALSE(os.HasFixedFrameRate());
    EXPECT_FLOAT_EQ(os.GetFrameRate(), -1.0f);
    EXPECT_NEAR(os.GetAspectRatio(), 1.7777778f, 1e-6f);
    EXPECT_STREQ(os.GetOwnerText(), "");

    char root[1024];
    // Asking for the root folder also fixes the frame rate: it is -1 and not fixed before this
    // call, 30 and fixed after it.
    ASSERT_TRUE(os.GetRootFolder(root, sizeof(root)));
    EXPECT_TRUE(os.HasFixedFrameRate());
    EXPECT_FLOAT_EQ(os.GetFrameRate(), 30.0f);
}

TEST(KdOSManager, TheDataRootIsBesideTheProgramUnlessNamed)
{
    qorvtest::ScopedVariable unset("QORV_DATA_ROOT", nullptr);
    KdOSManagerQORVWin32 os;
    char root[1024];
    ASSERT_TRUE(os.GetRootFolder(root, sizeof(root)));
    EXPECT_EQ(std::string(root), qorv::os::programFolder() + "/GameRoot");

    KdOSManagerWin32 plain;
    ASSERT_TRUE(plain.GetRootFolder(root, sizeof(root)));
    EXPECT_EQ(std::string(root), qorv::os::programFolder());

    qorvtest::ScopedVariable environment("QORV_DATA_ROOT", "/data/from/environment");
    ASSERT_TRUE(os.GetRootFolder(root, sizeof(root)));
    EXPECT_STREQ(root, "/data/from/environment");
    {
        BootArguments boot({"DataRoot=/data/from/setting"});
        // The environment variable is still set here, so this shows the boot argument winning over
        // it.
        ASSERT_TRUE(os.GetRootFolder(root, sizeof(root)));
        EXPECT_STREQ(root, "/data/from/setting");
    }

    // Four bytes cannot hold either path. The buffer starts as "xyz" to prove that a refused call
    // empties it.
    char tiny[4] = "xyz";
    EXPECT_FALSE(os.GetRootFolder(tiny, sizeof(tiny)));
    EXPECT_STREQ(tiny, "");
}

TEST(KdOSManager, TheLogLiesBesideTheSaves)
{
    qorvtest::ScopedVariable data("XDG_DATA_HOME", "/home/someone/data");
    KdOSManagerQORVWin32 os;
    EXPECT_STREQ(os.GetLogPath(), "/home/someone/data/Velkrand/Quindarrow/Log.txt");
    BootArguments boot({"LogPath=/tmp/qorv-log.txt"});
    EXPECT_STREQ(os.GetLogPath(), "/tmp/qorv-log.txt");
    KdOSManagerWin32 plain;
    EXPECT_STREQ(plain.GetLogPath(), "");
}

TEST(KdRandom, OneSeededGeneratorInTheCLibraryRange)
{
    SeedRandom(1234u);
    std::vector<int32_t> first;
    bool high = false;
    for (int i = 0; i < 10000; ++i) {
        const int32_t value = RandomInt();
        ASSERT_GE(value, 0);
        ASSERT_LE(value, 32767);
        // Without this, a generator stuck in the lower half of 0 to 32767 would pass.
        high = high || value > 16383;
        if (i < 16)
            first.push_back(value);
    }
    EXPECT_TRUE(high);
    SeedRandom(1234u);
    for (int32_t expected : first)
        EXPECT_EQ(RandomInt(), expected);

    BootArguments boot({"RandomSeed=1234"});
    SeedRandom();
    EXPECT_EQ(RandomInt(), first[0]);
    EXPECT_GT(GetTimeSeconds(), 0u);
}
