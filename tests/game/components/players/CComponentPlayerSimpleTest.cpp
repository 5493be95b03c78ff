// The simple component players on the real context tree, with a test kind in
// the manager's table and a recording game machine whose script plays steps
// and hears their end: the end event with the block and the result, a player
// asked to finish, a player covered by another context, dialogues that never
// run on by themselves, a second play refused but for the one the end
// handler asks, which plays after the ended step, and the script's value stack
// left as it was however many steps were played.
#include "game/components/players/CComponentPlayerSimple.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/context/CContext.h"
#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSTriggerParamGroup.h"
#include "framework/script/KdLSValueStack.h"
#include "game/components/core/CComponent.h"
#include "game/components/dialog/CComponentDialog.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/players/CComponentPlayerSimpleNotepad.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/game/components/ComponentFixture.h"
#include "tests/support/game/RecordingGameMachine.h"

namespace {

// The script the tests run. In each trigger the first label takes the arguments off the stack and
// leaves true, and the second does the work. sceListener turns a trigger into a play call and
// prints the block and the result of an ended step. sceChain prints the block and, for
// "Demo_Hello" alone, asks for a question and then for a dialogue from inside the end handler.
const char* const kPack = R"(
extern class ComponentPlayerSimple
  method PlayDialog
  method PlayMultipleChoice
  method PlayDialogPicture
end
extern class ComponentPlayerSimpleNotepad
  method PlayDialog
end
extern class DebugConsole
  method Print
end
machine sceListener
  trigger OnPlay @takeText @play
  trigger OnChoose @takeText @choose
  trigger OnPicture @takeText @picture
  trigger OnNotepad @takeText @notepad
  trigger OnEndComponentPlayerSimple @takeEnd @ended
end
machine sceChain
  trigger OnEndComponentPlayerSimple @takeEnd @chain
end
global ComponentPlayerSimple player autonew
global ComponentPlayerSimpleNotepad notepad autonew
global DebugConsole console autonew
global Convert convert autonew
global sceListener sceListener autonew
global sceChain sceChain autonew
code
takeText:
  open
  local string a
  store a
  bool true
  close
  return
takeEnd:
  open
  local string a
  store a
  local int b
  store b
  bool true
  close
  return
play:
  open
  local string id
  store id
  this
  load player
  this
  load id
  call 1 PlayDialog
  close
  return
choose:
  open
  local string id
  store id
  this
  load player
  str L
  this
  load id
  call 2 PlayMultipleChoice
  close
  return
picture:
  open
  local string id
  store id
  this
  load player
  str R
  str Knife
  this
  load id
  call 3 PlayDialogPicture
  close
  return
notepad:
  open
  local string id
  store id
  this
  load notepad
  this
  load id
  call 1 PlayDialog
  close
  return
ended:
  open
  local string block
  store block
  local int result
  store result
  this
  load console
  this
  load block
  call 1 Print
  this
  load console
  this
  load convert
  this
  load result
  call 1 IntToString
  call 1 Print
  close
  return
chain:
  open
  local string block
  store block
  local int result
  store result
  this
  load console
  this
  load block
  call 1 Print
  this
  load block
  str Demo_Hello
  eq
  jumpifnot @chainOut
  this
  load player
  str C
  str Demo_Question
  call 2 PlayMultipleChoice
  this
  load player
  str Demo_Other
  call 1 PlayDialog
chainOut:
  close
  return
)";

