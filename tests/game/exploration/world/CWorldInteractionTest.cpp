// The world interaction on the real context tree with a written world of two
// views and a pack that records every world event with its parameters: Play
// and its states up to Explore with the selector, a view change, Play while
// on the stack, the selector's World target to another world and to the same
// one, Load behind a covering player, the covered rule by the states of the
// contexts above, the natives, and a whole load with thread loading on whose
// events reach the machine on the main thread.
#include "game/exploration/world/CWorldInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "app/episode/CEpisodeServices.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdBootManager.h"
#include "framework/media/CSoundPlayerAmbienceSFX.h"
#include "framework/media/KdMultiAnimObject.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "game/exploration/CExplorationBootObjects.h"
#include "game/exploration/selector/CSelector.h"
#include "game/exploration/selector/CSelectorTargets.h"
#include "game/exploration/world/CWorldInteractionNatives.h"
#include "game/scene/scene/CScene.h"
#include "tests/framework/media/SoundTestSupport.h"
#include "tests/framework/script/ScriptFixture.h"
#include "tests/game/exploration/controllers/continuous/ContinuousFixture.h"
#include "tests/game/scene/CharacterFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cworldinteractiontest {

namespace {

using Strings = std::vector<std::string>;

// "<world>": a root with a camera for each view, named after it.
std::string WriteWorld(const char* name, const Strings& views)
{
    // The scene is written out and returned as file content, so the tests load the world through
    // the same path as a world on disk.
    qorvtest::TemplateScene scene((std::string(name) + "Scene").c_str());
    // The cameras stand at different depths, 10, 15 and 20 for three views, so no two of them
    // share a position.
    float z = 10.0f;
    for (const std::string& view : views) {
        Zaviz::PCameraNode* camera = Zaviz::Extra::createSimpleCamera(scene.GetRoot(), 0.0f, 0.0f, z);
        EXPECT_TRUE(camera && SetColladaNodeName(camera, view.c_str()));
        z += 5.0f;
    }
    return scene.Save();
}

// PackSource writes one trigger line for each name here. The tests compare whole event lists, so
// an event added to the world needs its name here to appear in them.
const char* const kEvents[] = {"OnLoad", "OnBegin",  "OnIntro",     "OnBackground", "OnExtro",
                               "OnEnd",  "OnUnload", "OnEnterView", "OnExitView"};

// The parts follow the order of the pack's text: the native class, the machine with its triggers,
// the globals, then the code. The "two" passed to TriggerCode must match the @twoCond and @twoBody
// written in the loop. All the events share that pair, since they all carry two strings.
std::string PackSource()
{
    std::string source = R"(
extern class WorldInteraction
  method Play
  method Load
  method GetCurrentWorldId
  method SetWantedBGM
  method GetWantedBGM
  method GetCurrentViewId
  method SetNextViewId
  method ChangeView
  method SetSelectorEnabled
  method SetInputListeningForced
  method SetSelectorForceUsage
end
machine sceWorld
)";
    for (const char* event : kEvents)
        source += std::string("  trigger ") + event + " @twoCond @twoBody\n";
    source +=
        "end\nglobal sceWorld sceWorld autonew\nglobal WorldInteraction WorldInteraction autonew\ncode\n";
    return source + continuoustest::TriggerCode("two", {"string", "string"});
}

// The world with its scene passes counted.
class TestWorld : public CWorldInteraction {
public:
    // Counts the pass in place of the base class's drawing, so a test can tell whether Render
    // reached the scene.
    void RenderPass(Zaviz::PNode*, Zaviz::PCameraNode*) override { ++passes; }
    int passes = 0;
};

