// The mini-game interaction on the real context tree with written mini-game
// scenes ("MG_Dial" plays "Dial", "MG_Dial2" is the second part of its group)
// and a pack whose machines "MG_Dial" and "MG_Dial2" record every event it takes and chooses
// the first mode in "OnBegin": the states up to observation, the mode
// requests and their refusals, the mode changes with their events, the back
// request of manipulation, the cancel and hint tables, the chrono, a finish
// during a mode, a child context finished first, the replay from the result
// without a load, and the guards on short names and unknown player modes.
#include "game/exploration/minigame/CMiniGameInteraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/context/CContextSoundPlayer.h"
#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "app/managers/CMiniGameManager.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdBootManager.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/QORVSoundManager.h"
#include "game/common/guide/CGuideBoot.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuidePools.h"
#include "game/exploration/CExplorationBootObjects.h"
#include "game/exploration/minigame/CMiniGameInteractionNatives.h"
#include "game/exploration/minigame/CMiniGameResult.h"
#include "game/exploration/selector/CSelector.h"
#include "game/menus/CMenuServices.h"
#include "game/scene/scene/CScene.h"
#include "tests/framework/media/SoundTestSupport.h"
#include "tests/framework/script/ScriptFixture.h"
#include "tests/game/exploration/controllers/continuous/ContinuousFixture.h"
#include "tests/game/scene/CharacterFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cminigameinteractiontest {

namespace {

using Strings = std::vector<std::string>;

// "<scene>": a root with the level-design cameras.
std::string WriteMiniGameScene(const char* name, const Strings& cameras)
{
    // The first camera stands at z 10 and each later one 5 further, so {"CamA", "CamB"} gives CamA
    // at z 10 and CamB at z 15, and no two share a place.
    qorvtest::TemplateScene scene(name);
    float z = 10.0f;
    for (const std::string& camera : cameras) {
        Zaviz::PCameraNode* node = Zaviz::Extra::createSimpleCamera(scene.GetRoot(), 0.0f, 0.0f, z);
        // The camera is made without a name and gets it here, since the modes ask for cameras by
        // name. The && keeps a null node away from the naming call, so a failed creation shows as
        // a failed expectation.
        EXPECT_TRUE(node && SetColladaNodeName(node, camera.c_str()));
        z += 5.0f;
    }
    return scene.Save();
}

// Columns: id, max score, time, lead (the group), order, type, no cancel, lamp, counted, text.
const char* const kMiniGameTable = "Id\tMaxScore\tTime\tLead\tOrder\tType\tF1\tF2\tCounted\tText\r\n"
                                   "MG_Dial\t100\t\t\t1\tMgiNormal\t\t\t1\t\r\n"
                                   "MG_Dial2\t100\t\tMG_Dial\t2\tMgiNormal\t\t\t1\t\r\n"
                                   "MG_Lamp\t100\t\t\t1\tMgiNormal\t\t1\t1\t\r\n"
                                   "MG_Stuck\t100\t\t\t1\tMgiNormal\t1\t\t1\t\r\n";

// The events whose triggers are written by the loop in PackSource. "OnBegin" and
// "OnManipulationBackRequest" are not listed because they have script bodies of their own in the
// pack text.
const char* const kEvents[] = {"OnLoad",
                               "OnIntro",
                               "OnExtro",
                               "OnEnd",
                               "OnUnload",
                               "OnEnterObservation",
                               "OnExitObservation",
                               "OnEnterManipulation",
                               "OnExitManipulation"};

// The machine "MG_Dial" takes every event; "OnBegin" chooses observation
// with "CamA" and "Obs1"; with takeBack, "OnManipulationBackRequest" is
// taken and keeps the player in manipulation (backEnabled cleared), else
// its condition prints and refuses it.
std::string PackSource(bool takeBack)
{
    // The pack is put together from text pieces: the extern classes, the machine with its
    // triggers, the globals, then the code. The labels @twoCond, @twoBody, @oneCond and @oneBody
    // named by the triggers come from the TriggerCode text appended at the end, so the prefixes
    // there must match the ones used here.
    std::string source = R"(
extern class MiniGameInteraction
  method SetNextMode
  method GetNextModeId
  method GetCurrentModeId
  method SetFinishedWanted
  method GetFinishedWanted
  method IsChangeModeWanted
  method SetParamsObservationDefault
  method SetNextModeObservationDefault
  method SetPlayerMode
  method SetWantedBGM
  method GetWantedBGM
  method SetManipulationBackEnabled
  method SetManipulationBackAvailable
  method SetSelectorEnabled
  method SetSelectorForceUsage
  method SetPauseAmbienceSound
  method Cancel
  method SetAutoBuildGuideObservationGroup
  method SetAutoBuildGuideMainGroup
  method RebuildMainGuideGroup
  method SetInformerHelpAvailable
  method SetCancelAvailable
  method SetMustAutoSave
end
extern class DebugConsole
  method Print
end
machine DialMachine
  trigger OnBegin @twoCond @begin
  trigger OnManipulationBackRequest @backCond @backBody
)";
    for (const char* event : kEvents) {
        // Mode events carry one string, the mode id, and the others carry two.
        // "OnEnterObservation" contains "Observation" and gets the one-string code, recorded as
        // "OnEnterObservation Obs1"; "OnLoad" matches neither word and gets the two-string code,
        // recorded as "OnLoad MiniGameInteraction MG_Dial".
        const bool mode = std::strstr(event, "Observation") || std::strstr(event, "Manipulation");
        source +=
            std::string("  trigger ") + event + (mode ? " @oneCond @oneBody\n" : " @twoCond @twoBody\n");
    }
    // Both globals are of one machine class, so both parts of the group behave alike. "begin"
    // first stores its two string arguments in locals. Arguments of a native are then pushed last
    // first: "Obs1", "CamA", "Observation" reads as SetNextMode(mode, camera, id), the order the
    // C++ tests pass them in.
    source += R"(end
global DialMachine MG_Dial autonew
global DialMachine MG_Dial2 autonew
global MiniGameInteraction mgi autonew
global DebugConsole console autonew
code
begin:
  open
  local string a
  store a
  local string b
  store b
  this
  load mgi
  str "ObsDefault"
  str "CamB"
  call 2 SetParamsObservationDefault
  this
  load mgi
  str "Obs1"
  str "CamA"
  str "Observation"
  call 3 SetNextMode
  close
  return
backCond:
  open
  this
  load console
  str "back asked"
  call 1 Print
  bool )";
    // The literal is the answer of backCond. The print stands before it, so each asking leaves
    // "print back asked" in the record whether the request is then taken or refused.
    source += takeBack ? "true" : "false";
    source += R"(
  close
  return
