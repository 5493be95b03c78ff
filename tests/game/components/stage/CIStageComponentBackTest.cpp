// The stage's backgrounds through the recording render interface: the back
// plane's blur and composite, the blurred and plain stage renders, the
// rendered backgrounds captured from a world scene under the dialogue, and
// the pictures of the file generator with their fallbacks.
#include "game/components/stage/CIStageComponentBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/context/CContext.h"
#include "app/context/CContextManager.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterValue.h"
#include "framework/media/KdLoader.h"
#include "game/components/stage/CStageComponentBackGenerator.h"
#include "game/scene/characters/CCharacterManager.h"
#include "game/scene/scene/CScene.h"
#include "tests/game/components/stage/StageFixture.h"

namespace {

using stagetest::MarkingStage;

// The calls a reader of a pass's order looks at.
std::vector<std::string> PassCalls(const Zaviz::PRecordingRenderInterface& device)
{
    // Texture bindings, shader changes and other calls outside this list are dropped, so the
    // expected lists in the tests need not name them.
    static const char* const kept[] = {"beginRenderPass", "endRenderPass", "setColorTarget",
                                       "setDepthTarget",  "clear",         "setMarker",
                                       "drawArrays",      "beginScene",    "endScene"};
    std::vector<std::string> calls;
    for (const std::string& call : device.GetCalls()) {
        for (const char* name : kept) {
            // A call with arguments has to match the name and the space behind it, so a longer
            // name with the same beginning is not taken; a call without arguments, such as
            // "endScene", has to match whole.
            if (call.rfind(std::string(name) + " ", 0) == 0 || call == name) {
                // A draw by its name: its counts are the test shaders'.
                calls.push_back(call.rfind("drawArrays", 0) == 0 ? "drawArrays" : call);
                // One match is enough; going on could add the same call twice.
                break;
            }
        }
    }
    return calls;
}

bool Contains(const std::vector<std::string>& calls, const std::string& line)
{
    return std::find(calls.begin(), calls.end(), line) != calls.end();
}

// Gives the place of the first match, or -1 when the line is missing, which is less than any real
// place. Comparing two results tells which call came first.
int IndexOf(const std::vector<std::string>& calls, const std::string& line)
{
    const auto at = std::find(calls.begin(), calls.end(), line);
    return at == calls.end() ? -1 : int(at - calls.begin());
}

// A missing parameter gives -100, a value none of the expected components has, so the comparison
// fails instead of reading through a null pointer.
float Component(const Zaviz::PShaderInstance* shader, const char* name, uint32_t component)
{
    const Zaviz::PShaderParameterValue* value = shader->findParameterValue(name, 0);
    return value ? value->payload.f[component] : -100.0f;
}

// Null means either that the shader has no such parameter or that no texture is bound to it.
const Zaviz::PTexture* TextureOf(const Zaviz::PShaderInstance* shader, const char* name)
{
    const Zaviz::PShaderParameterValue* value = shader->findParameterValue(name, 0);
    return value ? value->payload.texture : nullptr;
}

// A world interaction context, to stand on the stack under the dialogue.
struct WorldContext : CContext {
    CContextRole GetContextRole() const override { return CContextRole_WorldInteraction; }
};

// Holds a back plane that a test makes by itself, without a stage around it. The destructor body
// runs before the base fixture is torn down, so the plane is released while the engine of the
// fixture still exists.
class CIStageComponentBackTest : public stagetest::StageFixture {
protected:
    ~CIStageComponentBackTest() override
    {
        if (m_back) {
            m_back->Release();
            delete m_back;
        }
    }
    // The fixture owns the result and frees it in its destructor, so a test must not delete it.
    // There is room for one, so call this once in a test.
    CIStageComponentBack* MakeBack()
    {
        m_back = new CIStageComponentBack();
        EXPECT_TRUE(m_back->Init());
        return m_back;
    }

