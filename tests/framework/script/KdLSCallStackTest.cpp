#include "framework/script/KdLSCallStack.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/framework/script/ScriptFixture.h"

namespace {

class CallStackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(vm.LoadSource("class Area\nend\n"));
        area = vm.GetInstance(vm.CreateInstance("Area"));
    }

    qorvtest::RunningMachine vm{8, 4, 8};
    KdLSCallStack& frames = vm.GetCallStack();
    KdLSInstance* area = nullptr;
};

TEST_F(CallStackTest, FramesHoldTheirInstanceUntilTheyArePopped)
{
    ASSERT_TRUE(frames.Push(area, "Area", "OnLoad", 7, -1));
    EXPECT_EQ(area->GetReferenceCount(), 1);
    EXPECT_EQ(frames.GetCodeIndex(), 7);
    frames.Advance(3);
    EXPECT_EQ(frames.GetCodeIndex(), 10);
    EXPECT_EQ(frames.GetCurrentInstance(), area);
    frames.Pop();
    EXPECT_TRUE(frames.IsEmpty());
    // Its only reference was the frame's.
    EXPECT_FALSE(area->IsLive());
}

TEST_F(CallStackTest, FindFrameMatchesTheLowestFrameEndingWithTheName)
{
    area->AddRef();
    frames.Push(area, "Area", "OnLoad", 0, -1);
    frames.Push(area, "sceHall", "OnNextContext", 0, -1);
    frames.Push(area, "lowHall", "OnNextContext", 0, -1);
    const KdLSCallStack::Frame* found = frames.FindFrame("OnNextContext");
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->m_name, "sceHall::OnNextContext");
    EXPECT_TRUE(frames.IsOnStack("Area::OnLoad"));
    EXPECT_FALSE(frames.IsOnStack("OnNext"));
    frames.Reset();
    EXPECT_EQ(area->GetReferenceCount(), 1);
}

TEST_F(CallStackTest, PushingPastTheCapacityIsRefused)
{
    area->AddRef();
    for (int32_t i = 0; i < frames.GetCapacity(); ++i)
        ASSERT_TRUE(frames.Push(area, "Area", "Deep", i, -1));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(frames.Push(area, "Area", "Deep", 99, -1));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("no frame left"), std::string::npos);
    EXPECT_EQ(frames.GetTop(), frames.GetCapacity() - 1);
    EXPECT_EQ(frames.GetCodeIndex(), frames.GetCapacity() - 1);
    frames.Reset();
}

TEST_F(CallStackTest, TraceAppendsNamesAndMarksWhatDoesNotFit)
{
    area->AddRef();
    frames.Push(area, "A", "b", 0, -1);
    frames.Push(area, "C", "d", 0, -1);
    frames.Push(area, "E", "f", 0, -1);

    char wide[64] = "at ";
    frames.Trace(wide, sizeof(wide));
    EXPECT_STREQ(wide, "at A::bC::dE::f");

    // "at A::bC::d" fills 11 of 13 bytes; "E::f" does not fit after it.
    char narrow[13] = "at ";
    frames.Trace(narrow, sizeof(narrow));
    EXPECT_EQ(std::string(narrow, 8), "at A::bC");
    EXPECT_STREQ(narrow + 9, "...");
    frames.Reset();
}

// The frame name a host call of the method by name pushes ("" when refused);
// the frame is dropped again.
std::string HostFrameName(qorvtest::RunningMachine& vm, KdLSInstance* instance, const char* method)
{
    vm.GetValueStack().PushInt(0);
    testing::internal::CaptureStderr();
    const bool called = instance->CallMethod(method, &vm);
    testing::internal::GetCapturedStderr();
    if (!called) {
        vm.GetValueStack().PopInt();
        return "";
    }
    const std::string name = vm.GetCallStack().GetTopFrame()->m_name;
    vm.GetInterpreter().Reset();
    return name;
}

// Host calls reuse the method found and the frame name made last time:
// other methods, other classes, a reused name buffer, frames pushed in
// between and a pack loaded over the first must each give their own name.
TEST(CallStackHostCallTest, HostCallsNameTheirFramesAfterWhatIsCalled)
{
    const char* const pack =
        "class A\n  method First @one\n  method Second @one\nend\n"
        "class B\n  method First @one\nend\n"
        "global A a autonew\nglobal B b autonew\ncode\none:\n  open\n  close\n  return\n";
    qorvtest::RunningMachine vm(8, 4, 8);
    ASSERT_TRUE(vm.LoadSource(pack));
    KdLSInstance* a = vm.Global("a");
    KdLSInstance* b = vm.Global("b");
    char buffer[16] = "First";
    EXPECT_EQ(HostFrameName(vm, a, buffer), "A::First");
    EXPECT_EQ(HostFrameName(vm, a, buffer), "A::First");
    std::strcpy(buffer, "Second");
    EXPECT_EQ(HostFrameName(vm, a, buffer), "A::Second");
    EXPECT_EQ(HostFrameName(vm, b, "First"), "B::First");
    EXPECT_EQ(HostFrameName(vm, a, "Missing"), "");
    EXPECT_EQ(HostFrameName(vm, a, "First"), "A::First");
    // A frame pushed by name in the same place in between.
    a->AddRef();
    ASSERT_TRUE(vm.GetCallStack().Push(a, "Other", "Place", 0, -1));
    vm.GetInterpreter().Reset();
    EXPECT_EQ(HostFrameName(vm, a, "First"), "A::First");

    // Another pack in the same machine: its definitions may lie where the
    // first pack's did.
    ASSERT_TRUE(vm.LoadSource("class C\n  method First @one\nend\n"
                              "global C a autonew\ncode\none:\n  open\n  close\n  return\n"));
    EXPECT_EQ(HostFrameName(vm, vm.Global("a"), "First"), "C::First");
    EXPECT_EQ(HostFrameName(vm, vm.Global("a"), "Second"), "");
}

// A host call on one machine for an instance of another machine's pool:
// the frame takes and gives back its reference the same way, so neither
// that instance nor the machine's own instance at the same index ends with
// another count.
TEST(CallStackHostCallTest, AnotherMachinesInstanceKeepsEveryCount)
{
    const char* const pack = "class A\n  method First @one\nend\n"
                             "global A a autonew\ncode\none:\n  open\n  close\n  return\n";
    qorvtest::RunningMachine first(8, 4, 8);
    qorvtest::RunningMachine second(8, 4, 8);
    ASSERT_TRUE(first.LoadSource(pack));
    ASSERT_TRUE(second.LoadSource(pack));
    KdLSInstance* stranger = first.Global("a");
    KdLSInstance* own = second.Global("a");
    ASSERT_EQ(stranger->GetIndex(), own->GetIndex());
    const int32_t strangerCount = stranger->GetReferenceCount();
    const int32_t ownCount = own->GetReferenceCount();
    EXPECT_EQ(HostFrameName(second, stranger, "First"), "A::First");
    EXPECT_EQ(stranger->GetReferenceCount(), strangerCount);
    EXPECT_EQ(own->GetReferenceCount(), ownCount);
    EXPECT_TRUE(own->IsLive());
}

} // namespace
