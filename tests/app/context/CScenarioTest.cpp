/*
 * Runs CScenario frame by frame against a small script and checks the context stack, the script's
 * progress and what is left behind. A trigger goes from StageMachine::Hand through the hook in
 * ScenarioHost to CScenario::Start, which puts the scenario on the manager's stack in the next
 * frame. The script's call to Open posts a start for the dialogue context, and that context covers
 * the scenario and pauses the script. The native has no access to the fixture, so it finds the
 * manager and the dialogue through two globals that the fixture fills.
 */
#include "app/context/CScenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSInstancePool.h"
#include "framework/script/KdLSMachineHost.h"
#include "tests/app/context/ContextTestSupport.h"
#include "tests/framework/script/GameMachineFixture.h"

namespace {

using Names = std::vector<std::string>;

// "OnGo" (one int parameter) keeps it in "got", sets "step" to 1, pushes 2,
// opens the dialogue context, then stores the 2 it left on the stack into
// "step": a pause keeps the frame's temporaries. "OnCount" counts "step" up
// to 10.
const char* const ScenarioPack = R"(
extern class Stage
  method Open
end
machine Story
  property int step
  property int got
  trigger OnGo @takeOne @go done
  trigger OnCount @yes @count counted
end
global Stage stage autonew
global Story sceMain autonew
code
yes:
  open
  bool true
  close
  return
takeOne:
  open
  local int arg
  store arg
  bool true
  close
  return
go:
  open
  local int arg
  store arg
  this
  load arg
  store got
  int 1
  store step
  int 2
  this
  load stage
  call 0 Open
  store step
  close
  return
count:
  open
top:
  this
  load step
  int 1
  add
  store step
  this
  load step
  int 10
  lt
  jumpifnot @out
  jump @top
out:
  close
  return
)";

// The context that "Stage::Open" starts, and the manager it is posted to.
CContextNode* g_stageNode = nullptr;
// PostStart takes the index of a child, not a pointer. The value is -1 until the fixture has made
// the dialogue context.
int32_t g_stageChild = -1;

// Posting does not start the dialogue here. The command waits for the next ProcessCommands, so the
// frame in which the script calls Open still ends with the scenario on top.
void StageOpen(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    if (g_stageNode)
        g_stageNode->PostStart(g_stageChild, 0);
    stack->PopArguments();
}

// A game machine that also knows the natives of the pack's Stage class, with shortcuts to read,
// write and trigger its instances.
class StageMachine : public qorvtest::GameMachine {
public:
    void RegisterNatives() override
    {
        // Keeps the natives of the base machine; the three below come on top of them.
        GameMachine::RegisterNatives();
        GetDefinitions().BindNative("Stage::constructor", KdLSBuiltInNatives::ReturnZeroAddress);
        GetDefinitions().BindNative("Stage::destructor", KdLSBuiltInNatives::PopArgumentsOnly);
        GetDefinitions().BindNative("Stage::Open", StageOpen);
    }
    // Reads from "sceMain" whatever the test is about; another instance has to be asked directly.
    // The name may also be the last word of a trigger line, such as "done", which reads
    // KdLSInvalidHandle until the trigger has finished and 1 afterwards.
    int32_t Get(const char* name) { return Global("sceMain")->GetPropertyByName(name); }
    // SetProperty wants an index, so the name is looked up first. Unlike Get, this works on the
    // instance passed in.
    void Set(KdLSInstance* instance, const char* name, int32_t value)
    {
        int32_t index = -1;
        instance->FindProperty(name, &index);
        instance->SetProperty(index, value, this);
    }
    // Matches the trigger on the instance and hands it over as a deferred one.
    void Hand(KdLSInstance* instance, const char* eventName, int32_t paramCount, int32_t param = 0)
    {
        // The parameters must be in place before CallTrigger, because the condition code "takeOne"
        // already takes the argument off the stack.
        SetTriggerParamCount(paramCount);
        if (paramCount > 0)
            SetTriggerParamInt(0, param);
        // A failed ASSERT leaves Hand but not the calling test, so a trigger that does not match
        // is reported and not continued.
        ASSERT_TRUE(CallTrigger(instance, eventName, false, true));
        ContinueTrigger(false);
    }
};

