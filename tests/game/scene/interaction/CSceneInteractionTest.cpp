// The scene interaction with test controllers and a written scene: its
// update by state, its finishing, its idle answers and CanInteract, its
// foreground and suspension, the script bindings and "OnForeground", the
// release and restore of the scene's render data, and a whole load and
// unload with thread loading on, whose "OnLoad" and "OnUnload" reach the
// machine on the main thread after the load.
#include "game/scene/interaction/CSceneInteraction.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "engine/core/database/PDatabase.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "framework/core/KdBootManager.h"
#include "framework/media/KdUIManager.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSTriggerParamGroup.h"
#include "framework/script/KdLSValueStack.h"
#include "game/common/controllers/ControllerContainerNatives.h"
#include "game/common/grid/CGridNatives.h"
#include "game/scene/items/CSceneItem.h"
#include "game/scene/scene/CScene.h"
#include "tests/game/scene/CharacterFixture.h"
#include "tests/support/game/RecordingGameMachine.h"

// This file's own names, apart from those of the files built with it.
namespace csceneinteractiontest {

namespace {

// A timer whose idleness the test sets and whose updates it counts.
class ProbeController : public CController {
public:
    // Counting calls lets a test compare the number before and after one interaction update and so
    // see whether the controllers were reached.
    void Update() override { ++updates; }
    bool IsIdle() override { return idle; }
    // Suspend and SetForeground write to the same list, so a test checks the order of both kinds
    // of call and not just how often each came.
    void Suspend(bool suspended) override { calls.push_back(suspended ? "suspend" : "resume"); }
    void SetForeground(bool foreground) override { calls.push_back(foreground ? "front" : "back"); }
    // Must stay the kind under which the fixture registers MakeProbe, because Probe() looks the
    // controller up by that kind.
    int GetIndex() const override { return ControllerKindTimer; }
    bool idle = true;
    int updates = 0;
    std::vector<std::string> calls;
};

CController* MakeProbe(int, int)
{
    return new ProbeController;
}

// An entity of the scene whose updates, pauses and idleness the test sees;
// it leaves the scene as it goes (an item would otherwise go back to the
// item pool with the scene's unload).
class ProbeEntity : public CSceneItemListElement {
public:
    // The kind is set before AddEntity, so the scene can already read it while it takes the entity
    // in.
    ProbeEntity(CScene* scene, int32_t kind) : m_scene(scene)
    {
        m_kind = kind;
        scene->AddEntity(this);
    }
    // The scene must still exist here. The tests keep that by declaring the entity as a local,
    // which goes before the fixture takes the scene down; a test that unloads the scene sooner has
    // to destroy the entity first or set m_scene to null.
    ~ProbeEntity() override
    {
        if (m_scene)
            m_scene->RemoveEntity(this);
    }
    void Update() override { ++updates; }
    void SetPaused(bool paused) override { calls.push_back(paused ? "pause" : "resume"); }
    bool IsIdle() override { return idle; }
    bool IsAlwaysAnimated() override { return false; }

    CScene* m_scene;
    int updates = 0;
    bool idle = true;
    std::vector<std::string> calls;
};

// "Room": a node and a texture with device data to give up.
std::string WriteRoom()
{
    qorvtest::TemplateScene scene("RoomScene");
    scene.AddNode("Table");
    // The render data test finds this texture again by the name "Wallpaper", so the two places
    // have to agree.
    auto* texture = Zaviz::createAndAddObject<Zaviz::PTexture>(scene.GetDatabase(), "Wallpaper");
    EXPECT_TRUE(texture && texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8, 1) == Zaviz::P_OK);
    return scene.Save();
}

// The engine-owned "Scene" objects as the machine makes them: an object with
// no native object until the scene is bound.
void SceneConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(nullptr);
}
void SceneDestructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The constructor made nothing, so there is nothing to delete, but the arguments still have to
    // come off the stack.
    stack->PopArguments();
}
void SceneNatives(KdLSVirtualMachineQORV* machine)
{
    const KdLSNativeBinding table[] = {{"Scene::constructor", SceneConstructor},
                                       {"Scene::destructor", SceneDestructor}};
    // The 2 is the number of rows in the table and has to change with it.
    machine->GetDefinitions().BindNatives(table, 2);
}