// A context of a role standing on the stack, in a state the test sets.
class Stand : public CContext {
public:
    Stand(const char* name, CContextRole role) : m_role(role) { SetName(name); }
    CContextRole GetContextRole() const override { return m_role; }
    // The base call comes first, so that the state in kept has the last word on activation.
    // Deactivation is left to the base class.
    void Activate(bool flag) override
    {
        CContext::Activate(flag);
        if (flag)
            SetState(kept);
    }
    // Read when the context is activated, so it has to be set before the push; a later change of
    // state goes through SetState.
    int32_t kept = kStateReady;

private:
    CContextRole m_role;
};

// A base class of the fixture, named before CharacterFixture: bases are constructed in that order,
// so the geometry hooks are in place before the character fixture sets itself up.
struct GeometryHooks {
    GeometryHooks() { Zaviz::PGeometryEngine::addHooks(); }
};

class CWorldInteractionTest : public GeometryHooks, public chartest::CharacterFixture {
protected:
    CWorldInteractionTest()
    {
        // The exploration's boot fills the selector's targets and the natives' entry.
        CExplorationBootObjects::Install();
        // The command pool and the manager come before the contexts, because pushing one goes
        // through the manager, and the teardown destroys the pool last.
        CreateContextCommandPool();
        CreateContextManager();
        m_manager = CQORVContextManager::GetInstance();
        m_root.WriteFile("World/W1/W1.ZAVZ", WriteWorld("W1", {"View1", "View2", "View3"}));
        // The world's ambience, and one of its own for View2.
        m_root.WriteFile("Sound/Ambience/W1/Ambience.fsb",
                         soundtest::BankBytes({soundtest::Tone("Ambience", 4000)}));
        // View2 is the one view with a bank of its own. View1 and View3 have none and so use the
        // world's, which the ambience test relies on.
        m_root.WriteFile("Sound/Ambience/W1/View2_Ambience.fsb",
                         soundtest::BankBytes({soundtest::Tone("View2_Ambience", 4000)}));
        // The mix's players before the world, which takes them.
        m_sound = std::make_unique<QORVSoundManager>();
        m_sound->Start();
        m_root.WriteFile("World/W2/W2.ZAVZ", WriteWorld("W2", {"ViewA"}));
        // Loads run on the main thread by default, which keeps the number of frames a test needs
        // the same from run to run. One test turns threads on again.
        SetThreadLoading(false);
        // Held by a plain pointer, since the destructor has to delete it at a fixed point between
        // the context manager and the sound manager.
        m_world = new TestWorld;
        m_world->SetGameMachine(&m_machine);
        // The natives first: the pack's global is made with the world.
        CWorldInteractionNatives::Register(&m_machine);
        std::string error;
        EXPECT_TRUE(m_machine.LoadSource(PackSource(), error)) << error;
        m_machine.SetGlobalActive("sceWorld", true);
        // The game area is the bottom of the stack. Starting the world while it is on the stack
        // finishes what stands above this context, the world included.
        m_area = std::make_unique<Stand>("AreaGame", CContextRole_AreaGame);
        m_manager->PushTop(m_area->GetChildIndex(), true);
    }
    ~CWorldInteractionTest() override
    {
        // A load thread still running may use the world, so it is awaited before anything is
        // destroyed. Then the manager goes before the contexts it holds on its stack, and the
        // world before the sound manager whose players it took.
        m_world->WaitForLoadingThread();
        DestroyContextManager();
        delete m_world;
        m_sound->Release();
        m_sound.reset();
        m_above.clear();
        m_area.reset();
        DestroyContextCommandPool();
    }

