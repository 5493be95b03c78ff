/*
 * Exercises the script value stack: pushing, peeking, reordering, the calling convention for
 * arguments and return values, and the counting of object references. A call's arguments lie under
 * a cell with their count, and the Return functions replace all of these with the result. Object
 * cells own a reference that is given back when they are popped or cleared. Misuse sets a fault
 * flag that stays readable until Reset, and the stack keeps a usable top.
 */
#include "framework/script/KdLSValueStack.h"

#include <gtest/gtest.h>

#include "framework/script/KdLSVirtualMachine.h"
#include "tests/framework/script/FakeInstances.h"

namespace {

// The members depend on their order: the fake instances are built on the machine, and the stack is
// a reference into it. Reset in the constructor body gives each test an empty stack without a
// fault.
class ValueStackTest : public ::testing::Test {
protected:
    ValueStackTest() : instances(vm) { stack.Reset(); }

    KdLSVirtualMachine vm{4, 16, 16, 16, 16, false};
    qorvtest::FakeInstances instances;
    KdLSValueStack& stack = vm.GetValueStack();
};

// Depths count downwards from -1, the top cell. After pushing 5, 7 and 2, depth -1 is 2, depth 0
// is 7 and depth 1 is 5.
TEST_F(ValueStackTest, DepthZeroIsTheCellUnderTheTop)
{
    stack.PushInt(5);
    stack.PushInt(7);
    stack.PushInt(2);
    EXPECT_EQ(stack.PeekInt(-1), 2);
    EXPECT_EQ(stack.PeekInt(0), 7);
    EXPECT_EQ(stack.PeekInt(1), 5);
    EXPECT_FALSE(stack.HasFault());
}

TEST_F(ValueStackTest, RotateBringsTheDeepCellToTheTop)
{
    for (int32_t value : {1, 2, 3, 4})
        stack.PushInt(value);
    // The cell three below the top moves up and the ones above it slide down: 1 2 3 4 becomes 2 3
    // 4 1, with the top at the right.
    stack.Rotate(3);
    EXPECT_EQ(stack.PopInt(), 1);
    EXPECT_EQ(stack.PopInt(), 4);
    EXPECT_EQ(stack.PopInt(), 3);
    EXPECT_EQ(stack.PopInt(), 2);

    stack.PushInt(1);
    stack.PushBool(true);
    stack.Swap();
    EXPECT_EQ(stack.PopInt(), 1);
    EXPECT_TRUE(stack.PopBool());
}

TEST_F(ValueStackTest, PopArgumentsWithCountZeroLeavesTheStackAsItWas)
{
    stack.PushInt(9);
    stack.PushInt(0);
    // The top cell is the argument count. With 0 just that cell goes, and the 9 beneath it stays.
    stack.PopArguments();
    EXPECT_EQ(stack.GetTop(), 0);
    EXPECT_EQ(stack.PeekInt(-1), 9);
}

TEST_F(ValueStackTest, ReturnReplacesCountAndArgumentsAndReleasesObjects)
{
    int32_t handle = instances.CreateInstance("Thing");
    stack.PushInt(42);
    stack.PushTypedByName("Thing", handle);
    stack.PushFloat(1.5f);
    stack.PushInt(2);
    EXPECT_EQ(instances.At(handle).references, 1);
    // The stack holds 42, Thing, 1.5 and the count 2. The return drops the upper three, releasing
    // Thing, and pushes 2.5, which leaves the top index at 1.
    stack.ReturnFloat(2.5f);
    EXPECT_EQ(instances.At(handle).references, 0);
    EXPECT_EQ(stack.GetTop(), 1);
    EXPECT_FLOAT_EQ(stack.PopFloat(), 2.5f);
    EXPECT_EQ(stack.PopInt(), 42);
}

TEST_F(ValueStackTest, ReturnObjectKeepsAnArgumentItReturns)
{
    int32_t handle = instances.CreateInstance("Thing");
    stack.PushTypedByName("Thing", handle);
    stack.PushInt(1);
    // The argument cell holds the only reference. Releasing it before the result has taken its own
    // would bring the count to 0 and destroy the very object being returned.
    stack.ReturnObject(instances.GetInstance(handle));
    EXPECT_TRUE(instances.At(handle).alive);
    EXPECT_EQ(instances.At(handle).references, 1);
    // Popping releases the last reference, so the pointer that comes back is good for comparison
    // only.
    EXPECT_EQ(stack.PopObject(), instances.GetInstance(handle));
    EXPECT_FALSE(instances.At(handle).alive);
}

TEST_F(ValueStackTest, PushStringGivesOneReferenceAndReleasingPopReturnsItsString)
{
    ASSERT_TRUE(stack.PushString("hello"));
    ASSERT_EQ(instances.GetCount(), 1u);
    EXPECT_EQ(instances.At(0).references, 1);
    EXPECT_EQ(instances.calls, std::vector<std::string>{"string::operator="});
    ASSERT_NE(stack.PeekString(-1), nullptr);
    EXPECT_STREQ(stack.PeekString(-1)->GetText(), "hello");
    EXPECT_EQ(stack.GetTop(), 0);

    // Remembered before the pop, to check below that the same pool element is handed out again.
    KdLSString* string = instances.At(0).string;
    stack.Pop(true);
    EXPECT_FALSE(instances.At(0).alive);
    // The freed element is the next one the pool hands out.
    EXPECT_EQ(vm.GetStringPool().Allocate(), string);
}

TEST_F(ValueStackTest, ExhaustedStringPoolIsAFaultNotACrash)
{
    // Four strings use up this machine's string pool. The fifth push must fail before it adds a
    // cell, so the top stays at 3.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(stack.PushString("x"));
    EXPECT_FALSE(stack.PushString("one too many"));
    EXPECT_TRUE(stack.HasFault());
    EXPECT_EQ(stack.GetTop(), 3);
    stack.Clear();
    for (size_t i = 0; i < instances.GetCount(); ++i)
        EXPECT_FALSE(instances.At(int32_t(i)).alive);
}

TEST_F(ValueStackTest, TheInvalidHandleIsNeverCounted)
{
    int32_t handle = instances.CreateInstance("Thing");
    instances.AddRef(handle);
    stack.PushTypedByName("Thing", KdLSInvalidHandle);
    // These pushes go through the counted path with an invalid handle, which must skip both taking
    // and releasing a reference.
    stack.PushTyped(KdLSValueType_Object, uint32_t(KdLSInvalidHandle), true);
    stack.PushObject(nullptr);
    stack.Pop(true);
    EXPECT_EQ(stack.PopObject(), nullptr);
    stack.Clear();
    // The fake throws on any handle it does not know; the one live instance is untouched.
    EXPECT_EQ(instances.At(handle).references, 1);
    EXPECT_FALSE(stack.HasFault());
}

TEST_F(ValueStackTest, OverflowAndUnderflowAreRefusedAndFlagged)
{
    // Fills the stack with 0 to 255. The refused push of 256 must leave the top cell as it was,
    // still 255.
    for (int32_t i = 0; i < KdLSValueStack::Capacity; ++i)
        ASSERT_TRUE(stack.PushInt(i));
    EXPECT_FALSE(stack.HasFault());
    EXPECT_FALSE(stack.PushInt(256));
    EXPECT_TRUE(stack.HasFault());
    EXPECT_EQ(stack.GetTop(), KdLSValueStack::Capacity - 1);
    EXPECT_EQ(stack.PeekInt(-1), 255);

    stack.Reset();
    struct Case {
        const char* label;
        void (*run)(KdLSValueStack&);
    };
    const Case cases[] = {
        {"pop", [](KdLSValueStack& s) { s.Pop(true); }},
        {"peek", [](KdLSValueStack& s) { s.PeekInt(0); }},
        {"peek below depth -1", [](KdLSValueStack& s) { s.PeekInt(-2); }},
        {"rotate", [](KdLSValueStack& s) { s.Rotate(1); }},
        {"swap", [](KdLSValueStack& s) { s.Swap(); }},
        {"count larger than the stack",
         [](KdLSValueStack& s) {
             s.PushInt(3);
             s.PopArguments();
         }},
        {"negative count",
         [](KdLSValueStack& s) {
             s.PushInt(-1);
             s.PopArguments();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears the fault of the case before; without it, a case that raised none would still
        // pass.
        stack.Reset();
        c.run(stack);
        EXPECT_TRUE(stack.HasFault());
        // The two bad counts consume their own cell as well, so these cases also end with an empty
        // stack.
        EXPECT_EQ(stack.GetTop(), -1);
    }
    // An empty pop gives the invalid object, which no release touches.
    stack.Reset();
    KdLSCell cell = stack.Pop(true);
    EXPECT_EQ(cell.m_type, KdLSValueType_Object);
    EXPECT_EQ(cell.GetValue(), KdLSInvalidHandle);
}

TEST_F(ValueStackTest, AddressesKeepTheirFullWidth)
{
    int anchor = 0;
    stack.PushAddress(&anchor);
    stack.PushInt(0);
    // Peeked with an int on top and then popped, the pointer must come back whole, even where
    // addresses are wider than the 32 bits of the other values.
    EXPECT_EQ(stack.PeekAddress(0), &anchor);
    stack.PopInt();
    EXPECT_EQ(stack.PopAddress(), &anchor);
}

} // namespace