// One global for each engine-owned class, under the class's own name and with no code: the test
// looks the globals up by name and checks only the native pointer behind each.
const char* const kBindingPack = R"(
extern class Scene
end
extern class GridContainer
end
extern class ControllerTimer
end
global Scene Scene autonew
global GridContainer GridContainer autonew
global ControllerTimer ControllerTimer autonew
code
)";

// A scene interaction as the derived contexts make one: its load and unload
// callbacks load and unload "Room"; the main-thread end of each raises
// "OnLoad" or "OnUnload". The callbacks note the thread they ran on.
class TestInteraction : public CSceneInteraction {
public:
    TestInteraction(const char* name, qorvtest::RecordingGameMachine& machine)
        : CSceneInteraction(CVectorInt2(3, 2)), m_recorder(machine)
    {
        SetName(name);
        SetScriptMachine(&machine);
        // The static callbacks cast this pointer back from void* to TestInteraction, so it has to
        // be exactly this object.
        SetCallbackArgument(this);
        SetLoadCallbacks(&TestInteraction::OnLoad, &TestInteraction::OnUnload);
    }

    // The state graph is entered as part of the activation, after the base has done its share.
    // Running() relies on this: with thread loading off, pushing the context already runs the load
    // callback.
    void Activate(bool flag) override
    {
        CSceneInteraction::Activate(flag);
        if (flag)
            EnterFirstState();
        else
            LeaveState();
    }
    // The state step comes first, so the base updates the scene and controllers under the state
    // just reached. Tests that set a state by hand call CSceneInteraction::Update directly,
    // because UpdateState could move the states on.
    void Update() override
    {
        UpdateState();
        CSceneInteraction::Update();
    }
    // The base comes first because it binds the loaded scene; before it GetScene() would still
    // answer null, and the script would get "OnLoad" without a scene.
    void OnLoaded() override
    {
        CSceneInteraction::OnLoaded();
        sceneAtOnLoad = GetScene();
        m_recorder.Raise("OnLoad");
        EnterFadeInState();
    }
    void OnFadedIn() override { LeaveState(); }
    // The order is the reverse of OnLoaded: the event goes out first, and only then does the base
    // finish the unload.
    void OnUnloaded() override
    {
        m_recorder.Raise("OnUnload");
        CSceneInteraction::OnUnloaded();
    }

    // The entry is written before the base draws, so together with AfterRender the list shows the
    // order in which Render() reached the two hooks.
    void RenderScene(bool intoTexture) override
    {
        rendered.push_back(intoTexture ? "scene into a texture" : "scene");
        CSceneInteraction::RenderScene(intoTexture);
    }
    void AfterRender() override { rendered.push_back("after"); }

    // The cast holds only because the fixture sets MakeProbe as the factory for this kind before
    // it makes an interaction. With another factory in the table it would be undefined behaviour.
    ProbeController* Probe() const
    {
        return static_cast<ProbeController*>(m_controllersView->GetController(ControllerKindTimer));
    }