    void SetThreadLoading(bool flag)
    {
        const char* text = flag ? "GlobalUseThreadLoading 1" : "GlobalUseThreadLoading 0";
        // The earlier setting is unloaded first, so the function can be called again within a test
        // to replace the value the constructor chose.
        m_boot.Unload();
        m_boot.ReadSettingText(text, static_cast<uint32_t>(std::strlen(text)));
    }
    // A frame of 40 ms: the contexts, then the mix.
    void Frame()
    {
        m_clock.Tick();
        // Posted starts and stops are carried out before the update, so they take effect in the
        // same frame. The mix comes last and sees the sounds the contexts asked for in this frame.
        m_manager->ProcessCommands();
        m_manager->Update();
        m_sound->Update();
    }
    // Frames until the condition holds (at most 200: 8 s); false when it never does.
    template <class Condition> bool FramesUntil(Condition condition)
    {
        // The condition is asked before a frame is run, so one that already holds costs no frame.
        // After the 200th frame the last return asks once more, so its effect is not lost: 200
        // frames, up to 201 checks. A condition may therefore also collect what it sees from frame
        // to frame.
        for (int i = 0; i < 200; ++i) {
            if (condition())
                return true;
            Frame();
        }
        return condition();
    }
    bool InExplore() const { return m_world->IsIn(m_world->GetExploreState()); }
    Stand& PushAbove(const char* name, CContextRole role, int32_t state)
    {
        // The contexts are held by pointer, so the reference returned stays valid when a later
        // push makes the vector grow.
        m_above.push_back(std::make_unique<Stand>(name, role));
        // Set before the push, because activation copies it into the context's state.
        m_above.back()->kept = state;
        m_manager->PushTop(m_above.back()->GetChildIndex(), true);
        return *m_above.back();
    }
    // Play of the world, run until it explores.
    void Explore(const char* world, const char* view)
    {
        // Meant for a world that is not on the stack yet; for one already there, Start would ask
        // it to finish. The false selects Play rather than Load.
        m_world->Start(world, view, false);
        ASSERT_TRUE(FramesUntil([&] { return InExplore(); }));
    }
    Strings Events() const { return m_machine.events; }
    // A native of the "WorldInteraction" global: its result as text.
    std::string Call(const char* method, const std::vector<qorvtest::Arg>& args = {})
    {
        KdLSInstance* object = m_machine.Global("WorldInteraction");
        EXPECT_NE(object, nullptr);
        // The expectation above does not leave the function, so a missing global returns a text
        // that matches no expected result, and the null object is not used.
        if (!object)
            return "no instance";
        // The height of the value stack tells whether the native returned something: if it is
        // higher after the call, the value is popped as text, such as string "W1" with its quotes,
        // otherwise the result is "none". The last check makes sure the call left nothing behind.
        const int32_t top = m_machine.GetValueStack().GetTop();
        EXPECT_TRUE(qorvtest::CallWith(m_machine, object, method, args)) << method;
        std::string result =
            m_machine.GetValueStack().GetTop() > top ? qorvtest::PopAsText(m_machine) : "none";
        EXPECT_EQ(m_machine.GetValueStack().GetTop(), top) << method;
        return result;
    }

    // The same 40 ms that a Frame stands for, so 25 frames make one second of sound time.
    soundtest::StepClock m_clock{40.0f};
    std::unique_ptr<QORVSoundManager> m_sound;
    KdBootManager m_boot;
    continuoustest::EventMachine m_machine;
    CQORVContextManager* m_manager = nullptr;
    std::unique_ptr<Stand> m_area;
    std::vector<std::unique_ptr<Stand>> m_above;
    TestWorld* m_world = nullptr;
};

} // namespace

