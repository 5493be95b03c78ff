// The selector's states, fade, cursor and tool choice on a fixed frame step
// of 100 ms, and its picking rules: eligibility by kind, view and tool, and
// the line test that passes over "ExcludeIntersection" nodes but not their
// children.
#include "game/exploration/selector/CSelector.h"

#include <gtest/gtest.h>

#include "engine/core/scene/PNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/exploration/selector/PTraversalIntersectLineSelector.h"
#include "game/scene/entities/CSceneEntity.h"
#include "tests/support/game/FrameStep.h"
#include "tests/support/game/TemplateScene.h"

namespace {

// Leaves the other inputs at their defaults, so a frame fed with it has stick movement and no tool
// or mouse.
CSelectorInput Stick(float x, float y)
{
    CSelectorInput input;
    input.stickX = x;
    input.stickY = y;
    return input;
}

// Drives a selector that has no arena, so what it needs from a scene, such as the lamp being
// available, must be set by hand. Each test starts enabled and in the shown state.
class CSelectorTest : public ::testing::Test {
protected:
    CSelectorTest()
    {
        // Puts frame time under the test's control, which lets durations be counted in frames: ten
        // frames make one second.
        m_clock.DriveFrameDuration();
        m_selector.SetEnabled(true);
        m_selector.Show();
    }
    // Frames of the same input; the clocks move before each step.
    void Frames(int count, const CSelectorInput& input = {}, bool canInteract = true)
    {
        for (int i = 0; i < count; ++i) {
            // Advancing first gives each step, including the very first, a full 100 ms to work
            // with.
            m_clock.Advance();
            m_selector.Step(canInteract, input);
        }
    }

    qorvtest::FrameStep m_clock{100.0f};
    CSelector m_selector{nullptr};
};

} // namespace

TEST_F(CSelectorTest, AStickBetweenTheTwoThresholdsMarksTheCursorUsedWithoutMovingIt)
{
    EXPECT_TRUE(m_selector.IsIn(m_selector.m_shownState));
    // The state acts on the use known from earlier frames, so a change of use shows up in the
    // state one frame late. The frame counts in these tests rely on that delay.
    Frames(1);
    EXPECT_TRUE(m_selector.IsIn(m_selector.m_hiddenState)) << "unused, Shown hands over to Hidden";
    // 0.07 is enough to count as use but too little to move the cursor, so the two effects can be
    // checked apart.
    Frames(1, Stick(0.07f, 0.0f));
    EXPECT_TRUE(m_selector.IsActive());
    EXPECT_EQ(m_selector.GetCursorX(), 0.0f);
    Frames(1, Stick(0.03f, 0.03f));
    EXPECT_TRUE(m_selector.IsIn(m_selector.m_shownState)) << "used, it shows again";
    EXPECT_EQ(m_selector.GetCursorX(), 0.0f);

    // At full deflection a 100 ms frame moves 0.12.
    Frames(1, Stick(1.0f, -0.5f));
    // That is 1.2 a second scaled by the deflection, so half deflection on y gives half the
    // distance, -0.06.
    EXPECT_NEAR(m_selector.GetCursorX(), 0.12f, 1e-5f);
    EXPECT_NEAR(m_selector.GetCursorY(), -0.06f, 1e-5f);
    // Unbounded, 20 more frames would carry x to 0.12 + 2.4 = 2.52, far past the limit, so exact
    // equality with the limit proves the clamp.
    Frames(20, Stick(1.0f, -1.0f));
    EXPECT_EQ(m_selector.GetCursorX(), CSelector::kCursorLimit) << "stopped at the edge";
    EXPECT_EQ(m_selector.GetCursorY(), -CSelector::kCursorLimit);

    // The mouse puts the cursor where it is, within the same bounds.
    CSelectorInput mouse;
    mouse.deviceType = 1;
    mouse.mouseX = -0.25f;
    mouse.mouseY = 1.0f;
    // The mouse position replaces the cursor instead of adding to it: x goes straight from the
    // right edge to -0.25 in one frame.
    Frames(1, mouse);
    EXPECT_EQ(m_selector.GetCursorX(), -0.25f);
    EXPECT_EQ(m_selector.GetCursorY(), CSelector::kCursorLimit);
}

