/*
 * Runs contexts that load and unload their own content through their lives, frame by frame:
 * transition in, load, fade in, leave, close, auto-save and unload. LoadedPlayer is the context
 * under test. Its callbacks work on a LoadProbe, possibly on a loading thread, while
 * RecordingServices notes the calls to the loader and the save in order. The fixture's Frame
 * processes commands, then updates the tree, the fade and the loading screen, so contexts see a
 * change of the last two one frame later. The tests compare the state reached, the journal of
 * hooks and the recorded calls.
 */
#include "app/context/CContextLoaded.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <future>

#include "app/context/CContextGuideServices.h"
#include "app/context/CContextLoadedTransition.h"
#include "app/screens/CFade.h"
#include "app/screens/CScreenLoad.h"
#include "framework/core/KdBootManager.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/app/screens/ScreenTestSupport.h"

namespace {

using Names = std::vector<std::string>;

// The loader, save screen and application calls, in order.
class RecordingServices : public CContextLoadedServices {
public:
    // Installs itself for as long as it lives, so contexts must not need the services after it is
    // destroyed.
    RecordingServices() { Install(this); }
    ~RecordingServices() override { Install(nullptr); }

    // The flag becomes part of the recorded text, so comparing the list checks the argument along
    // with the order.
    void BeginLoadBatch(CContextLoadBatch&, bool keep) override
    {
        calls.push_back(keep ? "load+keep" : "load");
    }
    void EndLoadBatch(bool finalise) override
    {
        calls.push_back(finalise ? "end load+finalise" : "end load");
    }
    void BeginUnloadBatch(CContextLoadBatch&) override { calls.push_back("unload"); }
    void EndUnloadBatch() override { calls.push_back("end unload"); }
    void UnbindSceneOf(CContext* context) override
    {
        calls.push_back(std::string("unbind ") + Name(context));
    }
    void RebindSceneOf(CContext* context) override
    {
        calls.push_back(std::string("rebind ") + Name(context));
    }
    bool CanAutoSave() override { return canAutoSave; }
    void StartAutoSave() override
    {
        calls.push_back("autosave");
        // Restarts the countdown that IsAutoSaveBusy consumes.
        busyFrames = saveFrames;
    }
    // Each question uses up one frame. With saveFrames at 2 the answers are true, true and then
    // false, and the counter runs on below zero until the next save sets it again.
    bool IsAutoSaveBusy() override { return busyFrames-- > 0; }
    void ReapplyDebugSettings() override { calls.push_back("debug"); }

    // A null context is recorded as "none", which is what the transition test expects for an area
    // that is no scene interaction.
    static const char* Name(CContext* context) { return context ? context->GetName() : "none"; }

    std::vector<std::string> calls;
    bool canAutoSave = true;
    int saveFrames = 2;
    int busyFrames = 0;
};

// What the load and unload callbacks share with the test. With a gate the
// callback waits until the test opens it; done is set when it has finished.
struct LoadProbe {
    // Both callbacks use this without a check, so it must be set before the context starts.
    // LoadedPlayer's constructor does that.
    CContextLoaded* context = nullptr;
    // Atomic because a callback may count on a loading thread while the test reads on the main
    // thread.
    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
    // A plain bool, so it has to be set before the start that may hand the probe to another
    // thread.
    bool gated = false;
    std::promise<void> gate;
    // Initialised from the gate, which therefore must be declared before it.
    std::shared_future<void> gateOpen{gate.get_future().share()};
    // A promise can be fulfilled once, so a probe serves a single load. A further load needs a new
    // player.
    std::promise<void> loaded;
    std::future<void> loadedDone{loaded.get_future()};