TEST_F(CWorldInteractionTest, PlayLoadsTheWorldAndRunsItsStatesToExploreWithTheFirstView)
{
    ASSERT_EQ(CWorldInteraction::GetInstance(), m_world);
    // The false asks for Play. Start stores the ids at once, while the load and the states follow
    // in later frames.
    m_world->Start("W1", "View1", false);
    EXPECT_STREQ(m_world->GetNextWorldId(), "W1");
    EXPECT_FALSE(m_world->IsLoadRequested());
    ASSERT_TRUE(FramesUntil([&] { return InExplore(); }));

    EXPECT_STREQ(m_world->GetCurrentWorldId(), "W1");
    EXPECT_STREQ(m_world->GetCurrentViewId(), "View1");
    ASSERT_NE(CEpisodeServices::Get(), nullptr);
    EXPECT_STREQ(CEpisodeServices::Get()->GetCurrentWorldId(), "W1") << "the save title's and spawn's place";
    EXPECT_STREQ(CEpisodeServices::Get()->GetCurrentViewId(), "View1");
    // The three world events carry the world's name and its id, the view event the world id and
    // the view id. OnBackground is absent, because nothing covers the world.
    const Strings expected = {"OnLoad WorldInteraction W1", "OnBegin WorldInteraction W1",
                              "OnIntro WorldInteraction W1", "OnEnterView W1 View1"};
    EXPECT_EQ(Events(), expected);
    CScene* scene = m_world->GetScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetKind(), CScene::kKindWorld);
    EXPECT_STREQ(GetColladaNodeName(scene->GetAnimatedObject()->GetCamera()), "View1");
    CSelector* selector = m_world->GetSelector();
    EXPECT_TRUE(selector->IsEnabled());
    EXPECT_TRUE(selector->IsAllowed());
    EXPECT_TRUE(selector->IsShown());
    EXPECT_EQ(m_world->GetState(), CContext::kStateRunning);
    // Taken before the explicit Render, as earlier frames may already have counted passes; the
    // difference is what matters.
    const int passes = m_world->passes;
    m_world->Render();
    EXPECT_EQ(m_world->passes, passes + 1) << "uncovered and running: the scene is drawn";
}

TEST_F(CWorldInteractionTest, AViewChangeHidesAndDisablesTheSelectorUntilTheNewViewIsReached)
{
    Explore("W1", "View1");
    m_machine.events.clear();
    // The request goes to the camera, and the world follows it. After one frame the camera is
    // leaving the view, and after the second the world is in its ChangeView state.
    m_world->GetCamera()->SetNextViewId("View2");
    Frame();
    EXPECT_TRUE(m_world->GetCamera()->IsInExitView());
    Frame();
    EXPECT_TRUE(m_world->IsIn(m_world->GetChangeViewState()));
    EXPECT_FALSE(m_world->GetSelector()->IsEnabled()) << "enabled only in Explore";
    EXPECT_FALSE(m_world->GetSelector()->IsShown()) << "hidden during the change";
    ASSERT_TRUE(FramesUntil([&] { return InExplore(); }));
    EXPECT_TRUE(m_world->GetSelector()->IsShown());
    EXPECT_TRUE(m_world->GetSelector()->IsEnabled());
    EXPECT_STREQ(m_world->GetCurrentViewId(), "View2");
    EXPECT_STREQ(GetColladaNodeName(m_world->GetScene()->GetAnimatedObject()->GetCamera()), "View2");
    // The world's own events do not come again: a view change stays within the loaded world.
    const Strings expected = {"OnExitView W1 View1", "OnEnterView W1 View2"};
    EXPECT_EQ(Events(), expected);
}

TEST_F(CWorldInteractionTest, PlayWhileOnTheStackSetsTheIdsAndFinishesWhatIsAboveWithoutARestart)
{
    Explore("W1", "View1");
    // A context above the world, so that the test can see Start reach past the world to whatever
    // covers it.
    Stand& above = PushAbove("Popup", CContextRole_Other, CContext::kStateReady);
    m_world->Start("W2", "ViewA", false);
    EXPECT_STREQ(m_world->GetNextWorldId(), "W2");
    EXPECT_STREQ(m_world->GetCamera()->GetNextViewId(), "ViewA");
    // No frame is run after Start, so these are the bare requests: both contexts are asked to
    // finish, and the new ids wait in the world and its camera.
    EXPECT_TRUE(above.IsFinishedWanted());
    EXPECT_TRUE(m_world->IsFinishedWanted()) << "the world stands above the game area too";
    EXPECT_FALSE(m_manager->HasPending()) << "no second start of the world";
}