// The application's hooks: deferred triggers go to the scenario.
struct ScenarioHost : KdLSMachineHost {
    // The machine class keeps one host for all machines, so a single ScenarioHost may exist at a
    // time. It signs off in its destructor so that no pointer to it stays behind.
    ScenarioHost() { KdLSVirtualMachineQORV::SetHost(this); }
    ~ScenarioHost() override { KdLSVirtualMachineQORV::SetHost(nullptr); }
    KdLSVirtualMachineQORV* GetApplicationMachine() override { return nullptr; }
    KdLSVirtualMachineQORV* GetGameMachine() override { return game; }
    bool IsOnContextStack(KdLSEventContextKind) override { return false; }
    void StartScenario(const KdLSTriggerParamGroup& group) override
    {
        CScenario::GetInstance()->Start(group);
    }
    KdLSVirtualMachineQORV* game = nullptr;
};

class CScenarioTest : public ContextTreeTest {
protected:
    // The base class has already made the command pool and the manager, which the scenario and
    // both contexts join as children.
    CScenarioTest()
    {
        scenario = CScenario::Create();
        area = &Make("area", CContextRole_AreaGame);
        dialogue = &Make("dialogue");
        // The dialogue stays off the stack; it gets there when the script calls Open.
        Stand({area});
        g_stageNode = manager;
        g_stageChild = dialogue->GetChildIndex();
        EXPECT_TRUE(game.LoadSource(ScenarioPack));
        host.game = &game;
        // "OnCount" adds to whatever "step" holds, so it needs a known start: from 0 it takes ten
        // passes to reach 10.
        game.Set(game.Global("sceMain"), "step", 0);
    }
    ~CScenarioTest() override
    {
        g_stageNode = nullptr;
        // The scenario goes before the manager, as in the boot sequence's reverse.
        CScenario::Destroy();
    }
    // Commands come before the update, so a start or stop posted before Frame takes effect before
    // scripts run, while one posted during Update waits for the next Frame.
    void Frame()
    {
        manager->ProcessCommands();
        manager->Update();
    }
    // Nothing may be left on either stack of the machine, and the scenario must have let go of its
    // machine and emptied its queue. The last two checks concern the scenario as a whole,
    // whichever machine is passed.
    void ExpectIdle(StageMachine& machine)
    {
        EXPECT_TRUE(machine.GetCallStack().IsEmpty());
        EXPECT_TRUE(machine.GetValueStack().IsEmpty());
        EXPECT_EQ(scenario->GetMachine(), nullptr);
        EXPECT_EQ(scenario->GetQueuedCount(), 0);
    }

    CScenario* scenario = nullptr;
    RecordingContext* area = nullptr;
    RecordingContext* dialogue = nullptr;
    // Declared before the machine and so destroyed after it: the host stays registered for the
    // machine's whole life.
    ScenarioHost host;
    StageMachine game;
};

// A second Create returns the existing scenario instead of making another.
TEST_F(CScenarioTest, TheScenarioIsTheManagersChildNamedScenario)
{
    EXPECT_EQ(CScenario::Create(), scenario);
    EXPECT_STREQ(scenario->GetName(), "Scenario");
    EXPECT_EQ(manager->GetChild(scenario->GetChildIndex()), scenario);
    EXPECT_EQ(scenario->GetContextRole(), CContextRole_Scenario);
}

