// Resource screens on UI scenes saved by the engine's writer into a data
// root: the text controls of the "TextNode" templates in template order, the
// icons swapped into "texBase" and put back on release, the Root animations
// that carry the screen through Appear, Idle and Disappear (each phase
// skipped without its clip), and the templates that name nothing usable.
#include "framework/media/KdResourceUserInterface.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/data/PAnimation.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/text/PTextKadris.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdTextTextureManager.h"
#include "framework/media/KdUIManager.h"
#include "framework/media/KdUIText.h"
#include "tests/framework/media/MediaDataRoot.h"
#include "tests/framework/media/UIScene.h"

using Zaviz::PTexture;
using Zaviz::setAnimationClock;

namespace {

// Keeps each printed line in memory so that a test can count the messages the screen logged; the
// fixture installs it as the current log for the length of a test.
class LinesLog : public KdLog {
public:
    void Print(const char* format, va_list arguments) override
    {
        // vsnprintf cuts a message at 511 characters and ends it with a zero, so text past that
        // point never reaches Count.
        char line[512];
        std::vsnprintf(line, sizeof line, format, arguments);
        lines.push_back(line);
    }
    // Counts lines, not occurrences: a line that contains the text twice still adds one, and a
    // line without it adds zero.
    int Count(const char* part) const
    {
        int count = 0;
        for (const std::string& line : lines)
            count += line.find(part) != std::string::npos ? 1 : 0;
        return count;
    }
    std::vector<std::string> lines;
};

// A screen that records the hooks the base runs.
class TestScreen : public KdResourceUserInterface {
public:
    explicit TestScreen(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}
    void OnInit() override { ++inits; }
    // Counts only calls that reach the override, which lets the phase test show that
    // UpdateAnimations does not go through it.
    void Update() override { ++ownUpdates; }
    int inits = 0;
    int ownUpdates = 0;
};

// Builds a data root with the two dictionaries and one icon, then starts the managers a screen
// needs. TearDown undoes these steps in exactly the reverse order, so a manager added to SetUp
// needs its shutdown at the mirrored place.
class KdResourceUserInterfaceTest : public qorvtest::MediaDataRoot {
protected:
    void SetUp() override
    {
        Zaviz::PAnimationEngine::addHooks();
        KdMediaEngine::addHooks();
        MediaDataRoot::SetUp();
        // The previous log is kept for TearDown to put back. m_log is a member of the fixture, so
        // leaving it installed would leave a pointer to a destroyed object after the test.
        m_previousLog = KdLog::GetCurrent();
        KdLog::SetCurrent(&m_log);
        KdAnimatedObjectPool::Create();
        // Clock values in the tests are absolute and count from this 10: a frame at 11.1 is 1.1
        // after the start, not a step of 11.1.
        setAnimationClock(10.0f);
        // The "Greeting" row supplies the "Hello there" that the first test reads back from the
        // "Body" control.
        m_root.Write("Common/Dictionary/UI/Menu.txt", "Key\tText\r\nNONE\t-\r\nGreeting\tHello there\r\n");
        // One row under the header: a count of 8 at 256 by 32. Both dictionaries are on disk
        // before the text texture manager is initialised below.
        m_root.Write("Common/Dictionary/Feature/TextTexture.txt", "Count\tWidth\tHeight\r\n8\t256\t32\r\n");
        Save("UI/DynamicTexture", "Icon_P.ZAVZ", [](Zaviz::PDatabase* database) {
            auto* texture = static_cast<PTexture*>(Make(database, PTexture::classDescriptor(), "Icon_P.dds"));
            // An ASSERT inside a lambda returns from the lambda alone; SetUp itself would carry on
            // after a failure here.
            ASSERT_NE(texture, nullptr);
            EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 0), 0);
        });
        m_ui = KdCreateSingleton<KdUIManager>();
        m_ui->Init(&m_device, false);
        m_textures = KdCreateSingleton<KdTextTextureManager>();
        ASSERT_TRUE(m_textures->Init());
    }
    void TearDown() override
    {
        m_textures->Shutdown();
        KdDestroySingleton<KdTextTextureManager>();
        m_ui->Shutdown();
        KdDestroySingleton<KdUIManager>();
        // The animation clock is global, so it is set back to 0 for whatever test runs next.
        setAnimationClock(0.0f);
        KdAnimatedObjectPool::Destroy();
        KdLog::SetCurrent(m_previousLog);
        MediaDataRoot::TearDown();
    }

    // "UI/<name>/<name>.ZAVZ" saved from the fixture scene.
    void SaveScreen(const char* name, const qorvtest::UISceneOptions& options = {})
    {
        Save(std::string("UI/") + name, (std::string(name) + ".ZAVZ").c_str(),
             [&options](Zaviz::PDatabase* database) { qorvtest::MakeUIScene(database, options); });
    }
    // The "texBase" texture of the icon node's first line.
    static PTexture* IconTexture(KdResourceUserInterface& screen)
    {
        // Gives null when the scene has no "Icon" render node. Callers that go straight on to
        // getName depend on that node being there.
        Zaviz::PRenderNode* icon = screen.FindRenderNode("Icon");
        return icon ? Zaviz::asTextKadris(icon->getFirstRenderInstance())->getTexBase() : nullptr;
    }
    // One frame of the screen's owner.
    static void Frame(KdResourceUserInterface& screen, float clock)
    {
        // The clock has to move before the update, because the update judges the running clip by
        // the clock's current value.
        setAnimationClock(clock);
        screen.UpdateAnimations(true);
    }

    Zaviz::PRecordingRenderInterface m_device{128, 128};
    KdUIManager* m_ui = nullptr;
    KdTextTextureManager* m_textures = nullptr;
    LinesLog m_log;
    KdLog* m_previousLog = nullptr;
};

} // namespace