backBody:
  open
  this
  load mgi
  bool false
  call 1 SetManipulationBackEnabled
  close
  return
)";
    // The two blocks supply the conditions and bodies shared by the recorded triggers, one for two
    // strings and one for a single string.
    return source + continuoustest::TriggerCode("two", {"string", "string"}) +
           continuoustest::TriggerCode("one", {"string"});
}

// The interaction with the commands pressed set by the test.
class TestMiniGame : public CMiniGameInteraction {
public:
    // The command counts as pressed for as long as the field holds it. A test sets it, runs one
    // frame and puts back -1; otherwise the following frames would see the press as well.
    bool IsCommandPressed(int32_t command) const override { return command == pressed; }
    int32_t pressed = -1;
};

// A context standing on a stack until the test pops it.
class Stand : public CContext {
public:
    // The name and role are all a stand has: it does nothing when asked to finish, which lets a
    // test see the request and then pop it by hand.
    Stand(const char* name, CContextRole role) : m_role(role) { SetName(name); }
    CContextRole GetContextRole() const override { return m_role; }

private:
    CContextRole m_role;
};

// As the first base of the fixture, this is constructed before the guide set-up, the character
// fixture and the fixture's own members, so the hooks are in place before any scene is written or
// loaded.
struct GeometryHooks {
    GeometryHooks() { Zaviz::PGeometryEngine::addHooks(); }
};

// The pools and layouts of the guide, before the interaction is made.
struct GuideSetUp {
    // The pools come before the layout functions, and the destructor goes the other way round. As
    // a base of the fixture, this object is torn down after the fixture's destructor has deleted
    // the mini-game, so the pools outlive it.
    GuideSetUp()
    {
        CGuidePools::Create();
        CContextGuided::SetLayoutFunctions(&CGuideBoot::MakeLayout, &CGuideBoot::ReleaseLayout);
    }
    // The layout functions are cleared before the pools go, so no layout can be made or released
    // through them once the pools are destroyed.
    ~GuideSetUp()
    {
        CContextGuided::SetLayoutFunctions(nullptr, nullptr);
        CGuidePools::Destroy();
    }
};

// The order of the bases matters: hooks, then guide, then the character fixture, and last the
// members and constructor body below. A test calls LoadPack first, then Play or Observe, and moves
// time on through Frame alone or the helpers built on it.
class CMiniGameInteractionTest : public GeometryHooks, public GuideSetUp, public chartest::CharacterFixture {
protected:
    CMiniGameInteractionTest()
    {
        CExplorationBootObjects::Install();
        CreateContextCommandPool();
        // The context manager comes up after its command pool, and the destructor takes the
        // manager down before the pool.
        CreateContextManager();
        m_manager = CQORVContextManager::GetInstance();
        // Scene files and the table are written before LoadTables and before any Play reads them.
        // The folder and file carry the mini-game name without its first three characters:
        // "MG_Dial" loads "Dial".
        m_root.WriteFile("MiniGame/Dial/Dial.ZAVZ", WriteMiniGameScene("Dial", {"CamA", "CamB"}));
        m_root.WriteFile("MiniGame/Dial2/Dial2.ZAVZ", WriteMiniGameScene("Dial2", {"CamA", "CamB"}));
        m_root.WriteTable("Feature", "MiniGame", kMiniGameTable);
        m_miniGames = KdCreateSingleton<CMiniGameManager>();
        m_miniGames->LoadTables();
        m_sound = std::make_unique<QORVSoundManager>();
        m_sound->Start();
        // Loading starts without a thread, so the tests need no wait for one. The test that wants
        // the thread turns it on later with SetThreadLoading.
        const char* text = "GlobalUseThreadLoading 0";
        m_boot.ReadSettingText(text, static_cast<uint32_t>(std::strlen(text)));
        // A raw pointer owned by the fixture: the destructor deletes it, after the context manager
        // and before the sound manager.
        m_miniGame = new TestMiniGame;
        m_miniGame->SetGameMachine(&m_machine);
        // The pack's extern class names these natives, so they are registered here, ahead of any
        // LoadPack in a test.
        CMiniGameInteractionNatives::Register(&m_machine);
        m_area = std::make_unique<Stand>("AreaGame", CContextRole_AreaGame);
        // The area is pushed onto the manager's stack first, so the mini-game is played above a
        // context that is already there.
        m_manager->PushTop(m_area->GetChildIndex(), true);
    }
    ~CMiniGameInteractionTest() override
    {
        // A load may still run when a test ends early on a failed assertion. It is waited for
        // first, before anything it could use is destroyed.
        m_miniGame->WaitForLoadingThread();
        // The manager goes before the contexts it may still have on its stack: the mini-game, then
        // the children, then the area. The sound manager is released after the mini-game, whose
        // ambience and music players belong to it.
        DestroyContextManager();
        delete m_miniGame;
        m_sound->Release();
        m_sound.reset();
        m_children.clear();
        m_area.reset();
        KdDestroySingleton<CMiniGameManager>();
        DestroyContextCommandPool();
        // The result hook sits in a shared object that outlives the fixture. Without this reset, a
        // lambda set by one test would answer in the next.
        CMiniGameResult::Get().play = nullptr;
    }