    static void OnLoad(void* argument)
    {
        auto* probe = static_cast<LoadProbe*>(argument);
        // The wait is bounded, so a test that stops before opening the gate ends with a failure
        // and does not hang.
        if (probe->gated && probe->gateOpen.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            ADD_FAILURE() << "the test never opened the gate";
        ++probe->loads;
        // Clearing the loading flag is how the callback tells the context that the load has ended.
        // The count goes up first and the promise is fulfilled last, so a test that waited for the
        // promise finds both done.
        probe->context->SetLoading(false);
        probe->loaded.set_value();
    }
    // Does not look at the gate and fulfils no promise, so unloading cannot be held up by the
    // test.
    static void OnUnload(void* argument)
    {
        auto* probe = static_cast<LoadProbe*>(argument);
        ++probe->unloads;
        probe->context->SetLoading(false);
    }
};

// Connects the pieces that the base class leaves to its users: activation enters the first state,
// each update runs the state, and the hooks write to the journal and choose what follows.
class LoadedPlayer : public CContextLoadedTransition {
public:
    LoadedPlayer(ContextJournal& journal, const char* name, CContextRole role = CContextRole_Other)
        : m_journal(journal), m_role(role)
    {
        SetName(name);
        // The callbacks receive the address of a member, so the player must not move while it is
        // in use. The fixture keeps players behind unique pointers.
        SetCallbackArgument(&probe);
        probe.context = this;
        SetLoadCallbacks(&LoadProbe::OnLoad, &LoadProbe::OnUnload);
    }

    void Activate(bool flag) override
    {
        CContextLoadedTransition::Activate(flag);
        if (flag)
            EnterFirstState();
        else
            LeaveState();
    }
    void Update() override
    {
        // The state runs before the base update of the same frame.
        UpdateState();
        CContextLoadedTransition::Update();
    }
    void OnLoaded() override
    {
        m_journal.Add(GetName(), "loaded");
        // The fade-in starts because this hook asks for it.
        EnterFadeInState();
    }
    void OnFadedIn() override
    {
        m_journal.Add(GetName(), "faded in");
        // Leaves the context without a state, which the tests check as IsInLoadedState(nullptr).
        LeaveState();
    }
    void OnUnloaded() override
    {
        m_journal.Add(GetName(), "unloaded");
        CContextLoadedTransition::OnUnloaded();
    }
    CContextRole GetContextRole() const override { return m_role; }

    LoadProbe probe;

private:
    ContextJournal& m_journal;
    CContextRole m_role;
};

class CContextLoadedTest : public ContextTreeTest {
protected:
    CContextLoadedTest()
    {
        // The layout has to be registered before CreateType makes the screen from it. A test that
        // changes the layout calls CreateType again for the same reason.
        services.screens["HLoad"] = {"Progress_Loop_0"};
        screen.CreateType(0);
        SetThreadLoading(false);
        // The auto-save wish is static and shared by the contexts, so it is cleared before and
        // after each test.
        CContextLoaded::SetAutoSaveWanted(false);
    }
    ~CContextLoadedTest() override { CContextLoaded::SetAutoSaveWanted(false); }

    void SetThreadLoading(bool flag)
    {
        const char* text = flag ? "GlobalUseThreadLoading 1" : "GlobalUseThreadLoading 0";
        // Drops the earlier setting first, since a test may switch thread loading more than once.
        boot.Unload();
        boot.ReadSettingText(text, static_cast<uint32_t>(std::strlen(text)));
    }
    // One frame of the application: commands, the tree, the fade and the loading screen.
    void Frame()
    {
        manager->ProcessCommands();
        manager->Update();
        fade.Update();
        screen.Update();
    }
    // Frames until the condition holds; false after the limit.
    template <class Condition> bool FramesUntil(Condition condition, int limit = 100)
    {
        // The condition is tested before each frame, so one that already holds runs no frame. With
        // a limit of 100 there are at most 100 frames, followed by a last test.
        for (int i = 0; i < limit; ++i) {
            if (condition())
                return true;
            Frame();
        }
        return condition();
    }
    LoadedPlayer& MakeLoaded(const char* name, CContextRole role = CContextRole_Other)
    {
        // The vector holds pointers, so the returned reference stays valid when more players are
        // added. Players live until the fixture ends, also when several share a name.
        loaded.push_back(std::make_unique<LoadedPlayer>(journal, name, role));
        return *loaded.back();
    }
    // Starts the context and runs it until it has faded in.
    void RunToFadedIn(LoadedPlayer& player)
    {
        ASSERT_TRUE(manager->PostStart(player.GetChildIndex(), 2));
        ASSERT_TRUE(FramesUntil([&] { return player.GetStackPosition() >= 0 && player.IsIdle(); }));
        ASSERT_TRUE(player.IsInLoadedState(nullptr));
    }

