// The post-render glow on a running engine with the loader, the tables, the
// render-target table and the "PostRender" shader groups, drawn by the
// recording render interface: the table's values per scene, the glow
// targets' sizes, the order of the glow pass, the tuning clamps, and the
// scenes' objects when the glow is off or its groups are missing.
#include "game/scene/postrender/IPostRender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaGame.h"
#include "app/episode/CEpisodeServices.h"
#include "app/render/CRenderEngine.h"
#include "app/render/CRenderEngineServicesZaviz.h"
#include "engine/animation/PAnimationEngine.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterValue.h"
#include "framework/core/KdBootManager.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdShaderManager.h"
#include "game/scene/CSceneBootObjects.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tools/dataroot/KdDemoDataRoot.h"

namespace {

using Params = IPostRender::Params;

constexpr uint32_t kTexture = 37; // the data type of texture parameters

// Each test runs against a 1280 by 720 recording device, so the checks read recorded calls,
// parameter values and object counts instead of pixels. A test calls WriteTable and LoadGroups as
// it needs, then MakePostRender, and leaves the clean-up to TearDown.
class IPostRenderTest : public qorvtest::MediaDataRoot {
protected:
    // The recording device and the services are installed before CRenderEngine is created. If
    // Create fails, the assertion leaves m_shaders null and the test body is skipped, but TearDown
    // still runs; m_list is null then too, so nothing is unloaded through the missing manager.
    void SetUp() override
    {
        MediaDataRoot::SetUp();
        m_loader->SetRenderInterface(&m_device);
        CRenderEngineServices::Install(&m_services);
        m_engine = KdCreateSingleton<CRenderEngine>();
        ASSERT_TRUE(m_engine->Create(1280, 720));
        m_shaders = KdCreateSingleton<KdShaderManager>();
    }
    // Takes things down in the reverse order of their making. The post render goes first because
    // its capture targets are the render engine's, and the shader list goes back while its manager
    // still exists.
    void TearDown() override
    {
        // The instance is looked up here, not kept in a member, so tests may drop the pointer that
        // MakePostRender gave them. A test that never made one gets null here.
        if (IPostRender* postRender = IPostRender::GetInstance()) {
            postRender->Release();
            delete postRender;
        }
        if (m_list)
            m_shaders->UnloadShaders(m_list);
        KdDestroySingleton<KdShaderManager>();
        KdDestroySingleton<CRenderEngine>();
        CRenderEngineServices::Install(nullptr);
        KdDestroySingleton<KdBootManager>();
        MediaDataRoot::TearDown();
    }

