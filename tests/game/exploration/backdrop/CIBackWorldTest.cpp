// The world backdrop on the recording render interface, over a written
// world shown by a scene interaction on the context stack: the capture's
// passes in order with their targets and parameters, one capture for each
// cycle of users, nothing while the world is off the stack, the count and
// the target memory of a pair straddling the world's removal, and the
// emissive factor with and without its configuration key.
#include "game/exploration/backdrop/CIBackWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "app/render/CRenderEngine.h"
#include "app/render/CRenderEngineServicesZaviz.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterValue.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdShaderManager.h"
#include "game/scene/interaction/CSceneInteraction.h"
#include "game/scene/scene/CScene.h"
#include "tests/game/scene/CharacterFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cibackworldtest {

namespace {

// Type index given to both texture parameters in DefineShaderParameters; the float4 parameters
// look theirs up by name instead.
constexpr int32_t kTextureType = 37;

// The calls a reader of the passes looks at; a draw by its name.
std::vector<std::string> PassCalls(const Zaviz::PRecordingRenderInterface& device)
{
    // A call is kept when it equals one of these names or begins with the name and a space. The
    // space keeps a longer name with the same beginning from matching; the equality catches calls
    // without arguments, such as "endScene".
    static const char* const kept[] = {"beginRenderPass", "endRenderPass", "setColorTarget", "setDepthTarget",
                                       "clear",           "drawArrays",    "beginScene",     "endScene"};
    std::vector<std::string> calls;
    for (const std::string& call : device.GetCalls()) {
        for (const char* name : kept) {
            if (call.rfind(std::string(name) + " ", 0) == 0 || call == name) {
                // The arguments of a draw are dropped, so the expected lists do not depend on
                // vertex counts. The other calls keep theirs, because targets and clear flags are
                // what the tests compare.
                calls.push_back(call.rfind("drawArrays", 0) == 0 ? "drawArrays" : call);
                break;
            }
        }
    }
    return calls;
}

// A missing parameter gives -100, a value no test here expects, so the check fails instead of
// reading through null. The component indexes the payload unchecked and has to be 0 to 3 for a
// float4.
float Component(const Zaviz::PShaderInstance* shader, const char* name, uint32_t component)
{
    const Zaviz::PShaderParameterValue* value = shader->findParameterValue(name, 0);
    return value ? value->payload.f[component] : -100.0f;
}

// Null stands both for a missing parameter and for one holding no texture, so compare the result
// with a real target.
const Zaviz::PTexture* TextureOf(const Zaviz::PShaderInstance* shader, const char* name)
{
    const Zaviz::PShaderParameterValue* value = shader->findParameterValue(name, 0);
    return value ? value->payload.texture : nullptr;
}

// A scene interaction showing "Hall" (one camera).
class Owner : public CSceneInteraction {
public:
    Owner() : CSceneInteraction(CVectorInt2(1, 1)) { SetName("WorldInteraction"); }
};

// Listed as the first base of the fixture, so the hooks are added before the constructor of
// CharacterFixture runs.
struct GeometryHooks {
    GeometryHooks() { Zaviz::PGeometryEngine::addHooks(); }
};

class CIBackWorldTest : public GeometryHooks, public chartest::CharacterFixture {
protected:
    CIBackWorldTest()
    {
        // One file for each group, in the folder that LoadShaders("World") is later asked for. The
        // files have to be written before that call.
        for (const char* group : {CIBackWorld::kPrelitGroup, CIBackWorld::kBlurGroup}) {
            qorvtest::TemplateScene shaders((std::string(group) + "Shaders").c_str());
            EXPECT_NE(Zaviz::createAndAddObject<Zaviz::PShaderGroup>(shaders.GetDatabase(), group), nullptr);
            m_root.WriteFile(std::string("Shader/World/") + group + ".ZAVZ", shaders.Save());
        }
        {
            qorvtest::TemplateScene hall("HallScene");
            Zaviz::PCameraNode* camera = Zaviz::Extra::createSimpleCamera(hall.GetRoot(), 0.0f, 0.0f, 10.0f);
            EXPECT_TRUE(camera && SetColladaNodeName(camera, "Hall_Door"));
            m_root.WriteFile("World/Hall/Hall.ZAVZ", hall.Save());
        }
        // The loader is given the recording device before the shaders and the world are loaded.
        // The destructor takes it away again, because the loader belongs to a base class and
        // outlives m_device.
        m_world.m_loader->SetRenderInterface(&m_device);
        CRenderEngineServices::Install(&m_services);
        m_engine = KdCreateSingleton<CRenderEngine>();
        EXPECT_TRUE(m_engine->Create(1280, 720));
        m_shaders = KdCreateSingleton<KdShaderManager>();
        m_list = m_shaders->LoadShaders("World");
        // Needs the groups that LoadShaders has just loaded, and has to come before a test creates
        // the backdrop that uses them.
        DefineShaderParameters();
        CreateContextCommandPool();
        CreateContextManager();
        m_manager = CQORVContextManager::GetInstance();
        m_owner = std::make_unique<Owner>();
        EXPECT_TRUE(m_owner->LoadScene(CScene::kKindWorld, "Hall", false));
        m_owner->CSceneInteraction::OnLoaded();
    }
    ~CIBackWorldTest() override
    {
        // The backdrop goes first, since it was built with a raw pointer to the owner. It is
        // released before it is deleted, while the render engine and the shaders still exist.
        if (m_back) {
            m_back->Release();
            delete m_back;
        }
        DestroyContextManager();
        if (m_owner)
            m_owner->UnloadScene();
        m_owner.reset();
        DestroyContextCommandPool();
        // Set only in a test that called WriteConfig; the others run without a configuration
        // manager.
        if (m_config)
            KdDestroySingleton<CConfigManager>();
        if (m_list)
            m_shaders->UnloadShaders(m_list);
        KdDestroySingleton<KdShaderManager>();
        m_engine->Release();
        KdDestroySingleton<CRenderEngine>();
        CRenderEngineServices::Install(nullptr);
        m_world.m_loader->SetRenderInterface(nullptr);
    }