    KdBootManager boot;
    StepClock clock{100.0f};
    FakeLoadServices services;
    CScreenLoad screen;
    CFade fade;
    RecordingServices loadedServices;
    // Declared last and so destroyed first: the players go while the screen, the fade and the
    // services still exist.
    std::vector<std::unique_ptr<LoadedPlayer>> loaded;
};

TEST_F(CContextLoadedTest, WholeLifeIsTheSameWithAndWithoutALoadingThread)
{
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(threaded ? "thread loading on" : "thread loading off");
        SetThreadLoading(threaded);
        LoadedPlayer& player = MakeLoaded(threaded ? "threaded" : "inline");
        // Only the threaded pass may be gated. Without a thread the callback runs inside Frame,
        // and the test could not open the gate it waits on.
        player.probe.gated = threaded;
        // Both passes use the same fixture, so the records of the first must not count for the
        // second.
        loadedServices.calls.clear();
        journal.Take();

        ASSERT_TRUE(manager->PostStart(player.GetChildIndex(), 2));
        Frame();
        EXPECT_EQ(player.UsedLoadThread(), threaded);
        if (threaded) {
            // The main thread keeps running frames while the load waits.
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(player.IsInLoadedState(player.GetLoadState()));
                EXPECT_TRUE(player.IsLoading());
                EXPECT_TRUE(manager->AnyActiveLoading());
                EXPECT_FALSE(player.IsIdle());
                Frame();
            }
            EXPECT_EQ(player.probe.loads.load(), 0);
            player.probe.gate.set_value();
            // Waits for the callback itself and not for a number of frames, because the speed of
            // the other thread is not known. The frame after it lets the context notice the end.
            ASSERT_EQ(player.probe.loadedDone.wait_for(std::chrono::seconds(30)), std::future_status::ready);
            Frame();
        }
        // The load ended within the frame: fading in now.
        EXPECT_TRUE(player.IsInLoadedState(player.GetFadeInState()));
        EXPECT_EQ(player.GetState(), CContext::kStateRunning);
        EXPECT_EQ(player.probe.loads.load(), 1);
        EXPECT_FALSE(screen.IsShown());

        ASSERT_TRUE(FramesUntil([&] { return player.IsIdle(); }));
        EXPECT_FALSE(fade.IsActive());

        player.Leave();
        EXPECT_TRUE(player.IsInLoadedState(player.GetFadeOutState()));
        EXPECT_TRUE(fade.IsFading());
        ASSERT_TRUE(FramesUntil([&] { return player.GetStackPosition() < 0; }));
        EXPECT_EQ(player.probe.unloads.load(), 1);
        EXPECT_EQ(player.GetState(), CContext::kStateInactive);
        EXPECT_TRUE(player.IsInLoadedState(nullptr));

        // The hooks come once each and in this order, whether or not a thread did the work.
        EXPECT_EQ(journal.Take(), (Names{std::string(player.GetName()) + ":loaded",
                                         std::string(player.GetName()) + ":faded in",
                                         std::string(player.GetName()) + ":unloaded"}));
        // The debug settings are applied again after the load batch has ended, but before the
        // unload batch ends. The list is the same in both passes.
        EXPECT_EQ(loadedServices.calls,
                  (Names{"load", "end load+finalise", "debug", "unload", "debug", "end unload"}));
    }
}