    // The two groups, one database each as the folder mode wants, with the
    // parameters the pass sets and one pass.
    void LoadGroups(std::vector<const char*> groups = {IPostRender::kBlurGroup, IPostRender::kCompositeGroup})
    {
        // Every group is saved to a file of its own in one folder, which LoadShaders then reads as
        // a whole. A test can leave a group out of the list to have it missing.
        for (const char* group : groups)
            SaveShaders("Shader/PostRender", (std::string(group) + ".ZAVZ").c_str(), {group});
        m_list = m_shaders->LoadShaders("PostRender");
        const int32_t float1 = int32_t(Zaviz::getDataTypeIndex("float"));
        const int32_t float4 = int32_t(Zaviz::getDataTypeIndex("float4"));
        // A group that was not saved is not found, and its definitions are skipped, which lets a
        // test load the blur group alone. A failed ASSERT in here leaves only this helper; the
        // calling test goes on.
        if (Zaviz::PShaderGroup* blur = m_shaders->FindShaderGroup(IPostRender::kBlurGroup)) {
            // The indices matter: the tests read the blur's source texture back as parameter 0 and
            // its texel size as parameter 1.
            ASSERT_EQ(blur->setParameterCount(2), 0);
            ASSERT_EQ(blur->setParameterDefinition(0, "BlurTexture", 3, kTexture), 0);
            ASSERT_EQ(blur->setParameterDefinition(1, "TexelSize", 0, float4), 0);
            ASSERT_EQ(blur->setPassCount(1), 0);
        }
        if (Zaviz::PShaderGroup* composite = m_shaders->FindShaderGroup(IPostRender::kCompositeGroup)) {
            // The tests read these back by index too: 0 the capture, 1 the blurred glow, 2 p4, 3
            // the tint made of p1 to p3, and 4 p5. Changing the order here means changing those
            // checks.
            ASSERT_EQ(composite->setParameterCount(5), 0);
            ASSERT_EQ(composite->setParameterDefinition(0, "SceneTexture", 3, kTexture), 0);
            ASSERT_EQ(composite->setParameterDefinition(1, "GlowTexture", 3, kTexture), 0);
            ASSERT_EQ(composite->setParameterDefinition(2, "GlowScale", 0, float1), 0);
            ASSERT_EQ(composite->setParameterDefinition(3, "GlowTint", 0, float4), 0);
            ASSERT_EQ(composite->setParameterDefinition(4, "SceneScale", 0, float1), 0);
            ASSERT_EQ(composite->setPassCount(1), 0);
        }
    }
    void WriteTable(const std::string& text)
    {
        std::filesystem::create_directories(Data("Dictionary/Feature"));
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement and a LoadTable right after sees the whole text. Binary mode keeps the line
        // ends as they are written.
        std::ofstream(Data("Dictionary/Feature/PostRender.txt"), std::ios::binary) << text;
    }
    // The caller does not own the result: TearDown releases and deletes it. Init is checked with
    // EXPECT because a fatal assertion cannot be used in a function that returns a value.
    IPostRender* MakePostRender()
    {
        IPostRender* postRender = new IPostRender();
        EXPECT_TRUE(postRender->Init());
        return postRender;
    }
    // The calls of the pass that a reader of its order looks at.
    std::vector<std::string> PassCalls() const
    {
        static const char* const kept[] = {"beginEvent",    "endEvent",       "beginRenderPass",
                                           "endRenderPass", "setColorTarget", "setDepthTarget",
                                           "clear",         "setViewport"};
        std::vector<std::string> calls;
        for (const std::string& call : m_device.GetCalls()) {
            for (const char* name : kept) {
                // A call matches by its name followed by a space, or by the bare name when it has
                // no arguments, as with "endEvent". A longer name that merely begins with "clear"
                // is therefore not taken for it.
                if (call.rfind(std::string(name) + " ", 0) == 0 || call == name) {
                    calls.push_back(call);
                    break;
                }
            }
        }
        return calls;
    }

    // Held by value, so it outlives TearDown, where the engine that draws through it is taken
    // down. Its size equals the one given to Create, and the sizes expected of the glow targets
    // are worked out from it.
    Zaviz::PRecordingRenderInterface m_device{1280, 720};
    CRenderEngineServicesZaviz m_services;
    CRenderEngine* m_engine = nullptr;
    KdShaderManager* m_shaders = nullptr;
    // Null means that there is nothing to unload; a test that unloads the list itself must set
    // this back to null.
    KdShaderManager::DatabaseList* m_list = nullptr;
};

// Gives -100 for a parameter without a value, far outside the numbers the tests expect, so a
// missing parameter fails the comparison instead of crashing on a null pointer.
float Value(const Zaviz::PShaderInstance* shader, uint32_t index, uint32_t component = 0)
{
    const Zaviz::PShaderParameterValue* value = shader->getParameterValue(index);
    return value ? value->payload.f[component] : -100.0f;
}

} // namespace

