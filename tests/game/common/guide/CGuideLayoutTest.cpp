/*
 * Checks how layouts take in groups, copy them and let them go, and counts what is still taken
 * from the shared pools afterwards. A group comes either from the pool or from the caller, who
 * passes one to be adopted; slots come from the pool in both cases. The base fixture creates the
 * pools before the layout member and destroys them after it, so the layout can still give its
 * groups back at the end. Groups local to a test end before that layout does.
 */
#include "game/common/guide/CGuideLayout.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/context/CContextGuided.h"
#include "game/common/guide/CGuideBoot.h"
#include "tests/game/common/guide/GuideFixture.h"

namespace {

class CGuideLayoutTest : public guidetest::GuideTest {
protected:
    CGuideLayoutParam m_layout{nullptr};
};

TEST_F(CGuideLayoutTest, AddGroupFillsThePoolGroupOrAdoptsTheOneGiven)
{
    guidetest::FakeSceneContext scene;
    // Set before any group is added: further down the adopted group answers with this scene
    // although nothing set it on the group itself.
    m_layout.SetSceneContext(&scene);
    CGuideGroupParam* pooled = m_layout.AddGroup("Left", GuideAlignment_BottomLeft, GuideAnchor_BottomLeft,
                                                 GuideEffect_Slide, nullptr);
    CGuideGroupParam own;
    CGuideGroupParam* adopted =
        m_layout.AddGroup("Floating", GuideAlignment_TopLeft, GuideAnchor_Floating, GuideEffect_Fade, &own);
    ASSERT_NE(pooled, nullptr);
    EXPECT_EQ(adopted, &own);
    EXPECT_TRUE(CGuidePools::IsGroupInUse(pooled));
    EXPECT_FALSE(pooled->IsAdopted());
    EXPECT_TRUE(own.IsAdopted());
    EXPECT_STREQ(pooled->GetName(), "Left");
    EXPECT_EQ(pooled->GetAlignment(), GuideAlignment_BottomLeft);
    EXPECT_EQ(pooled->GetAnchor(), GuideAnchor_BottomLeft);
    EXPECT_EQ(own.GetEffectKind(), GuideEffect_Fade);
    EXPECT_EQ(own.GetSceneContext(), &scene);
    // Adding a group neither enables it nor marks it as changed.
    EXPECT_FALSE(own.IsEnabled());
    EXPECT_FALSE(own.IsChanged());
    EXPECT_EQ(m_layout.GetGroupCount(), 2);
    EXPECT_EQ(m_layout.FindGroup("Floating"), &own);
    EXPECT_EQ(m_layout.FindGroup("Right"), nullptr);
    // Added again, or into a second layout, it is refused.
    CGuideLayoutParam other(nullptr);
    EXPECT_EQ(other.AddGroup("Again", 0, 0, 0, &own), nullptr);
    // Lets both groups go while the local group and the scene still exist, since the fixture's
    // layout outlives them.
    m_layout.RemoveAllGroups();
}

TEST_F(CGuideLayoutTest, RemoveAllGroupsGivesPoolGroupsBackAndLeavesAdoptedOnes)
{
    CGuideGroupParam own;
    m_layout.AddGroup("Pooled", 3, 0, 1, nullptr)->BuildOneCancelSlot("Back");
    m_layout.AddGroup("Own", 3, 0, 1, &own)->BuildOneCancelSlot("Back");
    own.SetEnabled(true);
    // The layout holds two groups, but the adopted one is not the pool's, so one is counted. Both
    // cancel slots count, because an adopted group draws its slots from the pool too.
    EXPECT_EQ(CGuidePools::GetGroupUsedCount(), 1);
    EXPECT_EQ(CGuidePools::GetSlotUsedCount(), 2);
    m_layout.RemoveAllGroups();
    EXPECT_EQ(m_layout.GetGroupCount(), 0);
    EXPECT_EQ(CGuidePools::GetGroupUsedCount(), 0);
    EXPECT_EQ(CGuidePools::GetSlotUsedCount(), 0);
    // The adopted group is still its owner's, as it was.
    EXPECT_STREQ(own.GetName(), "Own");
    EXPECT_TRUE(own.IsEnabled());
    // Without a layout the group is free to be added again, as the next line does; while it still
    // belonged to one it would be refused.
    EXPECT_EQ(own.GetLayout(), nullptr);
    EXPECT_NE(m_layout.AddGroup("Own", 3, 0, 1, &own), nullptr);
}

TEST_F(CGuideLayoutTest, ASeventhGroupAndAnEmptyPoolAreRefused)
{
    // All six share one name, which is accepted: the limit is on the number of groups, not on
    // their names.
    for (int32_t count = 0; count < CGuideLayout::kMaxGroups; ++count)
        ASSERT_NE(m_layout.AddGroup("Group", 3, 0, 1, nullptr), nullptr);
    EXPECT_EQ(m_layout.AddGroup("Seventh", 3, 0, 1, nullptr), nullptr);
    EXPECT_TRUE(Logged("already holds 6 groups"));
    EXPECT_EQ(m_layout.GetGroupCount(), CGuideLayout::kMaxGroups);
    EXPECT_EQ(CGuidePools::GetGroupUsedCount(), CGuideLayout::kMaxGroups);
    // Out-of-table anchors and alignments are refused before anything is taken.
    CGuideLayoutParam other(nullptr);
    // kGuideAnchorCount is the first index past the anchors, and -2 is below the lowest alignment
    // accepted; -1 stands for no alignment and passes. Of the three calls only the last takes a
    // pool group, so six in use become seven.
    EXPECT_EQ(other.AddGroup("Bad", 3, kGuideAnchorCount, 1, nullptr), nullptr);
    EXPECT_EQ(other.AddGroup("Bad", -2, 0, 1, nullptr), nullptr);
    EXPECT_NE(other.AddGroup("NoAlignment", -1, 0, 1, nullptr), nullptr);
    EXPECT_EQ(CGuidePools::GetGroupUsedCount(), CGuideLayout::kMaxGroups + 1);

    std::vector<std::unique_ptr<CGuideLayoutParam>> layouts;
    // Seven of the 64 groups are in use, so 57 are added here: nine full layouts of six and a
    // tenth with three. A new layout is started whenever the last one is full, or its own limit
    // would refuse a group before the pool ran out.
    while (CGuidePools::GetGroupUsedCount() < CGuidePools::kGroupCount) {
        if (layouts.empty() || layouts.back()->GetGroupCount() == CGuideLayout::kMaxGroups)
            layouts.push_back(std::make_unique<CGuideLayoutParam>(nullptr));
        ASSERT_NE(layouts.back()->AddGroup("Filler", 3, 0, 1, nullptr), nullptr);
    }
    // An empty layout, so that the refusal can only come from the pool and not from the limit of
    // six.
    CGuideLayoutParam last(nullptr);
    EXPECT_EQ(last.AddGroup("Past", 3, 0, 1, nullptr), nullptr);
    EXPECT_TRUE(Logged("all 64 guide groups are in use"));
    // Destroying the filler layouts returns their 57 groups and leaves the seven taken before
    // them.
    layouts.clear();
    EXPECT_EQ(CGuidePools::GetGroupUsedCount(), CGuideLayout::kMaxGroups + 1);
}

TEST_F(CGuideLayoutTest, TheDefaultGroupHoldsOneEnabledCancelHintInADisabledLayout)
{
    // Enabled first, so that the last check shows the call itself switching the layout off; the
    // group inside is enabled all the same.
    m_layout.SetEnabled(true);
    CGuideGroupParam* group = m_layout.AddDefaultGroup("Back", nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_STREQ(group->GetName(), "Default");
    EXPECT_EQ(group->GetAnchor(), GuideAnchor_BottomCenter);
    EXPECT_EQ(group->GetAlignment(), GuideAlignment_BottomCenter);
    EXPECT_EQ(group->GetEffectKind(), GuideEffect_Slide);
    EXPECT_TRUE(group->IsEnabled());
    ASSERT_NE(group->GetCancelSlot(), nullptr);
    EXPECT_STREQ(group->GetCancelSlot()->GetTextId(), "HGuide_Back");
    EXPECT_FALSE(m_layout.IsEnabled());
}

TEST_F(CGuideLayoutTest, GroupsAndLayoutsMayEndInAnyOrder)
{
    // A layout destroyed with pool groups gives them back.
    {
        CGuideLayoutParam layout(nullptr);
        layout.AddGroup("A", 3, 0, 1, nullptr)->BuildOneCancelSlot("Back");
        layout.AddGroup("B", 3, 0, 1, nullptr);
    }
    EXPECT_EQ(CGuidePools::GetGroupUsedCount(), 0);
    EXPECT_EQ(CGuidePools::GetSlotUsedCount(), 0);
    // An adopted group destroyed first leaves its layout and gives its slots back.
    {
        auto own = std::make_unique<CGuideGroupParam>();
        m_layout.AddGroup("Own", 3, 0, 1, own.get())->BuildOneCancelSlot("Back");
        // Added second, so that it moves from index 0 + 1 to index 0 when the group before it is
        // destroyed. It has no slots, which is why the slot count then drops to zero.
        m_layout.AddGroup("After", 3, 0, 1, nullptr);
        own.reset();
        ASSERT_EQ(m_layout.GetGroupCount(), 1);
        EXPECT_STREQ(m_layout.GetGroupParam(0)->GetName(), "After");
        EXPECT_EQ(CGuidePools::GetSlotUsedCount(), 0);
    }
    // Pools destroyed under live descriptions: the groups leave their layouts
    // and adopted groups forget their slots.
    CGuideGroupParam own;
    m_layout.AddGroup("Own", 3, 0, 1, &own)->BuildOneCancelSlot("Back");
    // The layout holds "After" from the pool and the adopted "Own" at this point. Only "After"
    // leaves, so one group remains, and "Own" must answer with no slot instead of pointing into
    // the destroyed pool.
    CGuidePools::Destroy();
    EXPECT_EQ(m_layout.GetGroupCount(), 1);
    EXPECT_EQ(own.FindSlot(kGuideCancelCommand, -1), nullptr);
    EXPECT_EQ(own.GetSlotCount(), 0);
    // The adopted group is usable again as soon as there are pools to take a slot from.
    CGuidePools::Create();
    EXPECT_TRUE(own.BuildOneCancelSlot("Back"));
}

TEST_F(CGuideLayoutTest, LayoutCopiesAreEqual)
{
    m_layout.AddGroup("Left", 5, 1, 1, nullptr)->BuildSlot("Validation", "Validate", "", "OutRight");
    m_layout.AddGroup("Right", 3, 0, 1, nullptr)->BuildOneCancelSlot("Back");
    m_layout.SetEnabled(true);
    CGuideLayoutParam copy(nullptr);
    copy.AddGroup("Old", 3, 0, 1, nullptr);
    // Copying replaces what the target held: "Old" goes back to the pool, so two source groups and
    // two copies make four in use, not five.
    copy.CopyFrom(m_layout);
    EXPECT_TRUE(copy.IsEqual(m_layout));
    EXPECT_TRUE(copy.IsEnabled());
    EXPECT_STREQ(copy.GetGroupParam(1)->GetName(), "Right");
    EXPECT_EQ(CGuidePools::GetGroupUsedCount(), 4);
    // The copy has slots of its own to lose, and the comparison looks into the groups: names and
    // counts still match, but the missing slot makes the layouts unequal.
    copy.FindGroup("Left")->RemoveAllSlots();
    EXPECT_FALSE(copy.IsEqual(m_layout));
}

class GuidedContext : public CContextGuided {
public:
    void Update() override {}
    void Render() override {}
};

TEST_F(CGuideLayoutTest, GuidedContextsCarryALayoutOwnedByThemOnceTheGuideIsInstalled)
{
    // These functions are set for the class, not for one context, so they have to be in place
    // before the contexts below are made.
    CContextGuided::SetLayoutFunctions(&CGuideBoot::MakeLayout, &CGuideBoot::ReleaseLayout);
    {
        GuidedContext context;
        CGuideLayoutParam* layout = context.GetGuideLayout();
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->GetOwner(), &context);
        EXPECT_FALSE(layout->IsEnabled());
        CGuideGroupParam* group = layout->AddGroup("Hints", 3, 0, 1, nullptr);
        ASSERT_NE(group, nullptr);
        // The group was given no owner; it takes the one of the layout it was added to.
        EXPECT_EQ(group->GetOwner(), &context);
        group->BuildOneCancelSlot("Back");
    }
    EXPECT_EQ(CGuidePools::GetGroupUsedCount(), 0);
    EXPECT_EQ(CGuidePools::GetSlotUsedCount(), 0);
    // A layout the caller keeps replaces the made one, which is released.
    {
        GuidedContext context;
        context.GetGuideLayout()->AddGroup("Hints", 3, 0, 1, nullptr);
        // The count is read while the context still lives, so the made layout is released by this
        // call and not by the context's end. The fixture's layout outlives the context.
        context.SetGuideLayout(&m_layout);
        EXPECT_EQ(CGuidePools::GetGroupUsedCount(), 0);
    }
    // Cleared for the last case, and so that later tests do not inherit the setting.
    CContextGuided::SetLayoutFunctions(nullptr, nullptr);
    GuidedContext bare;
    EXPECT_EQ(bare.GetGuideLayout(), nullptr);
}

} // namespace