    // Runs on the loading thread when thread loading is on, otherwise inside the push. The promise
    // is set last, so whoever waits on it finds the scene loaded and the loading flag cleared. A
    // promise can be set only once: loading the same object a second time through this callback
    // would throw.
    static void OnLoad(void* argument)
    {
        auto* self = static_cast<TestInteraction*>(argument);
        // The wait has a limit, so a test that leaves the gate shut fails instead of hanging.
        // After the failure is noted the load still goes on, and the waiting test gets its
        // promise.
        if (self->gated && self->gateOpen.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
            ADD_FAILURE() << "the test never opened the gate";
        self->Note("load");
        self->LoadScene(CScene::kKindWorld, self->GetName(), true);
        // Cleared only after LoadScene has returned, so the flag does not report the end of a load
        // that is still going on.
        self->SetLoading(false);
        self->loadDone.set_value();
    }
    static void OnUnload(void* argument)
    {
        auto* self = static_cast<TestInteraction*>(argument);
        self->Note("unload");
        self->UnloadScene();
        self->SetLoading(false);
        self->unloadDone.set_value();
    }
    // The lock guards the list while callbacks write to it from a loading thread. The test reads
    // the list without the lock, which is sound only after WaitForLoadingThread.
    void Note(const char* what)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        callbacks.emplace_back(what, std::this_thread::get_id());
    }

    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::thread::id>> callbacks;
    // With the gate, the load callback waits until the test opens it.
    bool gated = false;
    std::promise<void> gate;
    // Made from the future of the gate, so the gate has to be declared above it: members are
    // initialised in the order of their declaration.
    std::shared_future<void> gateOpen{gate.get_future().share()};
    std::promise<void> loadDone;
    std::promise<void> unloadDone;
    CScene* sceneAtOnLoad = nullptr;
    std::vector<std::string> rendered;

private:
    qorvtest::RecordingGameMachine& m_recorder;
    // Taken from the base, whose constructor has finished by the time this initialiser runs.
    ControllerContainer* m_controllersView = GetControllerContainer();
};

// The context manager holds the interactions as children by plain pointer, while m_interactions
// owns them. Set-up and tear-down are ordered around that.
class CSceneInteractionTest : public chartest::CharacterFixture {
protected:
    CSceneInteractionTest()
    {
        ControllerKindTable::SetFactory(ControllerKindTimer, &MakeProbe);
        CreateContextCommandPool();
        CreateContextManager();
        m_manager = CQORVContextManager::GetInstance();
        // Each interaction loads the scene that bears its own name, so "Above" needs a file too:
        // World/Above/Above.ZAVZ. Its content is the same as that of "Room".
        for (const char* name : {"Room", "Above"})
            m_root.WriteFile(std::string("World/") + name + "/" + name + ".ZAVZ", WriteRoom());
        // Off unless a test asks for it, so that loads finish inside the push and the tests stay
        // on one thread.
        SetThreadLoading(false);
    }
    ~CSceneInteractionTest() override
    {
        // The manager goes first: its children forget it.
        DestroyContextManager();
        // The interactions go while the command pool and the controller table still exist.
        m_interactions.clear();
        DestroyContextCommandPool();
        ControllerKindTable::Clear();
        // The hooks are static and outlive the fixture. Clearing them here also covers a test that
        // ended early, whose hook would otherwise reach the next one.
        CSceneInteraction::SetExplanationBusyHook(nullptr);
        CSceneInteraction::SetNotepadLaunchHook(nullptr);
    }

    void SetThreadLoading(bool flag)
    {
        const char* text = flag ? "GlobalUseThreadLoading 1" : "GlobalUseThreadLoading 0";
        // The setting read earlier is dropped before the new text is read, so a test can switch
        // thread loading on after the constructor switched it off.
        m_boot.Unload();
        m_boot.ReadSettingText(text, static_cast<uint32_t>(std::strlen(text)));
    }
    TestInteraction& Make(const char* name)
    {
        // The vector holds pointers, so the reference returned below stays valid when a later call
        // makes the vector grow.
        m_interactions.push_back(std::make_unique<TestInteraction>(name, m_machine));
        EXPECT_GE(m_manager->AddChild(m_interactions.back().get()), 0);
        return *m_interactions.back();
    }
    // On top of the stack with its scene loaded and bound, running.
    TestInteraction& Running(const char* name)
    {
        TestInteraction& interaction = Make(name);
        // This needs thread loading off. With a loading thread the load might not be done when the
        // push returns, and the two state steps below do not wait for it.
        m_manager->PushTop(interaction.GetChildIndex(), true);
        // The load ran within the push; the next two steps of its states bind
        // the scene and fade in.
        interaction.UpdateState();
        interaction.UpdateState();
        EXPECT_NE(interaction.GetScene(), nullptr);
        // Set by hand, so that each test starts from the running state whatever the steps above
        // left behind.
        interaction.SetState(CContext::kStateRunning);
        return interaction;
    }
    void Frame()
    {
        // Posted commands are carried out before the update, so a context started with PostStart
        // gets its first update in the same frame.
        m_manager->ProcessCommands();
        m_manager->Update();
    }

