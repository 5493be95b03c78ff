/*
 * Runs a small conclusion script, Pack, in a script machine and checks that script calls and
 * CConclusionManager work on the same groups and steps. Loading fires the script's OnLoad trigger,
 * which adds "Main" and two questions through the natives. Judging offers played steps to
 * OnUpdateStepWin, whose SetWin writes into the FakeStep that the script object points to. The
 * outcome is then read back from three places: the script's own counters, the fake steps and the
 * "Conclusion" row of the mini-game manager. The second test calls the natives directly with names
 * of missing or empty groups and with too many groups.
 */
#include "app/managers/CConclusionManagerNatives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/managers/CConclusionManager.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/script/KdLSBuiltInNatives.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSString.h"
#include "tests/app/managers/FakeStepGroups.h"
#include "tests/app/managers/ManagerFixture.h"

namespace {

using qorvtest::Arg;
using qorvtest::FakeStep;
using qorvtest::FakeStepGroups;
using qorvtest::TableText;

// The "StepComponent" natives the components bind in the program: an object
// bound to a step by its address, and the script's judgement of it.
void StepAssign(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The object keeps the bare address of a step, not a copy, so a later SetWin changes the step
    // inside its group. The address holds as long as that group's vector does not grow and move
    // its elements.
    instance->SetNativeData(stack->PeekAddress(0));
    stack->PopArguments();
}

void StepSetWin(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Native data is null until operator= has bound a step; SetWin then changes nothing.
    auto* step = static_cast<FakeStep*>(instance->GetNativeData());
    if (step)
        step->status = stack->PeekBool(0) ? 1 : 0;
    // The argument is popped on both paths, bound or not, so the script's stack stays balanced.
    stack->PopArguments();
}

void RegisterSteps(KdLSVirtualMachineQORV* vm)
{
    // Static, so the table outlives this call whatever the definitions keep of it. The count given
    // to BindNatives must follow the number of rows.
    static const KdLSNativeBinding Bindings[] = {
        {"StepComponent::constructor", KdLSBuiltInNatives::ReturnZeroAddress},
        {"StepComponent::destructor", KdLSBuiltInNatives::PopArgumentsOnly},
        {"StepComponent::operator=", StepAssign},
        {"StepComponent::SetWin", StepSetWin},
    };
    vm->GetDefinitions().BindNatives(Bindings, 4);
}

// The script of the conclusion: on load it adds the group "Main" with a
// decisive and a plain question; it judges every step it is offered won.
const char* const Pack = R"(
extern class ConclusionManager
  method AddGroup
  method LoadFromDialog
  method GetLastStep
end
extern class StepComponent
  method operator=
  method SetWin
end
machine aeaGameConclusionManager
  property int loads
  property int judged
  property string lastGroup
  trigger OnLoad @takeTexts @loaded
  trigger OnUpdateStepWin @takeStep @judge
end
global ConclusionManager conclusion autonew
global aeaGameConclusionManager aeaGameConclusionManager autonew
code
takeTexts:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
loaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load loads
  int 1
  add
  store loads
  this
  load conclusion
  str Main
  call 1 AddGroup
  this
  load conclusion
  str "Who did it?"
  bool true
  str Question
  str Main
  call 4 LoadFromDialog
  this
  load conclusion
  str Fine
  bool false
  str Question
  str Main
  call 4 LoadFromDialog
  close
  return
takeStep:
  open
  local string group
  store group
  local StepComponent step
  store step
  bool true
  close
  return
judge:
  open
  local string group
  store group
  local StepComponent step
  store step
  this
  load judged
  int 1
  add
  store judged
  this
  load group
  store lastGroup
  this
  load step
  bool true
  call 1 SetWin
  close
  return
)";

