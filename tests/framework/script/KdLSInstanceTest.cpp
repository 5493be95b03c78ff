/*
 * Loads small script packs into a running machine and checks the life of script instances:
 * creation, reference counts, cascading release, activation, reset and unload. Instances live in
 * the machine's pool under integer handles, which properties store and GetInstance turns back into
 * pointers. The tests drive instances from C++ or through script methods, then read the outcome
 * from properties, the value stack and the pool's live count. The native tests add a constructor
 * and destructor working on an address wider than a handle, with a process-wide count of
 * destructions.
 */
#include "framework/script/KdLSInstance.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSInstancePool.h"
#include "tests/framework/script/ScriptFixture.h"

namespace {

using qorvtest::RunningMachine;

// A machine with two listeners whose triggers record what they saw, and a
// small graph of script classes.
const char* const MachinePack = R"(
machine sceDemo
  property int n
  property bool initSeen
  property bool termSeen
  property int inits
  property Item held
  trigger OnInit @yes @init initDone
  trigger OnTerminate @yes @term
  listener Idle
    method ReadN @readN
  end
  listener Busy
  end
end
class Item
  property Item next
  property int value
end
class Holder
  property Item item
end
code
yes:
  open
  bool true
  close
  return
init:
  open
  this
  load m_bActive
  store initSeen
  this
  load inits
  int 1
  add
  store inits
  close
  return
term:
  open
  this
  load m_bActive
  store termSeen
  close
  return
readN:
  open
  this
  load n
  close
  return
)";

// Gives the raw 32-bit word of the property, whatever its type: an int as it is, a bool as 0 or 1,
// an object as its handle. A property not yet set gives the invalid word.
int32_t Property(KdLSInstance* instance, const char* name)
{
    return instance->GetPropertyByName(name);
}

// A machine keeps each listener in an object property under the listener's own name, so the handle
// is read there and resolved through the pool.
KdLSInstance* Listener(RunningMachine& vm, KdLSInstance* machine, const char* name)
{
    return vm.GetInstance(Property(machine, name));
}

class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(vm.LoadSource(MachinePack)); }

    RunningMachine vm;
    // Refers to the pool inside vm, so it has to stay declared after vm: members are initialised
    // in declaration order.
    KdLSInstancePool& pool = vm.GetInstancePool();
};

TEST_F(InstanceTest, AMachineHoldsItsListenersAndEachHoldsItsMachine)
{
    int32_t handle = vm.CreateInstance("sceDemo");
    // Handles start at 0 and the listeners come after their machine.
    EXPECT_EQ(handle, 0);
    KdLSInstance* machine = vm.GetInstance(handle);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(pool.CountLive(), 3);
    // One reference comes from each listener's "parent" property; the handle kept in this test
    // adds none. Each listener is held once, by the machine's property.
    EXPECT_EQ(machine->GetReferenceCount(), 2);
    KdLSInstance* idle = Listener(vm, machine, "Idle");
    KdLSInstance* busy = Listener(vm, machine, "Busy");
    ASSERT_NE(idle, nullptr);
    ASSERT_NE(busy, nullptr);
    EXPECT_STREQ(idle->GetClassName(), "sceDemo::Idle");
    EXPECT_EQ(idle->GetReferenceCount(), 1);
    EXPECT_EQ(busy->GetReferenceCount(), 1);
    EXPECT_EQ(Property(idle, "parent"), handle);
    EXPECT_EQ(Property(busy, "parent"), handle);

    // A listener reads its machine's property through "parent".
    int32_t index = -1;
    machine->FindProperty("n", &index);
    machine->SetProperty(index, 41, &vm);
    ASSERT_TRUE(vm.Run(idle, "ReadN"));
    EXPECT_EQ(qorvtest::PopAsText(vm), "int 41");

    // The cycle keeps all three alive until the unload breaks it.
    vm.Unload();
    EXPECT_EQ(pool.CountLive(), 0);
}

