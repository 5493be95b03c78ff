/*
 * Checks CRenderEngine with fake services, so that names, sizes, formats and locking can be
 * compared as plain records. Create works through the target descriptors and calls the services
 * for each one, and the fake keeps these requests in the order they came. That order equals the
 * target index, which lets one loop compare the request, the multisampling call and the resulting
 * slot. The last test needs no engine and computes descriptor sizes directly.
 */
#include "app/render/CRenderEngine.h"
#include "app/application/PApplicationEngine.h"
#include "app/render/CRenderEngineServices.h"
#include "engine/core/database/PDatabase.h"
#include "engine/render/data/PTexture.h"
#include "tests/framework/core/RecordingLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Texture set-up that records what it was asked, whether the database's
// write lock was held at the time, and fails for one chosen name.
class FakeRenderEngineServices : public CRenderEngineServices {
public:
    struct Setup {
        std::string name;
        uint32_t width;
        uint32_t height;
        int32_t format;
        int32_t filter;
        bool locked;
    };

    Zaviz::PResult SetupRenderTargetTexture(Zaviz::PTexture* texture, uint32_t width, uint32_t height,
                                            int32_t texelFormat, int32_t filter) override
    {
        // A texture outside any database counts as not locked, so a true here shows both that it
        // was already added and that the lock was held.
        const bool locked = texture->getDatabase() && texture->getDatabase()->getLock().isHeldExclusively();
        // The name is copied, since a texture that is refused is deleted afterwards; refused
        // requests are recorded too.
        setups.push_back({texture->getName(), width, height, texelFormat, filter, locked});
        return failing == texture->getName() ? Zaviz::P_UNSUPPORTED : Zaviz::P_OK;
    }
    void SetMsaaType(Zaviz::PTexture* texture, uint8_t type) override
    {
        msaa.push_back(std::string(texture->getName()) + ":" + std::to_string(type));
    }

    std::vector<Setup> setups;
    std::vector<std::string> msaa;
    std::string failing;
};

// Create is left to the tests, so that one can choose a failing target and another can remove the
// services first.
class CRenderEngineTest : public ::testing::Test {
protected:
    CRenderEngineTest()
    {
        EXPECT_EQ(m_engine.initialise(), 0);
        CRenderEngineServices::Install(&services);
        renderEngine = KdCreateSingleton<CRenderEngine>();
    }
    // The render engine is destroyed while its services and the application engine are still
    // there, and the databases are unloaded before the engine terminates.
    ~CRenderEngineTest() override
    {
        KdDestroySingleton<CRenderEngine>();
        CRenderEngineServices::Install(nullptr);
        m_engine.releaseAllApplicationHolds();
        m_engine.unloadAllDatabases();
        m_engine.terminate();
    }

    RecordingLog log;
    FakeRenderEngineServices services;
    CRenderEngine* renderEngine = nullptr;

private:
    PApplicationEngine m_engine;
};

} // namespace

TEST_F(CRenderEngineTest, TheNineTargetsFollowTheViewSizeUnderTheWriteLock)
{
    ASSERT_TRUE(renderEngine->Create(1280, 720));
    Zaviz::PDatabase* database = renderEngine->GetDatabase();
    ASSERT_NE(database, nullptr);
    EXPECT_STREQ(database->getName(), "RenderEngineDatabase");
    EXPECT_FALSE(database->getLock().isHeldExclusively()) << "the lock is released after the creation";

    struct Expected {
        const char* name;
        uint32_t width;
        uint32_t height;
        int32_t format;
        int32_t filter;
        int32_t msaa;
    };
    // Rows stand in target index order. The half targets are 1280/2 by 720/2, the 128 targets
    // ignore the view, and the four post-render targets ask for multisampling type 4.
    const Expected expected[CRenderEngine::kTargetCount] = {
        {"RTColorFull0", 1280, 720, 12, 0, 0},          {"RTColorFull1", 1280, 720, 12, 0, 0},
        {"RTDepthFull0", 1280, 720, 32, 0, 0},          {"RTColorHalf0", 640, 360, 12, 0, 0},
        {"RTColorHalf1", 640, 360, 12, 0, 0},           {"RTColorFullPostRender", 1280, 720, 12, 1, 4},
        {"RTDepthFullPostRender", 1280, 720, 32, 0, 4}, {"RTColor128PostRender", 128, 128, 12, 1, 4},
        {"RTDepth128PostRender", 128, 128, 32, 0, 4},
    };
    ASSERT_EQ(services.setups.size(), size_t(CRenderEngine::kTargetCount));
    ASSERT_EQ(services.msaa.size(), size_t(CRenderEngine::kTargetCount));
    for (int32_t index = 0; index < CRenderEngine::kTargetCount; ++index) {
        const Expected& want = expected[index];
        const FakeRenderEngineServices::Setup& setup = services.setups[index];
        SCOPED_TRACE(want.name);
        Zaviz::PTexture* target = renderEngine->GetRenderTarget(index);
        ASSERT_NE(target, nullptr);
        EXPECT_STREQ(target->getName(), want.name);
        EXPECT_EQ(database->findObject(want.name), target);
        EXPECT_EQ(setup.name, want.name);
        EXPECT_EQ(setup.width, want.width);
        EXPECT_EQ(setup.height, want.height);
        EXPECT_EQ(setup.format, want.format);
        EXPECT_EQ(setup.filter, want.filter);
        EXPECT_TRUE(setup.locked);
        EXPECT_EQ(services.msaa[index], std::string(want.name) + ":" + std::to_string(want.msaa));
    }
    // The indices just outside both ends answer null rather than reading past the slots.
    EXPECT_EQ(renderEngine->GetRenderTarget(-1), nullptr);
    EXPECT_EQ(renderEngine->GetRenderTarget(CRenderEngine::kTargetCount), nullptr);

    // Kept before Release, which unloads the database and leaves the pointer unusable.
    const uint32_t id = database->getID();
    renderEngine->Release();
    EXPECT_EQ(renderEngine->GetDatabase(), nullptr);
    EXPECT_EQ(renderEngine->GetRenderTarget(0), nullptr);
    EXPECT_EQ(Zaviz::PDatabase::lookupDatabase(id), nullptr);
}

