// The action hints of the pick pages: each page's ShowGuide fills the owner's
// "ComponentAction" group with its two hints on the slot layout of the group's
// style and the step's side, sides the group and enables it; HideGuide
// disables and empties it.
#include <gtest/gtest.h>

#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuidePools.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/carousel/CComponentCarousel.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/photo/CComponentPhotoDetail.h"
#include "game/components/profiler/CComponentProfiler.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/game/components/ComponentFixture.h"

namespace {

// The pools are built in the constructor and destroyed in the destructor, so they exist for the
// whole test body. The layouts and groups the test makes are locals and are gone before the pools
// are.
class PickGuideTest : public qorvtest::ComponentFixture {
protected:
    PickGuideTest() { CGuidePools::Create(); }
    ~PickGuideTest() override { CGuidePools::Destroy(); }
};

TEST_F(PickGuideTest, EachPageShowsItsTwoHintsOnTheStepsSide)
{
    CComponentCarousel carousel;
    CComponentPhotoDetail photo;
    CComponentProfiler profiler;
    // Each row is one page with one step letter. The carousel expects side 2 for both letters,
    // while the photo and the profiler expect 1 for "R" and 0 for their other letter.
    const struct {
        CComponent* page;
        const char* letter;
        int32_t moveCommand;
        const char* moveText;
        int32_t moveGesture;
        int32_t validateCommand;
        int32_t side;
    } cases[] = {
        {&carousel, "L", 31, "HGuide_Move", 4, 0, 2},    {&carousel, "R", 31, "HGuide_Move", 4, 0, 2},
        {&photo, "C", 29, "HGuide_Move", 10, 30, 0},     {&photo, "R", 29, "HGuide_Move", 10, 30, 1},
        {&profiler, "L", 31, "HGuide_Select", 10, 0, 0}, {&profiler, "R", 31, "HGuide_Select", 10, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.page->GetName()) + " " + c.letter);
        // A new layout and group for each row keep the slots and the side of the row before out of
        // the checks.
        CGuideLayoutParam layout(nullptr);
        CGuideGroupParam group;
        ASSERT_NE(layout.AddGroup("ComponentAction", GuideAlignment_BottomCenter, GuideAnchor_BottomCenter,
                                  GuideEffect_Slide, &group),
                  nullptr);
        group.SetSlotStyle(2);
        CStepComponent* step = c.page->CreateStep();
        ASSERT_NE(step, nullptr);
        step->GetParamIn()->SetLayout(c.letter);
        c.page->SetStep(step);
        c.page->SetOwner(nullptr, &layout);
        c.page->ShowGuide();
        // Only "R" selects 0, so the photo's "C" expects the same slot layout as an "L". The 2 has
        // to match the style given to the group above.
        const int32_t slotLayout = GetGuideSlotLayout(2, c.letter[0] == 'R' ? 0 : 1);
        ASSERT_EQ(group.GetSlotCount(), 2);
        EXPECT_EQ(group.GetSlotParam(0)->GetCommand(), c.moveCommand);
        EXPECT_STREQ(group.GetSlotParam(0)->GetTextId(), c.moveText);
        EXPECT_EQ(group.GetSlotParam(0)->GetGesture(), c.moveGesture);
        EXPECT_EQ(group.GetSlotParam(0)->GetSlotLayout(), slotLayout);
        EXPECT_EQ(group.GetSlotParam(1)->GetCommand(), c.validateCommand);
        EXPECT_STREQ(group.GetSlotParam(1)->GetTextId(), "HGuide_Validate");
        EXPECT_EQ(group.GetSlotParam(1)->GetGesture(), GuideGesture_None);
        EXPECT_EQ(group.GetSide(), c.side);
        EXPECT_TRUE(group.IsEnabled());
        c.page->HideGuide();
        EXPECT_FALSE(group.IsEnabled());
        EXPECT_EQ(group.GetSlotCount(), 0);
        // The pages outlive the row, but its layout and group do not, so the page lets go of the
        // layout here, and of the step before the step is destroyed.
        c.page->SetOwner(nullptr, nullptr);
        c.page->SetStep(nullptr);
        c.page->DestroyStep(step);
    }
}

} // namespace