    KdBootManager m_boot;
    // The interactions keep a reference to this machine. It outlives them, because the fixture's
    // destructor empties m_interactions before the members go.
    qorvtest::RecordingGameMachine m_machine;
    CQORVContextManager* m_manager = nullptr;
    std::vector<std::unique_ptr<TestInteraction>> m_interactions;
};

bool BusyExplanation(const CContext*)
{
    return true;
}

// The hook is given just the interaction, so its answer and its count live in globals. They keep
// their values between tests, and the test sets both before it relies on them.
bool g_notepadOpens = false;
int g_notepadTries = 0;
bool TryNotepad(CSceneInteraction*)
{
    ++g_notepadTries;
    return g_notepadOpens;
}

} // namespace

TEST_F(CSceneInteractionTest, TheSceneAndControllersUpdateInStatesOneAndThreeAndStatesZeroAndTwoStoreFalse)
{
    TestInteraction& room = Running("Room");
    ProbeEntity entity(room.GetScene(), CSceneEntity::kKindCharacter);
    struct Case {
        int32_t state;
        bool updates;
        bool storedIdle;
    };
    // In the last two rows the probe and the entity are both idle, yet false is stored: there the
    // answer comes from the state and not from what the scene and controllers say.
    for (const Case& row :
         {Case{CContext::kStateReady, true, true}, Case{CContext::kStateRunning, true, true},
          Case{CContext::kStateLoading, false, false}, Case{CContext::kStateInactive, false, false}}) {
        SCOPED_TRACE(row.state);
        room.SetState(row.state);
        const int sceneBefore = entity.updates;
        const int controllersBefore = room.Probe()->updates;
        room.CSceneInteraction::Update();
        EXPECT_EQ(entity.updates - sceneBefore, row.updates ? 1 : 0);
        EXPECT_EQ(room.Probe()->updates - controllersBefore, row.updates ? 1 : 0);
        EXPECT_EQ(room.GetIdleLastUpdate(), row.storedIdle);
    }
    // Just activated (state 3), the scene and controllers run in the same frame.
    room.SetState(CContext::kStateReady);
    // This time the whole path is taken, through the manager and the overridden Update. A
    // difference of exactly 1 shows that the controllers ran in that frame, and ran once.
    const int before = room.Probe()->updates;
    Frame();
    EXPECT_EQ(room.Probe()->updates, before + 1);
}

TEST_F(CSceneInteractionTest, FinishingStopsTheControllersAndLeavesPauseAndItemsAlone)
{
    TestInteraction& room = Running("Room");
    ProbeEntity character(room.GetScene(), CSceneEntity::kKindCharacter);
    ProbeEntity item(room.GetScene(), CSceneEntity::kKindItem);

    room.Suspend(true);
    // Each entity gets one pause from the two calls, not two: the character reacts to the
    // suspension and the item to the loss of the foreground.
    room.SetForeground(false);
    EXPECT_EQ(character.calls, (std::vector<std::string>{"pause"})) << "the scene pauses its characters";
    EXPECT_EQ(item.calls, (std::vector<std::string>{"pause"})) << "the items freeze out of the foreground";
    // The suspension is lifted so that the second Suspend(true) below is a real change again. The
    // entity lists are emptied after it, so what this call adds to them does not count.
    room.Suspend(false);
    character.calls.clear();
    item.calls.clear();

    room.SetFinishedWanted(true);
    const int before = room.Probe()->updates;
    const int sceneBefore = character.updates;
    room.CSceneInteraction::Update();
    EXPECT_EQ(room.Probe()->updates, before) << "no controller update while finishing";
    EXPECT_EQ(character.updates, sceneBefore + 1) << "the scene goes on";
    room.Suspend(true);
    room.SetForeground(false);
    EXPECT_TRUE(character.calls.empty());
    EXPECT_TRUE(item.calls.empty());
    // The probe's list was not emptied in between, so it holds both halves: "suspend", "back" and
    // "resume" from before the finishing, then "suspend" and "back" during it.
    EXPECT_EQ(room.Probe()->calls, (std::vector<std::string>{"suspend", "back", "resume", "suspend", "back"}))
        << "the controllers follow either way";
}