// A kind that plays until the test finishes it: ready as soon as it starts,
// finished when told, idle once it has closed; its answer is the result.
class TestKind : public CComponent {
public:
    explicit TestKind(const char* name, int32_t type) : m_type(type) { SetName(name); }
    CStepComponent* CreateStep() override
    {
        // The step takes a dialogue as its input and holds a plain result as its output, whichever
        // kind the object stands for.
        return MakeStepOf(CComponentParamInKind::kDialogID, CComponentParamOutKind::kResult);
    }
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    // Enters the ready state at once, so the player need not wait for anything to load, and counts
    // the start so a test can tell a refused play from one that ran.
    void Start() override
    {
        CComponent::Start();
        EnterReadyState();
        ++starts;
    }
    void Stop() override
    {
        CComponent::Stop();
        LeaveState();
    }
    bool IsIdle() const override { return !IsRunning(); }
    int32_t GetType() const override { return m_type; }
    void Advance() override { LeaveState(); }
    // The finish flag is a level, not a pulse: while it is set, each update marks the kind
    // finished again, so a test that plays the same kind twice has to clear it. The kind closes
    // when asked to, and the IsRunning check keeps it from stopping twice.
    void Update() override
    {
        UpdateState();
        if (finish)
            SetFinished(true);
        if (IsCloseRequested() && IsRunning())
            Stop();
    }
    void SetForeground(bool flag) override { foreground = flag; }
    void Pause(bool flag) override { paused = flag; }
    // The result goes into parameter 1, which the script's end handler takes as its second
    // argument after the block. The default 7 therefore appears as "print 7".
    void PushResult(KdLSTriggerParamGroup& parameters) override { parameters.SetTriggerParamInt(1, answer); }

    bool finish = false;
    bool foreground = false;
    bool paused = false;
    int32_t answer = 7;
    int starts = 0;

private:
    int32_t m_type;
};

CComponent* MakeDialog()
{
    return new TestKind("Dialog", 0);
}
CComponent* MakeChoice()
{
    return new TestKind("MultipleChoice", 2);
}
// Registered under index 20 of the manager's table although its type is 0, the same as the
// dialogue's: the index and the type are separate numbers.
CComponent* MakeNotepadDialog()
{
    return new TestKind("DialogNotepad", 0);
}

// A context that covers the player while it stands above it.
class Cover : public CContext {};

class CComponentPlayerSimpleTest : public qorvtest::ComponentFixture {
protected:
    // The order matters. The kind table is filled before the manager is made anew, so the new
    // manager holds the test kinds. The command pool exists before the context manager, and the
    // natives are registered before the script that names their classes is loaded.
    CComponentPlayerSimpleTest()
    {
        CComponentManager::SetKindFactory(0, &MakeDialog);
        CComponentManager::SetKindFactory(2, &MakeChoice);
        CComponentManager::SetKindFactory(20, &MakeNotepadDialog);
        KdDestroySingleton<CComponentManager>();
        m_manager = KdCreateSingleton<CComponentManager>();
        CreateContextCommandPool();
        CreateContextManager();
        m_contexts = CQORVContextManager::GetInstance();
        m_player = new CComponentPlayerSimple();
        m_notepad = new CComponentPlayerSimpleNotepad();
        m_player->SetMachine(&m_vm);
        m_notepad->SetMachine(&m_vm);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerSimple,
                                  &CComponentPlayerSimple::RegisterNatives);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerSimpleNotepad,
                                  &CComponentPlayerSimple::RegisterNotepadNatives);
        std::string error;
        EXPECT_TRUE(m_vm.LoadSource(kPack, error)) << error;
        // Only sceListener is switched on, so an ended step is heard once. The chaining test swaps
        // it for sceChain.
        m_vm.SetGlobalActive("sceListener", true);
    }
    // The script is unloaded first, while the players its natives work on still exist. The players
    // go before the context manager, and that before its command pool. Clearing the factories and
    // registrars keeps the static tables from pointing at this fixture's functions in later tests.
    ~CComponentPlayerSimpleTest() override
    {
        m_vm.Unload();
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerSimple, nullptr);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerSimpleNotepad, nullptr);
        delete m_notepad;
        delete m_player;
        DestroyContextManager();
        DestroyContextCommandPool();
        for (int32_t index : {0, 2, 20})
            CComponentManager::SetKindFactory(index, nullptr);
    }

    // One frame of the context tree.
    void Frame(int count = 1)
    {
        for (int i = 0; i < count; ++i) {
            m_contexts->ProcessCommands();
            m_contexts->Update();
        }
    }
    // The cast holds for indexes 0, 2 and 20, where the constructor registered a TestKind. Other
    // indexes hold other classes and must not be asked for here.
    TestKind* Kind(int32_t index) { return static_cast<TestKind*>(m_manager->GetComponent(index)); }
    // Compares whole lines, so "print Demo_Hello" does not match a longer line that begins with
    // it.
    bool Recorded(const std::string& line) const
    {
        for (const std::string& recorded : m_vm.GetRecord())
            if (recorded == line)
                return true;
        return false;
    }
    // Plays the dialogue through the script and runs frames until the player is in play.
    void PlayDialogToPlayState(const char* id)
    {
        // The call makes the step at once, but the player reaches its play state through the
        // context tree, which takes the two frames below.
        ASSERT_TRUE(m_vm.CallOn("sceListener", "OnPlay", {id}));
        Frame(2);
        ASSERT_EQ(m_player->GetCurrentState(), m_player->GetPlayState());
    }

    // Fetched from the singleton and not deleted here. The two players below are made and deleted
    // by the fixture.
    CQORVContextManager* m_contexts = nullptr;
    CComponentPlayerSimple* m_player = nullptr;
    CComponentPlayerSimpleNotepad* m_notepad = nullptr;
    qorvtest::RecordingGameMachine m_vm;
};