TEST_F(KdResourceUserInterfaceTest, TwoTextNodesGiveTwoControlsInTemplateOrder)
{
    SaveScreen("HTest");
    TestScreen screen("HTest");
    ASSERT_TRUE(screen.Load(KdLoader::DefaultLoadOptions));
    EXPECT_EQ(screen.inits, 1) << "Init ran once the templates were bound";
    ASSERT_NE(screen.GetCamera(), nullptr);
    // Names are collected in list order and compared as a whole, so a swapped pair fails as surely
    // as a missing control.
    std::vector<std::string> names;
    for (KdUIControl* control : screen.GetControls())
        names.push_back(control->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"Body", "Title"}));
    // The cast is unchecked: it holds because "Body" comes from a "TextNode" template, whose
    // controls are texts.
    auto* body = static_cast<KdUIText*>(screen.FindControl("Body"));
    ASSERT_NE(body, nullptr);
    EXPECT_EQ(body->GetNode(), screen.FindRenderNode("Body"));
    EXPECT_STREQ(body->GetText(), "Hello there");
    EXPECT_NE(screen.FindControl("Title"), nullptr);
    // FindNode answers for plain nodes as well, while FindRenderNode filters by type; "Root" is
    // looked up through both to show the difference.
    EXPECT_EQ(screen.FindNode("Root"), screen.GetRootAnimatedObject()->GetRootNode());
    EXPECT_EQ(screen.FindRenderNode("Root"), nullptr) << "a plain node is no render node";

    // Release has to drop three things together: the controls, the loaded state and the scene's
    // database, where an id of 0 means that no database of that name is left.
    screen.Release();
    EXPECT_TRUE(screen.GetControls().IsEmpty());
    EXPECT_FALSE(screen.IsLoaded());
    EXPECT_EQ(FindDatabase("HTest.ZAVZ"), 0u);
}