TEST_F(CSceneInteractionTest, CanInteractNeedsTheFocusAndWithIdlenessTwoIdleAnswersInARow)
{
    TestInteraction& room = Running("Room");
    ProbeEntity entity(room.GetScene(), CSceneEntity::kKindCharacter);
    entity.idle = false;
    // This stores a busy answer as that of the last update, which the check after the entity turns
    // idle still meets.
    room.CSceneInteraction::Update();
    EXPECT_TRUE(room.CanInteract(false)) << "on top while the scene animates";
    EXPECT_FALSE(room.CanInteract(true));

    entity.idle = true;
    EXPECT_FALSE(room.CanInteract(true)) << "idle now, busy at the last update";
    room.CSceneInteraction::Update();
    EXPECT_TRUE(room.CanInteract(true)) << "the second idle answer";
    // The reverse of the case above: the stored answer is still idle and only the present one is
    // busy. Both have to be idle.
    room.Probe()->idle = false;
    EXPECT_FALSE(room.CanInteract(true)) << "a busy controller";
    // The probe is still busy, so this true can come only from the forcing.
    room.SetInteractionForced(true);
    EXPECT_TRUE(room.CanInteract(true)) << "forced";

    // Covered, it has no focus whatever it is.
    TestInteraction& above = Running("Above");
    // The room is still forced here, which shows that forcing stands in for idleness but not for
    // the focus.
    EXPECT_FALSE(room.CanInteract(false));
    EXPECT_TRUE(above.CanInteract(false));
}

TEST_F(CSceneInteractionTest, IsIdleAsksTheControllersTheSceneAndTheExplanation)
{
    TestInteraction& room = Running("Room");
    ProbeEntity entity(room.GetScene(), CSceneEntity::kKindCharacter);
    EXPECT_TRUE(room.IsIdle()) << "without an explanation hook, none is finishing";
    room.Probe()->idle = false;
    EXPECT_FALSE(room.IsIdle());
    room.Probe()->idle = true;
    entity.idle = false;
    EXPECT_FALSE(room.IsIdle());
    entity.idle = true;
    // The probe and the entity are idle again, so the false that follows comes from the hook
    // alone.
    CSceneInteraction::SetExplanationBusyHook(&BusyExplanation);
    EXPECT_FALSE(room.IsIdle());
    // The explanation also counts in the answer that Update stores, not only when IsIdle is asked
    // directly.
    room.CSceneInteraction::Update();
    EXPECT_FALSE(room.GetIdleLastUpdate());
    CSceneInteraction::SetExplanationBusyHook(nullptr);
    EXPECT_TRUE(room.IsIdle());
}

TEST_F(CSceneInteractionTest, TheNotepadShortcutNeedsTheHookTheFocusAndTheTop)
{
    g_notepadTries = 0;
    TestInteraction& room = Running("Room");
    EXPECT_FALSE(room.HandleShortcuts(true, false)) << "no hook: no notepad, CanInteractWith says false";
    CSceneInteraction::SetNotepadLaunchHook(&TryNotepad);
    g_notepadOpens = true;
    EXPECT_TRUE(room.HandleShortcuts(true, false));
    EXPECT_FALSE(room.HandleShortcuts(false, false)) << "not allowed";
    // Two calls were made with the hook set but only one reached it: the call that was not allowed
    // was turned away before the hook.
    EXPECT_EQ(g_notepadTries, 1);
    Running("Above");
    EXPECT_FALSE(room.HandleShortcuts(true, false)) << "not on top";
    EXPECT_EQ(g_notepadTries, 1);
}