TEST_F(CComponentPlayerSimpleTest, AFinishedComponentRaisesTheEndWithItsBlockAndResultAndThePlayerStops)
{
    PlayDialogToPlayState("Demo_Hello");
    TestKind* dialog = Kind(0);
    ASSERT_NE(m_player->GetStep(), nullptr);
    // Player and component share one step: the player made it and the component works on the same
    // object.
    EXPECT_EQ(dialog->GetStep(), m_player->GetStep());
    EXPECT_EQ(dialog->GetOwner(), m_player);
    EXPECT_EQ(dialog->GetPlayerMode(), CComponent::kPlayerSimple);
    EXPECT_STREQ(m_player->GetStep()->GetParamIn()->GetBlockName(), "Demo_Hello");
    EXPECT_TRUE(m_player->IsGuideLayoutEnabled());

    // Drops the lines left by starting the play, so the whole record can be compared with the
    // three lines expected from the end.
    m_vm.ClearRecord();
    dialog->finish = true;
    Frame(5);
    const std::vector<std::string> expected = {"trigger sceListener::OnEndComponentPlayerSimple",
                                               "print Demo_Hello", "print 7"};
    EXPECT_EQ(m_vm.GetRecord(), expected);
    // The posted stop took the player off the stack and gave the step back.
    EXPECT_LT(m_player->GetStackPosition(), 0);
    EXPECT_EQ(m_player->GetStep(), nullptr);
    EXPECT_EQ(dialog->GetStep(), nullptr);
    // The pools are checked as well as the pointers, because a step that was merely forgotten
    // would still count as in use.
    EXPECT_EQ(Pools().GetStepsInUse(), 0u);
    EXPECT_EQ(Pools().GetParamsInUse(), 0u);
    EXPECT_FALSE(m_player->IsGuideLayoutEnabled());
}

TEST_F(CComponentPlayerSimpleTest, APlayerAskedToFinishEndsWithoutTheEventAndStillStops)
{
    PlayDialogToPlayState("Demo_Hello");
    m_vm.ClearRecord();
    // The player itself is told to finish while its component is still playing. That is why no end
    // event is expected and why the component is not marked finished.
    m_player->SetFinishedWanted(true);
    Frame(5);
    EXPECT_TRUE(m_vm.GetRecord().empty());
    EXPECT_FALSE(Kind(0)->IsFinished());
    EXPECT_LT(m_player->GetStackPosition(), 0);
    EXPECT_EQ(Pools().GetStepsInUse(), 0u);
}