TEST_F(CScenarioTest, ItsScriptPausesWhileTheContextItStartedRunsAndGoesOnAfter)
{
    KdLSInstance* story = game.Global("sceMain");
    // Taken before the trigger is handed over, since the scenario holds a reference to the
    // instance until the trigger has finished.
    int32_t references = story->GetReferenceCount();
    game.Hand(story, "OnGo", 1, 5);
    EXPECT_EQ(scenario->GetMachine(), &game);
    EXPECT_EQ(Stack(), (Names{"area"}));

    // The scenario starts and runs until its script queues the dialogue.
    Frame();
    EXPECT_EQ(Stack(), (Names{"area", "Scenario"}));
    EXPECT_EQ(game.Get("got"), 5);
    EXPECT_EQ(game.Get("step"), 1);
    EXPECT_TRUE(scenario->IsRunning());
    for (int32_t i = 0; i < 3; ++i) {
        Frame();
        EXPECT_EQ(Stack(), (Names{"area", "Scenario", "dialogue"}));
        EXPECT_EQ(game.Get("step"), 1);
    }

    // Back on top, the script runs to its end; the scenario then stops.
    manager->PostStop(dialogue->GetChildIndex());
    Frame();
    EXPECT_EQ(Stack(), (Names{"area", "Scenario"}));
    // This is the 2 pushed before the call to Open, so the frame's temporaries outlived the pause
    // of several frames.
    EXPECT_EQ(game.Get("step"), 2);
    EXPECT_FALSE(scenario->IsRunning());
    // The script has ended, but its trigger counts as finished only in the next frame, when the
    // scenario leaves the stack.
    EXPECT_EQ(game.Get("done"), KdLSInvalidHandle);
    Frame();
    EXPECT_EQ(Stack(), (Names{"area"}));
    EXPECT_EQ(game.Get("done"), 1);
    EXPECT_EQ(story->GetReferenceCount(), references);
    ExpectIdle(game);
}

// With the flag set, a scenario that comes back on top does not resume its script. It leaves the
// stack a frame later, and the exit runs the remaining instructions, so "step" goes from 1 to 2
// there.
TEST_F(CScenarioTest, FinishedWantedStopsItOnTopAndItsExitRunsTheRestAtOnce)
{
    game.Hand(game.Global("sceMain"), "OnGo", 1, 5);
    Frame();
    Frame();
    ASSERT_EQ(Stack(), (Names{"area", "Scenario", "dialogue"}));
    scenario->SetFinishedWanted(true);
    manager->PostStop(dialogue->GetChildIndex());

    Frame();
    EXPECT_EQ(Stack(), (Names{"area", "Scenario"}));
    EXPECT_EQ(game.Get("step"), 1);
    Frame();
    EXPECT_EQ(Stack(), (Names{"area"}));
    EXPECT_EQ(game.Get("step"), 2);
    EXPECT_EQ(game.Get("done"), 1);
    ExpectIdle(game);
}

TEST_F(CScenarioTest, TriggersHandedOverWhileOneRunsWaitAndRunOnTheirOwnMachine)
{
    // A second machine with the same pack: equal property names on both show which machine a
    // trigger really ran on.
    StageMachine menu;
    ASSERT_TRUE(menu.LoadSource(ScenarioPack));
    KdLSInstance* menuStory = menu.Global("sceMain");
    menu.Set(menuStory, "step", 0);
    int32_t menuReferences = menuStory->GetReferenceCount();

    game.Hand(game.Global("sceMain"), "OnGo", 1, 5);
    Frame();
    menu.Hand(menuStory, "OnCount", 0);
    EXPECT_EQ(scenario->GetQueuedCount(), 1);
    EXPECT_EQ(scenario->GetMachine(), &game);
    // The waiting trigger keeps its instance alive.
    EXPECT_EQ(menuStory->GetReferenceCount(), menuReferences + 1);
    Frame();
    EXPECT_EQ(menu.Get("step"), 0);

    manager->PostStop(dialogue->GetChildIndex());
    // One frame is enough for both scripts: the first runs to its end, then the queued one starts
    // and finishes.
    Frame();
    // The first finished and the waiting one ran on the menu's machine.
    EXPECT_EQ(game.Get("step"), 2);
    EXPECT_EQ(game.Get("done"), 1);
    EXPECT_EQ(menu.Get("step"), 10);
    EXPECT_EQ(game.Get("counted"), KdLSInvalidHandle);
    Frame();
    EXPECT_EQ(Stack(), (Names{"area"}));
    EXPECT_EQ(menu.Get("counted"), 1);
    EXPECT_EQ(menuStory->GetReferenceCount(), menuReferences);
    ExpectIdle(game);
    ExpectIdle(menu);
}

