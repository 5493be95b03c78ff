/*
 * Checks the engine-backed render target services against real textures and databases. The fixture
 * starts the application engine, installs the services and creates the CRenderEngine singleton;
 * each test then calls Create with a small view of 64 by 32. One test inspects the textures and
 * binds one to a recording device, the other has a loader present while the database is made and
 * released.
 */
#include "app/render/CRenderEngineServicesZaviz.h"

#include <gtest/gtest.h>

#include "app/application/PApplicationEngine.h"
#include "app/render/CRenderEngine.h"
#include "engine/core/database/PDatabase.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PTexture.h"
#include "framework/media/KdLoader.h"
#include "tests/framework/core/RecordingLog.h"

namespace {

class CRenderEngineServicesZavizTest : public ::testing::Test {
protected:
    CRenderEngineServicesZavizTest()
    {
        EXPECT_EQ(m_engine.initialise(), 0);
        CRenderEngineServices::Install(&services);
        renderEngine = KdCreateSingleton<CRenderEngine>();
    }
    // Undoes the set-up in reverse: the render engine goes while its services and the application
    // engine still exist, then the services are removed, and the databases are unloaded before the
    // engine terminates.
    ~CRenderEngineServicesZavizTest() override
    {
        KdDestroySingleton<CRenderEngine>();
        CRenderEngineServices::Install(nullptr);
        m_engine.releaseAllApplicationHolds();
        m_engine.unloadAllDatabases();
        m_engine.terminate();
    }

    RecordingLog log;
    CRenderEngineServicesZaviz services;
    CRenderEngine* renderEngine = nullptr;

private:
    PApplicationEngine m_engine;
};

} // namespace

TEST_F(CRenderEngineServicesZavizTest, TheTargetsAreEngineTexturesARenderInterfaceDrawsInto)
{
    ASSERT_TRUE(renderEngine->Create(64, 32));
    struct Expected {
        int32_t index;
        uint32_t width;
        uint32_t height;
        uint32_t format;
        uint32_t filter;
        uint32_t msaa;
    };
    // A sample of the targets: the half-size one is 64/2 by 32/2, while the 128 target keeps its
    // size although the view is smaller.
    const Expected targets[] = {
        {CRenderEngine::kColorFull0, 64, 32, 12, 0, 0},
        {CRenderEngine::kDepthFull0, 64, 32, 32, 0, 0},
        {CRenderEngine::kColorHalf1, 32, 16, 12, 0, 0},
        {CRenderEngine::kColorFullPostRender, 64, 32, 12, 1, 4},
        {CRenderEngine::kColor128PostRender, 128, 128, 12, 1, 4},
    };
    for (const Expected& want : targets) {
        SCOPED_TRACE(want.index);
        Zaviz::PTexture* target = renderEngine->GetRenderTarget(want.index);
        ASSERT_NE(target, nullptr);
        EXPECT_TRUE(target->isRenderTarget());
        EXPECT_FALSE(target->hasLocalData()) << "no copy in memory";
        EXPECT_FALSE(target->getAutomipmap());
        EXPECT_EQ(target->getNumberMipMapLevels(), 0u);
        EXPECT_EQ(target->getWidth(), want.width);
        EXPECT_EQ(target->getHeight(), want.height);
        EXPECT_EQ(target->getTexelFormat(), want.format);
        EXPECT_EQ(target->getMinFilter(), want.filter);
        EXPECT_EQ(target->getMagFilter(), want.filter);
        EXPECT_EQ(target->getWrapS(), 2u);
        EXPECT_EQ(target->getWrapT(), 2u);
        EXPECT_EQ(target->getMsaaType(), want.msaa);
    }

    // A render interface draws into the colour target at its size.
    Zaviz::PRecordingRenderInterface device(8, 8);
    Zaviz::PTexture* colour = renderEngine->GetRenderTarget(CRenderEngine::kColorFull0);
    // The device starts at 8 by 8, so a viewport of 64 by 32 can come only from the bound texture.
    ASSERT_EQ(device.setColorTarget(0, colour, 0, 0, 0), 0);
    uint32_t width = 0, height = 0;
    ASSERT_EQ(device.getViewportSize(width, height), 0);
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 32u);
    Zaviz::PRenderTargetReference bound;
    ASSERT_EQ(device.getColorTarget(0, bound), 0);
    EXPECT_EQ(bound.texture, colour);
    ASSERT_EQ(device.setColorTarget(0, nullptr, 0, 0, 0), 0);

    // No texture, no size or a negative format is refused.
    EXPECT_EQ(services.SetupRenderTargetTexture(nullptr, 4, 4, 12, 0), Zaviz::P_NULL_POINTER);
    EXPECT_NE(services.SetupRenderTargetTexture(colour, 0, 0, 12, 0), Zaviz::P_OK);
    EXPECT_NE(services.SetupRenderTargetTexture(colour, 4, 4, -1, 0), Zaviz::P_OK);
    // There is no result to check; the call just has to return when given no texture.
    services.SetMsaaType(nullptr, 4);
}

TEST_F(CRenderEngineServicesZavizTest, WithTheLoaderTheDatabaseIsMadeAndReleasedThroughIt)
{
    KdCreateSingleton<KdLoader>();
    ASSERT_TRUE(renderEngine->Create(64, 32));
    Zaviz::PDatabase* database = renderEngine->GetDatabase();
    ASSERT_NE(database, nullptr);
    EXPECT_TRUE(database->isLoaded());
    EXPECT_NE(renderEngine->GetRenderTarget(CRenderEngine::kColorFull0), nullptr);
    // The id is read first because the pointer must not be used once Release has unloaded the
    // database; looking the id up afterwards shows that it is gone.
    const uint32_t id = database->getID();
    renderEngine->Release();
    EXPECT_EQ(Zaviz::PDatabase::lookupDatabase(id), nullptr);
    KdDestroySingleton<KdLoader>();
}