// Holds both managers, the fake step groups and a machine running Pack. The order of construction
// matters: the mini-game table is written before it is loaded, and the StepComponent registrar is
// set before the machine that needs these natives is built.
class CConclusionManagerNativesTest : public ::testing::Test {
protected:
    CConclusionManagerNativesTest()
    {
        // The manager's verdict lands in the row "Conclusion", which the tests look up by this Id.
        m_root.WriteTable("Feature", "MiniGame",
                          TableText({{"Id", "Max", "Time"}, {"Conclusion", "0", "0"}}));
        m_games = KdCreateSingleton<CMiniGameManager>();
        m_games->LoadTables();
        m_conclusion = KdCreateSingleton<CConclusionManager>();
        m_conclusion->SetStepGroupServices(&m_groups);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_StepComponent, RegisterSteps);
        m_vm = std::make_unique<qorvtest::ManagerMachine>(Pack);
    }
    ~CConclusionManagerNativesTest() override
    {
        // The machine goes first, while the managers and natives its script uses still exist. The
        // registrar is global to the program, so it is cleared here and does not leak into tests
        // that build other machines.
        m_vm.reset();
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_StepComponent, nullptr);
        KdDestroySingleton<CConclusionManager>();
        KdDestroySingleton<CMiniGameManager>();
    }

    KdLSInstance* Script() { return m_vm->Machine().Global(CConclusionManager::kScriptGlobal); }
    std::vector<FakeStep>& Steps(const char* group)
    {
        // The group must exist, as the result is used without a check. The reference is to the
        // live vector: writes through it are what the manager sees next.
        return FakeStepGroups::Fake(m_conclusion->GetGroup(group))->steps;
    }

    qorvtest::DataRoot m_root;
    FakeStepGroups m_groups;
    CMiniGameManager* m_games = nullptr;
    CConclusionManager* m_conclusion = nullptr;
    std::unique_ptr<qorvtest::ManagerMachine> m_vm;
    qorvtest::FakeContext m_area{KdLSEventContextKind_AreaGame, "AreaGame"};
};

TEST_F(CConclusionManagerNativesTest, TheScriptFillsItsGroupsOnLoadAndJudgesThePlayedSteps)
{
    qorvtest::GameMachine& vm = m_vm->Machine();
    vm.SetEventContext(&m_area);
    // Counters start from the script's own initial value.
    int32_t loads = Script()->GetPropertyByName("loads");
    int32_t judged = Script()->GetPropertyByName("judged");
    m_conclusion->OnLoad(&vm, &m_area);
    EXPECT_EQ(Script()->GetPropertyByName("loads"), loads + 1);
    // Asserted, not just expected: the lines below index into the group and its two steps.
    ASSERT_EQ(m_conclusion->GetGroupCount(), 1);
    ASSERT_EQ(Steps("Main").size(), 2u);
    // The bool the script hands to LoadFromDialog ends up as the step's flag: true for "Who did
    // it?" gives 1, false for "Fine" gives 0.
    EXPECT_EQ(Steps("Main")[0].flag, 1);
    EXPECT_EQ(Steps("Main")[1].flag, 0);
    // The fake records its latest dialog, so this describes the second question. Its name is built
    // from the script global, the group and the step's index: "Main" and 1.
    EXPECT_EQ(FakeStepGroups::Fake(m_conclusion->GetGroup("Main"))->lastDialog,
              "aeaGameConclusionManager_Main_1 Question C -1 instance Fine");

    // The last step as a script object bound to it.
    KdLSValueStack& stack = vm.GetValueStack();
    // Taken before the call to prove that GetLastStep leaves exactly one cell, its result, on the
    // stack.
    int32_t top = stack.GetTop();
    ASSERT_TRUE(
        qorvtest::CallWith(vm, m_vm->Machine().Global("conclusion"), "GetLastStep", {Arg::T("Main")}));
    ASSERT_EQ(stack.GetTop(), top + 1);
    KdLSInstance* last = vm.GetInstance(stack.PeekCell(-1).GetValue());
    ASSERT_NE(last, nullptr);
    // Same address, not just equal content: the script object is bound to the second step itself.
    EXPECT_EQ(last->GetNativeData(), &Steps("Main")[1]);
    // Takes the result off again, so the triggers below start from the stack height noted in top.
    stack.Pop(true);

    // The played steps are offered to the script, which wins them; the
    // unplayed one is not offered but still counts.
    m_conclusion->AddGroup("Extra");
    // Status 0 is a step played and lost, which makes it one the script is offered.
    Steps("Extra").push_back(FakeStep{0, 0, 0});
    // Minus one also counts as won, but the script's SetWin writes 1. Finding 1 afterwards shows
    // that the script really judged this step.
    Steps("Main")[0].status = -1;
    // A context other than the one used for loading, so that the check after the update can tell
    // whether the caller's context came back.
    qorvtest::FakeContext other(KdLSEventContextKind_Other, "Other");
    vm.SetEventContext(&other);
    m_conclusion->UpdateStepWin(false);
    EXPECT_EQ(vm.GetEventContext(), &other) << "the event context is given back";
    // Two offers: the first step of "Main" (-1) and the one of "Extra" (0). The second step of
    // "Main" is at -2 and is passed over.
    EXPECT_EQ(Script()->GetPropertyByName("judged"), judged + 2);
    KdLSString* lastGroup = vm.GetString(Script()->GetPropertyByName("lastGroup"));
    ASSERT_NE(lastGroup, nullptr);
    EXPECT_STREQ(lastGroup->GetText(), "Extra");
    EXPECT_EQ(Steps("Main")[0].status, 1);
    EXPECT_EQ(Steps("Main")[1].status, -2);
    EXPECT_EQ(Steps("Extra")[0].status, 1);
    int32_t row = m_games->FindRow("Conclusion");
    EXPECT_FALSE(m_games->GetWin(row)) << "two of three is below 70 percent";
    // Progress leaves the decisive step out, unlike the 70 percent share. Of the two plain steps
    // one is won, so 1/2, while the share is 2/3.
    EXPECT_FLOAT_EQ(m_games->GetProgress(row), 0.5f);

    // Forced, nothing is offered to the script.
    m_conclusion->UpdateStepWin(true);
    EXPECT_EQ(Script()->GetPropertyByName("judged"), judged + 2);
    EXPECT_TRUE(m_games->GetWin(row));
}