    // Stays null in the tests that use the back plane of a stage instead.
    CIStageComponentBack* m_back = nullptr;
};

TEST_F(CIStageComponentBackTest, TheBlurRunsAlongXThenYAndTheCompositeLiesOverBlackAtEightTenths)
{
    CIStageComponentBack* back = MakeBack();
    ASSERT_TRUE(back->IsReady());
    EXPECT_FLOAT_EQ(back->GetPreBlurFactor(), 0.5f);
    EXPECT_FLOAT_EQ(back->GetPostBlurFactor(), 0.5f);
    // Any texture will do as the picture here; a render target of the engine saves loading one.
    Zaviz::PTexture* picture = m_engine->GetRenderTarget(CRenderEngine::kColorFull1);
    back->SetBackTexture(picture);
    m_device.ClearCalls();
    back->BeginBlurCapture();
    EXPECT_TRUE(back->IsCapturing());
    back->DrawBack();
    // Stands for the listener being drawn. Its place in the expected list shows that whatever is
    // drawn before BlurAndComposite falls into the capture pass and is blurred with the picture.
    m_device.setMarker("listener");
    back->BlurAndComposite();
    EXPECT_FALSE(back->IsCapturing());

    // The picture is drawn into half target 0, the X blur writes half target 1, and the Y blur
    // writes the full target. Only then is the output set back to null, cleared, and the result
    // drawn over it. The order matters because each pass works on what the one before has written.
    const std::vector<std::string> expected = {
        "beginRenderPass IStageBack::BlurRender 2",
        "setDepthTarget RTDepthFull0 0 0",
        "setColorTarget 0 RTColorHalf0 0 0",
        "clear 3",
        "drawArrays",
        "setMarker listener",
        "endRenderPass IStageBack::BlurRender 2",
        "beginRenderPass PostBlurX 2",
        "setColorTarget 0 RTColorHalf1 0 0",
        "drawArrays",
        "endRenderPass PostBlurX 2",
        "beginRenderPass PostBlurY 2",
        "setColorTarget 0 RTColorFull0 0 0",
        "drawArrays",
        "endRenderPass PostBlurY 2",
        "setColorTarget 0 null 0 0",
        "setDepthTarget null 0 0",
        "clear 3",
        "drawArrays",
    };
    EXPECT_EQ(PassCalls(m_device), expected);
    EXPECT_EQ(m_device.GetClearColourWord(), 0xFF000000u) << "opaque black under the composite";
    const Zaviz::PShaderInstance* plane = back->GetPlaneShader();
    // After the composite the colour components hold 0.5 and the fourth holds the composite's
    // alpha; the plane is drawn over the cleared black with them.
    for (uint32_t component = 0; component < 3; ++component)
        EXPECT_FLOAT_EQ(Component(plane, "colEmissive", component), 0.5f);
    EXPECT_FLOAT_EQ(Component(plane, "colEmissive", 3), CIStageComponentBack::kCompositeAlpha);
    EXPECT_EQ(TextureOf(plane, "texBase"), back->GetFullTarget()) << "the blurred picture";
    // The last blur read half 1 vertically, one texel of its height apart.
    const Zaviz::PShaderInstance* blur = back->GetBlurShader();
    const Zaviz::PTexture* half1 = back->GetHalfTarget(1);
    EXPECT_EQ(TextureOf(blur, "BlurTexture"), half1);
    // Zero in X and one texel in Y mean the samples spread along the height only.
    EXPECT_FLOAT_EQ(Component(blur, "TexelSize", 0), 0.0f);
    EXPECT_FLOAT_EQ(Component(blur, "TexelSize", 1), 1.0f / float(half1->getHeight()));

    // Drawn alone, the picture is at the pre-blur factor, fully opaque, and
    // the plane lets go of it afterwards.
    back->DrawBack();
    // The same plane shader serves both draws, so this one has to set the alpha back from the
    // composite's value to 1.
    EXPECT_FLOAT_EQ(Component(plane, "colEmissive", 3), 1.0f);
    EXPECT_EQ(TextureOf(plane, "texBase"), nullptr);
}

TEST_F(CIStageComponentBackTest, TheFactorsComeFromTheConfigurationAndMissingHalfTargetsSkipTheBlur)
{
    // Written before the back plane is made, because the factors are expected right after its
    // Init. The first value is used as it stands; the second can be read as a float but is not
    // finite, so 0.5 takes its place.
    WriteConfig("StageComponentBack_EmissivePreBlurFactor\t0.25\r\n"
                "StageComponentBack_EmissivePostBlurBlurFactor\tnan\r\n");
    // A one-pixel view has no half-size targets.
    m_engine->Release();
    // Half of one pixel is 0 in whole numbers, so no half-size texture can exist at this view
    // size.
    ASSERT_TRUE(m_engine->Create(1, 1));
    CIStageComponentBack* back = MakeBack();
    EXPECT_FLOAT_EQ(back->GetPreBlurFactor(), 0.25f);
    EXPECT_FLOAT_EQ(back->GetPostBlurFactor(), 0.5f) << "no finite number: the default";
    m_device.ClearCalls();
    // Both calls must get through without half targets: neither blur pass opens and the reason is
    // logged.
    back->BeginBlurCapture();
    back->BlurAndComposite();
    const std::vector<std::string> calls = PassCalls(m_device);
    EXPECT_FALSE(Contains(calls, "beginRenderPass PostBlurX 2")) << ::testing::PrintToString(calls);
    EXPECT_FALSE(Contains(calls, "beginRenderPass PostBlurY 2"));
    EXPECT_TRUE(Logged("the background is not blurred"));
    // The output is still cleared to opaque black even though the blur was left out.
    EXPECT_EQ(m_device.GetClearColourWord(), 0xFF000000u);
}

TEST_F(CIStageComponentBackTest, RenderedBackgroundsAreCapturedFromTheWorldsViewsOfTheStage)
{
    WorldContext world;
    CContextManager* contexts = KdCreateSingleton<CContextManager>();
    // The context must be a child of the manager before it can be pushed, since PushTop takes its
    // child index.
    ASSERT_GE(contexts->AddChild(&world), 0);
    contexts->PushTop(world.GetChildIndex(), false);
    {
        // The inner block ends the scene's life before the context is popped and the manager
        // destroyed, because the scene was loaded with that context.
        CScene hall;
        ASSERT_TRUE(hall.Load(CScene::kKindWorld, "Hall", &world, nullptr));
        const int32_t anna = ShowInWorld("Anna");
        const int32_t kelm = ShowInWorld("Kelm");
        // One character is shown and one hidden before the capture. This tells a restored state
        // apart from simply showing everybody afterwards.
        m_characters->SetEntityShown(kelm, false);
        MarkingStage* stage = MakeStage<MarkingStage>();
        EXPECT_FALSE(stage->IsPostRenderAllowed()) << "no glow with the rendered backgrounds";
        m_player.first = Step("Demo_Talk_0");
        m_device.ClearCalls();
        m_stage->SetCharacters("Anna", "Kelm");
        m_stage->SetStageId("Hall");
        // Prepared after the stage id is set, since that id chooses which views of the scene are
        // captured.
        m_stage->PrepareBackground();

        auto* generator = static_cast<CStageComponentBackGeneratorRender*>(stage->GetGenerator());
        // The static cast above checks nothing, so this assertion has to hold before the
        // generator's own members are used.
        ASSERT_EQ(generator->GetKind(), CStageComponentBackGenerator::kKindRender);
        EXPECT_EQ(generator->GetSourceKind(), CStageComponentBackGenerator::kSourceWorld);
        EXPECT_EQ(generator->GetSourceScene(), &hall);
        std::vector<std::string> passes;
        // Keeps only the borders of passes and scenes, so target changes, clears and draws within
        // a view do not have to be listed.
        for (const std::string& call : PassCalls(m_device)) {
            if (call.rfind("beginRenderPass", 0) == 0 || call.rfind("endRenderPass", 0) == 0 ||
                call.rfind("beginScene", 0) == 0 || call.rfind("endScene", 0) == 0)
                passes.push_back(call);
        }
        // One scene and one outer pass enclose the whole capture, and the views follow each other
        // inside, each in a pass with its own name.
        const std::vector<std::string> expected = {
            "beginScene 0",
            "beginRenderPass CaptureBackgrounds 6",
            "beginRenderPass Hall_Back_Close 2",
            "endRenderPass Hall_Back_Close 2",
            "beginRenderPass Hall_Back_AnnaClose 2",
            "endRenderPass Hall_Back_AnnaClose 2",
            "endRenderPass CaptureBackgrounds 6",
            "endScene",
        };
        EXPECT_EQ(passes, expected) << "the views holding the stage id, in database order";
        // The textures are filed in capture order, so the first view is texture 0 and the second
        // texture 1. A view without the stage id in its name, such as "Other_View", has none.
        EXPECT_EQ(generator->FindTexture("Hall_Back_Close"), generator->GetTexture(0));
        EXPECT_EQ(generator->FindTexture("Hall_Back_AnnaClose"), generator->GetTexture(1));
        EXPECT_EQ(generator->FindTexture("Other_View"), nullptr);
        // No line has chosen a camera yet, so the first captured view is shown.
        EXPECT_EQ(stage->GetBack()->GetBackTexture(), generator->GetTexture(0));
        EXPECT_TRUE(m_characters->IsCharacterShown(anna)) << "shown again after the capture";
        EXPECT_FALSE(m_characters->IsCharacterShown(kelm)) << "hidden before, hidden after";
        EXPECT_TRUE(hall.IsPostRenderAllowed()) << "the world's glow wish is back";

        // Per line: the view of the camera profile, or none when it was not
        // captured.
        m_characters->SetEntityShown(kelm, true);
        // The lines are chosen first, then loaded, the characters placed and the stage shown. The
        // background then follows the camera profile of the line.
        stage->SelectFallbackLines();
        stage->LoadForPlayer();
        stage->PlaceCharacters();
        stage->Show();
        EXPECT_EQ(stage->GetBack()->GetBackTexture(), generator->GetTexture(0));
        stage->SetCameraSuffix("Wide");
        // The camera itself is found, so the result is true, but its picture was not captured. The
        // back plane is emptied rather than left with the picture of the line before.
        EXPECT_TRUE(stage->SelectCamera());
        EXPECT_EQ(stage->GetBack()->GetBackTexture(), nullptr) << "no \"Hall_Back_Wide\" was captured";

        // No slot name in the profile: nobody blurred, both drawn sharp.
        m_device.ClearCalls();
        stage->RenderNow();
        std::vector<std::string> calls = PassCalls(m_device);
        // The blur pass has to be closed before the main pass begins; the first assertion rules
        // out that it is missing, as -1 would satisfy the comparison after it.
        const int blurEnd = IndexOf(calls, "endRenderPass IStageBack::BlurRender 2");
        const int main = IndexOf(calls, "beginRenderPass MainCharacter 1");
        ASSERT_GE(blurEnd, 0) << ::testing::PrintToString(calls);
        EXPECT_GT(main, blurEnd);
        EXPECT_GT(IndexOf(calls, "setMarker draw Anna"), main);
        EXPECT_GT(IndexOf(calls, "setMarker draw Kelm"), main);
        // The main pass must close behind Kelm's marker, so the drawing lies within it and not
        // after it.
        EXPECT_GT(IndexOf(calls, "endRenderPass MainCharacter 1"), IndexOf(calls, "setMarker draw Kelm"));

        // Anna in the profile: the listener is blurred with the background.
        stage->SetCameraSuffix("AnnaClose");
        EXPECT_TRUE(stage->SelectCamera());
        EXPECT_EQ(stage->GetBack()->GetBackTexture(), generator->GetTexture(1));
        m_device.ClearCalls();
        stage->RenderNow();
        calls = PassCalls(m_device);
        // The profile "AnnaClose" names Anna, so she stays sharp in the main pass while Kelm's
        // marker moves into the blur pass, between its begin and its end.
        const int kelmDrawn = IndexOf(calls, "setMarker draw Kelm");
        EXPECT_GT(kelmDrawn, IndexOf(calls, "beginRenderPass IStageBack::BlurRender 2"));
        EXPECT_LT(kelmDrawn, IndexOf(calls, "endRenderPass IStageBack::BlurRender 2"));
        EXPECT_GT(IndexOf(calls, "setMarker draw Anna"), IndexOf(calls, "beginRenderPass MainCharacter 1"));
        // Two markers for two characters: the blurred listener must not be drawn again in the main
        // pass.
        EXPECT_EQ(m_device.CountCalls("setMarker draw"), 2) << "each once";

        // Hidden, the stage draws nothing.
        stage->Hide();
        m_device.ClearCalls();
        stage->RenderNow();
        // Looks at the full recording, not at the filtered list, so even a call that PassCalls
        // drops would fail here.
        EXPECT_TRUE(m_device.GetCalls().empty());
        stage->UnloadForPlayer();
        stage->ReleaseBackground();
        // The generator itself is still there to be asked; only its textures are gone.
        EXPECT_EQ(generator->GetTexture(0), nullptr) << "the targets go at release";
    }
    contexts->PopTop();
    KdDestroySingleton<CContextManager>();
}

// A generator that captures a given scene and notes, for each view it
// draws, the view and whether Anna was in sight.
class WatchingGenerator : public CStageComponentBackGeneratorRender {
public:
    // Takes the scene from the test, so the capture can run without a context manager or a context
    // on a stack. The scene is held by reference and must outlive the generator.
    WatchingGenerator(CStageComponentPlayer& stage, CScene& scene, int32_t watched)
        : CStageComponentBackGeneratorRender(stage), m_scene(scene), m_watched(watched)
    {
    }
    // Sets the given scene as a world source instead of searching for one, which keeps the rest of
    // the capture the same as in the base class.
    void DetectSource() override { SetSource(kSourceWorld, &m_scene); }