TEST_F(CRenderEngineTest, ATargetThatCannotBeMadeLeavesANullSlot)
{
    services.failing = "RTColorHalf1";
    // One refused target does not fail the whole creation: Create still answers true, the slot
    // stays null and targets later in the order are made.
    ASSERT_TRUE(renderEngine->Create(1280, 720));
    EXPECT_EQ(renderEngine->GetRenderTarget(CRenderEngine::kColorHalf1), nullptr);
    EXPECT_EQ(renderEngine->GetDatabase()->findObject("RTColorHalf1"), nullptr)
        << "the failed texture is deleted";
    EXPECT_NE(renderEngine->GetRenderTarget(CRenderEngine::kColorHalf0), nullptr);
    EXPECT_NE(renderEngine->GetRenderTarget(CRenderEngine::kDepth128PostRender), nullptr);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().find("RTColorHalf1"), std::string::npos) << log.lines.back();

    // A name already taken in the database cannot be made either.
    Zaviz::PTexture* again =
        renderEngine->CreateRenderTarget(renderEngine->GetDatabase(), CRenderEngine::GetDescriptor(0));
    // Target 0 still holds the name RTColorFull0 from Create, so a second texture from the same
    // descriptor is refused.
    EXPECT_EQ(again, nullptr);

    Zaviz::PTexture* backdrop = renderEngine->GetRenderTarget(CRenderEngine::kColorFull1);
    // Destroying by texture also clears the slot that held it, so GetRenderTarget cannot hand out
    // a deleted texture.
    renderEngine->DestroyRenderTarget(backdrop);
    EXPECT_EQ(renderEngine->GetRenderTarget(CRenderEngine::kColorFull1), nullptr);
    EXPECT_EQ(renderEngine->GetDatabase()->findObject("RTColorFull1"), nullptr);
}

TEST_F(CRenderEngineTest, WithoutServicesNothingIsMade)
{
    CRenderEngineServices::Install(nullptr);
    // The failure leaves no half-made state: neither a database nor a target can be fetched
    // afterwards.
    EXPECT_FALSE(renderEngine->Create(1280, 720));
    EXPECT_EQ(renderEngine->GetDatabase(), nullptr);
    EXPECT_EQ(renderEngine->GetRenderTarget(0), nullptr);
}

TEST(CRenderTargetDescriptor, SizeRulesAndMultisampling)
{
    using Descriptor = CRenderTargetDescriptor;
    struct Case {
        const char* label;
        Descriptor descriptor;
        uint32_t width;
        uint32_t height;
        uint8_t msaa;
    };
    // Division truncates: 1280/3 gives 426 and 720/3 gives 240. A zero divisor, an unknown size
    // kind or one negative side gives 0 by 0, both sides together. Of the multisampling values
    // tried, 2 and 4 are kept, while 0, 1, 3 and 8 become 0.
    const Case cases[] = {
        {"view", Descriptor::BySize("a", Descriptor::kSizeView, 0, 12, 0, 0), 1280, 720, 0},
        {"half, truncated", Descriptor::BySize("a", Descriptor::kSizeHalf, 2, 12, 0, 0), 640, 360, 2},
        {"divided, truncated", Descriptor::ByDivisor("a", 3, 4, 12, 0, 0), 426, 240, 4},
        {"divided by zero", Descriptor::ByDivisor("a", 0, 3, 12, 0, 0), 0, 0, 0},
        {"fixed", Descriptor::Fixed("a", 128, 64, 1, 12, 0, 0), 128, 64, 0},
        {"negative fixed", Descriptor::Fixed("a", -1, 64, 8, 12, 0, 0), 0, 0, 0},
        {"unknown kind", Descriptor::BySize("a", 7, 4, 12, 0, 0), 0, 0, 4},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // Starting at 99 shows that ComputeSize writes the zeros itself.
        uint32_t width = 99;
        uint32_t height = 99;
        test.descriptor.ComputeSize(1280, 720, width, height);
        EXPECT_EQ(width, test.width);
        EXPECT_EQ(height, test.height);
        EXPECT_EQ(test.descriptor.GetMsaaType(), test.msaa);
    }
}