TEST_F(CSceneInteractionTest, ActivationAndForegroundBindTheSceneAndControllersAndRaiseOnForeground)
{
    // The natives have to be registered before LoadSource runs, since the globals of the pack are
    // bound to them there.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Scene, &SceneNatives);
    CGridNatives::InstallRegistrars();
    ControllerContainerNatives::Install();
    std::string error;
    const bool loaded = m_machine.LoadSource(kBindingPack, error);
    // The registrars are static, so they are taken back before the ASSERT below. A failed ASSERT
    // leaves the test at once and would leave them set for the tests that follow.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Scene, nullptr);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Grid, nullptr);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_GridContainer, nullptr);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ControllerContainer, nullptr);
    ASSERT_TRUE(loaded) << error;
    TestInteraction& room = Running("Room");
    KdLSInstance* scene = m_machine.Global("Scene");
    KdLSInstance* timer = m_machine.Global("ControllerTimer");
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(scene->GetNativeData(), room.GetScene()) << "bound as the load ended";
    EXPECT_EQ(timer->GetNativeData(), room.Probe()) << "bound on activation";
    EXPECT_EQ(m_machine.Global("GridContainer")->GetNativeData(), &room.GetScene()->GetGridContainer());

    // A context above comes and goes: the room takes the bindings back and
    // raises "OnForeground" with its scene's name.
    TestInteraction& above = Running("Above");
    EXPECT_EQ(scene->GetNativeData(), above.GetScene());
    // PostStop only queues the stop. ProcessCommands carries it out without the update that
    // Frame() would add.
    m_manager->PostStop(above.GetChildIndex());
    m_manager->ProcessCommands();
    // Set to zero so that the count read below can come only from SetForeground.
    m_machine.SetTriggerParamCount(0);
    room.SetForeground(true);
    EXPECT_EQ(scene->GetNativeData(), room.GetScene());
    EXPECT_EQ(timer->GetNativeData(), room.Probe());
    ASSERT_EQ(m_machine.GetTriggerParamCount(), 3);
    // The first two texts are equal because the interaction loads the scene that bears its own
    // name. The third names the context that was on top before.
    EXPECT_STREQ(m_machine.GetTriggerParam(0)->m_text.GetText(), "Room");
    EXPECT_STREQ(m_machine.GetTriggerParam(1)->m_text.GetText(), "Room") << "the scene's name";
    EXPECT_STREQ(m_machine.GetTriggerParam(2)->m_text.GetText(), "Above");

    // Unloaded, the machine keeps no pointer to the scene.
    room.UnloadScene();
    EXPECT_EQ(room.GetScene(), nullptr);
    EXPECT_FALSE(room.IsSceneLoaded());
    EXPECT_EQ(scene->GetNativeData(), nullptr);
    EXPECT_EQ(m_machine.Global("GridContainer")->GetNativeData(), nullptr);
}

TEST_F(CSceneInteractionTest, TheScenesRenderDataIsReleasedAndRestoredThroughTheLoadedServices)
{
    Zaviz::PRecordingRenderInterface device;
    m_world.m_loader->SetRenderInterface(&device);
    TestInteraction& room = Running("Room");
    auto* texture = static_cast<Zaviz::PTexture*>(room.GetScene()->GetDatabase()->findObject("Wallpaper"));
    ASSERT_NE(texture, nullptr);
    // Bound means that the texture has an entry for this very device and that the entry holds
    // data; an entry without data counts as released.
    auto bound = [&] {
        const auto* binding = texture->findBoundData(&device);
        return binding && binding->data;
    };
    room.RestoreSceneRenderData();
    EXPECT_TRUE(bound());
    CContextLoadedServices::Get().UnbindSceneOf(&room);
    EXPECT_FALSE(bound());
    CContextLoadedServices::Get().RebindSceneOf(&room);
    EXPECT_TRUE(bound());
    CContextLoadedServices::Get().UnbindSceneOf(nullptr);
    // The texture belongs to the scene's database, so bound() must not be called from here on. The
    // release and restore that follow have no result to compare: they only have to cope with a
    // room without a scene.
    room.UnloadScene();
    room.ReleaseSceneRenderData();
    room.RestoreSceneRenderData();
    // The device is a local of this test, while the loader and the room live on into the fixture's
    // tear-down, so the loader has to forget it here.
    m_world.m_loader->SetRenderInterface(nullptr);
}