// The order shows in the result. After the rest of "OnGo" sets 2, "OnCount" takes eight passes to
// 10; the other way round, "step" would end at 2.
TEST_F(CScenarioTest, TriggersStillWaitingWhenItExitsRunAtOnce)
{
    KdLSInstance* story = game.Global("sceMain");
    game.Hand(story, "OnGo", 1, 5);
    Frame();
    game.Hand(story, "OnCount", 0);
    Frame();
    scenario->SetFinishedWanted(true);
    manager->PostStop(dialogue->GetChildIndex());
    Frame();
    Frame();
    EXPECT_EQ(Stack(), (Names{"area"}));
    // The rest of "OnGo" set 2, then "OnCount" counted on from there.
    EXPECT_EQ(game.Get("step"), 10);
    EXPECT_EQ(game.Get("done"), 1);
    EXPECT_EQ(game.Get("counted"), 1);
    ExpectIdle(game);
}

TEST_F(CScenarioTest, AStepBudgetSpreadsAScriptOverFrames)
{
    // A pass of the "count" loop is eleven script instructions, about 110 for ten passes, so so
    // small a budget leaves the script unfinished after the first frame.
    scenario->SetStepBudget(5);
    game.Hand(game.Global("sceMain"), "OnCount", 0);
    Frame();
    EXPECT_TRUE(scenario->IsRunning());
    EXPECT_LT(game.Get("step"), 10);
    int32_t frames = 1;
    // The position turns negative once the scenario is off the stack. The limit of 200 ends the
    // loop if that does not happen, and the stack check below then fails.
    while (scenario->GetStackPosition() >= 0 && frames < 200) {
        Frame();
        ++frames;
    }
    EXPECT_GT(frames, 10);
    EXPECT_EQ(Stack(), (Names{"area"}));
    EXPECT_EQ(game.Get("step"), 10);
    ExpectIdle(game);
}

TEST_F(CScenarioTest, AHandedInstanceLivesUntilItsTriggerHasRun)
{
    int32_t handle = game.CreateInstance("Story");
    KdLSInstance* note = game.GetInstance(handle);
    game.AddReference(handle);
    game.Set(note, "step", 0);
    // Counted with the new instance included, hence one less at the end.
    int32_t live = game.GetInstancePool().CountLive();
    game.Hand(note, "OnCount", 0);
    // Its last holder lets go before the scenario has run it.
    game.ReleaseReference(handle);
    EXPECT_TRUE(note->IsLive());
    Frame();
    // Read before the next frame, in which the scenario drops the last reference and the instance
    // dies.
    EXPECT_EQ(note->GetPropertyByName("step"), 10);
    Frame();
    EXPECT_EQ(Stack(), (Names{"area"}));
    EXPECT_FALSE(note->IsLive());
    EXPECT_EQ(game.GetInstancePool().CountLive(), live - 1);
    ExpectIdle(game);
}

TEST_F(CScenarioTest, TheExplanationMovesUpWhileItRunsAndBackAfter)
{
    RecordingContext& explanation = Make("explanation");
    manager->MoveChild(&explanation, area);
    ASSERT_EQ(explanation.GetParent(), area);
    scenario->SetExplanationContext(&explanation);
    game.Hand(game.Global("sceMain"), "OnCount", 0);
    Frame();
    // "OnCount" is already through in this frame, yet the explanation stays with the scenario
    // until the scenario leaves the stack.
    EXPECT_EQ(explanation.GetParent(), scenario);
    Frame();
    EXPECT_EQ(Stack(), (Names{"area"}));
    EXPECT_EQ(explanation.GetParent(), area);
    // The scenario forgets the context first, then the tree is put back as it was, so that neither
    // the scenario nor "area" still holds it at teardown.
    scenario->SetExplanationContext(nullptr);
    area->MoveChild(&explanation, manager);
}

} // namespace
