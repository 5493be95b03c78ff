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

} // namespace