    std::vector<std::string> views;
    std::vector<bool> watchedShown;

protected:
    void RenderSource(Zaviz::PRenderInterface* renderInterface, Zaviz::PCameraNode* camera) override
    {
        // Noted before the base class draws, so the lists hold the state each view is drawn with.
        // Both grow by one entry for each view and can be compared by index.
        views.push_back(GetColladaNodeName(camera));
        watchedShown.push_back(CCharacterManager::GetInstance()->IsCharacterShown(m_watched));
        CStageComponentBackGeneratorRender::RenderSource(renderInterface, camera);
    }

private:
    CScene& m_scene;
    int32_t m_watched;
};

// A mini-game interaction context, to stand on the stack above the world.
struct MiniGameContext : CContext {
    CContextRole GetContextRole() const override { return CContextRole_MiniGameInteraction; }
};

TEST_F(CIStageComponentBackTest, OverAMiniGameTheBackgroundIsItsOwnViewWhateverTheProfile)
{
    WorldContext world;
    MiniGameContext game;
    CContextManager* contexts = KdCreateSingleton<CContextManager>();
    // The world is pushed first and the mini-game second, so the mini-game lies on top. The casts
    // give the list a single element type, which the range loop needs.
    for (CContext* context : {static_cast<CContext*>(&world), static_cast<CContext*>(&game)}) {
        ASSERT_GE(contexts->AddChild(context), 0);
        contexts->PushTop(context->GetChildIndex(), false);
    }
    {
        CScene hall;
        CScene dial;
        ASSERT_TRUE(hall.Load(CScene::kKindWorld, "Hall", &world, nullptr));
        // Both scenes are there to choose from; the source has to be "Dial", the scene of the
        // upper context.
        ASSERT_TRUE(dial.Load(CScene::kKindMiniGame, "Dial", &game, nullptr));
        MakeStage();
        m_player.first = Step("Demo_Talk_0");
        m_device.ClearCalls();
        BeginUse("Kelm", "Anna");
        auto* generator = static_cast<CStageComponentBackGeneratorRender*>(m_stage->GetGenerator());
        EXPECT_EQ(generator->GetSourceKind(), CStageComponentBackGenerator::kSourceMiniGame);
        EXPECT_EQ(generator->GetSourceScene(), &dial);
        const std::vector<std::string> calls = PassCalls(m_device);
        const int begin = IndexOf(calls, "beginRenderPass CaptureMGBackground 6");
        // The mini-game's pass has to begin after the outer capture pass has begun.
        ASSERT_GT(begin, IndexOf(calls, "beginRenderPass CaptureBackgrounds 6"))
            << ::testing::PrintToString(calls);
        // The call right behind the pass begin names the target drawn into, which ties the pass to
        // texture 0.
        EXPECT_EQ(calls[size_t(begin) + 1],
                  "setColorTarget 0 " + std::string(generator->GetTexture(0)->getName()) + " 0 0");
        EXPECT_LT(begin, IndexOf(calls, "endRenderPass CaptureMGBackground 6"));
        // "Close" and "Wide" would choose different views over a world; here both keep texture 0.
        for (const char* profile : {"Close", "Wide"}) {
            m_stage->SetCameraSuffix(profile);
            m_stage->SelectCamera();
            EXPECT_EQ(m_stage->GetBack()->GetBackTexture(), generator->GetTexture(0)) << profile;
        }
        // Ends the use while both scenes still exist, as the generator's source is one of them.
        EndUse();
    }
    contexts->PopTop();
    // Two contexts were pushed, so two are popped before the manager goes.
    contexts->PopTop();
    KdDestroySingleton<CContextManager>();
}

TEST_F(CIStageComponentBackTest, TheCapturedViewsShowNoCharacterAndTheScenesCameraComesBack)
{
    CScene hall;
    // No context is given, because WatchingGenerator is handed the scene directly.
    ASSERT_TRUE(hall.Load(CScene::kKindWorld, "Hall", nullptr, nullptr));
    // Remembered before the capture, which draws through the cameras of the views, to compare with
    // the camera found afterwards.
    Zaviz::PCameraNode* sceneCamera = hall.GetAnimatedObject()->GetCamera();
    const int32_t anna = ShowInWorld("Anna");
    MakeStage();
    m_stage->SetStageId("Hall");
    {
        // The block ends the generator's life early, so the stage database can be searched
        // afterwards for what it left behind.
        WatchingGenerator generator(*m_stage, hall, anna);
        generator.Prepare();
        EXPECT_EQ(generator.views, (std::vector<std::string>{"Hall_Back_Close", "Hall_Back_AnnaClose"}));
        // Two views, and Anna was out of sight in both while they were drawn, though she is shown
        // before and after.
        EXPECT_EQ(generator.watchedShown, (std::vector<bool>{false, false}))
            << "no character in the pictures";
        EXPECT_TRUE(m_characters->IsCharacterShown(anna));
        EXPECT_EQ(hall.GetAnimatedObject()->GetCamera(), sceneCamera);
        EXPECT_NE(generator.GetDepthTexture(), nullptr);
        EXPECT_STREQ(generator.GetDepthTexture()->getName(), CStageComponentBackGeneratorRender::kDepthName);
    }
    // The depth target is searched by its name in the stage's database, where it has to be gone
    // although the database itself still exists.
    EXPECT_EQ(m_stage->GetStageDatabase()->findObject(CStageComponentBackGeneratorRender::kDepthName),
              nullptr)
        << "the targets go with the generator";
}

TEST_F(CIStageComponentBackTest, WithoutASceneUnderTheDialogueNothingIsCapturedAndTheCharactersStillDraw)
{
    MarkingStage* stage = MakeStage<MarkingStage>();
    m_player.first = Step("Demo_Talk_0");
    BeginUse("Kelm", "Anna");
    // There is no context manager and no scene in this test, so the generator finds no source and
    // opens no capture pass.
    EXPECT_EQ(stage->GetGenerator()->GetSourceKind(), CStageComponentBackGenerator::kSourceNone);
    EXPECT_EQ(m_device.CountCalls("beginRenderPass CaptureBackgrounds"), 0);
    m_device.ClearCalls();
    stage->RenderNow();
    // Without a picture the stage draws neither a back plane nor a blur, only the main pass. Kelm
    // comes before Anna, the order in which BeginUse was given them.
    const std::vector<std::string> expected = {"beginRenderPass MainCharacter 1", "setMarker draw Kelm",
                                               "setMarker draw Anna", "endRenderPass MainCharacter 1"};
    EXPECT_EQ(PassCalls(m_device), expected);
    EndUse();
}

TEST_F(CIStageComponentBackTest, MoreThanSixViewsOfTheStageAreCappedAtSix)
{
    WorldContext world;
    CContextManager* contexts = KdCreateSingleton<CContextManager>();
    ASSERT_GE(contexts->AddChild(&world), 0);
    contexts->PushTop(world.GetChildIndex(), false);
    {
        CScene crowd;
        ASSERT_TRUE(crowd.Load(CScene::kKindWorld, "Crowd", &world, nullptr));
        MakeStage();
        // The views are picked by this id in their names, not by the name of the scene, which is
        // "Crowd".
        m_stage->SetStageId("Hall");
        m_stage->PrepareBackground();
        const std::vector<std::string>& calls = m_device.GetCalls();
        EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                                [](const std::string& call) {
                                    // The name is cut off before its number, so each of the
                                    // numbered views counts, whichever of them were kept.
                                    return call.rfind("beginRenderPass Hall_Back_View", 0) == 0;
                                }),
                  6);
        // The views past the sixth are refused by name and logged one by one; the earlier ones
        // keep their places.
        EXPECT_TRUE(Logged("\"Hall_Back_View6\" is left out"));
        EXPECT_TRUE(Logged("\"Hall_Back_View7\" is left out"));
        m_stage->ReleaseBackground();
    }
    contexts->PopTop();
    KdDestroySingleton<CContextManager>();
}

