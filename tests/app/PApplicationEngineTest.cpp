#include "app/application/PApplicationEngine.h"

#include <gtest/gtest.h>

#include "app/application/PApplication.h"
#include "app/window/FWD3DWindow.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/threads/PThreadPool.h"
#include "engine/core/threads/PThreadPoolQueued.h"
#include "tests/app/AppTestSupport.h"
#include "tests/framework/core/RecordingLog.h"

TEST(PApplicationEngine, TheDefaultsStartAndStopTheEngine)
{
    PApplicationEngine engine;
    ASSERT_EQ(engine.initialise(), 0);
    EXPECT_TRUE(Zaviz::isInitialised());
    uint32_t id = Zaviz::PDatabase::getInternalDatabase();
    EXPECT_NE(id, 0u);
    engine.releaseAllApplicationHolds();
    engine.unloadAllDatabases();
    engine.terminate();
    EXPECT_FALSE(Zaviz::isInitialised());
    EXPECT_EQ(Zaviz::PDatabase::getDatabaseCount(), 0u);
}

TEST(PApplicationEngine, TheWorkerCountReachesTheEngineAndItsThreadPoolRuns)
{
    PApplicationEngine engine;
    const uint32_t before = Zaviz::getThreadPoolWorkerCount();
    engine.setWorkerCount(3);
    EXPECT_EQ(Zaviz::getThreadPoolWorkerCount(), 3u);
    ASSERT_EQ(engine.initialise(), 0);
    // The pool is made once per process, by whichever start came first.
    Zaviz::PThreadPoolQueued* pool = Zaviz::PThreadPoolQueued::getInstance();
    ASSERT_NE(pool, nullptr);
    EXPECT_GT(pool->getEnabledWorkerCount(), 0u);
    engine.terminate();
    engine.setWorkerCount(before);
}

TEST(PApplicationEngine, EveryFrameOfTheApplicationResetsTheEngineArena)
{
    FakeCounter counter;
    RecordingLog log;
    RecordingPrint print;
    PApplication::SetEngine(nullptr);  // the real engine
    PApplication application;
    FWD3DWindow window(0, nullptr, &application);
    ASSERT_TRUE(window.IsInitialised());
    ASSERT_TRUE(Zaviz::isInitialised());
    const uint32_t first = Zaviz::PArenaAllocator::getFrame();
    for (int frame = 1; frame <= 5; ++frame) {
        counter.Advance(0.02);
        ASSERT_TRUE(window.Update());
        window.Tick();
        EXPECT_EQ(Zaviz::PArenaAllocator::getFrame(), first + static_cast<uint32_t>(frame));
    }
    EXPECT_EQ(application.GetFrameCount(), 5u);
    window.Close();
    EXPECT_FALSE(Zaviz::isInitialised());
}