    void LoadPack(bool takeBack = false)
    {
        std::string error;
        // The compile error is streamed into the failure, since a mistake in the assembled pack
        // text would otherwise show only as missing events.
        ASSERT_TRUE(m_machine.LoadSource(PackSource(takeBack), error)) << error;
    }
    // A frame of 40 ms: the contexts, then the mix.
    void Frame()
    {
        // The clock steps first so that this frame's update sees the new time. The waiting context
        // commands are then carried out before the update, so a context pushed since the last
        // frame can be updated in this one.
        m_clock.Tick();
        m_manager->ProcessCommands();
        m_manager->Update();
        m_sound->Update();
    }
    // Frames until the condition holds (at most 200: 8 s); false when it never does.
    template <class Condition> bool FramesUntil(Condition condition)
    {
        // The condition is tested before each frame, so a state already reached costs no time. A
        // test waiting for something that also holds at the start must therefore wait for the
        // change first.
        for (int i = 0; i < 200; ++i) {
            if (condition())
                return true;
            Frame();
        }
        // One more look after the loop, so that what the last frame brought about still counts.
        return condition();
    }
    bool In(const KdState* state) const { return m_miniGame->IsIn(state); }
    // Two levels are checked: the interaction stands in its observation state, and the mode's own
    // states have reached the run. The outer state alone does not tell that the mode is running.
    bool Observing() const
    {
        return In(m_miniGame->GetObservationModeState()) &&
               m_miniGame->GetObservation().IsIn(m_miniGame->GetObservation().GetRunState());
    }
    // The same two-level check as Observing, for the manipulation mode.
    bool Manipulating() const
    {
        return In(m_miniGame->GetManipulationModeState()) &&
               m_miniGame->GetManipulation().IsIn(m_miniGame->GetManipulation().GetRunState());
    }
    // A negative position means the context is on no stack, which is true both before a Play takes
    // effect and after the mini-game has closed.
    bool OffStack() const { return m_miniGame->GetStackPosition() < 0; }
    // Play of the mini-game, run until it observes.
    void Observe(const char* name = "MG_Dial")
    {
        // Play only makes the request; loading, intro and mode entry happen in the frames after
        // it. The pack must be loaded by then, for it is "OnBegin" that picks the observation mode
        // waited for here.
        ASSERT_TRUE(m_miniGame->Play(name));
        ASSERT_TRUE(FramesUntil([&] { return Observing(); }));
    }
    // From observation into manipulation with "Man1".
    void Manipulate()
    {
        // Call this while no mode change is wanted, because SetNextMode refuses a second request
        // and the assertion would fail.
        ASSERT_TRUE(m_miniGame->SetNextMode(CMiniGameInteraction::kModeManipulation, "CamB", "Man1"));
        ASSERT_TRUE(FramesUntil([&] { return Manipulating(); }));
    }
    Strings Events() const { return m_machine.events; }
    size_t Count(const std::string& line) const
    {
        // Whole lines are compared, arguments included: "OnManipulationBackRequest" counts the
        // events without arguments, while "OnUnload" alone would not match "OnUnload
        // MiniGameInteraction MG_Dial".
        return size_t(std::count(m_machine.events.begin(), m_machine.events.end(), line));
    }
    // The slots of a group: "command text gesture".
    static Strings Slots(const CGuideGroupParam* group)
    {
        Strings slots;
        // A null group gives an empty list. A slot with command 32, text "HGuide_Camera" and
        // gesture 10 becomes "32 HGuide_Camera 10", so order, text and gesture are compared in one
        // go.
        for (int32_t i = 0; group && i < group->GetSlotCount(); ++i) {
            const CGuideSlotParam* slot = group->GetSlotParam(i);
            slots.push_back(std::to_string(slot->GetCommand()) + " " + slot->GetTextId() + " " +
                            std::to_string(slot->GetGesture()));
        }
        return slots;
    }
    int32_t Row(const char* name) const { return m_miniGames->FindRow(name); }
    // A native of the "mgi" global: its result as text.
    std::string Call(const char* method, const std::vector<qorvtest::Arg>& args = {})
    {
        KdLSInstance* object = m_machine.Global("mgi");
        EXPECT_NE(object, nullptr);
        if (!object)
            return "no instance";
        // The height of the value stack before the call tells whether the native returned
        // something: if it has grown, one value is popped as text, else the result is "none".
        // Afterwards the height must be the same again, which catches a native leaving extra
        // values behind.
        const int32_t top = m_machine.GetValueStack().GetTop();
        EXPECT_TRUE(qorvtest::CallWith(m_machine, object, method, args)) << method;
        std::string result =
            m_machine.GetValueStack().GetTop() > top ? qorvtest::PopAsText(m_machine) : "none";
        EXPECT_EQ(m_machine.GetValueStack().GetTop(), top) << method;
        return result;
    }
    void SetThreadLoading(bool flag)
    {
        const char* text = flag ? "GlobalUseThreadLoading 1" : "GlobalUseThreadLoading 0";
        // The settings read by the constructor are unloaded before the new text is read, so only
        // the new value of the switch stands.
        m_boot.Unload();
        m_boot.ReadSettingText(text, static_cast<uint32_t>(std::strlen(text)));
    }

    // Each Tick moves the time by 40 ms; the frame counts in the chrono test rest on this step.
    soundtest::StepClock m_clock{40.0f};
    std::unique_ptr<QORVSoundManager> m_sound;
    KdBootManager m_boot;
    continuoustest::EventMachine m_machine;
    CQORVContextManager* m_manager = nullptr;
    // A singleton made in the constructor and destroyed through KdDestroySingleton, so this
    // pointer does not own it.
    CMiniGameManager* m_miniGames = nullptr;
    std::unique_ptr<Stand> m_area;
    // Extra contexts that a test puts on a stack. They are kept here rather than in the test body
    // so that they still exist when the context manager is destroyed.
    std::vector<std::unique_ptr<Stand>> m_children;
    TestMiniGame* m_miniGame = nullptr;
};

} // namespace