TEST_F(CWorldInteractionTest, AWorldTargetOfAnotherWorldClosesAndLoadsItAndOfTheSameWorldStops)
{
    Explore("W1", "View1");
    m_machine.events.clear();
    ASSERT_NE(CSelectorTargets::Get().world, nullptr) << "the exploration's boot fills the targets";
    // W2 differs from the current W1, so the world closes and loads again by itself.
    CSelectorTargets::Get().world("W2", "ViewA");
    EXPECT_TRUE(m_world->IsFinishedWanted());
    // The world still explores W1 when the waiting begins, so InExplore alone would hold at once.
    // The comparison of ids makes the wait last until W2 is reached.
    ASSERT_TRUE(
        FramesUntil([&] { return InExplore() && std::strcmp(m_world->GetCurrentWorldId(), "W2") == 0; }));
    EXPECT_STREQ(m_world->GetCurrentViewId(), "ViewA");
    // The closing events still carry W1 and the loading ones W2, so the id changes between
    // OnUnload and OnLoad.
    const Strings reload = {"OnExtro WorldInteraction W1",  "OnEnd WorldInteraction W1",
                            "OnUnload WorldInteraction W1", "OnLoad WorldInteraction W2",
                            "OnBegin WorldInteraction W2",  "OnIntro WorldInteraction W2",
                            "OnEnterView W2 ViewA"};
    EXPECT_EQ(Events(), reload);
    EXPECT_GE(m_world->GetStackPosition(), 0) << "reloaded without leaving the stack";

    m_machine.events.clear();
    // ViewA is already the current view, so this raises no view event. The world target then names
    // the current world and view, which stops the world instead of loading it again.
    CSelectorTargets::Get().view("ViewA");
    CSelectorTargets::Get().world("W2", "ViewA");
    // A stack position below zero means the world has left the stack.
    ASSERT_TRUE(FramesUntil([&] { return m_world->GetStackPosition() < 0; }));
    const Strings stop = {"OnExtro WorldInteraction W2", "OnEnd WorldInteraction W2",
                          "OnUnload WorldInteraction W2"};
    EXPECT_EQ(Events(), stop);
    EXPECT_EQ(m_world->GetScene(), nullptr);
}

TEST_F(CWorldInteractionTest, LoadBringsTheWorldUpBehindAPlayerWithOnBackgroundAndIntroOnceUncovered)
{
    // The true asks for Load, which lets the world wait behind a covering player, where the other
    // tests use Play.
    m_world->Start("W1", "View1", true);
    EXPECT_TRUE(m_world->IsLoadRequested());
    // The commands alone are processed, without an update, so the world is on the stack but still
    // in its Load state when the mini-game is pushed over it.
    m_manager->ProcessCommands();
    ASSERT_GE(m_world->GetStackPosition(), 0);
    ASSERT_TRUE(m_world->IsIn(m_world->GetLoadState()));
    // A mini-game opens over the world while it loads: the load goes on.
    Stand& game = PushAbove("MiniGameInteraction", CContextRole_MiniGameInteraction, CContext::kStateRunning);
    ASSERT_TRUE(FramesUntil([&] { return m_world->IsIn(m_world->GetBackgroundState()); }));
    // Further frames show that Background is a state the world rests in as long as it is covered,
    // not one it passes through.
    for (int i = 0; i < 3; ++i)
        Frame();
    EXPECT_TRUE(m_world->IsIn(m_world->GetBackgroundState()));
    EXPECT_EQ(m_world->GetState(), CContext::kStateRunning) << "running without a fade";
    // No OnBegin, OnIntro or OnEnterView yet: covered, the world is loaded but has not begun.
    EXPECT_EQ(Events(), (Strings{"OnLoad WorldInteraction W1", "OnBackground WorldInteraction W1"}));

    // The mini-game goes: Begin, then Intro at once.
    m_manager->PostStop(game.GetChildIndex());
    // The fade-in state could come and go between two checks, so the condition below notes it at
    // each frame on the way to Explore.
    bool faded = false;
    ASSERT_TRUE(FramesUntil([&] {
        faded = faded || m_world->IsIn(m_world->GetFadeInState());
        return InExplore();
    }));
    EXPECT_FALSE(faded) << "no fade-in after Background";
    EXPECT_FALSE(m_world->IsLoadRequested()) << "cleared as Background is left";
    const Strings expected = {"OnLoad WorldInteraction W1", "OnBackground WorldInteraction W1",
                              "OnBegin WorldInteraction W1", "OnIntro WorldInteraction W1",
                              "OnEnterView W1 View1"};
    EXPECT_EQ(Events(), expected);
}