TEST_F(CContextLoadedTest, AWaitForLoadingThreadsEndsWhenTheLastCallbackHasReturned)
{
    // With nothing running, even a time limit of zero counts as success.
    EXPECT_TRUE(CContextLoaded::WaitForLoadThreads(0.0)) << "nothing loads yet";
    SetThreadLoading(true);
    LoadedPlayer& player = MakeLoaded("gated");
    player.probe.gated = true;
    ASSERT_TRUE(manager->PostStart(player.GetChildIndex(), 2));
    Frame();
    ASSERT_TRUE(player.UsedLoadThread());
    // The callback waits on the gate: the wait gives up at its watchdog.
    EXPECT_EQ(CContextLoaded::CountRunningLoadThreads(), 1);
    // The gate is still closed, so running out of time is the only way for this wait to end.
    EXPECT_FALSE(CContextLoaded::WaitForLoadThreads(0.01));
    player.probe.gate.set_value();
    // No frame runs meanwhile: the loading thread's own end releases the wait.
    EXPECT_TRUE(CContextLoaded::WaitForLoadThreads(30.0));
    EXPECT_EQ(CContextLoaded::CountRunningLoadThreads(), 0);
    EXPECT_EQ(player.probe.loads.load(), 1);
    EXPECT_FALSE(player.IsLoading());
    // The thread has ended and the loading flag is clear, but the state moves on only when the
    // main thread runs a frame.
    Frame();
    EXPECT_TRUE(player.IsInLoadedState(player.GetFadeInState()));
    ASSERT_TRUE(FramesUntil([&] { return player.IsIdle(); }));
    player.Leave();
    // The unload runs on a loading thread: each frame waits for it, so that
    // a busy machine does not run out the frames before it ends.
    ASSERT_TRUE(FramesUntil([&] {
        CContextLoaded::WaitForLoadThreads(30.0);
        return player.GetStackPosition() < 0;
    }));
    EXPECT_TRUE(CContextLoaded::WaitForLoadThreads(30.0));
    EXPECT_EQ(player.probe.unloads.load(), 1);
}

TEST_F(CContextLoadedTest, LoadWaitsForTheLoadingScreenOnlyWhenItShowsIt)
{
    // Replaces the fixture's looping layout by one whose end the test controls through
    // ui->finished, and makes the screen again so that it is used.
    services.screens["HLoad"] = {"Progress_NoLoopNoSkip_0"};
    screen.CreateType(0);
    FakeLoadUserInterface* ui = services.created["HLoad"];
    for (bool show : {true, false}) {
        SCOPED_TRACE(show ? "with the loading screen" : "without it");
        LoadedPlayer& player = MakeLoaded("player");
        player.SetShowLoadScreen(show);
        player.SetLoadScreenOption(true);
        ui->finished = false;
        // The same interface object serves both passes, so the number of shows is compared as a
        // difference.
        int shows = ui->shows;
        manager->PostStart(player.GetChildIndex(), 2);
        Frame();
        Frame();
        // The callback has run in both passes. What differs is the state: with the screen shown
        // the context stays in its load state until the animation has ended.
        EXPECT_EQ(player.probe.loads.load(), 1);
        EXPECT_EQ(player.IsInLoadedState(player.GetLoadState()), show);
        EXPECT_EQ(ui->shows - shows, show ? 1 : 0);
        EXPECT_EQ(screen.IsShown(), show);
        // The screen ends its animation after the tree's update: the load sees it a frame later.
        ui->finished = true;
        Frame();
        Frame();
        EXPECT_FALSE(player.IsInLoadedState(player.GetLoadState()));
        EXPECT_FALSE(screen.IsShown());
        // Both passes leave without the loading screen, so what follows is the same for the two.
        player.SetShowLoadScreen(false);
        player.Leave();
        ASSERT_TRUE(FramesUntil([&] { return player.GetStackPosition() < 0; }));
    }
}

TEST_F(CContextLoadedTest, LeaveWhenAlreadyFadedOutClosesAtOnce)
{
    FakeSoundPlayer bgm;
    LoadedPlayer& player = MakeLoaded("player");
    player.SetPlayers(&bgm, nullptr, nullptr);
    RunToFadedIn(player);
    // Drops the calls made while starting, so the list below begins with Leave.
    bgm.calls.clear();

    const float black[3] = {0.0f, 0.0f, 0.0f};
    // Completes the fade-out without a frame in between. Leave then finds the picture already dark
    // and goes to the close state, skipping its own fade-out.
    fade.PrepareFadeOut(-1.0f, black);
    fade.Start();
    player.Leave();
    EXPECT_TRUE(player.IsInLoadedState(player.GetCloseState()));
    EXPECT_EQ(bgm.calls, (Names{"stop fade", "pause"})) << "no fade-down, only the pause of Close";
    Frame();
    EXPECT_TRUE(player.IsInLoadedState(player.GetUnloadState()));
}