TEST_F(KdResourceUserInterfaceTest, DynamicTexturesAreSwappedIntoTexBaseAndRestoredOnRelease)
{
    SaveScreen("HTest");
    TestScreen screen("HTest");
    ASSERT_TRUE(screen.Load(KdLoader::DefaultLoadOptions));
    EXPECT_EQ(screen.GetDynamicTextureCount(), 1u);
    PTexture* icon = IconTexture(screen);
    ASSERT_NE(icon, nullptr);
    EXPECT_STREQ(icon->getName(), "Icon_P.dds");

    // Restored before the scene goes: seen through the binding's instance.
    Zaviz::PRenderNode* node = screen.FindRenderNode("Icon");
    auto* line = Zaviz::asTextKadris(node->getFirstRenderInstance());
    screen.RestoreDynamicTextures();
    ASSERT_NE(line->getTexBase(), nullptr);
    // "Artwork.dds" is the texture the scene was saved with, so seeing it again proves the swap
    // was undone and not merely cleared.
    EXPECT_STREQ(line->getTexBase()->getName(), "Artwork.dds");
    // Restoring also empties the table, which is why the same template can be bound a second time
    // below.
    EXPECT_EQ(screen.GetDynamicTextureCount(), 0u);

    // Bound again, then put back by Release.
    screen.BindDynamicTextures();
    EXPECT_STREQ(IconTexture(screen)->getName(), "Icon_P.dds");
    // One binding is held, so 0 is the only valid index; 5 must be ignored and leave the swapped
    // icon in place.
    screen.RestoreDynamicTexture(5);
    EXPECT_STREQ(IconTexture(screen)->getName(), "Icon_P.dds") << "no binding 5";
    // Only the count is checked after this call, since the line and its texture belong to the
    // scene that Release unloads.
    screen.Release();
    EXPECT_EQ(screen.GetDynamicTextureCount(), 0u);
}

TEST_F(KdResourceUserInterfaceTest, IntroCarriesAppearToIdleWhereWaitLoopsAndExtroEndsDisappear)
{
    SaveScreen("HTest");
    TestScreen screen("HTest");
    ASSERT_TRUE(screen.Load(KdLoader::DefaultLoadOptions));
    KdAnimatedObject* root = screen.GetRootAnimatedObject();
    ASSERT_NE(root, nullptr);
    ASSERT_NE(screen.GetIntro(), nullptr);

    // The intro starts at clock 10 and lasts 1, so 10.5 is its middle, 10.99 is still inside it
    // and 11.1 is the first frame past its end.
    screen.Appear();
    EXPECT_TRUE(screen.IsInAppear());
    EXPECT_TRUE(screen.IsVisible());
    EXPECT_EQ(root->GetCurrentAnimation(), screen.GetIntro());
    Frame(screen, 10.5f);
    EXPECT_TRUE(screen.IsInAppear()) << "half the intro";
    Frame(screen, 10.99f);
    EXPECT_TRUE(screen.IsInAppear()) << "the intro's last moment";
    Frame(screen, 11.1f);
    EXPECT_TRUE(screen.IsInIdle()) << "the intro has finished";
    EXPECT_EQ(root->GetCurrentAnimation(), screen.GetWait());
    // Six frames, at 12, 12.75, 13.5, 14.25, 15 and 15.75, spread well beyond one length of a
    // clip, so a wait that did not loop would report itself finished.
    for (float clock = 12.0f; clock < 16.0f; clock += 0.75f) {
        Frame(screen, clock);
        EXPECT_TRUE(screen.IsInIdle());
        EXPECT_FALSE(root->IsAnimationFinished()) << "wait loops, at " << clock;
    }
    EXPECT_EQ(screen.ownUpdates, 0) << "UpdateAnimations runs the base's update, not the override";

    // The clock still stands at 15.75 from the last loop frame, so the extro starts there: 16.5 is
    // 0.75 into it and 17.1 is 1.35 after its start, past the end.
    screen.Disappear();
    EXPECT_TRUE(screen.IsInDisappear());
    EXPECT_EQ(root->GetCurrentAnimation(), screen.GetExtro());
    Frame(screen, 16.5f);
    EXPECT_TRUE(screen.IsInDisappear());
    EXPECT_TRUE(screen.IsVisible());
    Frame(screen, 17.1f);
    EXPECT_FALSE(screen.IsInDisappear()) << "the update after the extro's end leaves";
    // IsIdle is not IsInIdle: IsInIdle holds while the shown screen waits between Appear and
    // Disappear, whereas IsIdle holds here once the screen has left.
    EXPECT_TRUE(screen.IsIdle());
    EXPECT_FALSE(screen.IsVisible());
    screen.Release();
}