// Each row puts the context above into another state and looks at whether the world below is still
// drawn. The role is Other, so the world stays in Explore and does not go to Background as it
// would under a player.
TEST_F(CWorldInteractionTest, AContextAboveInStateZeroOrOneFreezesTheWorldAndTwoOrThreeDoNot)
{
    Explore("W1", "View1");
    Stand& above = PushAbove("Loading", CContextRole_Other, CContext::kStateLoading);
    struct Row {
        int32_t state;
        bool runs;
    };
    for (const Row& row : {Row{CContext::kStateLoading, false}, Row{CContext::kStateRunning, false},
                           Row{CContext::kStateInactive, true}, Row{CContext::kStateReady, true}}) {
        above.SetState(row.state);
        m_machine.events.clear();
        // Asks for a view other than the current one: strcmp is non-zero when the view is not
        // View1, which gives "View1", otherwise "View2". The request would raise events if the
        // camera moved.
        m_world->GetCamera()->SetNextViewId(std::strcmp(m_world->GetCurrentViewId(), "View1") ? "View1"
                                                                                              : "View2");
        const int passes = m_world->passes;
        m_world->Render();
        // Even where the scene is drawn, the camera does not take up the request while the world
        // is covered, so the last two rows expect no events either.
        Frame();
        // The camera only moves on top: the world's states show the freeze.
        EXPECT_EQ(m_world->passes, passes + (row.runs ? 1 : 0)) << "state " << row.state;
        EXPECT_TRUE(InExplore()) << "state " << row.state;
        EXPECT_TRUE(Events().empty()) << "state " << row.state;
        // Takes the request back by asking for the current view, so nothing is left waiting for
        // the next row.
        m_world->GetCamera()->SetNextViewId(m_world->GetCurrentViewId());
    }
    EXPECT_FALSE(m_world->IsIn(m_world->GetBackgroundState())) << "only players send it to Background";
}

TEST_F(CWorldInteractionTest, TheNativesStartTheWorldAndReadItsIdsAndSetItsSwitches)
{
    using qorvtest::Arg;
    KdLSInstance* object = m_machine.Global("WorldInteraction");
    ASSERT_NE(object, nullptr);
    // The native data is the address of the world as a CWorldInteraction, so the test's derived
    // pointer is converted to that type before the comparison.
    EXPECT_EQ(object->GetNativeData(), static_cast<CWorldInteraction*>(m_world));
    // Play returns no value, which Call reports as "none". The world runs through its states in
    // the frames after the call.
    EXPECT_EQ(Call("Play", {Arg::T("W1"), Arg::T("View1")}), "none");
    ASSERT_TRUE(FramesUntil([&] { return InExplore(); }));
    EXPECT_EQ(Call("GetCurrentWorldId"), "string \"W1\"");
    EXPECT_EQ(Call("GetCurrentViewId"), "string \"View1\"");
    Call("SetWantedBGM", {Arg::T("Theme")});
    EXPECT_EQ(Call("GetWantedBGM"), "string \"Theme\"");
    Call("SetSelectorEnabled", {Arg::B(false)});
    EXPECT_FALSE(m_world->GetSelector()->IsAllowed());
    Call("SetInputListeningForced", {Arg::B(true)});
    EXPECT_TRUE(m_world->IsInteractionForced());
    Call("SetNextViewId", {Arg::T("View2")});
    // The native stores the id and no frame is run, so the camera still shows View1 until
    // ChangeView is called below.
    EXPECT_STREQ(m_world->GetCamera()->GetNextViewId(), "View2");
    m_machine.events.clear();
    Call("ChangeView");
    EXPECT_STREQ(m_world->GetCurrentViewId(), "View2") << "at once, without a transition";
    // There is no OnExitView here, unlike in a change through the camera's states: ChangeView
    // enters the stored view directly.
    EXPECT_EQ(Events(), (Strings{"OnEnterView W1 View2"}));
    // Bad arguments: no strings, none at all.
    Call("SetNextViewId", {Arg::I(7)});
    EXPECT_STREQ(m_world->GetCamera()->GetNextViewId(), "");
    // Called without arguments, Load sets an empty world id; the W1 given to Play does not remain
    // as the next world.
    Call("Load");
    EXPECT_STREQ(m_world->GetNextWorldId(), "");
}