// Builds a chain from the holder (handle 0) to first (1) to second (2), with both items held by a
// property alone.
TEST_F(InstanceTest, ReleasingTheLastReferenceCascades)
{
    KdLSInstance* holder = vm.GetInstance(vm.CreateInstance("Holder"));
    int32_t first = vm.CreateInstance("Item");
    int32_t second = vm.CreateInstance("Item");
    holder->SetProperty(0, first, &vm);
    vm.GetInstance(first)->SetProperty(0, second, &vm);
    EXPECT_EQ(pool.CountLive(), 3);
    // A created instance starts without references, so the count goes 0, 1, 0, and the step back
    // to 0 is what frees the holder and then the chain behind it.
    holder->AddRef();
    holder->Release(&vm);
    EXPECT_EQ(pool.CountLive(), 0);
    // The pool gives back the element freed last: the holder, whose
    // properties were released before it.
    EXPECT_EQ(vm.CreateInstance("Item"), 0);
}

TEST_F(InstanceTest, SetActiveRunsOnInitAfterAndOnTerminateBeforeTheFlag)
{
    KdLSInstance* machine = vm.GetInstance(vm.CreateInstance("sceDemo"));
    // Fresh flags hold invalid words. The reset makes m_bActive a definite false, from which
    // SetActive(true) is a real change.
    machine->Reset(&vm, true, false);
    int32_t inits = -1;
    machine->FindProperty("inits", &inits);
    // The init code adds 1 to "inits", so it needs a start of 0 for the value to be the number of
    // runs.
    machine->SetProperty(inits, 0, &vm);
    EXPECT_FALSE(machine->IsActive(&vm));

    // Parameters an earlier event left set do not reach OnInit: it takes none.
    vm.SetTriggerParamCount(2);
    vm.SetTriggerParamString(0, "left over");
    vm.SetTriggerParamInt(1, 5);
    machine->SetActive(true, &vm);
    EXPECT_EQ(vm.GetTriggerParamCount(), 0);
    EXPECT_TRUE(machine->IsActive(&vm));
    // initSeen is the copy of m_bActive that OnInit took, so 1 means the flag was already up when
    // the trigger ran. initDone is the property named on the trigger's line; the init code itself
    // never stores it.
    EXPECT_EQ(Property(machine, "initSeen"), 1);
    EXPECT_EQ(Property(machine, "inits"), 1);
    EXPECT_EQ(Property(machine, "initDone"), 1);

    // The same state again changes nothing.
    machine->SetActive(true, &vm);
    EXPECT_EQ(Property(machine, "inits"), 1);

    machine->SetActive(false, &vm);
    EXPECT_FALSE(machine->IsActive(&vm));
    // The term code copied m_bActive while it was still up; with the flag cleared first, termSeen
    // would be 0.
    EXPECT_EQ(Property(machine, "termSeen"), 1);
    EXPECT_TRUE(vm.GetValueStack().IsEmpty());
    EXPECT_TRUE(vm.GetCallStack().IsEmpty());
}

// The second argument of Reset extends it to the listeners, the third limits the flags it touches
// to those still invalid. Object properties are cleared and released even under that limit, except
// the links between machine and listeners.
TEST_F(InstanceTest, ResetClearsFlagsAndObjectsButKeepsListeners)
{
    KdLSInstance* machine = vm.GetInstance(vm.CreateInstance("sceDemo"));
    KdLSInstance* idle = Listener(vm, machine, "Idle");
    int32_t item = vm.CreateInstance("Item");
    int32_t held = -1;
    machine->FindProperty("held", &held);
    machine->SetProperty(held, item, &vm);

    // A fresh instance holds invalid words: onlyInvalid resets them to false.
    machine->Reset(&vm, true, true);
    EXPECT_EQ(Property(machine, "m_bActive"), 0);
    EXPECT_EQ(Property(machine, "initDone"), 0);
    EXPECT_EQ(Property(idle, "m_bActive"), 0);
    EXPECT_TRUE(KdLSValue::IsInvalid(Property(machine, "held")));
    // The machine's property held the only reference to the item, so clearing it freed the item
    // too.
    EXPECT_EQ(vm.GetInstance(item), nullptr);
    EXPECT_EQ(Listener(vm, machine, "Idle"), idle);
    EXPECT_EQ(Property(idle, "parent"), pool.GetHandle(machine));

    machine->SetBoolProperty("m_bActive", true, &vm);
    machine->SetBoolProperty("initDone", true, &vm);
    idle->SetBoolProperty("m_bActive", true, &vm);
    machine->Reset(&vm, true, true);
    EXPECT_EQ(Property(machine, "m_bActive"), 1);
    EXPECT_EQ(Property(machine, "initDone"), 1);
    // Without the listeners, the machine's flags fall but Idle's stays up until the next call
    // includes it.
    machine->Reset(&vm, false, false);
    EXPECT_EQ(Property(machine, "m_bActive"), 0);
    EXPECT_EQ(Property(machine, "initDone"), 0);
    EXPECT_EQ(Property(idle, "m_bActive"), 1);
    machine->Reset(&vm, true, false);
    EXPECT_EQ(Property(idle, "m_bActive"), 0);
}