TEST_F(CSceneInteractionTest, AFailedLoadLeavesNoSceneAndLogs)
{
    // Made but not pushed, so no load has run before and a scene found below could come only from
    // the calls in this test.
    TestInteraction& room = Make("Room");
    EXPECT_FALSE(room.LoadScene(CScene::kKindWorld, "Missing", true));
    // A name with a path step in it has to fail just like a missing one.
    EXPECT_FALSE(room.LoadScene(CScene::kKindWorld, "../Room", true));
    // The main-thread end of the load still runs after a failed load, and has to leave the room
    // without a scene.
    room.CSceneInteraction::OnLoaded();
    EXPECT_EQ(room.GetScene(), nullptr);
    EXPECT_FALSE(room.IsSceneLoaded());
    EXPECT_EQ(room.GetSceneKind(), -1);
    EXPECT_TRUE(
        Logged("CSceneInteraction::LoadScene: \"Room\": the scene \"Missing\" of kind 1 did not load"));
}

TEST_F(CSceneInteractionTest, MainThreadLookupsRaceNoSceneLoadingAndUnloadingOnAnotherThread)
{
    // The live-scene table is read here while a loading thread loads and
    // unloads a scene of the context over and over (ThreadSanitizer watches
    // the table); a scene is found only between the end of its load and the
    // start of its unload, and only as the context's.
    TestInteraction& room = Make("Room");
    // A scene of the test's own, not the room's: the room serves only as the context under which
    // the table lists it.
    CScene scene;
    std::atomic<bool> done{false};
    std::atomic<int> loads{0};
    std::thread loader([&] {
        for (int i = 0; i < 8; ++i) {
            if (scene.Load(CScene::kKindWorld, "Room", &room, nullptr))
                ++loads;
            scene.Unload();
        }
        done.store(true);
    });
    // Only EXPECT may be used in this loop. An ASSERT would return while the thread is still
    // joinable, and destroying such a std::thread ends the program.
    while (!done.load()) {
        CScene* live = CScene::FindSceneOfContext(&room);
        // Both answers are right, since the lookup may fall at any point of a load or unload. The
        // pointer is only compared and not followed, because the scene may be on its way out.
        EXPECT_TRUE(live == nullptr || live == &scene);
        (void)CScene::IsLiveScene(&scene);
        (void)CScene::GetCurrentScene();
    }
    loader.join();
    EXPECT_EQ(loads.load(), 8);
    // With the thread joined the answers no longer depend on timing, so from here on the same
    // lookups are checked for exact results.
    EXPECT_EQ(CScene::FindSceneOfContext(&room), nullptr);
    EXPECT_FALSE(CScene::IsLiveScene(&scene));
    ASSERT_TRUE(scene.Load(CScene::kKindWorld, "Room", &room, nullptr));
    EXPECT_EQ(CScene::FindSceneOfContext(&room), &scene);
    EXPECT_TRUE(CScene::IsLiveScene(&scene));
    scene.Unload();
    EXPECT_FALSE(CScene::IsLiveScene(&scene));
}

