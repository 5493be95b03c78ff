/*
 * Assembles script packs from text, loads them into a virtual machine and checks the containers,
 * members and globals that result. The fixture registers five empty natives before a test loads
 * anything, so an automatic method can be recognised by the address it was bound to. The table
 * reference stays valid across loads and unloads and shows what the machine holds at that moment.
 * Several tests share one source text with a machine, two listeners and a class, and their
 * expected counts, orders and code indices have to follow any change to that text.
 */
#include "framework/script/KdLSDefinitionTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/script/KdLSContainerDef.h"
#include "framework/script/KdLSVirtualMachine.h"
#include "tests/framework/script/FakeInstances.h"
#include "tests/framework/script/PackFixture.h"
#include "tests/support/TempDir.h"

namespace {

void Constructor(KdLSInstance*, KdLSValueStack*, int32_t, KdLSVirtualMachine*)
{
}
void Destructor(KdLSInstance*, KdLSValueStack*, int32_t, KdLSVirtualMachine*)
{
}
void SetActive(KdLSInstance*, KdLSValueStack*, int32_t, KdLSVirtualMachine*)
{
}
void GetActive(KdLSInstance*, KdLSValueStack*, int32_t, KdLSVirtualMachine*)
{
}
void ChangeListener(KdLSInstance*, KdLSValueStack*, int32_t, KdLSVirtualMachine*)
{
}

// Names of a container's members in their final order.
std::vector<std::string> MemberNames(const KdLSContainerDef* container)
{
    std::vector<std::string> names;
    for (int32_t i = 0; i < container->GetMemberCount(); ++i)
        names.push_back(container->GetMember(i)->GetName());
    return names;
}

// Members of one kind lie side by side in the container, so GetMembers can return a pointer to the
// first and write their number to count. For a kind without members it returns null with a count
// of 0, and the loop then never touches the pointer.
std::vector<std::string> RunNames(const KdLSContainerDef* container, int32_t kind)
{
    int32_t count = 0;
    KdLSMemberDef* const* run = container->GetMembers(kind, count);
    std::vector<std::string> names;
    for (int32_t i = 0; i < count; ++i)
        names.push_back(run[i]->GetName());
    return names;
}

class DefinitionTest : public ::testing::Test {
protected:
    DefinitionTest() : instances(vm)
    {
        KdLSAutomaticNatives natives;
        natives.m_constructor = Constructor;
        natives.m_destructor = Destructor;
        natives.m_setActive = SetActive;
        natives.m_getActive = GetActive;
        natives.m_changeListener = ChangeListener;
        // Has to happen before the first load, because the tests expect the automatic methods to
        // be bound as soon as a pack is in.
        vm.SetAutomaticNatives(natives);
    }

    bool Load(const std::string& source)
    {
        // The image is freed when this function returns, while the tests go on reading names, so
        // the machine must not keep pointers into it.
        std::vector<uint8_t> image = qorvtest::AssemblePack(source);
        return vm.LoadFromMemory(image.data(), image.size());
    }

    // Has to stay the first member: instances and table are both initialised from it, and
    // instances is destroyed before it. The second argument is the number of slots for globals, of
    // which the shared source uses two.
    KdLSVirtualMachine vm{8, 16, 16, 16, 16, false};
    qorvtest::FakeInstances instances;
    KdLSDefinitionTable& table = vm.GetDefinitions();
};

// Labels become indices into one code table: cond is 0 and has three instructions, body is 3 and
// has two, so run is 5. The last word of a trigger names its flag, with none meaning no flag; a
// named flag such as saved becomes a bool property of the container that holds the trigger.
const char* const MachineWithListeners = R"(
machine sceDemo
  property int n
  trigger OnLoad @cond @body none
  method Run @run
  listener Idle
    property bool waiting
    trigger OnInit @cond @body seen
  end
  trigger OnSave @cond @body saved
  listener Busy
  end
end
class Point
  property float x
end
global sceDemo sceDemo autonew
global Point origin
code
cond:
  open
  bool true
  return
body:
  open
  return
run:
  open
  return
)";

TEST_F(DefinitionTest, TheWorkedExampleSortsAsDocumented)
{
    ASSERT_TRUE(Load(qorvtest::TempDir::Read(qorvtest::DataPath("script/sceDemo.lsa"))));
    const KdLSContainerDef* machine = table.Find("sceDemo");
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetKind(), KdLSContainerKind_Machine);
    EXPECT_EQ(MemberNames(machine), (std::vector<std::string>{"m_bActive", "n", "constructor", "setActive",
                                                              "getActive", "destructor", "OnLoad"}));
    // GetKindIndex tells where the run of a kind begins in the sorted list: two properties put the
    // first method at 2, and four methods after them put the first trigger at 6.
    EXPECT_EQ(machine->GetKindIndex(KdLSMemberKind_Property), 0);
    EXPECT_EQ(machine->GetKindIndex(KdLSMemberKind_Method), 2);
    EXPECT_EQ(machine->GetKindIndex(KdLSMemberKind_Trigger), 6);
    // Loading alone has created this object; nothing in the test asks for it.
    EXPECT_EQ(instances.GetCount(), 1u);
    EXPECT_EQ(instances.At(0).className, "sceDemo");
}

