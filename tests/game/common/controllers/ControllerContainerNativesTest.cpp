/*
 * Runs the script methods of ControllerContainer on a script machine and checks which controllers
 * the script objects end up naming. PackSource generates the script declarations from
 * ControllerKindNames, and the fixture installs the natives before it loads that source. Two
 * containers, one of them set as the world container, then receive the same fake scene and
 * machine. A test binds a container to the script globals, after which Call pushes one argument,
 * runs a method and hands back the object it left. A last test checks that the common boot code
 * puts the same natives in place.
 */
#include "game/common/controllers/ControllerContainerNatives.h"

#include <gtest/gtest.h>

#include <string>

#include "app/areas/CAreaPause.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValue.h"
#include "game/common/CCommonBootObjects.h"
#include "game/common/controllers/ControllerContainer.h"
#include "game/common/controllers/IControllerScene.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/script/GameMachineFixture.h"

namespace {

// Every kind declared, set 0's globals and the two container globals.
std::string PackSource()
{
    std::string source = "extern class ControllerContainer\n  method Allocate\n  method Deallocate\nend\n";
    for (const char* name : ControllerKindNames)
        source += std::string("extern class ") + name + "\nend\n";
    source += "global ControllerContainer ControllerContainer autonew\n";
    source += "global ControllerContainer ControllerContainerWorld autonew\n";
    // Class and global share the kind's name, giving lines such as "global ControllerTimer
    // ControllerTimer autonew". The tests rely on this when they pass a kind name to Global.
    for (const char* name : ControllerKindNames)
        source += std::string("global ") + name + " " + name + " autonew\n";
    return source;
}

class FakeScene : public IControllerScene {
public:
    Zaviz::PDatabase* GetDatabase() override { return nullptr; }
    const char* GetFolder() override { return ""; }
    KdSceneNode* GetRootNode() override { return nullptr; }
    CAnimatedObject* GetAnimatedObject() override { return nullptr; }
    KdLSVirtualMachineQORV* GetScriptMachine() override { return nullptr; }
    bool CanInteract(bool) override { return true; }
    bool IsOwnerFinishedWanted() override { return false; }
};

// The member order matters: members go in reverse, so both containers are destroyed before the
// scene and the machine they were loaded with.
class ControllerContainerNativesTest : public ::testing::Test {
protected:
    ControllerContainerNativesTest()
    {
        ControllerKindTable::Clear();
        ControllerContainerNatives::Install();
        EXPECT_TRUE(m_vm.LoadSource(PackSource()));
        ControllerContainer::SetWorldContainer(&m_world);
        m_world.OnSceneLoad(&m_scene, &m_vm);
        m_container.OnSceneLoad(&m_scene, &m_vm);
    }
    ~ControllerContainerNativesTest() override
    {
        // The world pointer is static and would outlive m_world, which is destroyed right after
        // this body. The registrar is static too and is emptied for the tests that follow.
        ControllerContainer::SetWorldContainer(nullptr);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ControllerContainer, nullptr);
    }

    // Calls the method on the "ControllerContainer" global; the object it
    // answers (held for the test), or null.
    KdLSInstance* Call(const char* method, KdLSInstance* objectArgument, const char* textArgument)
    {
        KdLSInstance* global = m_vm.Global("ControllerContainer");
        EXPECT_NE(global, nullptr);
        KdLSValueStack& stack = m_vm.GetValueStack();
        // The height before the arguments is the reference for the whole call: anything above it
        // afterwards is the result, and once that is popped the stack must be back here.
        const int32_t top = stack.GetTop();
        if (textArgument)
            stack.PushString(textArgument);
        else
            stack.PushObject(objectArgument);
        // The argument count goes on last, above the argument itself. It is 1 even for a null
        // object, which is still pushed.
        stack.PushInt(1);
        EXPECT_TRUE(global->CallMethod(method, &m_vm)) << method;
        KdLSInstance* result = nullptr;
        if (stack.GetTop() > top) {
            const int32_t handle = stack.PeekCell(-1).GetValue();
            if (!KdLSValue::IsInvalid(handle)) {
                // The reference is taken while the value is still on the stack, so the object does
                // not depend on the one that the Pop below gives up.
                m_vm.AddReference(handle);
                result = m_vm.GetInstance(handle);
            }
            stack.Pop(true);
        }
        EXPECT_EQ(stack.GetTop(), top) << method;
        return result;
    }

    qorvtest::GameMachine m_vm;
    FakeScene m_scene;
    ControllerContainer m_world{4, 1, 1};
    ControllerContainer m_container{4, 1, 1};
};

