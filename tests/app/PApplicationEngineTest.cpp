/*
 * Exercises the engine behind the application: starting and stopping it, passing settings through
 * to the Zaviz globals, and drawing on the window's device. Those globals are shared by the
 * process, so a test that starts the engine must also see it ended, and a changed setting is put
 * back. One test lets PApplication own the engine's life through the window, while the others
 * create a PApplicationEngine directly.
 */
#include "app/application/PApplicationEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/application/FWApplication.h"
#include "app/application/PApplication.h"
#include "app/window/FWD3DWindow.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/memory/PArenaAllocator.h"
#include "engine/core/threads/PThreadPool.h"
#include "engine/core/threads/PThreadPoolQueued.h"
#include "engine/d3d9/PCoreD3DRenderInterface.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/queue/PRenderQueueFlush.h"
#include "platform/d3d9/D3D9Surface.h"
#include "tests/app/AppTestSupport.h"
#include "tests/framework/core/RecordingLog.h"

// This file's own names, apart from those of the files built with it.
namespace papplicationenginetest {

TEST(PApplicationEngine, TheDefaultsStartAndStopTheEngine)
{
    PApplicationEngine engine;
    ASSERT_EQ(engine.initialise(), 0);
    EXPECT_TRUE(Zaviz::isInitialised());
    uint32_t id = Zaviz::PDatabase::getInternalDatabase();
    EXPECT_NE(id, 0u);
    // Holds are released first, then the databases are unloaded, and only then does the engine
    // stop; afterwards no database may remain.
    engine.releaseAllApplicationHolds();
    engine.unloadAllDatabases();
    engine.terminate();
    EXPECT_FALSE(Zaviz::isInitialised());
    EXPECT_EQ(Zaviz::PDatabase::getDatabaseCount(), 0u);
}

TEST(PApplicationEngine, TheStreamingChoiceAndTheDatabaseRenderReachTheRenderQueue)
{
    PApplicationEngine engine;
    ASSERT_EQ(engine.initialise(), 0);
    engine.setUseDynamicBuffers(true);
    EXPECT_TRUE(Zaviz::getUseDynamicBuffers());
    engine.setUseDynamicBuffers(false);
    EXPECT_FALSE(engine.getUseDynamicBuffers());
    // The buffer is registered for the whole process, so this first makes sure that no earlier
    // test has left one behind.
    ASSERT_FALSE(engine.hasProcessBuffer());
    ASSERT_EQ(engine.allocateProcessBuffer(4096), 0);
    EXPECT_TRUE(engine.hasProcessBuffer());
    EXPECT_EQ(Zaviz::getProcessBufferSize(), 4096u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(Zaviz::getProcessBuffer()) % 128, 0u);
    // Unregisters the buffer again before the render call and the shutdown.
    Zaviz::setProcessBuffer(0, nullptr);
    // A database that does not exist is refused by the queue (14).
    Zaviz::PRecordingRenderInterface device;
    EXPECT_EQ(engine.renderDatabaseThroughPortals(0xFFFFFF, &device, 4, 4, 0xFFFFFFFF), 14);
    engine.terminate();
}

TEST(PApplicationEngine, TheWorkerCountReachesTheEngineAndItsThreadPoolRuns)
{
    PApplicationEngine engine;
    // Kept so that the last line can restore it, since the count outlives this engine object.
    const uint32_t before = Zaviz::getThreadPoolWorkerCount();
    engine.setWorkerCount(3);
    EXPECT_EQ(Zaviz::getThreadPoolWorkerCount(), 3u);
    ASSERT_EQ(engine.initialise(), 0);
    // The pool is made once per process, by whichever start came first.
    Zaviz::PThreadPoolQueued* pool = Zaviz::PThreadPoolQueued::getInstance();
    ASSERT_NE(pool, nullptr);
    // Asks only for more than 0 and not for 3, as the pool may date from an earlier start with
    // another count.
    EXPECT_GT(pool->getEnabledWorkerCount(), 0u);
    engine.terminate();
    engine.setWorkerCount(before);
}

TEST(PApplicationEngine, EveryFrameOfTheApplicationResetsTheEngineArena)
{
    FakeCounter counter;
    RecordingLog log;
    RecordingPrint print;
    PApplication::SetEngine(nullptr); // the real engine
    PApplication application;
    FWD3DWindow window(0, nullptr, &application);
    ASSERT_TRUE(window.IsInitialised());
    ASSERT_TRUE(Zaviz::isInitialised());
    // The arena's frame number is not reset between tests, so the loop compares against this
    // starting value.
    const uint32_t first = Zaviz::PArenaAllocator::getFrame();
    for (int frame = 1; frame <= 5; ++frame) {
        counter.Advance(0.02);
        ASSERT_TRUE(window.Update());
        window.Tick();
        EXPECT_EQ(Zaviz::PArenaAllocator::getFrame(), first + static_cast<uint32_t>(frame));
    }
    EXPECT_EQ(application.GetFrameCount(), 5u);
    window.Close();
    // Closing the window ends the application, and that in turn must stop the engine it started.
    EXPECT_FALSE(Zaviz::isInitialised());
}

namespace {

// An application that only owns the window's parameters.
class WindowOnlyApplication : public FWApplication {
public:
    // Must return true, or the window would close on its first Update.
    bool onInit(int32_t, char**) override { return true; }
    void onExit() override {}
};

} // namespace

TEST(PApplicationEngine, FramesAreDrawnThroughTheDirect3DInterfaceOnTheWindowsDevice)
{
    RecordingLog log;
    WindowOnlyApplication application;
    application.GetWindowParameters().displayType = 0;
    application.GetWindowParameters().width = 2;
    application.GetWindowParameters().height = 2;
    FWD3DWindow window(0, nullptr, &application);
    PApplicationEngine engine;
    // The caller owns the returned interface, so it goes straight into a unique_ptr.
    std::unique_ptr<Zaviz::PRenderInterface> renderInterface(engine.createRenderInterface());
    ASSERT_NE(dynamic_cast<Zaviz::PCoreD3DRenderInterface*>(renderInterface.get()), nullptr);
    renderInterface->initialize(window.GetWindowRecord());
    renderInterface->setViewport(0, 0, 2, 2);
    renderInterface->setClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    ASSERT_TRUE(renderInterface->beginScene(3));
    ASSERT_TRUE(renderInterface->endScene());
    window.GetWindowRecord()->colourSurface->SetPixel(0, 0, 0xFFFF0000u); // top-left red
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t pitch = 0;
    ASSERT_EQ(renderInterface->getFramebufferReadSize(width, height, pitch), 0);
    // Two pixels of three bytes make a pitch of 6, so the two rows take 12 bytes with no padding
    // between them.
    ASSERT_EQ(pitch * height, 12u);
    std::vector<uint8_t> pixels(pitch * height);
    ASSERT_EQ(renderInterface->readFramebuffer(pixels.data()), 0);
    EXPECT_EQ(pixels, (std::vector<uint8_t>{0, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0, 255}));
    // The interface was initialised with the window's record, so it is ended and destroyed before
    // Close frees the device.
    renderInterface->terminate();
    renderInterface.reset();
    window.Close();
}

} // namespace papplicationenginetest