    void DefineShaderParameters()
    {
        const int32_t float4 = int32_t(Zaviz::getDataTypeIndex("float4"));
        Zaviz::PShaderGroup* prelit = m_shaders->FindShaderGroup(CIBackWorld::kPrelitGroup);
        Zaviz::PShaderGroup* blur = m_shaders->FindShaderGroup(CIBackWorld::kBlurGroup);
        // A failed ASSERT leaves this function and not the constructor that called it, so the
        // set-up would go on with undefined parameters.
        ASSERT_TRUE(prelit && blur);
        // The count comes before the definitions, whose slots 0 and 1 must lie within it. The
        // names are the ones the tests later look up on the shader instances.
        EXPECT_EQ(prelit->setParameterCount(2), 0);
        EXPECT_EQ(prelit->setParameterDefinition(0, "texBase", 3, kTextureType), 0);
        EXPECT_EQ(prelit->setParameterDefinition(1, "colEmissive", 0, float4), 0);
        EXPECT_EQ(prelit->setPassCount(1), 0);
        EXPECT_EQ(blur->setParameterCount(2), 0);
        EXPECT_EQ(blur->setParameterDefinition(0, "BlurTexture", 3, kTextureType), 0);
        EXPECT_EQ(blur->setParameterDefinition(1, "TexelSize", 0, float4), 0);
        EXPECT_EQ(blur->setPassCount(1), 0);
    }
    // Call it before MakeBack, so that the backdrop is created with the configuration in place,
    // and at most once in a test: the destructor destroys a single manager.
    void WriteConfig(const std::string& rows)
    {
        m_root.WriteTable("Feature", "Config", "Key\tValue\r\n" + rows);
        m_config = KdCreateSingleton<CConfigManager>();
        m_config->LoadTables(CConfigKeys::kFolder, CConfigKeys::kFileName);
    }
    // The fixture keeps the pointer and deletes it in its destructor. A second call in one test
    // would lose the first backdrop.
    CIBackWorld* MakeBack()
    {
        m_back = new CIBackWorld(m_owner.get());
        EXPECT_TRUE(m_back->Init());
        EXPECT_TRUE(m_back->IsReady());
        return m_back;
    }
    void PushWorld() { m_manager->PushTop(m_owner->GetChildIndex(), true); }
    // A capture begins the world pass once, so counting that call counts the captures. The count
    // starts again at ClearCalls.
    int Captures() const
    {
        const std::vector<std::string>& calls = m_device.GetCalls();
        return int(std::count(calls.begin(), calls.end(), "beginRenderPass RenderWorld 2"));
    }
    // Looks the data up with findBoundData, not with the getBoundData of BindTargets, because a
    // check for freed memory must not bind the texture again.
    bool HasDeviceData(Zaviz::PTexture* texture) { return texture->findBoundData(&m_device) != nullptr; }
    // Every target of the backdrop holds device memory, as after frames of use.
    void BindTargets()
    {
        // Binding all four targets beforehand gives the later checks their meaning: a target found
        // without device data has lost it, and was not simply never used.
        for (int32_t index : {CRenderEngine::kColorFull1, CRenderEngine::kColorHalf0,
                              CRenderEngine::kColorHalf1, CRenderEngine::kDepthFull0})
            EXPECT_NE(Target(index)->getBoundData(&m_device), nullptr) << index;
    }
    Zaviz::PTexture* Target(int32_t index) const { return m_engine->GetRenderTarget(index); }