TEST_F(CSelectorTest, TenSecondsIdleHideTheCursorWhichFadesOutSlowlyAndBackQuickly)
{
    // Used in Hidden, it shows the next frame and fades in at 3 a second.
    Frames(2, Stick(0.5f, 0.0f));
    ASSERT_TRUE(m_selector.IsIn(m_selector.m_shownState));
    EXPECT_NEAR(m_selector.GetAlpha(), 0.3f, 1e-5f);
    // Each frame adds 0.3, so the alpha reads 0.3, 0.9 and then 1.0, where a fourth and last step
    // to 1.2 is cut off.
    Frames(2);
    EXPECT_NEAR(m_selector.GetAlpha(), 0.9f, 1e-5f);
    Frames(1);
    EXPECT_EQ(m_selector.GetAlpha(), 1.0f) << "in a third of a second";

    // The first idle frame starts the timer; 10 s later the use ends.
    Frames(97);
    EXPECT_TRUE(m_selector.IsActive());
    Frames(1);
    EXPECT_FALSE(m_selector.IsActive());
    EXPECT_TRUE(m_selector.IsIn(m_selector.m_shownState));
    Frames(1);
    EXPECT_TRUE(m_selector.IsIn(m_selector.m_hiddenState));
    // The frame that entered Hidden already faded by 0.03, so nine more make ten steps and 0.7.
    // After 23 further frames, 33 steps leave 0.01, and the 34th reaches zero.
    Frames(9);
    EXPECT_NEAR(m_selector.GetAlpha(), 0.7f, 1e-4f) << "0.3 a second";
    Frames(23);
    EXPECT_GT(m_selector.GetAlpha(), 0.0f);
    Frames(1);
    EXPECT_EQ(m_selector.GetAlpha(), 0.0f) << "gone after 3.3 s";

    // The first of these marks the use and the second shows the cursor at 0.3; three more frames
    // then bring it to the full 1.0.
    Frames(2, Stick(0.5f, 0.0f));
    Frames(3);
    EXPECT_EQ(m_selector.GetAlpha(), 1.0f);
}

TEST_F(CSelectorTest, AHeldToolNeverHidesAndMagnifyBeatsTheLampWhichNeedsTheScene)
{
    struct Case {
        const char* label;
        bool magnify;
        bool uv;
        bool lampAvailable;
        int32_t tool;
    };
    const Case cases[] = {
        {"nothing held", false, false, true, CSelector::kToolNone},
        {"magnifier", true, false, false, CSelector::kToolMagnify},
        {"lamp", false, true, true, CSelector::kToolUV},
        {"lamp unavailable", false, true, false, CSelector::kToolNone},
        {"both", true, true, true, CSelector::kToolMagnify},
    };
    for (const Case& row : cases) {
        // A fresh selector for each row, so that no tool chosen in the row before can carry over
        // into the result.
        CSelector selector(nullptr);
        selector.SetEnabled(true);
        selector.Show();
        selector.SetUVLampAvailable(row.lampAvailable);
        CSelectorInput input;
        input.magnifyDown = row.magnify;
        input.uvDown = row.uv;
        input.toolChanged = true;
        m_clock.Advance();
        selector.Step(true, input);
        EXPECT_EQ(selector.GetTool(), row.tool) << row.label;
    }
    // The choices with a held tool, over the idle time.
    CSelectorInput magnify;
    magnify.magnifyDown = true;
    magnify.toolChanged = true;
    Frames(1, magnify);
    EXPECT_EQ(m_selector.GetTool(), CSelector::kToolMagnify);
    // Holding on without a new press is not use, so 150 frames, or 15 s, run the idle timer out
    // while the tool stays chosen.
    magnify.toolChanged = false;
    Frames(150, magnify);
    EXPECT_FALSE(m_selector.IsActive()) << "idle for more than ten seconds";
    EXPECT_TRUE(m_selector.IsIn(m_selector.m_shownState)) << "but a held tool keeps it shown";
    // The tool follows what is held, even with no change flagged: releasing it drops the tool in
    // this frame, and the state, one frame behind, hides in the next.
    Frames(1);
    EXPECT_EQ(m_selector.GetTool(), CSelector::kToolNone);
    Frames(1);
    EXPECT_TRUE(m_selector.IsIn(m_selector.m_hiddenState));
}