TEST_F(InstanceTest, FindActiveListenerTakesTheLastActiveOne)
{
    KdLSInstance* machine = vm.GetInstance(vm.CreateInstance("sceDemo"));
    machine->Reset(&vm, true, false);
    KdLSInstance* idle = Listener(vm, machine, "Idle");
    KdLSInstance* busy = Listener(vm, machine, "Busy");
    EXPECT_EQ(machine->FindActiveListener(&vm), nullptr);
    idle->SetBoolProperty("m_bActive", true, &vm);
    EXPECT_EQ(machine->FindActiveListener(&vm), idle);
    // SetBoolProperty writes the flag without going through SetActive, so Idle stays active beside
    // Busy and there are two candidates to choose from.
    busy->SetBoolProperty("m_bActive", true, &vm);
    EXPECT_EQ(machine->FindActiveListener(&vm), busy);
}

TEST_F(InstanceTest, ClearReferencesToReleasesWhatItClears)
{
    KdLSInstance* holder = vm.GetInstance(vm.CreateInstance("Holder"));
    holder->AddRef();
    int32_t item = vm.CreateInstance("Item");
    holder->SetProperty(0, item, &vm);
    // The item's only reference is the holder's property 0. Clearing the word without a release
    // would leave the item live and the count at 2.
    pool.ClearReferencesTo(item);
    EXPECT_TRUE(KdLSValue::IsInvalid(holder->GetProperty(0)));
    EXPECT_EQ(vm.GetInstance(item), nullptr);
    EXPECT_EQ(pool.CountLive(), 1);
}

TEST_F(InstanceTest, LookupsRefuseHandlesThatDesignateNoInstance)
{
    EXPECT_EQ(pool.GetInstance(KdLSInvalidHandle), nullptr);
    EXPECT_EQ(pool.GetInstance(-1), nullptr);
    EXPECT_EQ(pool.GetInstance(pool.GetCapacity()), nullptr);
    // A free element is no instance either.
    EXPECT_EQ(pool.GetInstance(5), nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vm.CreateInstance("Ghost"), KdLSInvalidHandle);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no class \"Ghost\""), std::string::npos);
}

TEST_F(InstanceTest, DumpListsInstancesAndTheirProperties)
{
    KdLSInstance* holder = vm.GetInstance(vm.CreateInstance("Holder"));
    int32_t item = vm.CreateInstance("Item");
    holder->SetProperty(0, item, &vm);
    vm.GetInstance(item)->SetProperty(1, 7, &vm);
    // A string takes an instance of its own, so the dump counts 3 allocations, yet it gets no
    // entry in the list.
    vm.GetValueStack().PushString("skipped");
    pool.Dump();
    EXPECT_EQ(std::string(pool.GetDumpText().GetText()), "Allocation count : 3\n"
                                                         "Id:0 - Definition:Holder\n"
                                                         "item : <Object>\n"
                                                         "Id:1 - Definition:Item\n"
                                                         "next : <Invalid>\n"
                                                         "value : 7\n");
    vm.GetValueStack().Pop(true);
}