TEST_F(DefinitionTest, MachinesAndListenersGetTheirAutomaticMembers)
{
    ASSERT_TRUE(Load(MachineWithListeners));
    // The pack contributes four containers: sceDemo, its two listeners and Point. The other three
    // are present without the pack declaring them, and string comes first.
    EXPECT_EQ(table.GetCount(), 3 + 4);
    EXPECT_EQ(table.GetAt(0), table.Find("string"));

    const KdLSContainerDef* machine = table.Find("sceDemo");
    ASSERT_NE(machine, nullptr);
    // Properties keep their load order; methods and triggers are permuted by
    // the sort (OnSave, loaded after OnLoad, becomes the first trigger).
    EXPECT_EQ(MemberNames(machine),
              (std::vector<std::string>{"m_bActive", "n", "Idle", "saved", "Busy", "destructor", "Run",
                                        "constructor", "setActive", "getActive", "OnSave", "OnLoad"}));
    // A listener is also a property of its machine, typed with the full name under which the table
    // lists it. The kind passed to FindMember is what makes the downcast valid: 0 for properties,
    // 1 for methods, 2 for triggers.
    EXPECT_EQ(static_cast<const KdLSPropertyDef*>(machine->FindMember(0, "Idle", nullptr))->GetTypeName(),
              std::string("sceDemo::Idle"));
    // Starts at a value no search returns, so the checks below prove that both a hit and a miss
    // write it.
    int32_t index = -2;
    EXPECT_NE(machine->FindMember(KdLSMemberKind_Trigger, "OnLoad", &index), nullptr);
    // Counted within the trigger run and not within the whole list: OnLoad is member 11 and the
    // run begins at 10.
    EXPECT_EQ(index, 1);
    // OnSave does exist, but as a trigger, and a search covers only the kind it is given.
    EXPECT_EQ(machine->FindMember(KdLSMemberKind_Property, "OnSave", &index), nullptr);
    EXPECT_EQ(index, -1);

    const auto* listener = static_cast<const KdLSListenerDef*>(table.Find("sceDemo::Idle"));
    ASSERT_NE(listener, nullptr);
    EXPECT_EQ(table.Find("Idle"), nullptr);
    EXPECT_EQ(listener->GetKind(), KdLSContainerKind_Listener);
    EXPECT_STREQ(listener->GetShortName(), "Idle");
    EXPECT_STREQ(listener->GetMachineName(), "sceDemo");
    EXPECT_FALSE(listener->IsExtern());
    // The first two are automatic, waiting is declared, and seen comes from the flag of OnInit.
    EXPECT_EQ(RunNames(listener, KdLSMemberKind_Property),
              (std::vector<std::string>{"m_bActive", "parent", "waiting", "seen"}));
    EXPECT_STREQ(
        static_cast<const KdLSPropertyDef*>(listener->FindMember(0, "parent", nullptr))->GetTypeName(),
        "sceDemo");
    EXPECT_STREQ(static_cast<const KdLSPropertyDef*>(listener->FindMember(0, "seen", nullptr))->GetTypeName(),
                 "bool");
    const auto* change =
        static_cast<const KdLSMethodDef*>(listener->FindMember(1, "changeListener", nullptr));
    ASSERT_NE(change, nullptr);
    EXPECT_TRUE(change->IsNative());
    EXPECT_EQ(change->GetNative(), &ChangeListener);

    const auto* busy = table.Find("sceDemo::Busy");
    ASSERT_NE(busy, nullptr);
    int32_t triggers = -1;
    EXPECT_EQ(busy->GetMembers(KdLSMemberKind_Trigger, triggers), nullptr);
    EXPECT_EQ(triggers, 0);
}