TEST_F(CContextLoadedTest, CloseWaitsForItsOwnChildAndTheGuide)
{
    // Installed while the local object lives. It reports busy until the test clears the flag and
    // notes each change of a guide layout.
    struct Guide : CContextGuideServices {
        Guide() { Install(this); }
        ~Guide() override { Install(nullptr); }
        bool IsBusy() const override { return busy; }
        void SetLayoutEnabled(CContextGuided* context, bool enabled) override
        {
            layouts.push_back(std::string(context->GetName()) + (enabled ? " on" : " off"));
        }
        bool busy = true;
        Names layouts;
    } guide;
    LoadedPlayer& player = MakeLoaded("player");
    RunToFadedIn(player);
    RecordingContext& child = Make("child");
    // The child is moved below the player and pushed onto the player's own stack, which makes it
    // something Close has to wait for.
    manager->MoveChild(&child, &player);
    player.PushTop(child.GetChildIndex(), true);

    // Takes effect within the call: the child is asked to finish and the guide layout is switched
    // off before any frame runs.
    player.Close();
    EXPECT_TRUE(child.IsFinishedWanted());
    EXPECT_EQ(guide.layouts, (Names{"player off"}));
    EXPECT_FALSE(player.IsGuideLayoutEnabled());
    Frame();
    // The test removes the child itself, so from here on the busy guide is the one thing that
    // holds the close state.
    player.PopTop();
    Frame();
    EXPECT_TRUE(player.IsInLoadedState(player.GetCloseState())) << "the guide is busy";
    guide.busy = false;
    Frame();
    EXPECT_FALSE(player.IsInLoadedState(player.GetCloseState()));
}

TEST_F(CContextLoadedTest, AutoSaveRunsOnlyWhereAllowed)
{
    struct Case {
        const char* label;
        CContextRole role;
        CContextRole pendingRole; // CContextRole_Other: no start-after pending
        bool pending;
        bool canAutoSave;
        bool saves;
        // Whether the wish is still standing afterwards. A save that the role or a pending start
        // prevents is kept for later, while one that CanAutoSave refuses is dropped.
        bool wantedAfter;
    };
    const Case cases[] = {
        {"plain context saves", CContextRole_Other, CContextRole_Other, false, true, true, false},
        {"the notepad never saves", CContextRole_NotepadBookPlayer, CContextRole_Other, false, true, false,
         true},
        {"nor does the loaded UI", CContextRole_UIInteractionLoaded, CContextRole_Other, false, true, false,
         true},
        {"a refused save is dropped", CContextRole_Other, CContextRole_Other, false, false, false, false},
        {"waits behind a pending start", CContextRole_Other, CContextRole_Other, true, true, false, true},
        {"saves before the world", CContextRole_Other, CContextRole_WorldInteraction, true, true, true,
         false},
        {"saves before the final reward", CContextRole_Other, CContextRole_FinalReward, true, true, true,
         false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.label);
        LoadedPlayer& player = MakeLoaded("player", test.role);
        RecordingContext& next = Make("next", test.pendingRole);
        RunToFadedIn(player);
        loadedServices.canAutoSave = test.canAutoSave;
        loadedServices.calls.clear();
        // Set once the player has faded in, so that the wish is met on the way out.
        CContextLoaded::SetAutoSaveWanted(true);
        // Leaves a start waiting for the player's end. Its role decides the outcome: a world
        // interaction or a final reward lets the save go first, another role makes it wait.
        if (test.pending)
            manager->PostStartAfter(next.GetChildIndex(), player.GetChildIndex(), 0);

        player.Leave();
        bool sawAutoSave = false;
        bool renderOffDuringSave = false;
        ASSERT_TRUE(FramesUntil([&] {
            // The condition looks at the state between frames. The fake save stays busy for two
            // questions, which keeps the state there long enough to be seen.
            if (player.IsInLoadedState(player.GetAutoSaveState())) {
                sawAutoSave = true;
                renderOffDuringSave = !fade.IsRenderEnabled();
            }
            return player.GetStackPosition() < 0;
        }));
        EXPECT_EQ(sawAutoSave, test.saves);
        EXPECT_EQ(renderOffDuringSave, test.saves);
        EXPECT_TRUE(fade.IsRenderEnabled());
        bool started = std::find(loadedServices.calls.begin(), loadedServices.calls.end(), "autosave") !=
                       loadedServices.calls.end();
        EXPECT_EQ(started, test.saves);
        EXPECT_EQ(CContextLoaded::IsAutoSaveWanted(), test.wantedAfter);
        EXPECT_EQ(player.probe.unloads.load(), 1);

        // Tidy up for the next case.
        if (next.GetStackPosition() >= 0) {
            manager->PostStop(next.GetChildIndex());
            Frame();
        }
        CContextLoaded::SetAutoSaveWanted(false);
    }
}

