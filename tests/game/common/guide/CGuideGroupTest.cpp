/*
 * Checks how a guide group is anchored, filled with slots, enabled and copied. SetAnchor takes
 * three kinds of text: "Auto(x,y)" for a place on the screen grid, a name from the anchor table,
 * or the name of a scene node. The group Main is added to the layout before a scene context is
 * set, so it has none; tests that need nodes or controllers set a FakeSceneContext on the layout
 * and then add a second group. Slots come from one pool shared by the groups, so tests also watch
 * its used count for slots that were not given back.
 */
#include "game/common/guide/CGuideGroup.h"

#include <gtest/gtest.h>

#include <cmath>

#include "game/common/guide/CGuideLayout.h"
#include "tests/game/common/guide/GuideFixture.h"

namespace {

class CGuideGroupTest : public guidetest::GuideTest {
protected:
    CGuideGroupParam& Group() { return *m_group; }

    // m_layout must stay declared before m_group, whose initializer calls AddGroup on it. The
    // pointer is only borrowed from the layout.
    CGuideLayoutParam m_layout{nullptr};
    CGuideGroupParam* m_group = m_layout.AddGroup("Main", GuideAlignment_BottomRight, GuideAnchor_BottomRight,
                                                  GuideEffect_Slide, nullptr);
};

TEST_F(CGuideGroupTest, AutoAnchorsPlaceTheGroupOnTheScreenGrid)
{
    struct Case {
        const char* anchor;
        bool changed;
        int32_t anchorAfter;
        float x;
        float z;
    };
    // The expected positions follow x = -500 + 100 * column and z = 250 - 50 * row. "Auto(2,1)"
    // gives -300 and 200, and "Auto(-1,12)" gives -600 and -350. Column 12 or row 13 would come to
    // 700 or -400 and is refused. Numbers too large for the grid, even past 64 bits, must be
    // refused too rather than wrap into range.
    const Case cases[] = {
        {"Auto(2,1)", true, GuideAnchor_Floating, -300.0f, 200.0f},
        {"Auto(0,0)", true, GuideAnchor_Floating, -500.0f, 250.0f},
        {"Auto( 3 , 2 )", true, GuideAnchor_Floating, -200.0f, 150.0f},
        {"Auto(-1,12)", true, GuideAnchor_Floating, -600.0f, -350.0f},
        // Malformed or off the screen: the anchor stays, the answer is false.
        {"Auto(2", false, GuideAnchor_BottomRight, 0.0f, 0.0f},
        {"Auto(x,1)", false, GuideAnchor_BottomRight, 0.0f, 0.0f},
        {"Auto(2,1", false, GuideAnchor_BottomRight, 0.0f, 0.0f},
        {"Auto(2,)", false, GuideAnchor_BottomRight, 0.0f, 0.0f},
        {"Auto(12,0)", false, GuideAnchor_BottomRight, 0.0f, 0.0f},
        {"Auto(0,13)", false, GuideAnchor_BottomRight, 0.0f, 0.0f},
        {"Auto(99999999999999999999,1)", false, GuideAnchor_BottomRight, 0.0f, 0.0f},
        {"Auto(9223372036854775807,0)", false, GuideAnchor_BottomRight, 0.0f, 0.0f},
        {"Auto(11,-2)", true, GuideAnchor_Floating, 600.0f, 350.0f},
    };
    for (const Case& c : cases) {
        // A new group for each row keeps one row's anchor and position from showing in the next.
        // It starts at BottomRight with a zero position, which is what the refused rows expect to
        // find.
        CGuideGroupParam group;
        ASSERT_TRUE(group.AddSlot(5, "HGuide_Back", -1, GuideSlotLayout_NormalLeft)) << c.anchor;
        EXPECT_EQ(group.SetAnchor(c.anchor), c.changed) << c.anchor;
        EXPECT_EQ(group.GetAnchor(), c.anchorAfter) << c.anchor;
        EXPECT_EQ(group.GetFloatingPosition().x, c.x) << c.anchor;
        EXPECT_EQ(group.GetFloatingPosition().y, 0.0f) << c.anchor;
        EXPECT_EQ(group.GetFloatingPosition().z, c.z) << c.anchor;
        // A floating position leaves the slots' layouts alone.
        EXPECT_EQ(group.GetSlotParam(0)->GetSlotLayout(), GuideSlotLayout_NormalLeft) << c.anchor;
    }
}

// Changing to a table anchor gives the existing slots that anchor's default layout, ActionLeft for
// TopLeft. Setting the same anchor again answers false and leaves alone a layout changed since.
TEST_F(CGuideGroupTest, ATableAnchorSetsItsDefaultSlotLayoutOnce)
{
    Group().AddSlot(0, "HGuide_Validate", -1, GuideSlotLayout_OutLeft);
    Group().AddSlot(5, "HGuide_Back", -1, GuideSlotLayout_NormalLeft);
    EXPECT_TRUE(Group().SetAnchor("TopLeft"));
    EXPECT_EQ(Group().GetAnchor(), GuideAnchor_TopLeft);
    for (int32_t index = 0; index < Group().GetSlotCount(); ++index)
        EXPECT_EQ(Group().GetSlotParam(index)->GetSlotLayout(), GuideSlotLayout_ActionLeft);
    Group().GetSlotParam(1)->SetSlotLayout(GuideSlotLayout_NormalLeft);
    EXPECT_FALSE(Group().SetAnchor("TopLeft"));
    EXPECT_EQ(Group().GetSlotParam(1)->GetSlotLayout(), GuideSlotLayout_NormalLeft);
    // The anchor does not mark the group changed: it shows at the next rebuild.
    EXPECT_FALSE(Group().IsChanged());
}

TEST_F(CGuideGroupTest, NodeAnchorsAreProjectedThroughTheSceneContext)
{
    guidetest::FakeSceneContext scene;
    scene.nodes["HintSpot"] = {0.25f, -0.5f};
    // The context is set before AddGroup, so that the new group has it.
    m_layout.SetSceneContext(&scene);
    CGuideGroupParam* group =
        m_layout.AddGroup("Node", GuideAlignment_TopLeft, GuideAnchor_TopLeft, GuideEffect_Fade, nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetSceneContext(), &scene);
    EXPECT_TRUE(group->SetAnchor("HintSpot"));
    EXPECT_EQ(group->GetAnchor(), GuideAnchor_Floating);
    // The results are 0.25 * 1280 = 320 and -0.5 * 720 = -360.
    EXPECT_EQ(group->GetFloatingPosition().x, 320.0f);
    EXPECT_EQ(group->GetFloatingPosition().z, -360.0f);

    // A node the scene lacks, or a group without a scene, hangs from the
    // table's first anchor, with a log line.
    group->AddSlot(0, "HGuide_Validate", -1, GuideSlotLayout_ActionLeft);
    // The fallback still counts as a change, so the answer is true, and the slot takes OutLeft,
    // the default layout of BottomRight.
    EXPECT_TRUE(group->SetAnchor("Elsewhere"));
    EXPECT_EQ(group->GetAnchor(), GuideAnchor_BottomRight);
    EXPECT_EQ(group->GetSlotParam(0)->GetSlotLayout(), GuideSlotLayout_OutLeft);
    EXPECT_TRUE(Logged("no node \"Elsewhere\""));
    // So does a node that projects to no point.
    scene.nodes["Behind"] = {std::nanf(""), 0.0f};
    // Going back to HintSpot first makes the anchor Floating again; otherwise it would already be
    // BottomRight and the fallback for Behind would prove nothing.
    EXPECT_TRUE(group->SetAnchor("HintSpot"));
    EXPECT_TRUE(group->SetAnchor("Behind"));
    EXPECT_EQ(group->GetAnchor(), GuideAnchor_BottomRight);
    // Main starts at BottomRight, so it is moved to TopLeft to make the fallback visible.
    Group().SetAnchor("TopLeft");
    EXPECT_TRUE(Group().SetAnchor("HintSpot"));
    EXPECT_EQ(Group().GetAnchor(), GuideAnchor_BottomRight);
    EXPECT_TRUE(Logged("has no scene to find node \"HintSpot\""));
}

// Only Disable sets the changed mark here. SetEnabled(true) does not set it, and Enable does not
// clear it.
TEST_F(CGuideGroupTest, DisablingMarksTheGroupChangedAndEnablingLeavesTheMark)
{
    EXPECT_FALSE(Group().IsChanged());
    Group().SetEnabled(true);
    EXPECT_FALSE(Group().IsChanged());
    Group().Disable();
    EXPECT_TRUE(Group().IsChanged());
    EXPECT_FALSE(Group().IsEnabled());
    Group().Enable("BottomLeft", "BottomLeft");
    EXPECT_TRUE(Group().IsEnabled());
    EXPECT_TRUE(Group().IsChanged());
    EXPECT_EQ(Group().GetAnchor(), GuideAnchor_BottomLeft);
    EXPECT_EQ(Group().GetAlignment(), GuideAlignment_BottomLeft);
    Group().BuildOneCancelSlot("Back");
    // Unbuilding must also give the slot back to the pool, which the used count confirms.
    Group().DisableAndUnbuild();
    EXPECT_EQ(Group().GetSlotCount(), 0);
    EXPECT_EQ(CGuidePools::GetSlotUsedCount(), 0);
}

TEST_F(CGuideGroupTest, BuildAndEnableAppendsTheControllersHintsEachTime)
{
    guidetest::FakeSceneContext scene;
    m_layout.SetSceneContext(&scene);
    CGuideGroupParam* group = m_layout.AddGroup("Hints", GuideAlignment_BottomRight, GuideAnchor_BottomRight,
                                                GuideEffect_Slide, nullptr);
    ASSERT_NE(group, nullptr);
    // Each call adds two hints, one for choosing and one for turning, and does not clear earlier
    // ones, so two calls leave four slots.
    group->BuildAndEnable("Choose", "Turn", "TopLeft", "TopLeft");
    group->BuildAndEnable("Choose", "Turn", "TopLeft", "TopLeft");
    EXPECT_TRUE(group->IsEnabled());
    EXPECT_EQ(group->GetAlignment(), GuideAlignment_TopLeft);
    ASSERT_EQ(group->GetSlotCount(), 4);
    // The first hint has command 0 and no gesture, written as -1; the second has command 29 with
    // gesture 4. The texts passed in gain the prefix "HGuide_".
    EXPECT_EQ(group->GetSlotParam(0)->GetCommand(), 0);
    EXPECT_EQ(group->GetSlotParam(0)->GetGesture(), -1);
    EXPECT_STREQ(group->GetSlotParam(0)->GetTextId(), "HGuide_Choose");
    EXPECT_EQ(group->GetSlotParam(1)->GetCommand(), 29);
    EXPECT_EQ(group->GetSlotParam(1)->GetGesture(), 4);
    EXPECT_STREQ(group->GetSlotParam(1)->GetTextId(), "HGuide_Turn");
    // TopLeft alignment: the hints sit to the left.
    EXPECT_EQ(group->GetSlotParam(3)->GetSlotLayout(), GuideSlotLayout_ActionLeft);

    // Without a scene context there is no controller to ask: no hint, the
    // group still enabled, and a log line.
    Group().BuildAndEnable("Choose", "Turn", "BottomRight", "BottomRight");
    EXPECT_EQ(Group().GetSlotCount(), 0);
    EXPECT_TRUE(Group().IsEnabled());
    EXPECT_TRUE(Logged("has no scene controllers"));
}

TEST_F(CGuideGroupTest, SlotsOutsideTheTablesOrPastEightAreRefused)
{
    struct Case {
        const char* label;
        int32_t command;
        int32_t gesture;
        int32_t layout;
    };
    // Each pair of rows steps just outside one range: commands 0 to 38, gestures -1 to 13 with -1
    // for none, and slot layouts 0 to 7.
    const Case refused[] = {
        {"unknown command", -1, -1, 0},     {"command past the table", 39, -1, 0},
        {"unknown gesture", 0, -2, 0},      {"gesture past the table", 0, 14, 0},
        {"unknown slot layout", 0, -1, -1}, {"slot layout past 7", 0, -1, 8},
    };
    for (const Case& c : refused) {
        EXPECT_EQ(Group().AddSlot(c.command, "HGuide_X", c.gesture, c.layout), nullptr) << c.label;
        EXPECT_EQ(Group().GetSlotCount(), 0) << c.label;
        // A refusal must not keep a slot taken from the pool.
        EXPECT_EQ(CGuidePools::GetSlotUsedCount(), 0) << c.label;
    }
    EXPECT_FALSE(Group().BuildSlot("Validation", "Validate", "Sideways", "OutLeft"));
    EXPECT_FALSE(Group().SetSlotLayouts(8));

    for (int32_t count = 0; count < CGuideGroup::kMaxSlots; ++count)
        ASSERT_TRUE(Group().BuildSlot("Validation", "Validate", "", "OutLeft"));
    // Clearing the log ties the message below to the ninth slot alone.
    log.lines.clear();
    EXPECT_FALSE(Group().BuildSlot("Cancel", "Back", "", "NormalLeft"));
    EXPECT_EQ(Group().GetSlotCount(), CGuideGroup::kMaxSlots);
    EXPECT_EQ(CGuidePools::GetSlotUsedCount(), CGuideGroup::kMaxSlots);
    EXPECT_TRUE(Logged("already holds 8 slots"));
    EXPECT_STREQ(Group().GetSlotParam(7)->GetTextId(), "HGuide_Validate");
}

// Eight groups of eight slots use up the pool's 64. Main is still empty at that point, so its
// refusal comes from the pool and not from the limit of eight per group. Emptying one group makes
// room again.
TEST_F(CGuideGroupTest, TheSlotPoolRefusesItsSixtyFifthSlot)
{
    CGuideGroupParam groups[8];
    for (CGuideGroupParam& group : groups)
        for (int32_t count = 0; count < CGuideGroup::kMaxSlots; ++count)
            ASSERT_TRUE(group.BuildOneCancelSlot("Back"));
    EXPECT_EQ(CGuidePools::GetSlotUsedCount(), CGuidePools::kSlotCount);
    EXPECT_FALSE(Group().BuildOneCancelSlot("Back"));
    EXPECT_TRUE(Logged("all 64 guide slots are in use"));
    groups[0].RemoveAllSlots();
    EXPECT_TRUE(Group().BuildOneCancelSlot("Back"));
}

// A slot is matched by command and gesture together, with an empty gesture meaning a slot that has
// none. So ("Validation", "Rotate") reaches slot 1 and ("Validation", "") slot 0.
TEST_F(CGuideGroupTest, SetSlotTextIdChangesTheMatchingSlotOnly)
{
    Group().BuildSlot("Validation", "Validate", "", "OutLeft");
    Group().BuildSlot("Validation", "Turn", "Rotate", "OutLeft");
    Group().BuildOneCancelSlot("Back");
    EXPECT_EQ(Group().GetCancelSlot(), Group().GetSlotParam(2));
    EXPECT_EQ(Group().GetCancelSlot()->GetSlotLayout(), GuideSlotLayout_NormalLeft);
    Group().SetSlotTextId("Validation", "Rotate", "Spin", false);
    Group().SetSlotTextId("Cancel", "", "TakeOut", false);
    // This text is stored as it stands, without "HGuide_", although the last argument is false.
    Group().SetSlotTextId("Validation", "", "HBook_TabNext", false);
    // Slot 2 has the command but no gesture, and no slot has the command Sensor, so neither call
    // changes anything.
    Group().SetSlotTextId("Cancel", "Rotate", "Nothing", false);
    Group().SetSlotTextId("Sensor", "", "Nothing", false);
    EXPECT_STREQ(Group().GetSlotParam(0)->GetTextId(), "HBook_TabNext");
    EXPECT_STREQ(Group().GetSlotParam(1)->GetTextId(), "HGuide_Spin");
    EXPECT_STREQ(Group().GetSlotParam(2)->GetTextId(), "HGuide_TakeOut");
    // With true as the last argument the text is stored exactly as given.
    Group().SetSlotTextId("Cancel", "", "Raw", true);
    EXPECT_STREQ(Group().GetSlotParam(2)->GetTextId(), "Raw");
}

TEST_F(CGuideGroupTest, CopiesAreEqualAndOwnTheirSlots)
{
    Group().BuildSlot("Validation", "Validate", "", "OutLeft");
    Group().BuildSlot("SelectorControl", "Turn", "LeftRight", "ActionRight");
    Group().SetAnchor("Auto(4,4)");
    Group().SetEnabled(true);
    CGuideGroupParam copy;
    // The copy starts with a slot of its own, which CopyFrom must give back: two slots in each
    // group make 4 in use, not 5.
    copy.BuildOneCancelSlot("Back");
    copy.CopyFrom(Group());
    EXPECT_TRUE(copy.IsEqual(Group()));
    EXPECT_TRUE(copy.IsEnabled());
    EXPECT_EQ(copy.GetFloatingPosition().x, Group().GetFloatingPosition().x);
    // The slots are separate objects, so changing the copy's text below leaves the source as it
    // was.
    EXPECT_NE(copy.GetSlotParam(0), Group().GetSlotParam(0));
    EXPECT_EQ(CGuidePools::GetSlotUsedCount(), 4);
    copy.GetSlotParam(1)->SetTextId("HGuide_Other");
    EXPECT_FALSE(copy.IsEqual(Group()));
    // The text is put back so that only the effect differs in the last comparison.
    copy.GetSlotParam(1)->SetTextId("HGuide_Turn");
    copy.SetEffectKind(GuideEffect_Fade);
    EXPECT_FALSE(copy.IsEqual(Group()));
}

} // namespace
