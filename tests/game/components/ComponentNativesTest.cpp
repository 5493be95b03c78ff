// The script classes of steps, groups and their parameters on a game machine.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"
#include "game/components/CComponentsBootObjects.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"
#include "tests/framework/script/GameMachineFixture.h"
#include "tests/game/components/ComponentFixture.h"

// This file's own names, apart from those of the files built with it.
namespace componentnativestest {

namespace {

using qorvtest::Arg;
using qorvtest::TableText;

const char* const kPack = R"(
extern class StepComponent
  method operator=
  method GetIn
  method GetOut
  method GetId
  method GetWin
  method SetWin
  method IsGameplay
end
extern class StepComponentGroup
  method operator=
  method GetWin
end
extern class ComponentParamIn
  method operator=
  method SetBlock
  method SetDuration
  method AddElement
  method AddElementIfEnabled
  method SetId
  method GetDialogBlock
  method SetSlotValues
end
extern class ComponentParamOut
  method operator=
  method GetResult
  method GetStrResult
  method GetBoolResult
  method SetBoolResult
  method MatchAllStrResults
  method SetAllBoolResults
  method IsAround
  method IsInBox
end
machine Filler
  method Fill @fill
end
global StepComponent step autonew
global StepComponentGroup group autonew
global ComponentParamIn paramIn autonew
global ComponentParamOut paramOut autonew
global Filler filler autonew
code
fill:
  open
  local ComponentParamIn p
  store p
  this
  load p
  str Knife
  call 1 AddElement
  this
  load p
  str Rope
  call 1 AddElement
  close
  return
)";

class ComponentNativesTest : public qorvtest::ComponentFixture {
protected:
    ComponentNativesTest()
    {
        CComponentsBootObjects::RegisterNatives();
        m_vm = std::make_unique<qorvtest::GameMachine>();
        EXPECT_TRUE(m_vm->LoadSource(kPack));
        WriteDialogs("Quiz", TableText({{"UID", "Text"}, {"Quiz_Anna_0_01", "Who?"}}));
    }
    ~ComponentNativesTest() override
    {
        m_vm.reset();
        for (int32_t slot : {KdLSNativeRegistrar_StepComponentGroup, KdLSNativeRegistrar_StepComponent,
                             KdLSNativeRegistrar_ComponentParamIn, KdLSNativeRegistrar_ComponentParamOut})
            KdLSNativeRegistrars::Set(slot, nullptr);
    }

    // Hands the address to the global's "operator="; answers what it holds then.
    void* Assign(const char* global, const void* address)
    {
        KdLSInstance* instance = m_vm->Global(global);
        EXPECT_NE(instance, nullptr) << global;
        KdLSValueStack& stack = m_vm->GetValueStack();
        stack.PushAddress(const_cast<void*>(address));
        stack.PushInt(1);
        EXPECT_TRUE(instance->CallMethod("operator=", m_vm.get()));
        return instance->GetNativeData();
    }
    // The native's result as text ("none" when it leaves nothing).
    std::string Call(const char* global, const char* method, const std::vector<Arg>& args = {})
    {
        KdLSValueStack& stack = m_vm->GetValueStack();
        const int32_t top = stack.GetTop();
        EXPECT_TRUE(qorvtest::CallWith(*m_vm, m_vm->Global(global), method, args)) << method;
        std::string result = stack.GetTop() > top ? qorvtest::PopAsText(*m_vm) : "none";
        EXPECT_EQ(stack.GetTop(), top) << method;
        return result;
    }