TEST_F(CMiniGameInteractionTest, PlayLoadsTheSceneAndEntersTheModeTheScriptChoseInOnBegin)
{
    LoadPack();
    ASSERT_EQ(CMiniGameInteraction::GetInstance(), m_miniGame);
    ASSERT_TRUE(m_miniGame->Play("MG_Dial"));
    EXPECT_STREQ(m_miniGame->GetWantedMiniGameName(), "MG_Dial");
    // FadeInEnter sets the next mode back to none: "OnBegin" chooses it.
    ASSERT_TRUE(FramesUntil([&] { return In(m_miniGame->GetFadeInState()); }));
    // At the fade-in the choice is made but not yet carried out: the next mode is observation, a
    // change is wanted, and the current mode is still none. That is also why Cancel is refused
    // here.
    EXPECT_EQ(m_miniGame->GetNextMode(), CMiniGameInteraction::kModeObservation) << "chosen in OnBegin";
    EXPECT_TRUE(m_miniGame->IsChangeModeWanted());
    EXPECT_EQ(m_miniGame->GetCurrentMode(), CMiniGameInteraction::kModeNone);
    EXPECT_FALSE(m_miniGame->CanCancel()) << "between modes";
    ASSERT_TRUE(FramesUntil([&] { return Observing(); }));

    // The full list is compared, so an extra, missing or swapped event fails. It shows that
    // "OnBegin" comes before "OnIntro" and that the mode event comes last, with the id chosen in
    // "OnBegin".
    const Strings expected = {"OnLoad MiniGameInteraction MG_Dial", "OnBegin MiniGameInteraction MG_Dial",
                              "OnIntro MiniGameInteraction MG_Dial", "OnEnterObservation Obs1"};
    EXPECT_EQ(Events(), expected);
    CScene* scene = m_miniGame->GetScene();
    ASSERT_NE(scene, nullptr);
    EXPECT_EQ(scene->GetKind(), CScene::kKindMiniGame);
    EXPECT_STREQ(m_miniGame->GetSceneName(), "Dial");
    EXPECT_EQ(m_miniGame->GetCurrentMode(), CMiniGameInteraction::kModeObservation);
    EXPECT_STREQ(m_miniGame->GetCurrentModeId(), "Obs1");
    EXPECT_FALSE(m_miniGame->IsChangeModeWanted());
    EXPECT_STREQ(m_miniGame->GetCamera().GetCurrentCameraName(), "CamA");
    EXPECT_EQ(m_miniGame->GetCamera().GetState(), CMiniGameCamera::StateObservation);
    EXPECT_TRUE(m_miniGame->GetSelector()->IsEnabled());
    EXPECT_TRUE(m_miniGame->GetSelector()->IsShown());
    EXPECT_TRUE(m_miniGame->CanCancel());
    EXPECT_EQ(m_miniGame->GetState(), CContext::kStateRunning);
    // The guide: a free camera turns both ways; the cancel hint in the main group.
    EXPECT_TRUE(m_miniGame->GetObservationGroup()->IsEnabled());
    const Strings observation = {"3 HGuide_Magnify -1", "32 HGuide_Camera 10", "29 HGuide_Observe 10"};
    EXPECT_EQ(Slots(m_miniGame->GetObservationGroup()), observation);
    EXPECT_EQ(Slots(m_miniGame->GetMainGroup()), Strings{"5 HGuide_CancelBack -1"});
    // The menus ask by context: the mini-game answers with its name, and a context that is no
    // mini-game gives an empty string rather than null.
    EXPECT_STREQ(CMenuServices::Get().miniGameLocation(m_miniGame), "MG_Dial");
    EXPECT_STREQ(CMenuServices::Get().miniGameLocation(m_area.get()), "");
}

TEST_F(CMiniGameInteractionTest, ASecondRequestOrAnUnknownModeIsRefusedAndAWantedChangeStopsInteraction)
{
    LoadPack();
    Observe();
    // Mode names are matched with their case: "Observation" is 0 and "Manipulation" is 1, while
    // "observation" and null both give -1, the value SetNextMode refuses below.
    EXPECT_EQ(CMiniGameInteraction::ParseMode("Observation"), 0);
    EXPECT_EQ(CMiniGameInteraction::ParseMode("Manipulation"), 1);
    EXPECT_EQ(CMiniGameInteraction::ParseMode("observation"), -1);
    EXPECT_EQ(CMiniGameInteraction::ParseMode(nullptr), -1);
    EXPECT_FALSE(m_miniGame->SetNextMode(-1, "CamB", "Lost")) << "no mode of either kind";
    EXPECT_FALSE(m_miniGame->SetNextMode(7, "CamB", "Lost"));
    EXPECT_FALSE(m_miniGame->IsChangeModeWanted());
    // A script asking for an unknown mode changes nothing either.
    KdLSInstance* object = m_machine.Global("mgi");
    ASSERT_NE(object, nullptr);
    // The native gets a mode name, not a number. "Sideways" names no mode, so the call itself
    // succeeds but no change becomes wanted.
    ASSERT_TRUE(qorvtest::CallWith(
        m_machine, object, "SetNextMode",
        {qorvtest::Arg::T("Sideways"), qorvtest::Arg::T("CamB"), qorvtest::Arg::T("Lost")}));
    EXPECT_FALSE(m_miniGame->IsChangeModeWanted());

    // Interaction is first seen to be possible, so that the refusal further down can only come
    // from the wanted change and not from a selector that was not ready yet.
    ASSERT_TRUE(FramesUntil([&] { return m_miniGame->CanInteract(false); }));
    EXPECT_TRUE(m_miniGame->SetNextMode(CMiniGameInteraction::kModeManipulation, "CamB", "Man1"));
    EXPECT_FALSE(m_miniGame->SetNextMode(CMiniGameInteraction::kModeObservation, "CamA", "Again"));
    EXPECT_STREQ(m_miniGame->GetNextModeId(), "Man1") << "the first request stands";
    EXPECT_EQ(m_miniGame->GetNextMode(), CMiniGameInteraction::kModeManipulation);
    EXPECT_FALSE(m_miniGame->CanInteract(false)) << "the selector cannot interact while a change is wanted";

    // Ids and camera names are bounded copies.
    ASSERT_TRUE(FramesUntil([&] { return Manipulating(); }));
    // 200 characters of id are cut to 127 and 100 of camera name to 63, which leaves room for the
    // terminator in buffers of 128 and 64. The request is accepted although no such camera exists,
    // and no frame follows to carry it out.
    ASSERT_TRUE(m_miniGame->SetNextMode(CMiniGameInteraction::kModeObservation, std::string(100, 'C').c_str(),
                                        std::string(200, 'I').c_str()));
    EXPECT_EQ(std::string(m_miniGame->GetNextModeId()), std::string(127, 'I'));
    EXPECT_EQ(std::string(m_miniGame->GetCamera().GetNextCameraName()), std::string(63, 'C'));
}

TEST_F(CMiniGameInteractionTest, AModeChangeExitsOneModeAndEntersTheOtherWithTheirIds)
{
    LoadPack();
    Observe();
    // The events of loading and of the first observation are dropped, so that the list compared
    // below holds the mode change alone.
    m_machine.events.clear();
    ASSERT_TRUE(m_miniGame->SetNextMode(CMiniGameInteraction::kModeManipulation, "CamB", "Man1"));
    // Stopping in the state between the modes shows what leaving observation has undone by then:
    // no current mode, the selector off, and the observation hints both disabled and emptied.
    ASSERT_TRUE(FramesUntil([&] { return In(m_miniGame->GetModeChangeState()); }));
    EXPECT_EQ(m_miniGame->GetCurrentMode(), CMiniGameInteraction::kModeNone);
    EXPECT_FALSE(m_miniGame->GetSelector()->IsEnabled());
    EXPECT_FALSE(m_miniGame->GetObservationGroup()->IsEnabled());
    EXPECT_EQ(m_miniGame->GetObservationGroup()->GetSlotCount(), 0);
    ASSERT_TRUE(FramesUntil([&] { return Manipulating(); }));
    const Strings expected = {"OnExitObservation Obs1", "OnEnterManipulation Man1"};
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(m_miniGame->GetCurrentMode(), CMiniGameInteraction::kModeManipulation);
    // Manipulation holds the camera fixed, where observation let it turn.
    EXPECT_EQ(m_miniGame->GetCamera().GetState(), CMiniGameCamera::StateFixed);
    EXPECT_TRUE(m_miniGame->GetManipulation().IsBackAvailable());
    // With the back available the cancel hint stays, and Cancel steps back.
    EXPECT_FALSE(m_miniGame->CanCancel());
    EXPECT_EQ(Slots(m_miniGame->GetMainGroup()), Strings{"5 HGuide_CancelBack -1"});
}