// Adds what the file generator's tests need: a list of the loads reported as fatal, and a way to
// take a picture off the disk.
class FileBackTest : public CIStageComponentBackTest {
protected:
    // The hook is a plain function with no object behind it, so it is static and writes to a
    // static list. A null name becomes an empty string, since a std::string cannot be built from
    // null.
    static void NoteFatal(const char* name) { Fatal().push_back(name ? name : ""); }
    static std::vector<std::string>& Fatal()
    {
        // Lives as long as the program, so names from an earlier test would still be there; a test
        // clears the list before it installs the hook.
        static std::vector<std::string> names;
        return names;
    }
    void RemovePicture(const char* name)
    {
        // The removal returns false when there was no such file, so a misspelt name fails here and
        // does not pass as a missing picture.
        EXPECT_TRUE(std::filesystem::remove(m_root.Path() + "/Common/" + PicturePath(name))) << name;
    }
};

TEST_F(FileBackTest, PicturesAreNamedAfterTheLinesViewsAndFallBackToTheDefaultPicture)
{
    // Has to be written before the stage is made, because the configuration decides which
    // generator it gets.
    WriteConfig("StageComponentPlayer_BackGenerator\tFile\r\n");
    MarkingStage* stage = MakeStage<MarkingStage>();
    EXPECT_TRUE(stage->IsPostRenderAllowed()) << "the pictures take the glow";
    auto* generator = static_cast<CStageComponentBackGeneratorFile*>(stage->GetGenerator());
    ASSERT_EQ(generator->GetKind(), CStageComponentBackGenerator::kKindFile);
    m_player.first = Step("Demo_Talk_0");
    // The first line is entered again as a line of its own and another step is added. The repeated
    // view must still be listed once, which leaves "Hall_Back_Close" and "Hall_Back_Wide".
    m_player.own[1] = m_player.first;
    m_player.own[2] = Step("Demo_Back_0");
    BeginUse("Kelm", "Anna");
    // The source counts as the world even though no scene is loaded here: the file generator needs
    // only the names of the views.
    EXPECT_EQ(generator->GetSourceKind(), CStageComponentBackGenerator::kSourceWorld);
    EXPECT_STREQ(generator->GetName(0), "Hall_Back_Close");
    EXPECT_STREQ(generator->GetName(1), "Hall_Back_Wide");
    EXPECT_STREQ(generator->GetName(2), "") << "each view once";
    Zaviz::PTexture* close = generator->FindTexture("Hall_Back_Close");
    Zaviz::PTexture* wide = generator->FindTexture("Hall_Back_Wide");
    ASSERT_NE(close, nullptr);
    ASSERT_NE(wide, nullptr);
    EXPECT_STREQ(close->getName(), "Hall_Back_Close.dds");
    EXPECT_STREQ(wide->getName(), "Default_Back.dds") << "the default picture stands in";
    EXPECT_EQ(stage->GetBack()->GetBackTexture(), close);
    // A profile from the tables never leaves the pictures' folder.
    const std::string outside = CStageComponentBackGeneratorFile::GetPicturePath("Hall/../Hall_Back_Close");
    // The name holds "../", so the path of the default picture comes back and not one built from
    // the name.
    EXPECT_NE(outside.find("Default_Back.ZAVZ"), std::string::npos) << outside;

    // Plain: the picture, then both characters, no blur.
    m_device.ClearCalls();
    stage->RenderNow();
    const std::vector<std::string> calls = PassCalls(m_device);
    EXPECT_FALSE(Contains(calls, "beginRenderPass IStageBack::BlurRender 2"));
    // The picture is drawn first so that the characters lie over it; the blur pass of the rendered
    // backgrounds is not opened at all.
    EXPECT_LT(IndexOf(calls, "drawArrays"), IndexOf(calls, "setMarker draw Kelm"));
    EXPECT_GE(IndexOf(calls, "setMarker draw Anna"), 0);
    EndUse();
    EXPECT_EQ(generator->GetTexture(0), nullptr);

    // Seven views in the lines: six names, the seventh refused.
    m_player.own[2] = Step("Demo_Views_0");
    // Emptied so that the line used before adds no view, and the list begins with "Hall_Back_V1".
    m_player.own[1] = nullptr;
    // Called directly, so only the names are collected and no pictures have to be present for
    // them.
    generator->CollectNames();
    // The places are filled in order: index 0 holds "Hall_Back_V1" and index 5 holds
    // "Hall_Back_V6", which leaves no room for the seventh.
    for (int32_t i = 0; i < CStageComponentBackGenerator::kTextureCount; ++i)
        EXPECT_EQ(generator->GetName(i), "Hall_Back_V" + std::to_string(i + 1)) << i;
    EXPECT_TRUE(Logged("6 pictures are listed already; \"Hall_Back_V7\" is left out"));

    // The mini-game's own picture name.
    generator->SetSourceKind(CStageComponentBackGenerator::kSourceMiniGame);
    // Collecting again replaces the old list: one name is left, and index 1, which held
    // "Hall_Back_V2", is empty.
    generator->CollectNames();
    EXPECT_STREQ(generator->GetName(0), "MiniGameInteraction_Back");
    EXPECT_STREQ(generator->GetName(1), "");
}