TEST_F(CSceneInteractionTest, WithThreadLoadingOnLoadAndUnloadEventsReachTheMainThreadAfterTheLoad)
{
    SetThreadLoading(true);
    TestInteraction& room = Make("Room");
    const std::thread::id mainThread = std::this_thread::get_id();
    // Both futures are taken before any thread starts; get_future may be called only once for each
    // promise.
    std::future<void> loaded = room.loadDone.get_future();
    std::future<void> unloaded = room.unloadDone.get_future();

    // Written before the start is posted, so the loading thread cannot read it too early. The shut
    // gate also keeps IsLoading() true below, however fast the load itself would be.
    room.gated = true;
    ASSERT_TRUE(m_manager->PostStart(room.GetChildIndex(), 2));
    Frame();
    EXPECT_TRUE(room.UsedLoadThread());
    EXPECT_TRUE(room.IsLoading());
    // One more frame in the middle of the load, to see that the main thread goes on while the
    // callback waits at the gate.
    Frame();
    room.gate.set_value();
    ASSERT_EQ(loaded.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // The promise is set inside the callback, when the thread has not yet ended, so the thread
    // itself has to be waited for as well.
    room.WaitForLoadingThread();
    EXPECT_EQ(room.GetScene(), nullptr) << "bound on the main thread only";
    Frame();
    EXPECT_NE(room.sceneAtOnLoad, nullptr) << "the scene was there when \"OnLoad\" went out";
    EXPECT_TRUE(room.IsSceneLoaded());

    room.Close();
    Frame();
    ASSERT_EQ(unloaded.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    room.WaitForLoadingThread();
    Frame();

    EXPECT_EQ(room.GetScene(), nullptr);
    EXPECT_EQ(m_machine.GetRecord(), (std::vector<std::string>{"event OnLoad", "event OnUnload"}));
    for (const std::thread::id& thread : m_machine.GetRecordThreads())
        EXPECT_EQ(thread, mainThread);
    // An ASSERT, because the checks below index the list.
    ASSERT_EQ(room.callbacks.size(), 2u);
    EXPECT_EQ(room.callbacks[0].first, "load");
    EXPECT_EQ(room.callbacks[1].first, "unload");
    EXPECT_NE(room.callbacks[0].second, mainThread);
    EXPECT_NE(room.callbacks[1].second, mainThread);
}

TEST_F(CSceneInteractionTest, TheSceneRendersThroughItsOwnersHookBeforeAfterRender)
{
    Zaviz::PRecordingRenderInterface device(64, 64);
    KdUIManager* ui = KdCreateSingleton<KdUIManager>();
    ui->Init(&device, false);
    {
        TestInteraction& room = Running("Room");
        room.Render();
        EXPECT_EQ(room.rendered, (std::vector<std::string>{"scene", "after"}));
        room.UnloadScene();
        // Emptied again so that the list holds only what the second Render() adds.
        room.rendered.clear();
        room.Render();
        EXPECT_EQ(room.rendered, (std::vector<std::string>{"after"})) << "no scene, only its own part";
    }
    KdDestroySingleton<KdUIManager>();
}

namespace {

// The controllers see the scene's grids, its loaded resource and its owner's
// name; a run cut short takes the scene from them and deletes it while the
// application's resources still exist.
TEST_F(CSceneInteractionTest, TheControllersSeeTheScenesGridsAndOwnerUntilTheRunEndsShort)
{
    TestInteraction& room = Running("Room");
    ASSERT_NE(room.GetScene(), nullptr);
    IControllerScene* view = room.Probe()->GetScene();
    ASSERT_EQ(view, room.GetScene()->GetControllerScene());
    EXPECT_EQ(view->GetGridContainer(), &room.GetScene()->GetGridContainer());
    EXPECT_NE(view->GetResource(), nullptr);
    EXPECT_STREQ(view->GetOwnerName(), "Room");

    // The view points to the scene's own controller interface, so it must not be used after this
    // call.
    room.ReleaseAtRunEnd();
    EXPECT_EQ(room.GetScene(), nullptr);
    EXPECT_FALSE(room.IsSceneLoaded());
    EXPECT_EQ(room.Probe()->GetScene(), nullptr) << "the controllers let go first";
}

} // namespace

} // namespace csceneinteractiontest