TEST_F(CComponentPlayerSimpleTest, ACoveredPlayerStaysInPlayUntilItIsOnTopAgain)
{
    PlayDialogToPlayState("Demo_Hello");
    Cover cover;
    // The start is only posted; the cover stands above the player after the next frame has
    // processed the command.
    ASSERT_TRUE(m_contexts->PostStart(cover.GetChildIndex(), 5));
    Frame();
    ASSERT_FALSE(m_player->IsOnTop());
    m_vm.ClearRecord();
    // The component finishes while its player is covered. Four frames later the player is still in
    // play and nothing was raised; the end comes once the cover is gone.
    Kind(0)->finish = true;
    Frame(4);
    EXPECT_EQ(m_player->GetCurrentState(), m_player->GetPlayState());
    EXPECT_TRUE(m_vm.GetRecord().empty());

    // Stopping the cover also takes it off the stack before this local object is destroyed at the
    // end of the test.
    ASSERT_TRUE(m_contexts->PostStop(cover.GetChildIndex()));
    Frame(5);
    EXPECT_TRUE(Recorded("print Demo_Hello"));
    EXPECT_LT(m_player->GetStackPosition(), 0);
}

TEST_F(CComponentPlayerSimpleTest, PlayDialogNeverRunsOnByItselfWhateverTheOption)
{
    // The option is static and outlives the test, so its old value is kept and put back.
    const bool before = CComponentDialog::GetAutoNextDialog();
    CComponentDialog::SetAutoNextDialog(true);
    PlayDialogToPlayState("Demo_Hello");
    EXPECT_FALSE(m_player->GetStep()->GetParamIn()->IsAutoNext());
    CComponentDialog::SetAutoNextDialog(before);

    // The other plays keep the default, and take their layout and picture.
    Kind(0)->finish = true;
    Frame(5);
    // The first dialogue has to end before this play, or it would be refused. The new step can be
    // checked straight after the call, without running a frame.
    ASSERT_TRUE(m_vm.CallOn("sceListener", "OnChoose", {"Demo_Question"}));
    ASSERT_NE(m_player->GetStep(), nullptr);
    EXPECT_TRUE(m_player->GetStep()->GetParamIn()->IsAutoNext());
    EXPECT_STREQ(m_player->GetStep()->GetParamIn()->GetLayout(), "L");
    EXPECT_EQ(m_player->GetComponent(), m_manager->GetComponent(2));
}

TEST_F(CComponentPlayerSimpleTest, ASecondPlayWhilePlayingIsRefusedAndTheFirstStepStays)
{
    PlayDialogToPlayState("Demo_Hello");
    CStepComponent* first = m_player->GetStep();
    // Two plays are tried, one of another kind and one of the same kind with another block. The
    // calls themselves succeed, since the script runs to its end; the refusal shows in the log and
    // in the untouched step.
    ASSERT_TRUE(m_vm.CallOn("sceListener", "OnChoose", {"Demo_Question"}));
    ASSERT_TRUE(m_vm.CallOn("sceListener", "OnPlay", {"Demo_Other"}));
    EXPECT_TRUE(
        Logged("ComponentPlayerSimple::MakeStep: a \"Dialog\" step still plays; \"MultipleChoice\" is "
               "refused"));
    EXPECT_EQ(m_player->GetStep(), first);
    EXPECT_STREQ(first->GetParamIn()->GetBlockName(), "Demo_Hello");
    // One step in use means that the refused plays took none from the pool, or gave it back.
    EXPECT_EQ(Pools().GetStepsInUse(), 1u);
    EXPECT_EQ(Kind(0)->starts, 1);

    m_vm.ClearRecord();
    Kind(0)->finish = true;
    Frame(5);
    EXPECT_TRUE(Recorded("print Demo_Hello"));
    EXPECT_EQ(Pools().GetStepsInUse(), 0u);
}