TEST_F(IPostRenderTest, TheTableGivesEachSceneItsGlowValues)
{
    // The rows cover one rule each. In World03 the text "1.0" still counts as the number 1, while
    // "nan", the infinities, the overflowing "1e999" and the word "glow" all become 0. World04 and
    // World05 stop early to show what absent columns give.
    WriteTable("Scene\tEnabled\tP1\tP2\tP3\tP4\tP5\n"
               "World01\t1\t0.5\t-0.25\t1\t0.75\t0.125\n"
               "World02\t0\t0.5\t0.5\t0.5\t0.5\t0.5\n"
               "World03\t1.0\tnan\tinf\t-inf\t1e999\tglow\n"
               "World04\t2\n"
               "World05\t1\t0.25\n");
    IPostRender* postRender = MakePostRender();
    struct Case {
        const char* label;
        const char* scene;
        bool enabled;
        float values[5];
    } const cases[] = {
        {"a listed scene", "World01", true, {0.5f, -0.25f, 1.0f, 0.75f, 0.125f}},
        {"column 1 = 0 turns it off", "World02", false, {0.5f, 0.5f, 0.5f, 0.5f, 0.5f}},
        {"values that are no finite number read as 0", "World03", true, {0, 0, 0, 0, 0}},
        {"only the number 1 enables", "World04", false, {0, 0, 0, 0, 0}},
        {"missing columns read as 0", "World05", true, {0.25f, 0, 0, 0, 0}},
        {"a scene not in the table glows with zeros", "Elsewhere", true, {0, 0, 0, 0, 0}},
        {"no name is no row", nullptr, true, {0, 0, 0, 0, 0}},
    };

    Params outside;
    postRender->GetSceneParams("World01", outside);
    EXPECT_FALSE(outside.enabled) << "outside the game area no table is loaded: the params stay disabled";

    postRender->LoadTable();
    ASSERT_NE(postRender->GetTable(), nullptr);
    for (const Case& row : cases) {
        Params params;
        // A leftover that the lookup must overwrite: World05 gives only p1, so without a reset of
        // the others this 9 would still be there when 0 is expected.
        params.values[2] = 9.0f;
        postRender->GetSceneParams(row.scene, params);
        EXPECT_EQ(params.enabled, row.enabled) << row.label;
        // Exact comparison is fine here because the expected numbers, such as 0.125 and 0.75, have
        // exact binary forms.
        for (int value = 0; value < 5; ++value)
            EXPECT_EQ(params.values[value], row.values[value]) << row.label << " value " << value;
    }
    postRender->UnloadTable();
    EXPECT_EQ(postRender->GetTable(), nullptr);
    // Having no table differs from having no row: "Elsewhere" was enabled while the table was
    // loaded, but after the unload even the listed World01 comes out disabled.
    Params unloaded;
    postRender->GetSceneParams("World01", unloaded);
    EXPECT_FALSE(unloaded.enabled);
}

TEST_F(IPostRenderTest, TheTableLivesWithTheGameArea)
{
    WriteTable("Scene\tEnabled\tP1\tP2\tP3\tP4\tP5\nWorld01\t0\n");
    IPostRender* postRender = MakePostRender();
    // The game area runs the step that the scene's boot fills.
    CSceneBootObjects::Install();
    // The same entry serves both ways: run with true it loads the table, and with false, further
    // down, it drops it.
    EXPECT_TRUE(CQORVBootObjects::Run(true, CAreaGame::kPostRenderEntry));
    ASSERT_NE(postRender->GetTable(), nullptr);
    Params params;
    // "Menu" has no row, and an unlisted scene is enabled only while a table is loaded, so this
    // also proves that the lookup works and not just that the pointer is set.
    postRender->GetSceneParams("Menu", params);
    EXPECT_TRUE(params.enabled);
    EXPECT_TRUE(CQORVBootObjects::Run(false, CAreaGame::kPostRenderEntry));
    EXPECT_EQ(postRender->GetTable(), nullptr);
    // The boot steps and the episode services are set through static calls and TearDown does not
    // touch them, so the test resets them itself to keep them from later tests.
    CQORVBootObjects::Clear();
    CEpisodeServices::Install(nullptr);
}