TEST_F(CConclusionManagerNativesTest, GroupNamesThatNameNoGroupAreReportedAndIgnored)
{
    // Arguments are listed in the native's order, group first. The script pushes them in reverse,
    // which is why Pack ends each call's pushes with "Main".
    EXPECT_EQ(m_vm->Call("conclusion", "LoadFromDialog",
                         {Arg::T("Ghost"), Arg::T("Question"), Arg::B(true), Arg::T("Boo")}),
              "none");
    EXPECT_TRUE(
        qorvtest::Logged(m_root.Log(), "ConclusionManager::LoadFromDialog: no conclusion group \"Ghost\""));
    EXPECT_EQ(m_vm->Call("conclusion", "GetLastStep", {Arg::T("Ghost")}), "object none");
    EXPECT_EQ(m_vm->Call("conclusion", "AddGroup", {Arg::T("Empty")}), "none");
    EXPECT_EQ(m_vm->Call("conclusion", "GetLastStep", {Arg::T("Empty")}), "object none");
    EXPECT_TRUE(qorvtest::Logged(m_root.Log(), "the group \"Empty\" has no step"));
    // OnLoad never ran in this test, so "Main" is absent and "Empty" is the one group; "Ghost"
    // created none.
    EXPECT_EQ(m_conclusion->GetGroupCount(), 1);

    // Past 16 groups the native adds nothing.
    for (int32_t i = 1; i < CConclusionManager::kMaxGroups + 2; ++i)
        m_vm->Call("conclusion", "AddGroup", {Arg::T("G" + std::to_string(i))});
    // The loop asks for G1 to G17. "Empty" already holds one of the 16 places, so G1 to G15 fit
    // and the last two are dropped.
    EXPECT_EQ(m_conclusion->GetGroupCount(), CConclusionManager::kMaxGroups);
}

} // namespace