TEST_F(CComponentPlayerSimpleTest, APlayFromTheEndHandlerIsTakenAndPlaysOnceTheFirstHasEnded)
{
    // The chaining machine hears the end: after "Demo_Hello" it plays the
    // question, then asks a dialogue too, which is refused.
    m_vm.SetGlobalActive("sceListener", false);
    // With sceChain active instead of sceListener the end handler itself asks for new plays.
    // sceListener can still be called directly, as the early play below does.
    m_vm.SetGlobalActive("sceChain", true);
    PlayDialogToPlayState("Demo_Hello");
    CStepComponent* first = m_player->GetStep();
    // A play during the step is refused as ever.
    ASSERT_TRUE(m_vm.CallOn("sceListener", "OnChoose", {"Demo_Early"}));
    EXPECT_TRUE(
        Logged("ComponentPlayerSimple::MakeStep: a \"Dialog\" step still plays; \"MultipleChoice\" is "
               "refused"));
    EXPECT_EQ(m_player->GetStep(), first);

    m_vm.ClearRecord();
    Kind(0)->finish = true;
    int frames = 0;
    // Runs until the player has switched to the question and stops there, so the checks below see
    // the moment of the change. The limit of 10 frames keeps a player that does not switch from
    // looping for ever.
    while (m_player->GetComponent() != m_manager->GetComponent(2) && frames < 10) {
        Frame();
        ++frames;
    }
    ASSERT_EQ(m_player->GetComponent(), m_manager->GetComponent(2));
    EXPECT_TRUE(Recorded("print Demo_Hello"));
    // This message differs from the earlier one. MakeStep refuses a play while a step is running;
    // PlayStep refuses a second play asked from the end handler, because one is already waiting.
    // The first request wins.
    EXPECT_TRUE(
        Logged("ComponentPlayerSimple::PlayStep: \"MultipleChoice\" already plays next; \"Dialog\" is "
               "refused"));
    // The dialogue's step went back before the question's was made.
    EXPECT_EQ(Pools().GetStepsInUse(), 1u);
    EXPECT_EQ(Kind(0)->GetStep(), nullptr);
    const CComponentParamIn* in = m_player->GetStep()->GetParamIn();
    EXPECT_STREQ(in->GetBlockName(), "Demo_Question");
    EXPECT_STREQ(in->GetLayout(), "C");
    EXPECT_TRUE(in->IsAutoNext());

    // The player started again and plays the question to its own end.
    Frame(2);
    ASSERT_GE(m_player->GetStackPosition(), 0);
    ASSERT_EQ(m_player->GetCurrentState(), m_player->GetPlayState());
    EXPECT_EQ(Kind(2)->starts, 1);
    EXPECT_EQ(Kind(2)->GetStep(), m_player->GetStep());
    m_vm.ClearRecord();
    // sceChain prints the block but not the result, so this 1 does not appear in the record.
    Kind(2)->answer = 1;
    Kind(2)->finish = true;
    Frame(5);
    // The handler hears the question's end too, but its block is not "Demo_Hello", so it jumps
    // past the two plays and the chain stops here.
    const std::vector<std::string> expected = {"trigger sceChain::OnEndComponentPlayerSimple",
                                               "print Demo_Question"};
    EXPECT_EQ(m_vm.GetRecord(), expected);
    EXPECT_LT(m_player->GetStackPosition(), 0);
    EXPECT_EQ(m_player->GetStep(), nullptr);
    EXPECT_EQ(Pools().GetStepsInUse(), 0u);
    // Still one start: neither the refused dialogue nor the change to the question started the
    // dialogue kind again.
    EXPECT_EQ(Kind(0)->starts, 1);
}