TEST_F(FileBackTest, WithoutTheDefaultPictureTheBackStaysEmptyWithoutAFatalLoad)
{
    WriteConfig("StageComponentPlayer_BackGenerator\tFile\r\n");
    RemovePicture("Hall_Back_Close");
    RemovePicture("Default_Back");
    Fatal().clear();
    // Installed for this test only. A load that is reported as fatal adds its name to the list,
    // which has to be empty at the end.
    KdLoader::SetFatalLoadHook(&NoteFatal);
    MakeStage();
    m_player.first = Step("Demo_Talk_0");
    m_player.own[1] = m_player.first;
    BeginUse("Kelm", "Anna");
    CStageComponentBackGenerator* generator = m_stage->GetGenerator();
    // Checks each place, not just the first, since a failed picture must not leave a texture
    // anywhere in the list.
    for (int32_t i = 0; i < CStageComponentBackGenerator::kTextureCount; ++i)
        EXPECT_EQ(generator->GetTexture(i), nullptr) << i;
    EXPECT_TRUE(Logged("no picture \"Hall_Back_Close\" and no \"Default_Back.ZAVZ\""));
    EXPECT_EQ(m_stage->GetBack()->GetBackTexture(), nullptr);
    EndUse();
    EXPECT_TRUE(Fatal().empty()) << ::testing::PrintToString(Fatal());
    // The hook belongs to the loader class and not to this fixture, so the one that ignores fatal
    // loads is put back for the tests that follow.
    KdLoader::SetFatalLoadHook(&chartest::CharacterWorld::IgnoreFatal);
}