TEST_F(CSelectorTest, ForcedUsageNeverFadesAndNothingRunsUnlessEnabledAllowedAndShown)
{
    // With forced usage Show starts from Hidden, unlike the fixture's own Show, which started from
    // Shown; the first frame then brings it up.
    m_selector.SetForceUsage(true);
    m_selector.Show();
    EXPECT_TRUE(m_selector.IsIn(m_selector.m_hiddenState));
    Frames(1);
    // 200 frames are 20 s without input, twice the time that would otherwise end the use.
    Frames(200);
    EXPECT_TRUE(m_selector.IsActive());
    EXPECT_TRUE(m_selector.IsIn(m_selector.m_shownState));
    m_selector.SetForceUsage(false);

    const float x = m_selector.GetCursorX();
    // Each condition is taken away by itself and restored before the next, so a cursor that stays
    // put has just one cause. Unhindered, five frames at full deflection would move it by 0.6.
    m_selector.SetAllowed(false);
    Frames(5, Stick(1.0f, 0.0f));
    EXPECT_EQ(m_selector.GetCursorX(), x);
    m_selector.SetAllowed(true);
    Frames(1, Stick(1.0f, 0.0f), false);
    EXPECT_EQ(m_selector.GetCursorX(), x) << "no interaction, no cursor";
    m_selector.Hide();
    EXPECT_FALSE(m_selector.IsShown());
    EXPECT_TRUE(m_selector.IsIdle());
    Frames(5, Stick(1.0f, 0.0f));
    EXPECT_EQ(m_selector.GetCursorX(), x);
}

TEST_F(CSelectorTest, TheFrameReadsTheToolsAndTheDeviceFromTheUserCommands)
{
    // SelectorUV just pressed and held, with the mouse as the device.
    struct Commands : KdUserCommandManagerQORV {
        int32_t GetDeviceType() override { return kDeviceTypeMouse; }
        bool IsCommandDown(int32_t command) override { return command == kSelectorUV; }
        bool IsCommandPressed(int32_t command) override { return command == kSelectorUV; }
    };
    // Not passed to the selector, which has to find the command manager by itself; the object must
    // therefore exist before Update runs.
    Commands commands;
    // Without an arena nothing else declares the lamp available, and an unavailable lamp would
    // leave the tool at None.
    m_selector.SetUVLampAvailable(true);
    m_clock.Advance();
    m_selector.Update(true);
    EXPECT_EQ(m_selector.GetTool(), CSelector::kToolUV);
    EXPECT_TRUE(m_selector.IsActive()) << "a tool pressed counts as use";
}