TEST_F(CMiniGameInteractionTest, CancelInManipulationStepsBackToTheObservationDefaultsOnceTheScriptLetsIt)
{
    LoadPack(true);
    Observe();
    Manipulate();
    // Events and record are kept apart: the first holds the events taken, the second also what the
    // script prints. Both start empty here so that the counts cover the cancel alone.
    m_machine.events.clear();
    m_machine.ClearRecord();
    m_miniGame->pressed = CMiniGame::kCommandCancel;
    Frame();
    m_miniGame->pressed = -1;
    EXPECT_TRUE(m_miniGame->IsChangeModeWanted());
    // Cancel makes an ordinary mode request with the defaults that "OnBegin" set through
    // SetParamsObservationDefault: id "ObsDefault" and camera "CamB".
    EXPECT_STREQ(m_miniGame->GetNextModeId(), "ObsDefault");
    ASSERT_NE(m_miniGame->GetMainGroup()->GetCancelSlot(), nullptr);
    EXPECT_TRUE(m_miniGame->GetMainGroup()->GetCancelSlot()->IsSelected());
    // The script took the request and cleared backEnabled: it stays, asked once.
    for (int i = 0; i < 5; ++i)
        Frame();
    EXPECT_TRUE(Manipulating());
    EXPECT_EQ(Count("OnManipulationBackRequest"), 1u);
    EXPECT_FALSE(m_miniGame->GetManipulation().IsBackEnabled());
    // A second Cancel while the first is pending is refused.
    m_miniGame->pressed = CMiniGame::kCommandCancel;
    Frame();
    m_miniGame->pressed = -1;
    EXPECT_STREQ(m_miniGame->GetNextModeId(), "ObsDefault");
    EXPECT_EQ(Count("OnManipulationBackRequest"), 1u);

    // The test opens the way back in the script's place. The request has been waiting all along,
    // so the change goes through without a second Cancel.
    m_miniGame->GetManipulation().SetBackEnabled(true);
    ASSERT_TRUE(FramesUntil([&] { return Observing(); }));
    const Strings expected = {"OnManipulationBackRequest", "OnExitManipulation Man1",
                              "OnEnterObservation ObsDefault"};
    EXPECT_EQ(Events(), expected);
    EXPECT_STREQ(m_miniGame->GetCamera().GetCurrentCameraName(), "CamB");
}

TEST_F(CMiniGameInteractionTest, AnUntakenBackRequestIsAskedEveryFrameAndANoBackCancelDoesNotStepBack)
{
    LoadPack(false);
    Observe();
    Manipulate();
    m_machine.ClearRecord();
    // Without the back, Cancel is the mini-game's own and does not step back.
    m_miniGame->GetManipulation().SetBackAvailable(false);
    EXPECT_TRUE(m_miniGame->CanCancel());
    m_miniGame->pressed = CMiniGame::kCommandCancel;
    Frame();
    m_miniGame->pressed = -1;
    EXPECT_FALSE(m_miniGame->IsChangeModeWanted());

    // A script request: nobody takes the back request, which is asked every
    // frame until the change is made (backEnabled is set: at once).
    m_miniGame->GetManipulation().SetBackEnabled(false);
    ASSERT_TRUE(m_miniGame->SetNextMode(CMiniGameInteraction::kModeObservation, "CamA", "Obs2"));
    // Four frames need at least three prints, which leaves room for one frame in which the request
    // is not asked yet.
    for (int i = 0; i < 4; ++i)
        Frame();
    const Strings& record = m_machine.GetRecord();
    const size_t asked = size_t(std::count(record.begin(), record.end(), "print back asked"));
    EXPECT_GE(asked, 3u) << "asked on each frame";
    // The condition refused each time, so the event was never taken and is not among the events,
    // although its prints are in the record.
    EXPECT_EQ(Count("OnManipulationBackRequest"), 0u);
    EXPECT_TRUE(Manipulating()) << "backEnabled is clear";
    m_miniGame->GetManipulation().SetBackEnabled(true);
    ASSERT_TRUE(FramesUntil([&] { return Observing(); }));
    EXPECT_STREQ(m_miniGame->GetCurrentModeId(), "Obs2");
}

TEST_F(CMiniGameInteractionTest, CanCancelFollowsTheModeTheBackAndTheSwitches)
{
    LoadPack();
    // One combination of mode and switches with the answer expected of CanCancel. Mode 0 is
    // observation and 1 is manipulation, the numbers ParseMode gives.
    struct Case {
        const char* label;
        int32_t mode;
        bool backAvailable;
        bool cancelAvailable;
        bool expected;
    };
    // The observation cases must stay ahead of the manipulation ones: the loop goes from
    // observation into manipulation once and has no way back.
    const Case cases[] = {
        {"observation, back available", 0, true, true, true},
        {"observation, no back", 0, false, true, true},
        {"observation, cancel switched off", 0, true, false, false},
        {"manipulation with the back: Cancel steps back", 1, true, true, false},
        {"manipulation without the back", 1, false, true, true},
        {"manipulation without the back, cancel switched off", 1, false, false, false},
    };
    Observe();
    for (const Case& test : cases) {
        if (test.mode == 1 && !Manipulating())
            Manipulate();
        // The switches are set after the mode has been entered, so each case replaces those of the
        // case before it.
        m_miniGame->GetManipulation().SetBackAvailable(test.backAvailable);
        m_miniGame->SetCancelAvailable(test.cancelAvailable);
        EXPECT_EQ(m_miniGame->CanCancel(), test.expected) << test.label;
        // The main group is rebuilt by hand because the switches alone are not relied on to change
        // hints already built.
        m_miniGame->BuildMainGroup(true);
        // The cancel hint shows whenever Cancel does something.
        const bool hint = test.expected || (test.mode == 1 && test.backAvailable);
        EXPECT_EQ(m_miniGame->GetMainGroup()->GetCancelSlot() != nullptr, hint) << test.label;
    }
    // Between modes nothing is offered; the no-cancel column refuses always.
    m_miniGame->SetCancelAvailable(true);
    ASSERT_TRUE(m_miniGame->SetNextMode(CMiniGameInteraction::kModeObservation, "CamA", "Obs3"));
    ASSERT_TRUE(FramesUntil([&] { return In(m_miniGame->GetModeChangeState()); }));
    EXPECT_FALSE(m_miniGame->CanCancel()) << "between modes";
    ASSERT_TRUE(FramesUntil([&] { return Observing(); }));
    EXPECT_TRUE(m_miniGame->CanCancel());
    // The refusal is read from the table row of the current name, so giving the running mini-game
    // the name of a row with the no-cancel column set is enough; nothing is loaded for it.
    m_miniGame->SetMiniGameName("MG_Stuck");
    EXPECT_FALSE(m_miniGame->CanCancel()) << "no-cancel column";
    m_miniGame->SetMiniGameName("MG_Dial");
}