TEST_F(IPostRenderTest, TheGlowTargetsHalveToAnEighthOfTheScreen)
{
    IPostRender* postRender = MakePostRender();
    // The capture targets are the render engine's own full-size pair, whereas the glow targets
    // below are made in the post render's database.
    EXPECT_EQ(postRender->GetCaptureColour(), m_engine->GetRenderTarget(CRenderEngine::kColorFullPostRender));
    EXPECT_EQ(postRender->GetCaptureDepth(), m_engine->GetRenderTarget(CRenderEngine::kDepthFullPostRender));
    ASSERT_NE(postRender->GetFullScreenCamera(), nullptr);
    // Stage n is the screen divided by 2 * (n + 1), rounded down, so the divisors are 2, 4, 6 and
    // 8. For stage 2 that is 1280 / 6 = 213.3, which gives 213, and 720 / 6 = 120.
    const uint32_t sizes[4][2] = {{640, 360}, {320, 180}, {213, 120}, {160, 90}};
    for (int32_t stage = 0; stage < IPostRender::kStageCount; ++stage) {
        for (Zaviz::PTexture* target :
             {postRender->GetGlowTargetX(stage), postRender->GetGlowTargetY(stage)}) {
            ASSERT_NE(target, nullptr) << stage;
            EXPECT_EQ(target->getWidth(), sizes[stage][0]) << target->getName();
            EXPECT_EQ(target->getHeight(), sizes[stage][1]) << target->getName();
            EXPECT_TRUE(target->isRenderTarget()) << target->getName();
            EXPECT_EQ(target->getDatabase(), postRender->GetDatabase())
                << "made in the screen's own database";
        }
    }
    EXPECT_STREQ(postRender->GetGlowTargetX(0)->getName(), "PostRenderGlowTargetX0");
    EXPECT_STREQ(postRender->GetGlowTargetY(3)->getName(), "PostRenderGlowTargetY3");
    // Stages run from 0 to 3; an index past either end gives null.
    EXPECT_EQ(postRender->GetGlowTargetX(4), nullptr);
    EXPECT_EQ(postRender->GetGlowTargetY(-1), nullptr);
}