TEST_F(CWorldInteractionTest, WithThreadLoadingOnTheWorldsEventsAreRaisedOnTheMainThread)
{
    // Replaces the setting of the constructor before the world starts, so its load takes the
    // thread path.
    SetThreadLoading(true);
    const std::thread::id mainThread = std::this_thread::get_id();
    m_world->Start("W1", "View1", false);
    // Each frame waits for a load still running: the test never sleeps.
    for (int i = 0; i < 200 && !InExplore(); ++i) {
        // The frame starts the work or takes up its result, and the wait after it lets a running
        // load finish before the next frame. FramesUntil has no such wait and could use up its 200
        // frames while the thread is still loading.
        Frame();
        m_world->WaitForLoadingThread();
    }
    ASSERT_TRUE(InExplore());
    EXPECT_TRUE(m_world->UsedLoadThread());
    // The same world and view as the current ones, so this stops the world. That brings the
    // unloading and its event into the test as well.
    CSelectorTargets::Get().world("W1", "View1");
    for (int i = 0; i < 200 && m_world->GetStackPosition() >= 0; ++i) {
        Frame();
        m_world->WaitForLoadingThread();
    }
    EXPECT_LT(m_world->GetStackPosition(), 0);
    EXPECT_TRUE(std::find(Events().begin(), Events().end(), "OnUnload WorldInteraction W1") !=
                Events().end());
    // With no threads recorded the loop below would pass without checking anything.
    ASSERT_FALSE(m_machine.GetRecordThreads().empty());
    for (const std::thread::id& thread : m_machine.GetRecordThreads())
        EXPECT_EQ(thread, mainThread);
}