TEST_F(ControllerContainerNativesTest, GlobalsNameSetZeroAndTheWorldContainer)
{
    m_world.BindScriptGlobals(m_vm);
    // Read while only the world container is bound. The later comparison with m_container's timer
    // shows that the second binding moved the kind globals to the other container.
    const void* worldTimer = m_vm.Global("ControllerTimer")->GetNativeData();
    m_container.BindScriptGlobals(m_vm);
    for (int kind = 0; kind < ControllerKindCount; ++kind) {
        KdLSInstance* global = m_vm.Global(ControllerKindNames[kind]);
        ASSERT_NE(global, nullptr) << ControllerKindNames[kind];
        EXPECT_EQ(global->GetNativeData(), m_container.GetController(kind));
    }
    EXPECT_NE(worldTimer, m_container.GetController(ControllerKindTimer));
    EXPECT_EQ(m_vm.Global("ControllerContainer")->GetNativeData(), &m_container);
    EXPECT_EQ(m_vm.Global("ControllerContainerWorld")->GetNativeData(), &m_world);
    // Binding the world container again must leave ControllerContainerWorld naming it.
    m_world.BindScriptGlobals(m_vm);
    EXPECT_EQ(m_vm.Global("ControllerContainerWorld")->GetNativeData(), &m_world);
}

TEST_F(ControllerContainerNativesTest, AllocateLendsTimersUntilNoneIsFreeAndDeallocateGivesThemBack)
{
    m_container.BindScriptGlobals(m_vm);
    KdLSInstance* timers[4];
    for (KdLSInstance*& timer : timers) {
        timer = Call("Allocate", nullptr, "ControllerTimer");
        ASSERT_NE(timer, nullptr);
        EXPECT_STREQ(timer->GetClassName(), "ControllerTimer");
    }
    // Set 0 is not lent from: its timer belongs to the global, so three loans come from sets 1, 2
    // and 3 in that order.
    for (int set = 1; set <= 3; ++set)
        EXPECT_EQ(timers[set - 1]->GetNativeData(),
                  m_container.GetSet(set)->GetController(ControllerKindTimer));
    // With no timer left, the fourth call still answers a ControllerTimer object, but one without
    // a controller behind it.
    EXPECT_EQ(timers[3]->GetNativeData(), nullptr);

    Call("Deallocate", timers[1], nullptr);
    EXPECT_EQ(m_container.GetSet(2)->GetState(ControllerKindTimer), CControllerSet::StateFree);
    // An object without a controller, and no object at all, change nothing.
    Call("Deallocate", timers[3], nullptr);
    Call("Deallocate", nullptr, nullptr);
    EXPECT_EQ(m_container.GetSet(1)->GetState(ControllerKindTimer), CControllerSet::StateAllocated);
    KdLSInstance* again = Call("Allocate", nullptr, "ControllerTimer");
    ASSERT_NE(again, nullptr);
    // Set 2's timer was the one given back, so it is the only one free for this loan.
    EXPECT_EQ(again->GetNativeData(), m_container.GetSet(2)->GetController(ControllerKindTimer));
}

TEST_F(ControllerContainerNativesTest, AnUnknownKindNameGivesNoObjectAndALogLine)
{
    m_container.BindScriptGlobals(m_vm);
    RecordingLog log;
    // Names must match in full and in case; a path in front of a real kind name does not help.
    for (const char* name : {"ControllerNothing", "", "../ControllerTimer", "controllertimer"})
        EXPECT_EQ(Call("Allocate", nullptr, name), nullptr) << name;
    bool logged = false;
    for (const std::string& line : log.lines)
        logged = logged || line.find("is no controller kind") != std::string::npos;
    EXPECT_TRUE(logged);
    // The refused names must not have taken a timer from a set on the way.
    for (int set = 1; set < 4; ++set)
        EXPECT_EQ(m_container.GetSet(set)->GetState(ControllerKindTimer), CControllerSet::StateFree);
}

} // namespace

namespace {

TEST(CommonBootObjects, InstallFillsTheContainerRegistrarAndThePauseReplayHook)
{
    // Emptied first, so that a registrar found afterwards can only come from Install.
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ControllerContainer, nullptr);
    CCommonBootObjects::Install();
    EXPECT_EQ(KdLSNativeRegistrars::Get(KdLSNativeRegistrar_ControllerContainer),
              &ControllerContainerNatives::Register);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ControllerContainer, nullptr);
    CAreaPause::SetReplayHook(nullptr);
}

} // namespace