    // Declared first, so it is destroyed last among these members. The device size matches the
    // 1280 by 720 given to the render engine.
    Zaviz::PRecordingRenderInterface m_device{1280, 720};
    CRenderEngineServicesZaviz m_services;
    CRenderEngine* m_engine = nullptr;
    KdShaderManager* m_shaders = nullptr;
    KdShaderManager::DatabaseList* m_list = nullptr;
    CConfigManager* m_config = nullptr;
    CQORVContextManager* m_manager = nullptr;
    std::unique_ptr<Owner> m_owner;
    CIBackWorld* m_back = nullptr;
};

} // namespace

TEST_F(CIBackWorldTest, TheCaptureRendersTheWorldThenTintsAndBlursItAlongXThenYIntoTargetOne)
{
    CIBackWorld* back = MakeBack();
    EXPECT_FLOAT_EQ(back->GetEmissiveFactor(), 0.5f) << "no configuration: the default";
    PushWorld();
    BindTargets();
    // Cleared after the binding and just before the capture, so the list below holds nothing but
    // the calls of AcquirePicture.
    m_device.ClearCalls();
    back->AcquirePicture();
    // The world goes into Full1, its tinted copy into Half0, the x blur into Half1 and the y blur
    // back into Full1. Full1 can be both the first target and the final picture because the last
    // pass reads Half1. That pass has no clear, and at the end both targets are unset so that none
    // stays bound.
    const std::vector<std::string> expected = {
        "beginScene 0",
        "beginRenderPass RenderWorld 2",
        "setDepthTarget RTDepthFull0 0 0",
        "setColorTarget 0 RTColorFull1 0 0",
        "clear 3",
        "endRenderPass RenderWorld 2",
        "beginRenderPass Create Blur Source 2",
        "setColorTarget 0 RTColorHalf0 0 0",
        "clear 1",
        "drawArrays",
        "endRenderPass Create Blur Source 2",
        "beginRenderPass Render Blur X 2",
        "setColorTarget 0 RTColorHalf1 0 0",
        "clear 1",
        "drawArrays",
        "endRenderPass Render Blur X 2",
        "beginRenderPass Render Blur Y 2",
        "setColorTarget 0 RTColorFull1 0 0",
        "drawArrays",
        "endRenderPass Render Blur Y 2",
        "endScene",
        "setColorTarget 0 null 0 0",
        "setDepthTarget null 0 0",
    };
    EXPECT_EQ(PassCalls(m_device), expected);
    // One shader instance serves both blur directions and keeps the values set last, so these
    // checks see the y pass: a step of 0 along x and of one texel along y.
    const Zaviz::PShaderInstance* blur = back->GetBlurShader();
    Zaviz::PTexture* half1 = Target(CRenderEngine::kColorHalf1);
    EXPECT_EQ(TextureOf(blur, "BlurTexture"), half1) << "the last pass reads the x blur";
    EXPECT_FLOAT_EQ(Component(blur, "TexelSize", 0), 0.0f);
    EXPECT_FLOAT_EQ(Component(blur, "TexelSize", 1), 1.0f / float(half1->getHeight()));
    const Zaviz::PShaderInstance* prelit = back->GetPrelitShader();
    // The factor fills the three colour components and leaves the fourth at 1, so the tint scales
    // the colour and not the alpha.
    for (uint32_t component = 0; component < 3; ++component)
        EXPECT_FLOAT_EQ(Component(prelit, "colEmissive", component), 0.5f);
    EXPECT_FLOAT_EQ(Component(prelit, "colEmissive", 3), 1.0f);
    EXPECT_EQ(TextureOf(prelit, "texBase"), Target(CRenderEngine::kColorFull1));
    // Only the picture keeps device memory.
    for (int32_t index : {CRenderEngine::kColorHalf0, CRenderEngine::kColorHalf1, CRenderEngine::kDepthFull0})
        EXPECT_FALSE(HasDeviceData(Target(index))) << index;
    EXPECT_TRUE(HasDeviceData(Target(CRenderEngine::kColorFull1)));

    m_device.ClearCalls();
    back->Render();
    // Showing the picture takes one clear and one draw: no render pass is begun and no target is
    // set, so it goes to whatever target is current.
    EXPECT_EQ(PassCalls(m_device), (std::vector<std::string>{"clear 3", "drawArrays"}));
    EXPECT_EQ(m_device.GetClearColourWord(), 0xFF000000u);
}

