/*
 * Checks the storage of script variables: the stack of locals, which is ordered by scope level and
 * call frame, and the array of globals with its free slots. The fixture works on a bare machine
 * whose instances are faked, so counts and releases can be read directly. The last test loads a
 * real pack instead and reaches global objects from C++ by name.
 */
#include "framework/script/KdLSVariables.h"

#include <gtest/gtest.h>

#include "framework/script/KdLSInstancePool.h"
#include "framework/script/KdLSVirtualMachine.h"
#include "tests/framework/script/FakeInstances.h"
#include "tests/framework/script/ScriptFixture.h"

namespace {

class VariablesTest : public ::testing::Test {
protected:
    VariablesTest() : instances(vm) { vm.GetVariables().ResetAll(); }

    // The machine has to stay the first member: members are built in declaration order, and the
    // fakes and both references below are taken from it.
    KdLSVirtualMachine vm{4, 3, 4, 8, 8, false};
    qorvtest::FakeInstances instances;
    KdLSLocalVarStack& locals = vm.GetVariables().GetLocals();
    KdLSGlobalVarArray& globals = vm.GetVariables().GetGlobals();
};

TEST_F(VariablesTest, ALocalLastsUntilItsScopeCloses)
{
    locals.OpenScope();
    ASSERT_NE(locals.Declare("int", "outer", 0), nullptr);
    locals.OpenScope();
    ASSERT_NE(locals.Declare("int", "inner", 0), nullptr);
    EXPECT_NE(locals.Find("inner", 0), nullptr);
    // The level is -1 with no scope open, so the two opens lead to 0 and then 1. This close takes
    // "inner" away and goes back to 0.
    locals.CloseScope(0);
    EXPECT_EQ(locals.Find("inner", 0), nullptr);
    EXPECT_NE(locals.Find("outer", 0), nullptr);
    EXPECT_EQ(locals.GetScopeLevel(), 0);
}

TEST_F(VariablesTest, ACalledFrameSeesOnlyItsOwnLocalsAndLeavesNoneBehind)
{
    locals.OpenScope();
    locals.Declare("int", "x", 0)->SetValue(1, &vm, true);
    // A caller has to note its level before the call, because CloseFrame is told which level to
    // return to.
    int32_t levelAtCall = locals.GetScopeLevel();
    int32_t topAtCall = locals.GetTop();

    // The callee (frame 1) opens its scope and declares the same name.
    locals.OpenScope();
    // The caller's "x" is still on the stack, but a lookup matches the frame as well as the name.
    EXPECT_EQ(locals.Find("x", 1), nullptr);
    locals.Declare("int", "x", 1)->SetValue(2, &vm, true);
    locals.OpenScope();
    locals.Declare("int", "y", 1);
    EXPECT_EQ(locals.Find("x", 1)->GetValue(), 2);
    // Frame 1 has two scopes open and two locals. One call closes both scopes and drops "x" and
    // "y", as a return from inside a nested block needs.
    locals.CloseFrame(1, levelAtCall);

    EXPECT_EQ(locals.GetTop(), topAtCall);
    EXPECT_EQ(locals.GetScopeLevel(), levelAtCall);
    EXPECT_EQ(locals.Find("x", 0)->GetValue(), 1);
}

TEST_F(VariablesTest, ReturnRemovesLocalsDeclaredWithoutAScope)
{
    // The caller's local at level 0, the callee's at the same level with no
    // scope of its own, then an unbalanced close: returning must still end.
    locals.OpenScope();
    locals.Declare("int", "a", 0);
    locals.Declare("int", "b", 1);
    locals.CloseScope(2);
    // "b" goes although frame 1 never opened a scope. "a" belongs to frame 0 and stays, so the top
    // index is 0.
    locals.CloseFrame(1, 0);
    EXPECT_EQ(locals.GetTop(), 0);
    locals.CloseFrame(0, -1);
    EXPECT_EQ(locals.GetTop(), -1);
    EXPECT_EQ(locals.GetScopeLevel(), -1);
}

TEST_F(VariablesTest, LocalsReleaseTheirObjectsAndCopyTheirNames)
{
    int32_t handle = instances.CreateInstance("Thing");
    char name[] = "held";
    char type[] = "Thing";
    locals.OpenScope();
    KdLSLocalVar* local = locals.Declare(type, name, 0);
    // Overwriting the caller's buffers shows that Declare copied them. With kept pointers, the
    // lookup of "held" below would meet "Xeld".
    name[0] = 'X';
    type[0] = 'X';
    local->SetValue(handle, &vm, true);
    EXPECT_NE(locals.Find("held", 0), nullptr);
    EXPECT_STREQ(local->GetTypeName(), "Thing");
    EXPECT_EQ(instances.At(handle).references, 1);
    locals.CloseScope(0);
    EXPECT_FALSE(instances.At(handle).alive);
}

TEST_F(VariablesTest, FullContainersAreRefused)
{
    // The same name may be declared again in one frame, so "x" alone can fill the stack.
    for (int i = 0; i < locals.GetCapacity(); ++i)
        ASSERT_NE(locals.Declare("int", "x", 0), nullptr);
    EXPECT_EQ(locals.Declare("int", "x", 0), nullptr);
    EXPECT_EQ(locals.Declare("int", std::string(200, 'n').c_str(), 0), nullptr);

    // GetCount is the number of slots, not of declared globals: nothing is declared yet when the
    // loop starts.
    for (int i = 0; i < globals.GetCount(); ++i)
        ASSERT_NE(globals.Declare("int", "g"), nullptr);
    EXPECT_EQ(globals.FindFree(), -1);
    EXPECT_EQ(globals.Declare("int", "more"), nullptr);
}

TEST_F(VariablesTest, AutoNewGlobalsGetAndLoseTheirInstances)
{
    KdLSGlobalVar* scene = globals.Declare("sceDemo", "sceDemo");
    scene->SetAutoNew(true);
    KdLSGlobalVar* plain = globals.Declare("sceDemo", "other");
    EXPECT_EQ(globals.Find("other"), plain);

    // Only the global marked auto-new gets an instance. Its value 0 is a real handle, the first
    // index, while the unmarked global keeps the invalid handle.
    vm.GetVariables().CreateAutoNewInstances();
    ASSERT_EQ(instances.GetCount(), 1u);
    EXPECT_EQ(scene->GetValue(), 0);
    EXPECT_EQ(instances.At(0).references, 1);
    EXPECT_TRUE(KdLSValue::IsInvalid(plain->GetValue()));

    // The instance is cleared, loses its reference and dies, and the global's slot is freed with
    // it, so its name is no longer found.
    vm.GetVariables().DestroyAutoNewInstances();
    EXPECT_EQ(instances.cleared, std::vector<int32_t>{0});
    EXPECT_FALSE(instances.At(0).alive);
    EXPECT_EQ(globals.Find("sceDemo"), nullptr);
    EXPECT_TRUE(globals.IsFree(0));
    EXPECT_EQ(instances.dumps, 1);
    // The freed slot is taken again first.
    EXPECT_EQ(globals.FindFree(), 0);
}

TEST(KdLSVariablesByNameTest, GlobalObjectsAreReachedByName)
{
    qorvtest::RunningMachine vm;
    ASSERT_TRUE(vm.LoadSource(R"(
class Item
  property int n
  property string label
end
global Item item autonew
global Math math autonew
)"));
    KdLSInstance* item = vm.Global("item");
    KdLSInstance* math = vm.Global("math");
    ASSERT_NE(item, nullptr);
    ASSERT_NE(math, nullptr);
    KdLSInstancePool& pool = vm.GetInstancePool();
    const int32_t live = pool.CountLive();

    int anchor = 0;
    vm.SetGlobalNativeData("math", &anchor);
    EXPECT_EQ(math->GetNativeData(), &anchor);
    vm.SetGlobalMember("item", "n", 7);
    EXPECT_EQ(item->GetPropertyByName("n"), 7);
    vm.SetGlobalMemberString("item", "label", "hello");
    ASSERT_NE(vm.GetString(item->GetPropertyByName("label")), nullptr);
    EXPECT_STREQ(vm.GetString(item->GetPropertyByName("label"))->GetText(), "hello");
    // The label needed a string instance of its own, hence one more than before. Replacing it must
    // keep the total at that number.
    EXPECT_EQ(pool.CountLive(), live + 1);
    // The string it replaces is released.
    vm.SetGlobalMemberString("item", "label", "bye");
    EXPECT_STREQ(vm.GetString(item->GetPropertyByName("label"))->GetText(), "bye");
    EXPECT_EQ(pool.CountLive(), live + 1);

    // Missing globals and members are logged and change nothing; a script
    // class keeps its property words.
    void* words = item->GetNativeData();
    testing::internal::CaptureStderr();
    vm.SetGlobalNativeData("item", &anchor);
    vm.SetGlobalNativeData("nothing", &anchor);
    vm.SetGlobalMember("item", "missing", 1);
    vm.SetGlobalMemberString("nothing", "label", "lost");
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("no extern class"), std::string::npos) << log;
    EXPECT_NE(log.find("no global \"nothing\""), std::string::npos) << log;
    EXPECT_NE(log.find("no property \"missing\""), std::string::npos) << log;
    // The native data of a script class instance is its block of property words. Had the anchor
    // replaced it, reading "n" below would look into a foreign int.
    EXPECT_EQ(item->GetNativeData(), words);
    EXPECT_EQ(item->GetPropertyByName("n"), 7);
    EXPECT_EQ(pool.CountLive(), live + 1);
}

} // namespace
