/*
 * Runs small script packs on a virtual machine to pin down how a trigger is matched and how its
 * body is run. A test fills the parameter slots, then CallTrigger evaluates conditions and leaves
 * the match pending in the machine, and RunPendingTrigger executes the body. Results are read back
 * from script properties, since the bodies store what they receive there. Both phases take their
 * arguments from the shared value stack, so several tests also check that the value and call
 * stacks end empty. The last test builds the same sequence by hand over an unfinished method call.
 */
#include "framework/script/KdLSVirtualMachine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSInstancePool.h"
#include "tests/framework/script/ScriptFixture.h"

namespace {

using qorvtest::PopAsText;
using qorvtest::RunningMachine;

// Stores the 8 arguments (int, float, bool, string, Thing, int, string, bool)
// into locals, first to last: the first is on top.
const char* const TakeEight = R"(
  open
  local int a
  store a
  local float b
  store b
  local bool c
  store c
  local string d
  store d
  local Thing e
  store e
  local int f
  store f
  local string g
  store g
  local bool h
  store h
)";

std::string TriggerPack()
{
    // The first literal is wrapped in std::string because two character pointers cannot be joined
    // with +. TakeEight begins with a line break, so each label it follows still ends its own
    // line.
    return std::string(R"(
extern class Thing
  method operator=
end
machine sceParams
  property int gotInt
  property float gotFloat
  property bool gotBool
  property string gotText
  property Thing gotThing
  property int gotLast
  property int picked
  trigger OnEight @isSeven @keep ranEight
  trigger OnDrop @isSeven @drop
  trigger OnPick @no @pickOne
  trigger OnPick @yes @pickTwo
  trigger OnPick @yes @pickThree
  trigger OnWake @yes @wake woke
  listener Ears
    trigger OnHear @yes @heard
    trigger OnInit @yes @earsInit earsReady
  end
end
global sceParams sceParams autonew
code
isSeven:)") +
           TakeEight + R"(
  this
  load a
  int 7
  eq
  close
  return
keep:)" + TakeEight +
           R"(
  this
  load a
  store gotInt
  this
  load b
  store gotFloat
  this
  load c
  store gotBool
  this
  load d
  store gotText
  this
  load e
  store gotThing
  this
  load f
  store gotLast
  close
  return
drop:)" + TakeEight +
           R"(
  close
  return
yes:
  open
  bool true
  close
  return
no:
  open
  bool false
  close
  return
pickOne:
  open
  int 1
  store picked
  close
  return
pickTwo:
  open
  int 2
  store picked
  close
  return
pickThree:
  open
  int 3
  store picked
  close
  return
heard:
  open
  int 9
  store gotInt
  close
  return
wake:
  open
  this
  load Ears
  bool true
  call 1 setActive
  close
  return
earsInit:
  open
  close
  return
)";
}

// The extern class "Thing": its native object is the address handed to "operator=".
void ThingConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // A Thing starts without a native object; the address arrives later through ThingAssign.
    stack->ReturnAddress(nullptr);
}

void ThingAssign(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Argument 0 has to be read before PopArguments drops its cell. The address itself is kept,
    // not a copy of the int, which is why a test can compare it with &thing.
    instance->SetNativeData(stack->PeekAddress(0));
    stack->PopArguments();
}

void ThingDestructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // Nothing is deleted here: the address belongs to the test fixture, not to the script
    // instance.
    stack->PopArguments();
}

class ThingMachine : public RunningMachine {
public:
    void RegisterNatives() override
    {
        // The inherited natives must stay bound as well, so the Thing functions are added to them
        // and do not replace them.
        RunningMachine::RegisterNatives();
        GetDefinitions().BindNative("Thing::constructor", ThingConstructor);
        GetDefinitions().BindNative("Thing::destructor", ThingDestructor);
        GetDefinitions().BindNative("Thing::operator=", ThingAssign);
    }
    using KdLSTriggerParamGroup::SetPending;
};

class TriggerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vm.LoadSource(TriggerPack()));
        machine = vm.Global("sceParams");
        // A fatal failure in SetUp makes the test body be skipped, so no test goes on to use a
        // null machine.
        ASSERT_NE(machine, nullptr);
        machine->Reset(&vm, true, false);
        // Unforced trigger calls are refused on an inactive machine, so without this most tests
        // would find no match.
        machine->SetActive(true, &vm);
    }

    // The eight parameters the triggers take, the first being first.
    void SetEight(int32_t first)
    {
        vm.SetTriggerParamCount(8);
        // Slot 0 is pushed last of the eight and ends nearest the top, so it becomes local a, the
        // value isSeven compares with 7.
        vm.SetTriggerParamInt(0, first);
        vm.SetTriggerParamFloat(1, 2.5f);
        vm.SetTriggerParamBool(2, true);
        vm.SetTriggerParamString(3, "clue");
        // The slot takes a class name and a raw address; the script receives an instance of that
        // class whose native data is this address.
        vm.SetTriggerParamObject(4, "Thing", &thing);
        // The second int, string and bool differ from the earlier ones, so a mix-up between slots
        // of the same type shows in gotInt, gotLast or gotText.
        vm.SetTriggerParamInt(5, -4);
        vm.SetTriggerParamString(6, "other");
        vm.SetTriggerParamBool(7, false);
    }

    ThingMachine vm;
    KdLSInstance* machine = nullptr;
    // Only the address matters. It is destroyed before vm, but none of the Thing natives reads
    // through the pointer.
    int thing = 0;
};

TEST_F(TriggerTest, EightTypedParametersReachTheConditionAndTheBody)
{
    SetEight(6);
    EXPECT_FALSE(vm.CallTrigger(machine, "OnEight", false, false))
        << "the condition sees the first parameter";
    SetEight(7);
    ASSERT_TRUE(vm.CallTrigger(machine, "OnEight", false, false));
    EXPECT_EQ(vm.GetPendingInstance(), machine);
    EXPECT_EQ(vm.GetPendingMachine(), &vm);
    EXPECT_STREQ(vm.GetPendingTrigger()->GetName(), "OnEight");
    // CallTrigger has run only the condition so far; the body waits for RunPendingTrigger.
    EXPECT_EQ(machine->GetPropertyByName("ranEight"), 0);
    vm.RunPendingTrigger();

    EXPECT_EQ(machine->GetPropertyByName("gotInt"), 7);
    // A property is a 32-bit word, so the float's bits are copied, not converted: 2.5 is held as
    // 0x40200000. It is exact in binary, which allows the plain equality check.
    int32_t word = machine->GetPropertyByName("gotFloat");
    float value = 0.0f;
    std::memcpy(&value, &word, sizeof(value));
    EXPECT_EQ(value, 2.5f);
    EXPECT_EQ(machine->GetPropertyByName("gotBool"), 1);
    ASSERT_NE(vm.GetString(machine->GetPropertyByName("gotText")), nullptr);
    EXPECT_STREQ(vm.GetString(machine->GetPropertyByName("gotText"))->GetText(), "clue");
    KdLSInstance* object = vm.GetInstance(machine->GetPropertyByName("gotThing"));
    ASSERT_NE(object, nullptr);
    EXPECT_STREQ(object->GetClassName(), "Thing");
    EXPECT_EQ(object->GetNativeData(), &thing);
    EXPECT_EQ(machine->GetPropertyByName("gotLast"), -4);
    // The flag property is set once the body has run, and a reset clears it.
    EXPECT_EQ(machine->GetPropertyByName("ranEight"), 1);
    machine->Reset(&vm, false, false);
    EXPECT_EQ(machine->GetPropertyByName("ranEight"), 0);
    EXPECT_TRUE(vm.GetValueStack().IsEmpty());
    EXPECT_TRUE(vm.GetCallStack().IsEmpty());
}

TEST_F(TriggerTest, StringAndObjectParametersAreReleasedOnceConsumed)
{
    KdLSInstancePool& pool = vm.GetInstancePool();
    // Instances made during SetUp are already live, so the later check compares with this baseline
    // and not with zero.
    int32_t live = pool.CountLive();
    // OnDrop is used because its body keeps its arguments in locals only. OnEight stores the Thing
    // in gotThing, and that reference would outlive the call.
    SetEight(7);
    // A false condition, a true one and a body each make and drop their own copies.
    ASSERT_TRUE(vm.CallTrigger(machine, "OnDrop", false, false));
    vm.RunPendingTrigger();
    SetEight(1);
    EXPECT_FALSE(vm.CallTrigger(machine, "OnDrop", false, false));
    EXPECT_EQ(pool.CountLive(), live);
    EXPECT_TRUE(vm.GetValueStack().IsEmpty());
}