TEST_F(CIBackWorldTest, OneCapturePerCycleOfUsersAndTheLastReleaseFreesThePicture)
{
    CIBackWorld* back = MakeBack();
    PushWorld();
    BindTargets();
    m_device.ClearCalls();
    back->AcquirePicture();
    back->AcquirePicture(); // an HQ tool over the mini-game
    // The users go from 0 to 1 to 2, and the step from 0 makes the capture. The first release
    // leaves 1 and keeps the picture; the second reaches 0 and frees it.
    EXPECT_EQ(Captures(), 1);
    back->ReleasePicture();
    EXPECT_TRUE(HasDeviceData(Target(CRenderEngine::kColorFull1))) << "still in use";
    back->ReleasePicture();
    EXPECT_EQ(back->GetRefCount(), 0);
    EXPECT_FALSE(HasDeviceData(Target(CRenderEngine::kColorFull1)));
    m_device.ClearCalls();
    back->Render();
    EXPECT_TRUE(PassCalls(m_device).empty()) << "no picture after the last user";
    back->AcquirePicture();
    EXPECT_EQ(Captures(), 1) << "made anew for the next cycle";
    back->ReleasePicture();
    // The count is already 0 here and has to stay there. At -1 the next user would bring it to 0,
    // and the cycle would be out of step.
    back->ReleasePicture();
    EXPECT_EQ(back->GetRefCount(), 0) << "an extra release is ignored";
}

TEST_F(CIBackWorldTest, OffTheStackNothingIsDrawnAndAPairAcrossTheWorldsRemovalLeavesNothing)
{
    CIBackWorld* back = MakeBack();
    m_device.ClearCalls();
    // The user is counted although nothing is captured, so the release below has a match and the
    // count returns to 0.
    back->AcquirePicture();
    back->Render();
    EXPECT_TRUE(PassCalls(m_device).empty()) << "the world is not on the stack";
    back->ReleasePicture();
    EXPECT_EQ(back->GetRefCount(), 0);

    PushWorld();
    BindTargets();
    back->AcquirePicture();
    EXPECT_TRUE(back->HasPicture());
    m_manager->PopTop();
    // A negative stack position means off the stack. An ASSERT, because the rest of the test says
    // nothing if the world is still on it.
    ASSERT_LT(m_owner->GetStackPosition(), 0);
    m_device.ClearCalls();
    back->Render();
    EXPECT_TRUE(PassCalls(m_device).empty());
    // The release has to free the picture although the world has gone. If it were skipped off the
    // stack, the count would stay at 1 and the next user would not start a new capture.
    back->ReleasePicture();
    EXPECT_EQ(back->GetRefCount(), 0) << "counted off the stack too";
    EXPECT_FALSE(HasDeviceData(Target(CRenderEngine::kColorFull1))) << "target 1 freed";
    PushWorld();
    m_device.ClearCalls();
    back->AcquirePicture();
    EXPECT_EQ(Captures(), 1) << "a new cycle captures again";
}

TEST_F(CIBackWorldTest, TheEmissiveFactorComesFromTheConfiguration)
{
    // The value differs from the default of 0.5, so a key that was not read would fail the test.
    // It is followed from the table through GetEmissiveFactor to the shader parameter.
    WriteConfig(std::string(CConfigKeys::BackWorldEmissiveFactor) + "\t0.25\r\n");
    CIBackWorld* back = MakeBack();
    EXPECT_FLOAT_EQ(back->GetEmissiveFactor(), 0.25f);
    PushWorld();
    back->AcquirePicture();
    back->Render();
    EXPECT_FLOAT_EQ(Component(back->GetPrelitShader(), "colEmissive", 0), 0.25f);
}

} // namespace cibackworldtest