TEST_F(KdResourceUserInterfaceTest, EachPhaseIsSkippedWithoutItsClip)
{
    // One row per thing left out of the scene. The rows follow a rule: idleAtOnce is true unless
    // both root and intro are there, and goneAtOnce is true unless both root and extro are there.
    struct Case {
        const char* label;
        bool root, intro, wait, extro;
        // Expected right after Appear, before any frame has run.
        bool idleAtOnce;
        // Expected right after Disappear, before the next frame.
        bool goneAtOnce;
    };
    const Case cases[] = {
        {"no Root object", false, true, true, true, true, true},
        {"no intro", true, false, true, true, true, false},
        {"no extro", true, true, true, false, false, true},
        {"no wait", true, true, false, true, false, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        // The previous row left the clock at 12.2; without this reset the frame at 11.1 would lie
        // before the start of the next intro.
        setAnimationClock(10.0f);
        qorvtest::UISceneOptions options;
        options.root = test.root;
        options.intro = test.intro;
        options.wait = test.wait;
        options.extro = test.extro;
        // Every row saves under the same name, so the Release at the end of the loop matters: it
        // unloads the old scene before the next row loads its own.
        SaveScreen("HPhase", options);
        TestScreen screen("HPhase");
        ASSERT_TRUE(screen.Load(KdLoader::DefaultLoadOptions));
        screen.Appear();
        EXPECT_EQ(screen.IsInIdle(), test.idleAtOnce);
        // By 11.1 an intro begun at 10 is over, so each row meets here in the idle phase, whether
        // it played the clip or skipped it. The row without a wait shows that idle needs no clip
        // to hold.
        Frame(screen, 11.1f);
        EXPECT_TRUE(screen.IsInIdle());
        screen.Disappear();
        EXPECT_EQ(screen.IsIdle(), test.goneAtOnce);
        // Disappear was called at 11.1, so this frame is 1.1 into the extro and past its end; rows
        // without one were gone already and must stay so.
        Frame(screen, 12.2f);
        EXPECT_TRUE(screen.IsIdle());
        EXPECT_FALSE(screen.IsVisible());
        screen.Release();
    }
}

TEST_F(KdResourceUserInterfaceTest, TemplatesNamingNothingUsableAreSkippedWithALogLine)
{
    qorvtest::UISceneOptions options;
    // Adds four bad templates to the good ones: for each of the two kinds, one whose name matches
    // no object and one whose object is not a render node.
    options.damagedTemplates = true;
    SaveScreen("HDamaged", options);
    TestScreen screen("HDamaged");
    ASSERT_TRUE(screen.Load(KdLoader::DefaultLoadOptions));
    EXPECT_EQ(screen.GetControls().GetCount(), 2u) << "only the two text nodes";
    EXPECT_EQ(screen.GetDynamicTextureCount(), 1u) << "only the icon node";
    // Each bad template must log exactly one line with its own name and reason, so neither silence
    // nor a repeated message passes.
    EXPECT_EQ(m_log.Count("\"TextNode\" template of \"NoSuchNode\" names no object"), 1);
    EXPECT_EQ(m_log.Count("\"TextNode\" template of \"RootNode\" names no render node"), 1);
    EXPECT_EQ(m_log.Count("\"DynamicTexture\" template of \"NoSuchIcon\" names no object"), 1);
    EXPECT_EQ(m_log.Count("\"DynamicTexture\" template of \"RootBone\" names no render node"), 1);
    // Skipped templates must not stop the screen: it still goes through its intro and reaches
    // idle.
    screen.Appear();
    Frame(screen, 11.1f);
    EXPECT_TRUE(screen.IsInIdle());
    screen.Release();
}

TEST_F(KdResourceUserInterfaceTest, DynamicTexturesPastTheTableAreSkippedAndAllAreRestored)
{
    qorvtest::UISceneOptions options;
    // Two more than the table holds: with a limit of 32 the scene carries 34 templates, 32 are
    // bound and the other two log one line each.
    options.dynamicTextures = int(KdResourceUserInterface::kMaxDynamicTextures) + 2;
    SaveScreen("HMany", options);
    TestScreen screen("HMany");
    ASSERT_TRUE(screen.Load(KdLoader::DefaultLoadOptions));
    EXPECT_EQ(screen.GetDynamicTextureCount(), KdResourceUserInterface::kMaxDynamicTextures);
    EXPECT_EQ(m_log.Count("binds at most 32 dynamic textures"), 2);
    EXPECT_STREQ(IconTexture(screen)->getName(), "Icon_P.dds");
    auto* line = Zaviz::asTextKadris(screen.FindRenderNode("Icon")->getFirstRenderInstance());
    // Only the first of the 32 bindings found "Artwork.dds" in texBase; the later ones met
    // "Icon_P.dds" there. The result must therefore come from the first binding, which makes the
    // order of restoring matter.
    screen.RestoreDynamicTextures();
    ASSERT_NE(line->getTexBase(), nullptr);
    EXPECT_STREQ(line->getTexBase()->getName(), "Artwork.dds") << "bound 32 times, back to the first";
    screen.Release();
}

TEST_F(KdResourceUserInterfaceTest, AMissingSceneBindsNothingAndALoadOverALoadedSceneStartsAfresh)
{
    TestScreen missing("HNowhere");
    // A failed load returns false, creates no controls and does not run OnInit, so OnInit may
    // count on a bound scene.
    EXPECT_FALSE(missing.LoadFromFolder("UI/HNowhere", "HNowhere.ZAVZ", KdLoader::DefaultLoadOptions));
    EXPECT_TRUE(missing.GetControls().IsEmpty());
    EXPECT_EQ(missing.inits, 0);
    missing.Appear();
    // Clears what Appear or the set-up may have recorded, so that the empty list below speaks for
    // Render alone.
    m_device.ClearCalls();
    missing.Render();
    EXPECT_TRUE(m_device.GetCalls().empty()) << "nothing drawn without a scene";

    SaveScreen("HTest");
    TestScreen screen("HTest");
    ASSERT_TRUE(screen.Load(KdLoader::DefaultLoadOptions));
    const std::string path = Data("UI/HTest/HTest.ZAVZ");
    // Loads with no Release in between. Stale entries would show up as 4 controls or 2 dynamic
    // textures, while OnInit has to run again for the new scene.
    ASSERT_TRUE(screen.LoadFromPath(path.c_str(), KdLoader::DefaultLoadOptions));
    EXPECT_EQ(screen.GetControls().GetCount(), 2u) << "the first load's controls went with its scene";
    EXPECT_EQ(screen.GetDynamicTextureCount(), 1u);
    EXPECT_EQ(screen.inits, 2);
    // Through the animated-scene interface, as a group loads its variants.
    KdMultiAnimObject& scene = screen;
    // This overload takes an extra flag and returns a number in which 0 means failure, unlike the
    // bool of the screen's own LoadFromFolder.
    EXPECT_NE(scene.LoadFromFolder("UI/HTest", "HTest.ZAVZ", false, KdLoader::DefaultLoadOptions), 0u);
    EXPECT_EQ(screen.GetControls().GetCount(), 2u);
    // Unloading through the base interface must clear the screen's controls too, just as Release
    // does.
    scene.Unload();
    EXPECT_FALSE(screen.IsLoaded());
    EXPECT_TRUE(screen.GetControls().IsEmpty());
}
