// A command file's frames wait for the save thread's job as for the loads:
// the save/load context then ends at the same frame of a run on any
// machine, however long its files take to write.
#include "app/application/CQORVApplication.h"
#include "framework/core/KdSaveManagerWin32.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace {

// A manager whose writes wait until the test lets them go.
class HeldSaveManager : public KdSaveManagerWin32 {
public:
    using KdSaveManagerWin32::KdSaveManagerWin32;
    ~HeldSaveManager() override
    {
        released = true;
        Stop();
    }
    std::atomic<bool> released{false};

protected:
    uint32_t WriteWholeFile(const char* path, const void* data, uint32_t size) override
    {
        while (!released.load())
            std::this_thread::yield();
        return KdSaveManagerWin32::WriteWholeFile(path, data, size);
    }
};

} // namespace

TEST(CQORVApplicationSaveWait, TheBackgroundWaitHoldsUntilTheSaveJobIsDone)
{
    qorvtest::TempDir folder;
    CQORVApplication application;
    // No job: nothing to wait for.
    EXPECT_TRUE(application.WaitForBackgroundLoads(5.0));
    {
        HeldSaveManager saves(folder.File("saves").c_str());
        std::string bytes = "episode";
        saves.SetContainerName("GAME");
        saves.ClearFiles();
        ASSERT_TRUE(saves.AddFile("EPISODE1.SAV", bytes.data(), uint32_t(bytes.size()), false, false));
        saves.Start(KdSaveManager::kModeSave);
        ASSERT_TRUE(saves.HasWorker());
        // The writes are held until the test lets them go: the wait holds
        // and runs out, a wait that did not hold would answer at once.
        EXPECT_FALSE(application.WaitForBackgroundLoads(0.05));
        EXPECT_FALSE(saves.IsDone());
        saves.released = true;
        EXPECT_TRUE(application.WaitForBackgroundLoads(60.0));
        EXPECT_TRUE(saves.IsDone());
        saves.Join();
        EXPECT_EQ(qorvtest::TempDir::Read(folder.File("saves/GAME/EPISODE1.SAV")), bytes);
    }
    EXPECT_TRUE(application.WaitForBackgroundLoads(5.0));
}