TEST_F(IPostRenderTest, TheGlowPassCapturesBlursInFourStagesAndComposites)
{
    LoadGroups();
    IPostRender* postRender = MakePostRender();
    PostRenderObjects objects;
    ASSERT_TRUE(postRender->CreateSceneObjects(objects));
    ASSERT_NE(objects.boxBlur, nullptr);
    ASSERT_NE(objects.glowComposite, nullptr);
    ASSERT_NE(objects.fullScreenInstance, nullptr);
    EXPECT_EQ(std::string(objects.fullScreenInstance->getName()).rfind("fullScreenInstance", 0), 0u);
    // The one full-screen instance serves the blur and the composite; it starts out with the
    // blur's shader.
    EXPECT_EQ(objects.fullScreenInstance->getShaderInstance(), objects.boxBlur);

    Params params;
    params.enabled = true;
    // Five different numbers, so that a value landing in the wrong composite parameter shows up in
    // the checks below.
    const float values[5] = {0.25f, -0.5f, 0.75f, 0.5f, 0.125f};
    std::copy(values, values + 5, params.values);
    // Drops what loading and creating recorded, so that the expected list can start with the pass
    // itself.
    m_device.ClearCalls();
    postRender->SetSceneObjects(&objects);
    postRender->BeginCapture();
    EXPECT_TRUE(postRender->IsCapturing());
    m_device.setMarker("scene");
    postRender->ApplyGlow(params);
    EXPECT_FALSE(postRender->IsCapturing());

    // The capture binds its own colour and depth and clears them before the scene draws. Once it
    // ends, the engine's RTDepthFull0 is bound as depth again, ahead of the first blur stage.
    std::vector<std::string> expected = {"beginEvent IPostRender",
                                         "setViewport 0 0 1280 720",
                                         "beginRenderPass Capture 3",
                                         "setColorTarget 0 RTColorFullPostRender 0 0",
                                         "setDepthTarget RTDepthFullPostRender 0 0",
                                         "clear 3",
                                         "endRenderPass Capture 3",
                                         "setDepthTarget RTDepthFull0 0 0"};
    // Each stage draws into its X target and then its Y target, clearing each after binding it.
    // Only the last stage has other flags, so stage 3 expects "beginRenderPass Blur Stage 3 10"
    // where stage 0 expects "beginRenderPass Blur Stage 0 2".
    for (int stage = 0; stage < 4; ++stage) {
        const std::string flags = stage == 3 ? "10" : "2";
        const std::string x = "PostRenderGlowTargetX" + std::to_string(stage);
        const std::string y = "PostRenderGlowTargetY" + std::to_string(stage);
        for (const std::string& line :
             {"beginRenderPass Blur Stage " + std::to_string(stage) + " " + flags,
              "setColorTarget 0 " + x + " 0 0", std::string("clear 1"), "setColorTarget 0 " + y + " 0 0",
              std::string("clear 1"), "endRenderPass Blur Stage " + std::to_string(stage) + " " + flags})
            expected.push_back(line);
    }
    for (const char* line : {"setDepthTarget null 0 0", "setColorTarget 0 null 0 0", "endEvent"})
        expected.push_back(line);
    std::vector<std::string> calls = PassCalls();
    // Binding a texture target sets the viewport to it; those are the
    // interface's, not the pass's.
    std::erase_if(calls, [](const std::string& call) {
        return call.rfind("setViewport", 0) == 0 && call != "setViewport 0 0 1280 720";
    });
    EXPECT_EQ(calls, expected);
    // The scene drew between the capture's clear and its end.
    const std::vector<std::string>& all = m_device.GetCalls();
    // A missing marker would equal the end iterator and fail the comparison. A missing capture end
    // could slip through it, but the comparison of the whole list above has already caught that.
    const auto marker = std::find(all.begin(), all.end(), "setMarker scene");
    const auto captureEnd = std::find(all.begin(), all.end(), "endRenderPass Capture 3");
    EXPECT_LT(marker, captureEnd);
    EXPECT_EQ(m_device.CountCalls("getShader BoxBlur"), 8) << "two blur draws a stage";
    EXPECT_EQ(m_device.CountCalls("getShader GlowComposite"), 1);
    EXPECT_EQ(m_device.CountCalls("drawArrays"), 9) << "eight blurs and the composite";

    // The last blur: the eighth-size Y3 read X3 vertically; the blend of the
    // blur's first pass is the alpha blend with the add operation.
    const Zaviz::PTexture* x3 = postRender->GetGlowTargetX(3);
    // Every blur draw writes the same parameters, so only the last draw's values can be read here.
    // The vertical step has 0 across and one texel down, 1 / 90 for the 160 by 90 target.
    EXPECT_FLOAT_EQ(Value(objects.boxBlur, 1, 0), 0.0f);
    EXPECT_FLOAT_EQ(Value(objects.boxBlur, 1, 1), 1.0f / float(x3->getHeight()));
    const Zaviz::PShaderParameterValue* blurSource = objects.boxBlur->getParameterValue(0);
    ASSERT_NE(blurSource, nullptr);
    EXPECT_EQ(blurSource->payload.texture, x3);
    const Zaviz::PShaderGroupPass* pass = objects.boxBlur->getShaderGroup()->getPass(0);
    EXPECT_TRUE(pass->blendEnable);
    EXPECT_EQ(pass->blendEquationColor, 0);
    EXPECT_EQ(pass->blendEquationAlpha, 0);
    EXPECT_EQ(pass->blendSourceColor, 6);
    EXPECT_EQ(pass->blendDestColor, 7);
    EXPECT_EQ(pass->blendSourceAlpha, 6);
    EXPECT_EQ(pass->blendDestAlpha, 7);

    // The composite: capture, half-size blur, p4, (p1, p2, p3, 0), p5.
    const Zaviz::PShaderInstance* composite = objects.glowComposite;
    ASSERT_NE(composite->getParameterValue(0), nullptr);
    ASSERT_NE(composite->getParameterValue(1), nullptr);
    EXPECT_EQ(composite->getParameterValue(0)->payload.texture, postRender->GetCaptureColour());
    EXPECT_EQ(composite->getParameterValue(1)->payload.texture, postRender->GetGlowTargetY(0));
    EXPECT_FLOAT_EQ(Value(composite, 2), 0.5f);
    for (uint32_t component = 0; component < 3; ++component)
        EXPECT_FLOAT_EQ(Value(composite, 3, component), values[component]) << component;
    EXPECT_FLOAT_EQ(Value(composite, 3, 3), 0.0f);
    EXPECT_FLOAT_EQ(Value(composite, 4), 0.125f);

    // Without a capture nothing is drawn; without the scene's objects the
    // capture only closes.
    m_device.ClearCalls();
    postRender->ApplyGlow(params);
    EXPECT_TRUE(m_device.GetCalls().empty());
    postRender->ReleaseSceneObjects(objects);
    EXPECT_EQ(objects.boxBlur, nullptr);
    // Release has already emptied the struct; taking it away as well makes the next capture run
    // with no objects at all, not with an object struct full of nulls.
    postRender->SetSceneObjects(nullptr);
    postRender->BeginCapture();
    postRender->ApplyGlow(params);
    EXPECT_EQ(m_device.CountCalls("beginRenderPass Blur"), 0);
    EXPECT_EQ(m_device.CountCalls("endRenderPass Capture"), 1);
    EXPECT_EQ(m_device.CountCalls("endEvent"), 1);
}