TEST_F(CMiniGameInteractionTest, TheObservationHintsFollowTheLampColumnAndTheCameraLimits)
{
    // Inputs of the hint builder: the row giving the lamp column, the camera's two limits on each
    // axis, and the slots expected in their order. No pack and no Play are needed, as the group is
    // built directly.
    struct Case {
        const char* label;
        const char* miniGame;
        float longitude[2];
        float latitude[2];
        Strings slots;
    };
    // An axis is closed when its two limits are equal, whatever their value: latitude {20, 20}
    // gives no turning. Longitude alone gives gesture 4, latitude alone 5 and both 10; with both
    // closed, the camera slot is left out. The lamp column puts its slot in front of the others.
    const Case cases[] = {
        {"both closed, no lamp",
         "MG_Dial",
         {0, 0},
         {20, 20},
         {"3 HGuide_Magnify -1", "29 HGuide_Observe 10"}},
        {"longitude only, lamp",
         "MG_Lamp",
         {-30, 30},
         {0, 0},
         {"4 HGuide_UV -1", "3 HGuide_Magnify -1", "32 HGuide_Camera 4", "29 HGuide_Observe 10"}},
        {"latitude only",
         "MG_Dial",
         {10, 10},
         {-5, 40},
         {"3 HGuide_Magnify -1", "32 HGuide_Camera 5", "29 HGuide_Observe 10"}},
        {"both open",
         "MG_Dial",
         {-90, 90},
         {-10, 10},
         {"3 HGuide_Magnify -1", "32 HGuide_Camera 10", "29 HGuide_Observe 10"}},
    };
    for (const Case& test : cases) {
        m_miniGame->SetMiniGameName(test.miniGame);
        m_miniGame->GetCamera().SetObservation(0.005f, test.longitude[0], test.longitude[1], test.latitude[0],
                                               test.latitude[1]);
        // The slots of the previous case are taken out first, so that the list compared holds what
        // this build adds and nothing older.
        m_miniGame->GetObservationGroup()->RemoveAllSlots();
        m_miniGame->BuildObservationGroup();
        EXPECT_EQ(Slots(m_miniGame->GetObservationGroup()), test.slots) << test.label;
    }
}

TEST_F(CMiniGameInteractionTest, TheChronoRunsFromIntroToTheFadeOutAndALaterPartStartsAtTheGroupValue)
{
    LoadPack();
    ASSERT_TRUE(m_miniGame->Play("MG_Dial"));
    ASSERT_TRUE(FramesUntil([&] { return In(m_miniGame->GetIntroState()); }));
    EXPECT_FALSE(m_miniGame->GetChrono().IsRunning()) << "not before Intro's end";
    EXPECT_EQ(m_miniGame->GetChronoStart(), 0) << "first of its group";
    ASSERT_TRUE(FramesUntil([&] { return Observing(); }));
    EXPECT_TRUE(m_miniGame->GetChrono().IsRunning());
    // 25 frames of 40 ms are 1000 ms, the least the chrono must show, since it was already running
    // when the loop began.
    for (int i = 0; i < 25; ++i)
        Frame();
    const float running = m_miniGame->GetChrono().GetValue();
    EXPECT_GE(running, 1000.0f);
    m_miniGame->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return In(m_miniGame->GetFadeOutState()); }));
    // The value is stored by the time the fade-out is reached. It may exceed the reading above by
    // less than 400 ms, that is under ten frames, so a chrono running on through the closing would
    // fail.
    const int32_t stored = m_miniGames->GetChrono(Row("MG_Dial"));
    EXPECT_GE(stored, int32_t(running));
    EXPECT_LT(stored, int32_t(running) + 400) << "stopped at the fade-out";
    EXPECT_FALSE(m_miniGame->GetChrono().IsRunning());
    ASSERT_TRUE(FramesUntil([&] { return OffStack(); }));

    // The group's second part starts at the group's value, and stops at 99 minutes.
    m_miniGames->SetChrono(Row("MG_Dial"), 5940000 - 200);
    m_machine.events.clear();
    ASSERT_TRUE(m_miniGame->Play("MG_Dial2"));
    ASSERT_TRUE(FramesUntil([&] { return In(m_miniGame->GetIntroState()); }));
    EXPECT_EQ(m_miniGame->GetChronoStart(), 5940000 - 200);
    ASSERT_TRUE(FramesUntil([&] { return Observing(); }));
    // 20 frames are 800 ms, well over the 200 ms left, so the chrono must have reached its limit
    // and stopped there: 5939800 + 800 would be 5940600.
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_EQ(m_miniGame->GetChrono().GetValue(), CMiniGameInteraction::kChronoDuration);
    m_miniGame->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return OffStack(); }));
    EXPECT_EQ(m_miniGames->GetChrono(Row("MG_Dial2")), 5940000) << "the group's record";
}