    std::unique_ptr<qorvtest::GameMachine> m_vm;
};

TEST_F(ComponentNativesTest, OperatorAssignBindsOnlyElementsOfItsPoolInUse)
{
    CStepComponent* step = m_manager->MakeStep("MultipleChoice");
    CStepComponent* freed = m_manager->MakeStep("Carousel");
    ASSERT_NE(step, nullptr);
    ASSERT_NE(freed, nullptr);
    CComponentParamIn* freedIn = freed->GetParamIn();
    CComponentParamOut* freedOut = freed->GetParamOut();
    m_manager->DestroyStep(freed);
    CStepComponentGroup* group = CStepComponentGroup::Allocate();
    CStepComponentGroup* freedGroup = CStepComponentGroup::Allocate();
    CStepComponentGroup::Free(freedGroup);
    CStepComponent foreignStep;
    CComponentParamOutResult foreignOut;
    const char* bytes = reinterpret_cast<const char*>(step);

    struct Case {
        const char* global;
        const void* address;
        const void* bound;
        const char* label;
    };
    const Case cases[] = {
        {"step", freed, nullptr, "a freed step"},
        {"step", &foreignStep, nullptr, "a step of no pool"},
        {"step", bytes + 4, nullptr, "inside a step"},
        {"step", step->GetParamIn(), nullptr, "a parameter for a step"},
        {"step", step, step, "a step in use"},
        {"group", freedGroup, nullptr, "a freed group"},
        {"group", step, nullptr, "a step for a group"},
        {"group", group, group, "a group in use"},
        {"paramIn", freedIn, nullptr, "a freed parameter in"},
        {"paramIn", step->GetParamOut(), nullptr, "a parameter out for a parameter in"},
        {"paramIn", step->GetParamIn(), step->GetParamIn(), "a parameter in in use"},
        {"paramOut", freedOut, nullptr, "a freed parameter out"},
        {"paramOut", &foreignOut, nullptr, "a parameter out of no pool"},
        {"paramOut", step->GetParamOut(), step->GetParamOut(), "a parameter out in use"},
    };
    for (const Case& c : cases) {
        m_vm->Global(c.global)->SetNativeData(nullptr);
        EXPECT_EQ(Assign(c.global, c.address), c.bound) << c.label;
    }
    EXPECT_TRUE(Logged("StepComponent::operator=: the address is no step in use; nothing is bound"));

    // Bound, the natives reach the step; once it is freed they answer the defaults.
    step->SetId(7);
    EXPECT_EQ(Call("step", "GetId"), "int 7");
    EXPECT_EQ(Call("step", "SetWin", {Arg::B(true)}), "none");
    EXPECT_EQ(Call("step", "GetWin"), "bool true");
    EXPECT_EQ(Call("group", "GetWin"), "bool true");
    EXPECT_EQ(Call("step", "IsGameplay"), "bool false");
    m_manager->DestroyStep(step);
    EXPECT_EQ(Call("step", "GetId"), "int -1");
    EXPECT_EQ(Call("paramIn", "GetDialogBlock"), "int -1");
    EXPECT_TRUE(Logged("StepComponent::GetId: the object holds no step"));
    CStepComponentGroup::Free(group);
}

TEST_F(ComponentNativesTest, ResultNativesCheckTheClassAndTheIndex)
{
    CStepComponent* choice = m_manager->MakeStep("MultipleChoice");
    CStepComponent* carousel = m_manager->MakeStep("Carousel");
    CStepComponent* photo = m_manager->MakeStep("PhotoDetail");
    choice->GetParamOut()->SetResult(2);
    carousel->GetParamOut()->SetStrResult(0, "Knife");
    carousel->GetParamOut()->SetStrResult(1, "Knife");
    photo->GetParamOut()->SetPosX(10.0f);

    Assign("paramOut", choice->GetParamOut());
    EXPECT_EQ(Call("paramOut", "GetResult"), "int 2");
    EXPECT_EQ(Call("paramOut", "GetStrResult", {Arg::I(0)}), "string \"\"");
    EXPECT_EQ(Call("paramOut", "SetBoolResult", {Arg::I(0), Arg::B(true)}), "none");
    EXPECT_EQ(Call("paramOut", "IsInBox", {Arg::F(-1), Arg::F(-1), Arg::F(1), Arg::F(1)}), "bool false");
    EXPECT_TRUE(Logged("ComponentParamOut::GetStrResult: the parameter holds no multiple result"));
    EXPECT_TRUE(Logged("ComponentParamOut::IsInBox: the parameter holds no position"));

    Assign("paramOut", carousel->GetParamOut());
    EXPECT_EQ(Call("paramOut", "GetResult"), "int -1");
    EXPECT_EQ(Call("paramOut", "GetStrResult", {Arg::I(0)}), "string \"Knife\"");
    EXPECT_EQ(Call("paramOut", "GetStrResult", {Arg::I(4)}), "string \"\"");
    EXPECT_EQ(Call("paramOut", "SetBoolResult", {Arg::I(4), Arg::B(true)}), "none");
    EXPECT_EQ(Call("paramOut", "GetBoolResult", {Arg::I(-1)}), "bool false");
    EXPECT_TRUE(Logged("ComponentParamOut::SetBoolResult: index 4 names no result"));
    EXPECT_EQ(Call("paramOut", "MatchAllStrResults", {Arg::T("Knife"), Arg::I(2)}), "bool true");
    EXPECT_EQ(Call("paramOut", "MatchAllStrResults", {Arg::T("Knife"), Arg::I(3)}), "bool false");
    EXPECT_EQ(Call("paramOut", "SetAllBoolResults", {Arg::B(true), Arg::I(3)}), "none");
    EXPECT_EQ(Call("paramOut", "GetBoolResult", {Arg::I(2)}), "bool true");
    EXPECT_EQ(Call("paramOut", "GetBoolResult", {Arg::I(3)}), "bool false");

    Assign("paramOut", photo->GetParamOut());
    EXPECT_EQ(Call("paramOut", "IsAround", {Arg::F(13), Arg::F(4), Arg::F(-5)}), "bool true");
    EXPECT_EQ(Call("paramOut", "IsInBox", {Arg::F(11), Arg::F(-1), Arg::F(9), Arg::F(1)}), "bool false");
    for (CStepComponent* step : {choice, carousel, photo})
        m_manager->DestroyStep(step);
}

TEST_F(ComponentNativesTest, AScriptFillsAParameterThroughItsObject)
{
    // A parameter from a group carries its block number; one a script fills does not.
    CStepComponentGroup* group = CStepComponentGroup::Allocate();
    ASSERT_NE(group->AddStep("Quiz", "Anna", "Dialog", "C", -1.0f, false, nullptr, ""), nullptr);
    Assign("paramIn", group->GetStep(0)->GetParamIn());
    EXPECT_EQ(Call("paramIn", "GetDialogBlock"), "int 0");

    CStepComponent* step = m_manager->MakeStep("Carousel");
    CComponentParamIn* in = step->GetParamIn();
    in->AddElement("Stale");
    in->SetScriptInstance(m_vm->Global("filler"));
    in->SetScriptFunction("Fill");
    const int32_t top = m_vm->GetValueStack().GetTop();
    in->RunScript(m_vm.get());
    EXPECT_EQ(m_vm->GetValueStack().GetTop(), top);
    ASSERT_EQ(in->GetElementCount(), 2);
    EXPECT_STREQ(in->GetElement(0), "Knife");
    EXPECT_STREQ(in->GetElement(1), "Rope");
    Assign("paramIn", in);
    EXPECT_EQ(Call("paramIn", "GetDialogBlock"), "int -1");

    // The other natives fill the bound parameter.
    EXPECT_EQ(Call("paramIn", "SetBlock", {Arg::T("Quiz_Anna_0")}), "none");
    EXPECT_EQ(in->GetLineCount(), 1);
    EXPECT_EQ(Call("paramIn", "SetDuration", {Arg::F(2.5f)}), "none");
    EXPECT_FLOAT_EQ(in->GetDuration(), 2.5f);
    EXPECT_EQ(Call("paramIn", "AddElementIfEnabled", {Arg::T("NoSuchCategory"), Arg::T("Knife")}), "none");
    EXPECT_EQ(in->GetElementCount(), 2);
    EXPECT_TRUE(Logged("\"NoSuchCategory\" is no info category"));

    CStepComponent* profiler = m_manager->MakeStep("Profiler");
    Assign("paramIn", profiler->GetParamIn());
    EXPECT_EQ(Call("paramIn", "SetSlotValues", {Arg::T("a"), Arg::T("b"), Arg::T("c"), Arg::T("d")}), "none");
    EXPECT_STREQ(profiler->GetParamIn()->GetSlotValue(3), "d");

    // Without instance or function the script has nothing to run; the list is still emptied.
    in->SetScriptFunction("");
    in->RunScript(m_vm.get());
    EXPECT_EQ(in->GetElementCount(), 0);
    for (CStepComponent* made : {step, profiler})
        m_manager->DestroyStep(made);
    group->Clear();
    CStepComponentGroup::Free(group);
}

TEST_F(ComponentNativesTest, AStepHandsItsParametersToTheScript)
{
    CStepComponent* step = m_manager->MakeStep("MultipleChoice");
    step->GetParamOut()->SetResult(1);
    Assign("step", step);
    KdLSValueStack& stack = m_vm->GetValueStack();
    const int32_t top = stack.GetTop();
    ASSERT_TRUE(qorvtest::CallWith(*m_vm, m_vm->Global("step"), "GetOut", {}));
    ASSERT_EQ(stack.GetTop(), top + 1);
    KdLSInstance* out = m_vm->GetInstance(stack.PeekCell(-1).GetValue());
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetNativeData(), step->GetParamOut());
    stack.Pop(true);

    // A dialogue step has no parameter out: the invalid handle.
    CStepComponent* dialog = m_manager->MakeStep("Dialog");
    Assign("step", dialog);
    EXPECT_EQ(Call("step", "GetOut"), "object none");
    EXPECT_TRUE(Logged("StepComponent::GetOut: the step has no parameter out"));
    for (CStepComponent* made : {step, dialog})
        m_manager->DestroyStep(made);
}

} // namespace

} // namespace componentnativestest