TEST_F(IPostRenderTest, TuningStepsTheSelectedValueWithinItsClamps)
{
    IPostRender* postRender = MakePostRender();
    postRender->SetTuning(true);
    Params params;
    // The three start values lie closer to a limit than one step of 0.005, so a single step has to
    // be cut: -0.998 - 0.005 gives -1.003 and becomes -1.
    params.values[0] = -0.998f;
    params.values[3] = 0.003f;
    params.values[4] = 0.999f;

    // Back from 0 stays at 0; p1 stops at -1.
    postRender->ApplyTuning(params, true, false, false, true);
    EXPECT_EQ(postRender->GetSelectedValue(), 0);
    EXPECT_FLOAT_EQ(params.values[0], -1.0f);
    postRender->ApplyTuning(params, false, false, false, true);
    EXPECT_FLOAT_EQ(params.values[0], -1.0f);
    // Down to p4, which stays at 0 when decreased below it.
    for (int step = 0; step < 3; ++step)
        postRender->ApplyTuning(params, false, true, false, false);
    EXPECT_EQ(postRender->GetSelectedValue(), 3);
    // 0.003 - 0.005 would be -0.002. The lower limit of p4 is 0, unlike p1's -1, so it stops
    // there; the increase that follows shows the plain step of 0.005.
    postRender->ApplyTuning(params, false, false, false, true);
    EXPECT_FLOAT_EQ(params.values[3], 0.0f);
    postRender->ApplyTuning(params, false, false, true, false);
    EXPECT_FLOAT_EQ(params.values[3], 0.005f);
    // p5 stops at 1; on from 4 gives 0.
    postRender->ApplyTuning(params, false, true, true, false);
    EXPECT_EQ(postRender->GetSelectedValue(), 4);
    EXPECT_FLOAT_EQ(params.values[4], 1.0f);
    // Going on from the last value wraps to the first, although going back from the first does not
    // wrap to the last.
    postRender->ApplyTuning(params, false, true, false, false);
    EXPECT_EQ(postRender->GetSelectedValue(), 0);
    // Values outside the range from a table are brought into it.
    params.values[1] = 3.0f;
    params.values[2] = -7.0f;
    // No flag is set and p1 is selected, yet p2 and p3 are brought into range: the clamps run on
    // every call and not only on the value being tuned.
    postRender->ApplyTuning(params, false, false, false, false);
    EXPECT_FLOAT_EQ(params.values[1], 1.0f);
    EXPECT_FLOAT_EQ(params.values[2], -1.0f);
    postRender->SetTuning(false);
    EXPECT_FALSE(postRender->IsTuning());
}