TEST_F(InstanceTest, NativesReenteringWithoutEndAreStopped)
{
    // Each listener's OnInit hands over to the other one, for ever.
    RunningMachine pingPong;
    ASSERT_TRUE(pingPong.LoadSource(R"(
machine sceLoop
  listener A
    trigger OnInit @yes @toB
  end
  listener B
    trigger OnInit @yes @toA
  end
end
global sceLoop sceLoop autonew
code
yes:
  open
  bool true
  close
  return
toB:
  open
  this
  this
  load parent
  load B
  call 1 changeListener
  close
  return
toA:
  open
  this
  this
  load parent
  load A
  call 1 changeListener
  close
  return
)"));
    KdLSInstance* machine = pingPong.Global("sceLoop");
    KdLSInstance* a = pingPong.GetInstance(Property(machine, "A"));
    machine->Reset(&pingPong, true, false);
    testing::internal::CaptureStderr();
    // A's OnInit calls changeListener with B, which runs B's OnInit before the first call has
    // returned, and so on. Each round nests one level deeper.
    a->SetActive(true, &pingPong);
    std::string log = testing::internal::GetCapturedStderr();
    // Each hand-over leaves its arguments below the next one: the value
    // stack or the nesting limit stops it, whichever comes first.
    EXPECT_NE(log.find("script stopped"), std::string::npos) << log.substr(0, 2000);
    EXPECT_TRUE(pingPong.GetCallStack().IsEmpty());
    EXPECT_TRUE(pingPong.GetValueStack().IsEmpty());
}

// An extern class whose native object lives at an address above 4 GiB.
void* const FarObject = reinterpret_cast<void*>(uintptr_t(0x7f1234567890ull));
int g_destroyed = 0;

// An extern class's constructor hands its native object back through ReturnAddress. Cut to 32
// bits, this address would be 0x34567890 and the comparisons with FarObject would fail. The
// pointer is only compared here, never dereferenced.
void GadgetConstructor(KdLSInstance*, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->ReturnAddress(FarObject);
}

// Has no result but still takes its arguments off the stack. It counts only when the native
// address arrives whole, so a cleared or shortened one leaves g_destroyed unchanged.
void GadgetDestructor(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    if (instance->GetNativeData() == FarObject)
        ++g_destroyed;
    stack->PopArguments();
}

class GadgetMachine : public RunningMachine {
public:
    void RegisterNatives() override
    {
        RunningMachine::RegisterNatives();
        GetDefinitions().BindNative("Gadget::constructor", GadgetConstructor);
        GetDefinitions().BindNative("Gadget::destructor", GadgetDestructor);
    }
};

TEST(KdLSInstanceNativeTest, AConstructorReturnsAFullWidthAddress)
{
    g_destroyed = 0;
    {
        GadgetMachine vm;
        ASSERT_TRUE(vm.LoadSource("extern class Gadget\nend\nglobal Gadget gadget autonew\n"));
        KdLSInstance* gadget = vm.Global("gadget");
        ASSERT_NE(gadget, nullptr);
        EXPECT_EQ(gadget->GetNativeData(), FarObject);
        EXPECT_EQ(vm.GetInstancePool().FindByNativeData(FarObject), gadget);
        // A second one held by nothing the machine sees is destroyed at unload too.
        vm.CreateInstance("Gadget");
        vm.Unload();
        EXPECT_EQ(g_destroyed, 2);
    }
    // The machine itself is gone by now. The count is still 2, so what the unload destroyed was
    // not destroyed a second time.
    EXPECT_EQ(g_destroyed, 2);
}

TEST(KdLSInstanceNativeTest, TrackedConstructionNamesWhereAnInstanceWasMade)
{
    RunningMachine vm(32, 64, 64, true);
    ASSERT_TRUE(vm.LoadSource(MachinePack));
    KdLSInstance* item = vm.GetInstance(vm.CreateInstance("Item"));
    EXPECT_STREQ(item->GetDebugName(), "Item > ");
}

} // namespace