TEST_F(CContextLoadedTest, TransitionsFadeTheSoundsBelowOutAndBackIn)
{
    FakeSoundPlayer bgm;
    FakeSoundPlayer ambience;
    FakeSoundPlayer areaSfx;
    FakeSoundPlayer ownSfx;
    ambience.wanted = "Wind";
    LoadedPlayer& area = MakeLoaded("area");
    // The music and ambience players are shared with the context that comes on top, while the
    // effects player belongs to the area. Calls on areaSfx therefore show what is done to the
    // context below.
    area.SetPlayers(&bgm, &ambience, &areaSfx);
    area.SetWantedBGM("AreaMusic");
    area.SetSoundVolume(0.5f);
    manager->PushTop(area.GetChildIndex(), false);
    for (bool transition : {true, false}) {
        SCOPED_TRACE(transition ? "with transitions" : "without");
        LoadedPlayer& player = MakeLoaded("player");
        player.SetPlayers(&bgm, &ambience, &ownSfx);
        player.SetUnbindBelowWhileLoading(true);
        for (FakeSoundPlayer* sound : {&bgm, &ambience, &areaSfx, &ownSfx})
            sound->calls.clear();
        loadedServices.calls.clear();
        // The two ways of posting differ in the transition flags: PostStartAfter sets both here,
        // and PostStart leaves both clear.
        if (transition)
            ASSERT_TRUE(manager->PostStartAfter(player.GetChildIndex(), -1, 2));
        else
            ASSERT_TRUE(manager->PostStart(player.GetChildIndex(), 2));
        EXPECT_EQ(player.GetTransitionFlag(0), transition);
        EXPECT_EQ(player.GetTransitionFlag(1), transition);

        Frame();
        if (transition) {
            EXPECT_TRUE(player.IsInLoadedState(player.GetTransitionInState()));
            // During the transition-in the player already has a loaded state, but as a context it
            // is not active yet.
            EXPECT_EQ(player.GetState(), CContext::kStateInactive);
            EXPECT_EQ(areaSfx.calls, (Names{"fade down"}));
            ASSERT_TRUE(FramesUntil([&] { return !player.IsInLoadedState(player.GetTransitionInState()); }));
            EXPECT_TRUE(areaSfx.paused) << "paused when the transition-in ends";
        } else {
            EXPECT_TRUE(areaSfx.calls.empty());
        }
        ASSERT_TRUE(FramesUntil([&] { return player.IsIdle(); }));
        // Unbinding is the first recorded call, so it comes before the load batch begins.
        EXPECT_EQ(loadedServices.calls.front(), "unbind none") << "the area is no scene interaction";

        // Forgets the way in, so that the lists below hold the calls of leaving alone.
        for (FakeSoundPlayer* sound : {&bgm, &ambience, &areaSfx, &ownSfx})
            sound->calls.clear();
        player.Leave();
        ASSERT_TRUE(FramesUntil([&] { return player.GetStackPosition() < 0; }));
        if (transition) {
            EXPECT_EQ(areaSfx.calls, (Names{"stop"})) << "no wanted sound";
            // The shared music player goes back to what the area wants, and the ambience takes the
            // area's volume of 0.5.
            EXPECT_EQ(bgm.wanted, "AreaMusic");
            EXPECT_EQ(bgm.playing, "AreaMusic");
            EXPECT_EQ(ambience.playing, "Wind");
            EXPECT_FLOAT_EQ(ambience.volumeFactor, 0.5f);
            EXPECT_EQ(ownSfx.calls.back(), "stop");
        } else {
            EXPECT_TRUE(areaSfx.calls.empty());
            // Without transitions the sounds below were not faded out, so leaving must not start
            // them again.
            EXPECT_EQ(std::count(bgm.calls.begin(), bgm.calls.end(), "play AreaMusic"), 0);
            EXPECT_EQ(std::count(ambience.calls.begin(), ambience.calls.end(), "play Wind"), 0);
        }
        EXPECT_TRUE(area.IsOnTop());
    }
}