TEST_F(IPostRenderTest, ScenesMakeNoObjectsWhenTheGlowIsOffOrItsGroupsAreMissing)
{
    {
        // Off at boot: the screen is there, no scene makes anything.
        KdBootManager* boot = KdCreateSingleton<KdBootManager>();
        const char settings[] = "PostRenderScene 0\n";
        // The size leaves out the terminating zero that the array carries.
        boot->ReadSettingText(settings, sizeof settings - 1);
        LoadGroups();
        IPostRender* postRender = MakePostRender();
        EXPECT_FALSE(postRender->IsEnabled());
        // The object count is compared afterwards to show that a refused call leaves nothing
        // behind in the database.
        const uint32_t objectCount = postRender->GetDatabase()->getObjectCount();
        PostRenderObjects objects;
        EXPECT_FALSE(postRender->CreateSceneObjects(objects));
        EXPECT_EQ(objects.boxBlur, nullptr);
        EXPECT_EQ(objects.fullScreenInstance, nullptr);
        EXPECT_EQ(postRender->GetDatabase()->getObjectCount(), objectCount);
        // Released here and not left to TearDown, because a second post render is made below. The
        // boot manager goes too, so that its "0" does not switch that one off as well.
        postRender->Release();
        delete postRender;
        KdDestroySingleton<KdBootManager>();
    }
    m_shaders->UnloadShaders(m_list);
    m_list = nullptr;
    // LoadShaders takes in the whole folder, so the composite's file saved by the first LoadGroups
    // has to go; otherwise the group would still be found.
    std::filesystem::remove_all(Data("Shader/PostRender"));
    // "GlowComposite" missing: nothing of the scene's objects is kept.
    LoadGroups({IPostRender::kBlurGroup});
    IPostRender* postRender = MakePostRender();
    EXPECT_TRUE(postRender->IsEnabled());
    const uint32_t objectCount = postRender->GetDatabase()->getObjectCount();
    PostRenderObjects objects;
    // Creation is all or nothing: the blur group is there, but without the composite all three
    // pointers stay null and the object count does not change.
    EXPECT_FALSE(postRender->CreateSceneObjects(objects));
    EXPECT_EQ(objects.boxBlur, nullptr);
    EXPECT_EQ(objects.glowComposite, nullptr);
    EXPECT_EQ(objects.fullScreenInstance, nullptr);
    EXPECT_EQ(postRender->GetDatabase()->getObjectCount(), objectCount);
}

namespace {

// A scene whose drawing is a marker among the recorded calls.
class MarkerScene : public CPostRenderedScene {
public:
    // The name selects the scene's table row, so it is set before Prepare can be called.
    MarkerScene(Zaviz::PRecordingRenderInterface& device, const char* name) : m_device(device)
    {
        SetName(name);
    }
    void Prepare() { PreparePostRender(); }
    void Release() { ReleasePostRender(); }

protected:
    // Recording a marker instead of drawing lets a test see where the scene's own drawing falls
    // among the capture's calls.
    bool RenderScene(bool) override
    {
        m_device.setMarker("scene");
        return true;
    }

private:
    Zaviz::PRecordingRenderInterface& m_device;
};

} // namespace

TEST_F(IPostRenderTest, AGlowingSceneDrawsIntoTheCaptureAndTheGlowFollows)
{
    WriteTable("Scene\tEnabled\tP1\tP2\tP3\tP4\tP5\n"
               "Hall\t1\t0.5\t0.5\t0.5\t0.5\t0.5\n"
               "Plain\t0\t0.5\t0.5\t0.5\t0.5\t0.5\n");
    LoadGroups();
    IPostRender* postRender = MakePostRender();
    postRender->LoadTable();
    // Both scenes are locals and so are gone before TearDown deletes the post render.
    MarkerScene hall(m_device, "Hall");
    MarkerScene plain(m_device, "Plain");
    hall.Prepare();
    plain.Prepare();
    ASSERT_TRUE(hall.HasPostRenderObjects());
    EXPECT_TRUE(hall.GetPostRenderParams().enabled);
    EXPECT_FALSE(plain.GetPostRenderParams().enabled);

    struct Case {
        const char* label;
        MarkerScene* scene;
        bool allowed;
        bool glows;
    } const cases[] = {
        {"an enabled scene", &hall, true, true},
        {"a scene drawn into one of its textures", &hall, false, false},
        {"a scene the table turns off", &plain, true, false},
    };
    for (const Case& row : cases) {
        m_device.ClearCalls();
        row.scene->SetPostRenderAllowed(row.allowed);
        // The argument is the opposite of the permission, so the case of a scene drawn into a
        // texture passes true here and may not glow, even though its table row enables it.
        row.scene->Render(!row.allowed);
        const std::vector<std::string>& calls = m_device.GetCalls();
        const auto marker = std::find(calls.begin(), calls.end(), "setMarker scene");
        ASSERT_NE(marker, calls.end()) << row.label;
        const auto capture = std::find(calls.begin(), calls.end(), "beginRenderPass Capture 3");
        const auto captureEnd = std::find(calls.begin(), calls.end(), "endRenderPass Capture 3");
        EXPECT_EQ(capture != calls.end(), row.glows) << row.label;
        EXPECT_EQ(m_device.CountCalls("getShader GlowComposite"), row.glows ? 1 : 0) << row.label;
        // Order is checked only for a glowing scene; for the others the capture iterators are at
        // the end and comparing them says nothing.
        if (row.glows) {
            EXPECT_LT(capture, marker) << row.label;
            EXPECT_LT(marker, captureEnd) << row.label;
        }
        EXPECT_FALSE(postRender->IsCapturing()) << row.label;
        // The cases share the scene "hall". With the permission restored, its plain drawing after
        // Release below can only come from its missing objects.
        row.scene->SetPostRenderAllowed(true);
    }

    // Objects go back at unload; a scene without them renders plain.
    const uint32_t objectCount = postRender->GetDatabase()->getObjectCount();
    hall.Release();
    EXPECT_FALSE(hall.HasPostRenderObjects());
    EXPECT_LT(postRender->GetDatabase()->getObjectCount(), objectCount);
    m_device.ClearCalls();
    hall.Render(false);
    EXPECT_EQ(m_device.CountCalls("beginRenderPass Capture"), 0);
    EXPECT_EQ(m_device.CountCalls("setMarker scene"), 1);
    plain.Release();
    postRender->UnloadTable();
}