TEST_F(CMiniGameInteractionTest, AFinishDuringAModeSkipsItsExitEventAndEndsThroughExtro)
{
    LoadPack();
    Observe();
    m_machine.events.clear();
    m_miniGame->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return OffStack(); }));
    // The mode's exit event is absent: a finish goes from the running mode to "OnExtro", then to
    // the end and the unload.
    const Strings expected = {"OnExtro MiniGameInteraction MG_Dial", "OnEnd MiniGameInteraction MG_Dial",
                              "OnUnload MiniGameInteraction MG_Dial"};
    EXPECT_EQ(Events(), expected);
    EXPECT_EQ(m_miniGame->GetScene(), nullptr);
    EXPECT_EQ(m_miniGame->GetCamera().GetCamera(), nullptr) << "the camera node goes with the scene";
    // Finishing alone does not count as a win; the second round below differs by the cheat flag
    // and is marked won.
    EXPECT_FALSE(m_miniGames->GetWin(Row("MG_Dial")));

    // Won by cheat: marked won, and the result screen is wanted; unfilled, the
    // mini-game closes without it.
    Observe();
    m_miniGame->SetCheatWin(true);
    m_miniGame->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return OffStack(); }));
    EXPECT_TRUE(m_miniGames->GetWin(Row("MG_Dial")));
}

TEST_F(CMiniGameInteractionTest, AChildOnTheMiniGamesOwnStackIsAskedToFinishBeforeTheRunCloses)
{
    LoadPack();
    Observe();
    m_children.push_back(std::make_unique<Stand>("PopUp", CContextRole_Other));
    Stand& popUp = *m_children.back();
    // The pop-up first becomes a child of the mini-game, and its index is read only after that,
    // since PushTop on the mini-game's own stack takes the index of one of its children.
    m_manager->MoveChild(&popUp, m_miniGame);
    m_miniGame->PushTop(popUp.GetChildIndex(), true);
    ASSERT_TRUE(m_miniGame->HasActiveChildren());
    m_machine.events.clear();
    ASSERT_TRUE(m_miniGame->SetNextMode(CMiniGameInteraction::kModeManipulation, "CamB", "Man1"));
    // Several frames go by to show that the change is held back and not just slow: the mode stays
    // in its run and raises no exit event.
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_TRUE(popUp.IsFinishedWanted()) << "the pop-up is asked first";
    EXPECT_TRUE(Observing()) << "the run waits for it";
    EXPECT_TRUE(Events().empty());
    // A stand never leaves by itself, so the test takes it off. The change asked for earlier then
    // goes through without a new request.
    m_miniGame->PopTop();
    ASSERT_TRUE(FramesUntil([&] { return Manipulating(); }));
    EXPECT_EQ(Events(), (Strings{"OnExitObservation Obs1", "OnEnterManipulation Man1"}));
}

TEST_F(CMiniGameInteractionTest, AReplayFromTheResultStartsAgainAtTheFadeInWithoutALoad)
{
    LoadPack();
    // The lambda captures nothing, so what it sees is passed out through a static. A static keeps
    // its value if the test is run again, hence the clear.
    static std::string shown;
    shown.clear();
    CMiniGameResult::Get().play = [](const char* name) {
        shown = name;
        return true;
    };
    Observe();
    CScene* scene = m_miniGame->GetScene();
    m_machine.events.clear();
    // The replay is asked for before the finish, so that the flag is already set when the
    // mini-game decides how to end.
    ASSERT_TRUE(CMiniGame::SetReplayWantedOnContext(m_miniGame, true));
    m_miniGame->SetFinishedWanted(true);
    // The mini-game was observing, so reaching the fade-in again can only come from the replay.
    ASSERT_TRUE(FramesUntil([&] { return In(m_miniGame->GetFadeInState()); }));
    EXPECT_EQ(shown, "MG_Dial") << "the result screen of the mini-game";
    EXPECT_EQ(m_miniGame->GetScene(), scene) << "not loaded again";
    ASSERT_TRUE(FramesUntil([&] { return Observing(); }));
    const Strings expected = {"OnEnd MiniGameInteraction MG_Dial", "OnBegin MiniGameInteraction MG_Dial",
                              "OnIntro MiniGameInteraction MG_Dial", "OnEnterObservation Obs1"};
    EXPECT_EQ(Events(), expected) << "no Extro, no exit event, no unload";
    // The wish is used up by the new start; left set, the next finish would replay once more.
    EXPECT_FALSE(m_miniGame->IsReplayWanted());
}

TEST_F(CMiniGameInteractionTest, ANameWithoutASceneOrAnUnknownPlayerModeNeverHoldsTheContext)
{
    LoadPack();
    // Fewer than four characters: no scene, the context stops without events.
    ASSERT_TRUE(m_miniGame->Play("MG_"));
    // The context must be seen on the stack first. Play takes effect in a later frame, and waiting
    // for OffStack straight away would succeed before anything had happened.
    ASSERT_TRUE(FramesUntil([&] { return m_miniGame->GetStackPosition() >= 0; }));
    ASSERT_TRUE(FramesUntil([&] { return OffStack(); }));
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(m_miniGame->GetScene(), nullptr);

    // A player mode of neither kind ends as "NoGameplay": marked won, no result.
    static int results = 0;
    results = 0;
    CMiniGameResult::Get().play = [](const char*) { return ++results > 0; };
    Observe();
    KdLSInstance* object = m_machine.Global("mgi");
    ASSERT_NE(object, nullptr);
    // "Sometimes" names no player mode and is stored as -1. The finish that follows must still get
    // the context off the stack.
    ASSERT_TRUE(qorvtest::CallWith(m_machine, object, "SetPlayerMode", {qorvtest::Arg::T("Sometimes")}));
    EXPECT_EQ(m_miniGame->GetPlayerMode(), -1);
    m_miniGame->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return OffStack(); }));
    EXPECT_TRUE(m_miniGames->GetWin(Row("MG_Dial")));
    EXPECT_EQ(results, 0);
}