TEST_F(CWorldInteractionTest, AViewsOwnAmbienceCrossFadesInAndAViewWithoutOneFallsBackToTheWorlds)
{
    KdSoundPlayerOne* ambience = m_sound->GetAmbiencePlayer();
    Explore("W1", "View1");
    // The sound's name is made from the path: Ambience.fsb in the folder W1 is "W1_Ambience", and
    // View2_Ambience.fsb there is "W1_View2_Ambience". The missing bank for View1 leads back to
    // the first of them.
    EXPECT_STREQ(ambience->GetWantedSound(), "W1_Ambience") << "View1 has no ambience of its own";
    EXPECT_STREQ(ambience->GetCurrentSoundName(), "W1_Ambience");
    // The effects player is told the view's own name; the fallback to the world's sound concerns
    // the ambience player.
    EXPECT_STREQ(m_sound->GetAmbienceSFXPlayer()->GetWantedPart(), "View1");

    m_world->GetCamera()->SetNextViewId("View2");
    // The sounds change as the world enters ChangeView, so the cross-fade is looked for there and
    // not after the new view is reached.
    ASSERT_TRUE(FramesUntil([&] { return m_world->IsIn(m_world->GetChangeViewState()); }));
    EXPECT_TRUE(ambience->IsCrossFading());
    EXPECT_STREQ(ambience->GetWantedSound(), "W1_View2_Ambience");
    EXPECT_TRUE(m_sound->GetAmbienceSFXPlayer()->IsCrossFading());
    // Both conditions are needed, since the view change and the cross-fade need not end in the
    // same frame, and the next step has to begin with no fade running.
    ASSERT_TRUE(FramesUntil([&] { return InExplore() && !ambience->IsCrossFading(); }));
    EXPECT_STREQ(ambience->GetCurrentSoundName(), "W1_View2_Ambience");

    // Back to the world's ambience, then to another view without one: that
    // one is already playing, so no cross-fade starts.
    m_world->GetCamera()->SetNextViewId("View1");
    ASSERT_TRUE(FramesUntil([&] { return m_world->IsIn(m_world->GetChangeViewState()); }));
    EXPECT_TRUE(ambience->IsCrossFading());
    ASSERT_TRUE(FramesUntil([&] { return InExplore() && !ambience->IsCrossFading(); }));
    EXPECT_STREQ(ambience->GetCurrentSoundName(), "W1_Ambience");
    // View1 and View3 both fall back to "W1_Ambience", so the wanted sound does not change with
    // this view.
    m_world->GetCamera()->SetNextViewId("View3");
    ASSERT_TRUE(FramesUntil([&] { return m_world->IsIn(m_world->GetChangeViewState()); }));
    EXPECT_FALSE(ambience->IsCrossFading());
    EXPECT_STREQ(ambience->GetCurrentSoundName(), "W1_Ambience");
}

namespace {

// The first three fields are the answers the monitor gives, the last two record what Explore asked
// of it. A test changes the answers between frames.
struct MonitorProbe {
    bool news = true;
    bool enabled = true;
    bool onStack = false;
    std::vector<int32_t> plays;
    int marked = 0;
};
// The hooks are lambdas without captures, so they reach the test's probe through this pointer. It
// has to be set for as long as they are installed.
MonitorProbe* g_monitor = nullptr;

} // namespace

TEST_F(CWorldInteractionTest, ExploreAsksTheInformationMonitorToAnnounceItsNewsOrMarksThemWhenItIsOff)
{
    // The world explores before the hooks are installed, so the frames needed to get there leave
    // nothing in the probe.
    Explore("W1", "View1");
    MonitorProbe probe;
    g_monitor = &probe;
    // A reference to the one shared monitor, so the assignments below change what the world itself
    // calls.
    CWorldInfoMonitor& monitor = CWorldInfoMonitor::Get();
    monitor.hasNews = [] { return g_monitor->news; };
    monitor.isEnabled = [] { return g_monitor->enabled; };
    monitor.isOnStack = [] { return g_monitor->onStack; };
    monitor.play = [](int32_t mode) { g_monitor->plays.push_back(mode); };
    monitor.markAllAnnounced = [] { ++g_monitor->marked; };
    Frame();
    EXPECT_EQ(probe.plays, (std::vector<int32_t>{1})) << "announcing";
    probe.onStack = true;
    Frame();
    EXPECT_EQ(probe.plays.size(), 1u) << "not again while the monitor is on the stack";
    // onStack is still true here, so a monitor that is off has its news marked even while it
    // stands on the stack.
    probe.enabled = false;
    Frame();
    EXPECT_EQ(probe.marked, 1);
    // Without news neither branch acts: the count of marks stays at 1 and that of plays at 1.
    probe.news = false;
    Frame();
    EXPECT_EQ(probe.marked, 1);
    EXPECT_EQ(probe.plays.size(), 1u);
    // The default hooks return before the probe goes out of scope. Left in place, the lambdas
    // would be called in later tests through a pointer that no longer leads anywhere.
    monitor = CWorldInfoMonitor();
    g_monitor = nullptr;
}

} // namespace cworldinteractiontest