TEST_F(CContextLoadedTest, TransitionInWaitsWhileTheContextBelowIsHeldUnderAModalLevel)
{
    RecordingContext& bottom = Make("bottom");
    LoadedPlayer& area = MakeLoaded("area");
    manager->PushTop(bottom.GetChildIndex(), false);
    manager->PushTop(area.GetChildIndex(), false);
    RecordingContext& areaChild = Make("areaChild");
    manager->MoveChild(&areaChild, &area);
    area.PushTop(areaChild.GetChildIndex(), false);
    // The bottom context stands at position 0 and the area at 1, so a modal level of 2 holds both,
    // and the player arrives above them.
    manager->PushModalLevel(2);

    LoadedPlayer& player = MakeLoaded("player");
    manager->PostStartAfter(player.GetChildIndex(), -1, 2);
    Frame();
    ASSERT_TRUE(player.IsInLoadedState(player.GetTransitionInState()));
    // Twenty frames do not move the player on, whereas a single one is enough once the level is
    // gone.
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_TRUE(player.IsInLoadedState(player.GetTransitionInState()));
    manager->PopModalLevel();
    Frame();
    EXPECT_FALSE(player.IsInLoadedState(player.GetTransitionInState()));
}

TEST_F(CContextLoadedTest, WantedMusicNamesAndFinishFromHere)
{
    LoadedPlayer& area = MakeLoaded("area");
    LoadedPlayer& player = MakeLoaded("player");
    LoadedPlayer& top = MakeLoaded("top");
    area.SetWantedBGM(std::string(200, 'm').c_str());
    // The name of 200 characters is cut to 127.
    EXPECT_EQ(std::strlen(area.GetWantedBGM()), 127u);

    manager->PushTop(area.GetChildIndex(), false);
    manager->PushTop(player.GetChildIndex(), false);
    manager->PushTop(top.GetChildIndex(), false);
    FakeSoundPlayer bgm;
    area.SetPlayers(&bgm, nullptr, nullptr);
    // The search goes down past the player, which has no music of its own, and finds the area's
    // name.
    EXPECT_EQ(std::strlen(top.GetWantedBGMBelow()), 127u);
    area.SetPlayers(nullptr, nullptr, nullptr);
    // The area still has its wanted name, but without a music player it no longer counts, and the
    // answer is an empty text and not null.
    EXPECT_STREQ(top.GetWantedBGMBelow(), "");

    // Cleared first, so that a request found on the area afterwards could come only from
    // FinishFromHere.
    area.SetFinishedWanted(false);
    // Works from the player upwards: the player is to finish and the context above it is asked to
    // exit, while the area below stays as it is.
    player.FinishFromHere();
    EXPECT_FALSE(area.IsFinishedWanted());
    EXPECT_TRUE(player.IsFinishedWanted());
    EXPECT_TRUE(top.IsExitWanted());
    EXPECT_TRUE(area.AcceptsRequest(ContextRequestKind_Loaded));
}

} // namespace