namespace {

// The demo root's scenes carry animations and a sky box node: their engine
// parts join first.
class IPostRenderDemoTest : public IPostRenderTest {
protected:
    // The hooks are added before the base SetUp, which starts the engine; added later they would
    // miss its start.
    void SetUp() override
    {
        ASSERT_EQ(Zaviz::PAnimationEngine::addHooks(), Zaviz::P_OK);
        ASSERT_EQ(Zaviz::PGeometryEngine::addHooks(), Zaviz::P_OK);
        ASSERT_EQ(KdMediaEngine::addHooks(), Zaviz::P_OK);
        IPostRenderTest::SetUp();
    }
};

} // namespace

TEST_F(IPostRenderDemoTest, TheDemoRootsGroupsAndTableServeTheGlow)
{
    qorvtest::TempDir demo;
    KdDemoDataRoot builder;
    ASSERT_TRUE(builder.Build(qorvtest::DataPath("../../tools/run"), demo.Path())) << builder.GetError();
    // The demo's common files are copied into the test's own root, where the loader looks.
    // LoadGroups is not called, so the groups and their parameters have to come from the demo's
    // files.
    std::filesystem::copy(demo.File("CrossPlatform/Common/Standard"), m_root.File("Common"),
                          std::filesystem::copy_options::recursive);
    m_list = m_shaders->LoadShaders("PostRender");
    IPostRender* postRender = MakePostRender();
    postRender->LoadTable();
    Params title;
    // Set to true first, so that the false checked below can only have been written by the table
    // lookup.
    title.enabled = true;
    postRender->GetSceneParams("IBack", title);
    EXPECT_FALSE(title.enabled) << "the title screen is listed off";

    PostRenderObjects objects;
    ASSERT_TRUE(postRender->CreateSceneObjects(objects));
    // The enabled flag is left at its default: ApplyGlow draws whenever a capture is open and the
    // objects are set. It is the scene that looks at the flag, before it begins a capture.
    Params params;
    params.values[3] = 0.5f;
    postRender->SetSceneObjects(&objects);
    postRender->BeginCapture();
    postRender->ApplyGlow(params);
    // Four stages with two blur draws each, plus one composite, give 9.
    EXPECT_EQ(m_device.CountCalls("drawArrays"), 9);
    EXPECT_FLOAT_EQ(Value(objects.glowComposite, 2), 0.5f) << "the composite's parameter 2 is p4";
    EXPECT_EQ(objects.glowComposite->getParameterValue(1)->payload.texture, postRender->GetGlowTargetY(0));
    postRender->ReleaseSceneObjects(objects);
}