TEST_F(CComponentPlayerSimpleTest, TheNotepadPlayerPlaysItsOwnDialogueKind)
{
    ASSERT_TRUE(m_vm.CallOn("sceListener", "OnNotepad", {"Demo_Note"}));
    Frame(2);
    // The same PlayDialog call on the notepad player leads to table index 20 instead of 0, while
    // the simple player stays without a step.
    ASSERT_EQ(m_notepad->GetComponent(), m_manager->GetComponent(20));
    EXPECT_EQ(m_player->GetStep(), nullptr);
    m_vm.ClearRecord();
    Kind(20)->finish = true;
    Frame(5);
    // Only the end handler prints, so this line shows that the notepad player raises the same end
    // trigger as the simple one.
    EXPECT_TRUE(Recorded("print Demo_Note"));
    EXPECT_EQ(Pools().GetStepsInUse(), 0u);
}

TEST_F(CComponentPlayerSimpleTest, AHundredPlaysLeaveTheValueStackAsItWas)
{
    // Taken before the first play and compared after each one, so a single value left behind by a
    // call or by the end event is caught in the round that caused it.
    const int32_t top = m_vm.GetValueStack().GetTop();
    for (int play = 0; play < 100; ++play) {
        ASSERT_TRUE(m_vm.CallOn("sceListener", "OnPlay", {"Demo_Hello"})) << play;
        Frame(2);
        Kind(0)->finish = true;
        Frame(5);
        // Without this the next dialogue would be finished as soon as it updated, since the kind
        // object is used again for each play.
        Kind(0)->finish = false;
        ASSERT_EQ(m_player->GetStep(), nullptr) << play;
        ASSERT_EQ(m_vm.GetValueStack().GetTop(), top) << play;
    }
    EXPECT_EQ(Pools().GetStepsInUse(), 0u);
    // The record is not cleared in the loop, so it must hold exactly one printed end for each of
    // the 100 plays.
    int ends = 0;
    for (const std::string& line : m_vm.GetRecord())
        ends += line == "print Demo_Hello" ? 1 : 0;
    EXPECT_EQ(ends, 100);
}

TEST_F(CComponentPlayerSimpleTest, APictureDialogueTakesItsPictureAndLayoutAndAPlaceholderKindEndsAtOnce)
{
    ASSERT_TRUE(m_vm.CallOn("sceListener", "OnPicture", {"Demo_Look"}));
    CStepComponent* step = m_player->GetStep();
    ASSERT_NE(step, nullptr);
    // The script passes "R", "Knife" and the block in that order; they arrive as the layout, the
    // picture's id and the block.
    EXPECT_STREQ(step->GetParamIn()->GetId(), "Knife");
    EXPECT_STREQ(step->GetParamIn()->GetLayout(), "R");
    // The fixture registers no factory for this kind, so the manager offers a placeholder. It
    // finishes without being told to, and the end event carries the result 0.
    EXPECT_TRUE(CComponentManager::IsPlaceholder(m_player->GetComponent()));
    m_vm.ClearRecord();
    Frame(6);
    const std::vector<std::string> expected = {"trigger sceListener::OnEndComponentPlayerSimple",
                                               "print Demo_Look", "print 0"};
    EXPECT_EQ(m_vm.GetRecord(), expected);
    EXPECT_TRUE(Logged("the component \"DialogPicture\" is a placeholder"));
    EXPECT_EQ(Pools().GetStepsInUse(), 0u);
}

TEST_F(CComponentPlayerSimpleTest, ForegroundAndSuspensionReachTheComponent)
{
    PlayDialogToPlayState("Demo_Hello");
    // SetForeground and Suspend are called on the player directly, with no frame between call and
    // check, so they must reach the component at once. Suspend arrives there as Pause.
    m_player->SetForeground(true);
    EXPECT_TRUE(Kind(0)->foreground);
    m_player->Suspend(true);
    EXPECT_TRUE(Kind(0)->paused);
    m_player->Suspend(false);
    EXPECT_FALSE(Kind(0)->paused);
}

} // namespace