TEST_F(FileBackTest, OverAMiniGameThePictureIsTheMiniGamesOwn)
{
    WriteConfig("StageComponentPlayer_BackGenerator\tFile\r\n");
    // Only a mini-game context is on the stack, with no scene loaded for it; the file generator
    // takes its source from the context's role.
    MiniGameContext game;
    CContextManager* contexts = KdCreateSingleton<CContextManager>();
    ASSERT_GE(contexts->AddChild(&game), 0);
    contexts->PushTop(game.GetChildIndex(), false);
    MakeStage();
    m_player.first = Step("Demo_Talk_0");
    // The line does have a view of its own, which would be listed over a world. Here it must not
    // show up beside the mini-game's name.
    m_player.own[1] = m_player.first;
    BeginUse("Kelm", "Anna");
    auto* generator = static_cast<CStageComponentBackGeneratorFile*>(m_stage->GetGenerator());
    EXPECT_EQ(generator->GetSourceKind(), CStageComponentBackGenerator::kSourceMiniGame);
    EXPECT_STREQ(generator->GetName(0), "MiniGameInteraction_Back");
    EXPECT_STREQ(generator->GetName(1), "") << "the lines' views are not the mini-game's";
    ASSERT_NE(generator->GetTexture(0), nullptr);
    // No picture of that name is among the files, so the default one is loaded, while the listed
    // name stays the mini-game's.
    EXPECT_STREQ(generator->GetTexture(0)->getName(), "Default_Back.dds");
    m_stage->SetCameraSuffix("Wide");
    m_stage->SelectCamera();
    // Another camera profile changes nothing, since there is one picture for the whole mini-game.
    EXPECT_EQ(m_stage->GetBack()->GetBackTexture(), generator->GetTexture(0));
    EndUse();
    contexts->PopTop();
    KdDestroySingleton<CContextManager>();
}

TEST_F(FileBackTest, TheConfigurationPicksTheGenerator)
{
    struct Case {
        const char* value;
        int32_t kind;
    } const cases[] = {{"Render", CStageComponentBackGenerator::kKindRender},
                       {"File", CStageComponentBackGenerator::kKindFile},
                       {"Fancy", CStageComponentBackGenerator::kKindRender}};
    for (const Case& c : cases) {
        WriteConfig(std::string("StageComponentPlayer_BackGenerator\t") + c.value + "\r\n");
        // A new stage for each case, made after the file is written, so that its Load works with
        // the value of this round.
        CStageComponentPlayer stage;
        ASSERT_TRUE(stage.Load());
        EXPECT_EQ(stage.GetGenerator()->GetKind(), c.kind) << c.value;
        stage.Unload();
        // The stage gives up its generator at Unload, so a pointer taken from GetGenerator must
        // not be used after it.
        EXPECT_EQ(stage.GetGenerator(), nullptr);
    }
}

} // namespace