TEST(CSelectorRules, EligibilityByKindViewAndTool)
{
    struct Case {
        const char* label;
        int32_t kind;
        const char* view;
        int32_t required;
        int32_t tool;
        bool eligible;
    };
    // What an item requires, a separate scale from the selector's tool constants it is matched
    // against in the rows.
    const int32_t none = 0, magnify = 1, uv = 2;
    // The current view is "Desk" throughout, and an empty view matches it. A plain item accepts
    // the magnifier but not the lamp. View and tool bind only the plain item kind: the animated
    // item fails both and is still eligible, and a matching tool does not excuse an item of
    // another view.
    const Case cases[] = {
        {"plain item, every view, no tool", CSceneEntity::kKindItem, "", none, CSelector::kToolNone, true},
        {"plain item under the magnifier", CSceneEntity::kKindItem, "", none, CSelector::kToolMagnify, true},
        {"plain item under the lamp", CSceneEntity::kKindItem, "", none, CSelector::kToolUV, false},
        {"magnifier item without a tool", CSceneEntity::kKindItem, "", magnify, CSelector::kToolNone, false},
        {"magnifier item under the magnifier", CSceneEntity::kKindItem, "", magnify, CSelector::kToolMagnify,
         true},
        {"lamp item under the lamp", CSceneEntity::kKindItem, "", uv, CSelector::kToolUV, true},
        {"lamp item under the magnifier", CSceneEntity::kKindItem, "", uv, CSelector::kToolMagnify, false},
        {"item of this view", CSceneEntity::kKindItem, "Desk", none, CSelector::kToolNone, true},
        {"item of another view", CSceneEntity::kKindItem, "Door", none, CSelector::kToolNone, false},
        {"another view under its tool", CSceneEntity::kKindItem, "Door", magnify, CSelector::kToolMagnify,
         false},
        {"animated item of another view", CSceneEntity::kKindItemAnimStates, "Door", uv, CSelector::kToolNone,
         true},
        {"character", CSceneEntity::kKindCharacter, "", none, CSelector::kToolUV, true},
        {"actor", CSceneEntity::kKindActorAnimStates, "", none, CSelector::kToolNone, true},
        {"no kind", CSceneEntity::kKindNone, "", none, CSelector::kToolNone, false},
    };
    for (const Case& row : cases)
        EXPECT_EQ(CSelector::IsEligible(row.kind, row.view, row.required, "Desk", row.tool), row.eligible)
            << row.label;
}

TEST(CSelectorRules, TheLineTestPassesOverExcludedNodesButNotTheirChildren)
{
    qorvtest::TemplateScene scene("SelectorScene");
    auto* outer = Zaviz::createChild<Zaviz::PRenderNode>(scene.GetRoot(), "Outer");
    auto* inner = Zaviz::createChild<Zaviz::PRenderNode>(outer, "Inner");
    auto* behind = Zaviz::createChild<Zaviz::PRenderNode>(scene.GetRoot(), "Behind");
    ASSERT_TRUE(outer && inner && behind);
    // Along -z from z 10: Outer's box first, Inner inside it, Behind last.
    outer->setBounds(Vector3::constructXYZ(-2, -2, -2), Vector3::constructXYZ(2, 2, 2));
    // Along the line the front faces lie at z 2, 1 and -4, which is 8, 9 and 14 from the start.
    // Excluding the nearest therefore always leaves a distinct next hit.
    inner->setBounds(Vector3::constructXYZ(-1, -1, -1), Vector3::constructXYZ(1, 1, 1));
    behind->setBounds(Vector3::constructXYZ(-1, -1, -6), Vector3::constructXYZ(1, 1, -4));
    const Vector3 start = Vector3::constructXYZ(0, 0, 10);
    const Vector3 down = Vector3::constructXYZ(0, 0, -1);

    PTraversalIntersectLineSelector plain(nullptr, start, down);
    plain.traverse(scene.GetRoot());
    EXPECT_EQ(plain.nearestNode, outer);
    EXPECT_FLOAT_EQ(plain.nearestDistance, 8.0f);

    scene.AddTemplate("ExcludeIntersection", "Outer", {});
    // A new traversal each time, because the nearest hit is kept in the object and an old one
    // would compete with the new.
    PTraversalIntersectLineSelector excluded(nullptr, start, down);
    excluded.traverse(scene.GetRoot());
    EXPECT_EQ(excluded.nearestNode, inner) << "the child is still tested";

    // Outer stays excluded from the step before, so with Inner gone too the line reaches Behind.
    scene.AddTemplate("ExcludeIntersection", "Inner", {});
    PTraversalIntersectLineSelector both(nullptr, start, down);
    both.traverse(scene.GetRoot());
    EXPECT_EQ(both.nearestNode, behind);
}