TEST_F(TriggerTest, ParametersArePushedLastToFirstThenTheirCount)
{
    KdLSValueStack& stack = vm.GetValueStack();
    vm.SetTriggerParamCount(0);
    ASSERT_TRUE(vm.PushTriggerParams());
    // GetTop is the index of the top cell, so a single cell gives 0.
    EXPECT_EQ(stack.GetTop(), 0) << "count 0 pushes only the count";
    EXPECT_EQ(PopAsText(vm), "int 0");

    vm.SetTriggerParamCount(4);
    vm.SetTriggerParamString(0, "first");
    vm.SetTriggerParamFloat(1, 0.5f);
    vm.SetTriggerParamBool(2, true);
    vm.SetTriggerParamInt(3, 42);
    ASSERT_TRUE(vm.PushTriggerParams());
    // Listed from the top down: the push order was 42, true, 0.5, "first", and then the count 4.
    const char* const expected[] = {"int 4", "string \"first\"", "float 0.5", "bool true", "int 42"};
    for (const char* cell : expected)
        EXPECT_EQ(PopAsText(vm), cell);
    EXPECT_TRUE(stack.IsEmpty());

    // A class the pack does not declare cannot be pushed: nothing stays on the stack.
    vm.SetTriggerParamCount(2);
    // Slot 1 is the last of two and so is pushed first; the failure comes before slot 0 or the
    // count.
    vm.SetTriggerParamObject(1, "Unknown", &thing);
    EXPECT_FALSE(vm.PushTriggerParams());
    EXPECT_TRUE(stack.IsEmpty());
    stack.ClearFault();
}

TEST_F(TriggerTest, TheFirstTriggerWhoseConditionHoldsIsTaken)
{
    vm.SetTriggerParamCount(0);
    ASSERT_TRUE(vm.CallTrigger(machine, "OnPick", false, false));
    // Triggers are searched in the class's trigger run: the first true one there wins.
    int32_t count = 0;
    // The expected winner is worked out from the definition, so the test does not assume that the
    // run keeps the order of the pack text.
    KdLSMemberDef* const* triggers = machine->GetDefinition()->GetMembers(KdLSMemberKind_Trigger, count);
    const KdLSMemberDef* firstTrue = nullptr;
    for (int32_t i = 0; i < count && !firstTrue; ++i) {
        const auto* trigger = static_cast<const KdLSTriggerDef*>(triggers[i]);
        // The name is compared first so that conditions such as isSeven, which take eight
        // arguments off the stack, are not evaluated with a count of 0.
        if (std::strcmp(trigger->GetName(), "OnPick") == 0 && vm.EvaluateCondition(machine, trigger))
            firstTrue = trigger;
    }
    EXPECT_EQ(vm.GetPendingTrigger(), firstTrue);
    vm.RunPendingTrigger();
    // Either 2 or 3 is accepted, depending on which true trigger comes first in the run.
    EXPECT_NE(machine->GetPropertyByName("picked"), 1) << "a false condition is never taken";
}

TEST_F(TriggerTest, AnInactiveMachineAndItsListenersAnswerOnlyWhenForced)
{
    KdLSInstance* ears = vm.GetInstance(machine->GetPropertyByName("Ears"));
    ASSERT_NE(ears, nullptr);
    ears->SetActive(true, &vm);
    vm.SetTriggerParamCount(0);
    // The last two arguments are recurse and force. OnHear exists only on the listener, so the
    // machine alone cannot answer it.
    EXPECT_TRUE(vm.CallTrigger(machine, "OnHear", true, false)) << "listeners are searched with recurse";
    EXPECT_EQ(vm.GetPendingInstance(), ears);
    EXPECT_FALSE(vm.CallTrigger(machine, "OnHear", false, false)) << "and only with recurse";

    machine->SetActive(false, &vm);
    EXPECT_FALSE(vm.CallTrigger(machine, "OnPick", true, false));
    EXPECT_FALSE(vm.CallTrigger(machine, "OnHear", true, false));
    EXPECT_TRUE(vm.CallTrigger(machine, "OnPick", true, true));
    EXPECT_TRUE(vm.CallTrigger(machine, "OnHear", true, true));

    // An inactive listener answers only when forced, like its machine.
    machine->SetActive(true, &vm);
    // The machine is active again, so the refusal below comes from the listener's own state.
    ears->SetActive(false, &vm);
    EXPECT_FALSE(vm.CallTrigger(machine, "OnHear", true, false));
}