TEST_F(DefinitionTest, ExternContainersWaitForTheirNativesAndOthersGetTheDefaults)
{
    ASSERT_TRUE(Load(MachineWithListeners));
    const KdLSContainerDef* string = table.Find("string");
    ASSERT_NE(string, nullptr);
    EXPECT_TRUE(string->IsExtern());
    int32_t methods = 0;
    KdLSMemberDef* const* run = string->GetMembers(KdLSMemberKind_Method, methods);
    EXPECT_EQ(methods, 18);
    // The machine binds the built-in natives itself.
    for (int32_t i = 0; i < methods; ++i) {
        const auto* method = static_cast<const KdLSMethodDef*>(run[i]);
        EXPECT_TRUE(method->IsNative()) << method->GetName();
        EXPECT_NE(method->GetNative(), nullptr) << method->GetName();
    }

    const KdLSContainerDef* point = table.Find("Point");
    EXPECT_FALSE(point->IsExtern());
    // A class receives just a constructor and a destructor; the active flag and its methods go to
    // machines and listeners.
    EXPECT_EQ(MemberNames(point), (std::vector<std::string>{"x", "destructor", "constructor"}));
    EXPECT_EQ(static_cast<const KdLSMethodDef*>(point->FindMember(1, "constructor", nullptr))->GetNative(),
              &Constructor);
    EXPECT_EQ(static_cast<const KdLSMethodDef*>(point->FindMember(1, "destructor", nullptr))->GetNative(),
              &Destructor);

    const KdLSContainerDef* machine = table.Find("sceDemo");
    const auto* run2 = static_cast<const KdLSMethodDef*>(machine->FindMember(1, "Run", nullptr));
    EXPECT_FALSE(run2->IsNative());
    EXPECT_EQ(run2->GetCodeIndex(), 5);
    EXPECT_EQ(static_cast<const KdLSMethodDef*>(machine->FindMember(1, "setActive", nullptr))->GetNative(),
              &SetActive);
    const auto* onSave = static_cast<const KdLSTriggerDef*>(machine->FindMember(2, "OnSave", nullptr));
    EXPECT_EQ(onSave->GetConditionCodeIndex(), 0);
    EXPECT_EQ(onSave->GetBodyCodeIndex(), 3);
    EXPECT_STREQ(onSave->GetFlagName(), "saved");
    EXPECT_FALSE(static_cast<const KdLSTriggerDef*>(machine->FindMember(2, "OnLoad", nullptr))->HasFlag());
}

TEST_F(DefinitionTest, GlobalsAreDeclaredAndOnlyAutoNewOnesGetAnInstance)
{
    ASSERT_TRUE(Load(MachineWithListeners));
    KdLSGlobalVarArray& globals = vm.GetVariables().GetGlobals();
    KdLSGlobalVar* scene = globals.Find("sceDemo");
    KdLSGlobalVar* origin = globals.Find("origin");
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(origin, nullptr);
    EXPECT_TRUE(scene->IsAutoNew());
    EXPECT_FALSE(origin->IsAutoNew());
    EXPECT_STREQ(origin->GetTypeName(), "Point");
    // Without autonew the global keeps the invalid value, which differs from 0: scene holds 0 as a
    // real value once its instance exists.
    EXPECT_TRUE(KdLSValue::IsInvalid(origin->GetValue()));
    ASSERT_EQ(instances.GetCount(), 1u);
    EXPECT_EQ(scene->GetValue(), 0);
    // A top of -1 means an empty stack, so creating the instance has left nothing behind on it.
    EXPECT_EQ(vm.GetValueStack().GetTop(), -1);

    vm.Unload();
    EXPECT_FALSE(vm.IsLoaded());
    // The fake keeps its entry for a destroyed instance, which is why index 0 can still be asked
    // after the unload.
    EXPECT_FALSE(instances.At(0).alive);
    // Zero means that the containers not declared by the pack, such as string, go as well.
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(globals.Find("origin"), nullptr);
}

TEST_F(DefinitionTest, UnknownOperationsInTheDefinitionTableAreSkipped)
{
    // Both op lines put a bare operation number into the table. Skipping one must leave the rest
    // readable, so class A follows the first and the global follows the second.
    ASSERT_TRUE(Load(R"(
op 3
class A
end
op 200
global int counter
)"));
    EXPECT_NE(table.Find("A"), nullptr);
    EXPECT_NE(vm.GetVariables().GetGlobals().Find("counter"), nullptr);
}

TEST_F(DefinitionTest, LoadingAgainReplacesThePack)
{
    ASSERT_TRUE(Load("class A\nend\n"));
    // There is no Unload in between, so the second load has to drop class A itself.
    ASSERT_TRUE(Load("class B\nend\nglobal B b autonew\n"));
    EXPECT_EQ(table.Find("A"), nullptr);
    EXPECT_NE(table.Find("B"), nullptr);
    // A refused image leaves nothing of the previous pack half-loaded.
    const uint8_t garbage[20] = {};
    // Only 3 bytes are offered, fewer than the 16-byte header, so the size alone rules the image
    // out.
    EXPECT_FALSE(vm.LoadFromMemory(garbage, 3));
    EXPECT_FALSE(vm.IsLoaded());
    EXPECT_EQ(table.GetCount(), 0);
    EXPECT_EQ(vm.GetVariables().GetGlobals().Find("b"), nullptr);
}

} // namespace