TEST_F(CMiniGameInteractionTest, TheNativesReachTheMiniGameItsModesAndItsSwitches)
{
    LoadPack();
    Observe();
    using qorvtest::Arg;
    EXPECT_EQ(Call("GetCurrentModeId"), "string \"Obs1\"");
    EXPECT_EQ(Call("IsChangeModeWanted"), "bool false");
    // The arguments are the camera, then the id, the same order as in the pack. They replace the
    // defaults set in "OnBegin", and SetNextModeObservationDefault then makes its request from
    // them.
    Call("SetParamsObservationDefault", {Arg::T("CamB"), Arg::T("Back")});
    EXPECT_STREQ(m_miniGame->GetObservation().GetDefaultCameraName(), "CamB");
    EXPECT_STREQ(m_miniGame->GetObservation().GetDefaultModeId(), "Back");
    Call("SetNextModeObservationDefault");
    EXPECT_EQ(Call("IsChangeModeWanted"), "bool true");
    EXPECT_EQ(Call("GetNextModeId"), "string \"Back\"");
    Call("SetNextMode", {Arg::T("Manipulation"), Arg::T("CamA"), Arg::T("Refused")});
    EXPECT_EQ(Call("GetNextModeId"), "string \"Back\"") << "a change is wanted already";
    // Both parts are needed: just after the request the old observation is still running, so
    // Observing alone would hold at once and the wait would end before the change.
    ASSERT_TRUE(FramesUntil([&] { return Observing() && !m_miniGame->IsChangeModeWanted(); }));
    EXPECT_EQ(Call("GetCurrentModeId"), "string \"Back\"");

    Call("SetPlayerMode", {Arg::T("NoGameplay")});
    EXPECT_EQ(m_miniGame->GetPlayerMode(), CMiniGameInteraction::kPlayerNoGameplay);
    Call("SetPlayerMode", {Arg::T("Gameplay")});
    EXPECT_EQ(m_miniGame->GetPlayerMode(), CMiniGameInteraction::kPlayerGameplay);
    Call("SetWantedBGM", {Arg::T("DialMusic")});
    EXPECT_EQ(Call("GetWantedBGM"), "string \"DialMusic\"");
    Call("SetManipulationBackEnabled", {Arg::B(false)});
    Call("SetManipulationBackAvailable", {Arg::B(false)});
    EXPECT_FALSE(m_miniGame->GetManipulation().IsBackEnabled());
    EXPECT_FALSE(m_miniGame->GetManipulation().IsBackAvailable());
    Call("SetSelectorEnabled", {Arg::B(false)});
    EXPECT_FALSE(m_miniGame->GetSelector()->IsAllowed());
    // With the automatic building off, the groups are left to the script, which is why
    // RebuildMainGuideGroup is called by hand below.
    Call("SetAutoBuildGuideObservationGroup", {Arg::B(false)});
    Call("SetAutoBuildGuideMainGroup", {Arg::B(false)});
    EXPECT_FALSE(m_miniGame->IsAutoBuildObservationGroup());
    EXPECT_FALSE(m_miniGame->IsAutoBuildMainGroup());
    Call("SetCancelAvailable", {Arg::B(false)});
    EXPECT_FALSE(m_miniGame->CanCancel());
    Call("RebuildMainGuideGroup");
    // Nothing is left to offer: cancel has been switched off, and the main group is disabled once
    // it has no slots.
    EXPECT_EQ(m_miniGame->GetMainGroup()->GetSlotCount(), 0) << "neither cancel nor help";
    EXPECT_FALSE(m_miniGame->GetMainGroup()->IsEnabled());
    // The wish is read through a static function of CContextLoaded, not from this mini-game, so it
    // is set back to false afterwards and does not reach other tests.
    Call("SetMustAutoSave", {Arg::B(true)});
    EXPECT_TRUE(CContextLoaded::IsAutoSaveWanted());
    Call("SetMustAutoSave", {Arg::B(false)});
    EXPECT_EQ(Call("GetFinishedWanted"), "bool false");
    // Cancel comes last because it gives the mini-game up and asks for the finish. No frame
    // follows, so the flags are read before anything acts on them.
    Call("Cancel");
    EXPECT_TRUE(m_miniGame->IsGiveUp());
    EXPECT_EQ(Call("GetFinishedWanted"), "bool true");
    EXPECT_TRUE(m_miniGame->IsExitWanted());
}

TEST_F(CMiniGameInteractionTest, ThePausedAmbienceStaysPausedWhenThePauseResumesTheRest)
{
    LoadPack();
    Observe();
    CContextSoundPlayer* ambience = m_miniGame->GetAmbiencePlayer();
    CContextSoundPlayer* bgm = m_miniGame->GetBgmPlayer();
    ASSERT_NE(ambience, nullptr);
    ASSERT_NE(bgm, nullptr);
    // The players are checked to belong to this mini-game, so that the pauses below are not read
    // from a player in use by another context.
    ASSERT_EQ(ambience->GetOwner(), m_miniGame);
    KdLSInstance* object = m_machine.Global("mgi");
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(qorvtest::CallWith(m_machine, object, "SetPauseAmbienceSound", {qorvtest::Arg::B(true)}));
    EXPECT_TRUE(m_miniGame->IsAmbiencePaused());
    EXPECT_TRUE(ambience->IsPaused());
    // Two pauses overlap on the ambience: the script's and the scene's. Ending the scene's pause
    // resumes the music, but the ambience waits until the script's own pause is lifted.
    m_miniGame->PauseScene(true);
    EXPECT_TRUE(bgm->IsPaused());
    m_miniGame->PauseScene(false);
    EXPECT_FALSE(bgm->IsPaused());
    EXPECT_TRUE(ambience->IsPaused()) << "the script's pause holds";
    m_miniGame->SetPauseAmbienceSound(false);
    EXPECT_FALSE(ambience->IsPaused());
}

TEST_F(CMiniGameInteractionTest, WithThreadLoadingOnTheEventsAreRaisedOnTheMainThread)
{
    LoadPack();
    // The constructor turned thread loading off, so the switch is changed here, before Play starts
    // a load.
    SetThreadLoading(true);
    const std::thread::id mainThread = std::this_thread::get_id();
    ASSERT_TRUE(m_miniGame->Play("MG_Dial"));
    // Each frame waits for a load still running: the test never sleeps.
    for (int i = 0; i < 200 && !Observing(); ++i) {
        // Written out instead of using FramesUntil, because the wait for the loading thread has to
        // follow each frame. Without it, 200 quick frames could pass before a real load is done.
        Frame();
        m_miniGame->WaitForLoadingThread();
    }
    ASSERT_TRUE(Observing());
    // Proves that the thread was really used; if loading had stayed on the main thread, the check
    // of the thread ids below would pass without showing anything.
    EXPECT_TRUE(m_miniGame->UsedLoadThread());
    m_miniGame->SetFinishedWanted(true);
    // The unload is driven in the same way, so "OnUnload" is among the entries whose thread is
    // checked.
    for (int i = 0; i < 200 && !OffStack(); ++i) {
        Frame();
        m_miniGame->WaitForLoadingThread();
    }
    EXPECT_TRUE(OffStack());
    EXPECT_EQ(Count("OnUnload MiniGameInteraction MG_Dial"), 1u);
    // An empty list would let the loop below pass without comparing anything.
    ASSERT_FALSE(m_machine.GetRecordThreads().empty());
    for (const std::thread::id& thread : m_machine.GetRecordThreads())
        EXPECT_EQ(thread, mainThread);
}

} // namespace cminigameinteractiontest