TEST_F(TriggerTest, ABodyThatMatchesAnotherTriggerStillFinishesItsOwn)
{
    // OnWake's body activates the listener, whose OnInit matches and runs
    // while OnWake is still running: each trigger's flag is set once.
    KdLSInstance* ears = vm.GetInstance(machine->GetPropertyByName("Ears"));
    vm.SetTriggerParamCount(0);
    ASSERT_TRUE(vm.CallTrigger(machine, "OnWake", false, false));
    // The wake body calls setActive, OnInit matches, and ContinueTrigger runs it at once,
    // replacing the pending match. OnWake must therefore hold on to its own trigger to set woke
    // afterwards.
    vm.RunPendingTrigger();
    EXPECT_EQ(machine->GetPropertyByName("woke"), 1);
    EXPECT_EQ(ears->GetPropertyByName("earsReady"), 1);
    EXPECT_EQ(vm.GetPendingInstance(), ears) << "the last match stays pending";
    EXPECT_TRUE(vm.GetValueStack().IsEmpty());
    EXPECT_TRUE(vm.GetCallStack().IsEmpty());
}

// A trigger body pushed over a run that is still going on (the outer
// method's frame and a cell of its own): ClearAndRun with the bases finishes
// the body alone; without them it runs and clears everything.
TEST(KdLSVirtualMachineBodyTest, ClearAndRunFinishesOnlyTheFramesAboveItsBases)
{
    RunningMachine vm;
    ASSERT_TRUE(vm.LoadSource(R"(
class Runner
  property int order
  method Outer @outer
  trigger OnStep @yes @body
end
global Runner runner autonew
code
yes:
  open
  bool true
  close
  return
outer:
  open
  this
  load order
  int 10
  mul
  store order
  close
  return
body:
  open
  int 7
  store order
  close
  return
)"));
    KdLSInstance* runner = vm.Global("runner");
    KdLSValueStack& values = vm.GetValueStack();
    // 99 is a marker that belongs to the outer run; the 0 after it is Outer's argument count,
    // which CallMethod consumes.
    ASSERT_TRUE(values.PushInt(99));
    ASSERT_TRUE(values.PushInt(0));
    // This only sets up Outer's frame; no instruction of it runs until the interpreter is driven.
    ASSERT_TRUE(runner->CallMethod("Outer", &vm));
    int32_t frameBase = vm.GetCallStack().GetTop();
    int32_t valueBase = values.GetTop();
    ASSERT_EQ(frameBase, 0);
    ASSERT_EQ(valueBase, 0);

    vm.SetTriggerParamCount(0);
    // Forced, because runner was never activated. The condition is evaluated above Outer's waiting
    // frame and must leave it untouched.
    ASSERT_TRUE(vm.CallTrigger(runner, "OnStep", false, true));
    ASSERT_TRUE(vm.PushTriggerParams());
    ASSERT_TRUE(vm.RunBody());
    // Stopped in the middle of the body, with its operand on the stack.
    vm.GetInterpreter().Step();
    vm.GetInterpreter().Step();
    ASSERT_EQ(values.GetTop(), 1);

    vm.ClearAndRun(frameBase, valueBase);
    // Had Outer run on after the body, order would already be 70.
    EXPECT_EQ(runner->GetPropertyByName("order"), 7);
    EXPECT_EQ(vm.GetCallStack().GetTop(), 0);
    ASSERT_EQ(values.GetTop(), 0);
    EXPECT_EQ(values.PeekValue(-1), 99);

    vm.ClearAndRun();
    // Outer now resumes and multiplies 7 by 10. Had it run before the body, it would have computed
    // 0 * 10 and the result would have stayed 7.
    EXPECT_EQ(runner->GetPropertyByName("order"), 70);
    EXPECT_TRUE(vm.GetCallStack().IsEmpty());
    EXPECT_TRUE(values.IsEmpty());
}

} // namespace
