// A book page's frame: the slide side from the layout letter or set by the
// player, the animation names of each side, the states from slide-in through
// ready and main to closing, and the page stopping itself once it has slid
// out.
#include "game/components/book/CComponentBookPage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/media/KdUserCommandManagerQORV.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideLayout.h"
#include "game/common/guide/CGuidePools.h"
#include "game/common/guide/CGuideSlot.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/game/components/ComponentFixture.h"

namespace {

// The least a concrete page needs for the frame to run by itself: Start goes straight on to the
// slide-in, and the end of the slide-out stops the page, which is what makes IsIdle true at the
// end of PlayThrough.
class TestPage : public CComponentBookPage {
public:
    CStepComponent* CreateStep() override
    {
        return MakeStepOf(CComponentParamInKind::kDialogID, CComponentParamOutKind::kNone);
    }
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    int32_t GetType() const override { return 0; }
    void Start() override
    {
        CComponentBookPage::Start();
        EnterSlideInState();
    }
    void PlayPageAnimation(const char* name) override
    {
        // Recorded before the base runs, so the list shows which clips were asked for, and in what
        // order, even though these tests give the page no HUD to play them on.
        played.push_back(name);
        CComponentBookPage::PlayPageAnimation(name);
    }
    void OnSlideOutDone() override { Stop(); }

    bool InSlideIn() const { return IsInSlideInState(); }
    bool InMain() const { return IsInMainState(); }
    bool InClosing() const { return IsInClosingState(); }

    std::vector<std::string> played;
};

class CComponentBookPageTest : public qorvtest::ComponentFixture {
protected:
    ~CComponentBookPageTest() override
    {
        // The step came from the page's own CreateStep and goes back through its DestroyStep. The
        // member m_page is still alive while this body runs.
        if (m_page.GetStep())
            m_page.DestroyStep(m_page.GetStep());
    }
    // A step whose input has that layout letter; none for null.
    void GiveStep(const char* layout)
    {
        if (!layout)
            return;
        CStepComponent* step = m_page.CreateStep();
        // A failed ASSERT leaves this helper but not the test that called it.
        ASSERT_NE(step, nullptr);
        ASSERT_NE(step->GetParamIn(), nullptr);
        step->GetParamIn()->SetLayout(layout);
        m_page.SetStep(step);
    }
    // Start, slide in to the ready state, into the main state, then a close
    // request through the ready state to the closing state and out.
    void PlayThrough()
    {
        m_page.Start();
        EXPECT_TRUE(m_page.InSlideIn());
        m_page.Update();
        EXPECT_TRUE(m_page.IsReady());
        // The end of the slide-in sets the side back to kNoSide, so a side chosen before Start
        // does not reach the slide-out.
        EXPECT_EQ(m_page.GetSide(), CComponentBookPage::kNoSide);
        m_page.SetAdvance(true);
        m_page.Update();
        EXPECT_TRUE(m_page.InMain());
        m_page.RequestClose(true);
        // Advance alone takes the page to the closing state. The Update after it ends the
        // slide-out, where OnSlideOutDone stops the page.
        m_page.Advance();
        EXPECT_TRUE(m_page.InClosing());
        m_page.Update();
        EXPECT_TRUE(m_page.IsIdle());
        EXPECT_FALSE(m_page.IsRunning());
        EXPECT_EQ(m_page.GetSide(), CComponentBookPage::kNoSide);
    }

    TestPage m_page;
};

} // namespace

TEST_F(CComponentBookPageTest, TheLayoutLetterChoosesTheSlideSides)
{
    struct Case {
        const char* layout;
        const char* in;
        const char* out;
    };
    // Only "L" comes from the left and leaves to the left. An empty letter and a page without a
    // step give the same clips as "C" and "R".
    const Case cases[] = {{"L", "LeftToCenter", "CenterToLeft"},
                          {"C", "RightToCenter", "CenterToRight"},
                          {"R", "RightToCenter", "CenterToRight"},
                          {"", "RightToCenter", "CenterToRight"},
                          {nullptr, "RightToCenter", "CenterToRight"}};
    for (const Case& c : cases) {
        TestPage& page = m_page;
        // The step of the case before must go first. GiveStep returns early for null, so the last
        // case would otherwise run with the old step still set.
        if (page.GetStep())
            page.DestroyStep(page.GetStep());
        page.SetStep(nullptr);
        page.played.clear();
        GiveStep(c.layout);
        PlayThrough();
        EXPECT_EQ(page.played, (std::vector<std::string>{c.in, c.out})) << (c.layout ? c.layout : "none");
    }
}

TEST_F(CComponentBookPageTest, ASideSetBeforeStartHoldsForTheSlideInOnly)
{
    GiveStep("L");
    m_page.SetSide(1);
    PlayThrough();
    // Set to 1, the left page comes in from the right; back to -1 after the
    // slide-in, its way out follows the letter again.
    EXPECT_EQ(m_page.played, (std::vector<std::string>{"RightToCenter", "CenterToLeft"}));

    m_page.played.clear();
    // The step still has the letter "L". Side 0 enters with LeftToCenter as the letter would, but
    // leaves with CenterToRight, where the letter gives CenterToLeft.
    m_page.SetSide(0);
    m_page.Start();
    m_page.Update();
    // Set a second time because the slide-in has just reset the side. Without this line the way
    // out would follow the letter.
    m_page.SetSide(0);
    // With the close request and the advance both set, a single Update brings the ready page to
    // the closing state.
    m_page.RequestClose(true);
    m_page.SetAdvance(true);
    m_page.Update();
    EXPECT_TRUE(m_page.InClosing());
    m_page.Update();
    EXPECT_TRUE(m_page.IsIdle());
    EXPECT_EQ(m_page.played, (std::vector<std::string>{"LeftToCenter", "CenterToRight"}));

    // A side outside the known ones gives the text "Invalid", not a null pointer.
    m_page.SetSide(7);
    EXPECT_STREQ(m_page.GetSlideAnimationName(true), "Invalid");
}

TEST_F(CComponentBookPageTest, StartAnimatesTheActiveAreaAndStopLeavesTheGraph)
{
    m_page.Start();
    EXPECT_TRUE(m_page.IsActiveAreaAnimated());
    EXPECT_TRUE(m_page.IsRunning());
    EXPECT_FALSE(m_page.IsIdle());
    // Without a HUD there is no animated object to find, yet the page still counts as running.
    EXPECT_EQ(m_page.FindPageAnimatedObject(), nullptr);
    m_page.Stop();
    EXPECT_TRUE(m_page.IsIdle());
    EXPECT_FALSE(m_page.IsActiveAreaAnimated());
    EXPECT_FALSE(m_page.IsRunning());
}

TEST_F(CComponentBookPageTest, ABookOffersTheTabsOnTheOwnersGuideGroups)
{
    // The pools are shared by the whole program. Remembering whether they existed lets the test
    // destroy them only if it made them.
    const bool created = CGuidePools::AreCreated();
    CGuidePools::Create();
    {
        // The book and the layout live in this inner block so that both are gone before the pools
        // are destroyed below.
        class TestBook : public CComponentBook {
        public:
            CStepComponent* CreateStep() override { return nullptr; }
            void DestroyStep(CStepComponent*) override {}
            int32_t GetType() const override { return 0; }
            void OnSlideOutDone() override { Stop(); }
        } book;
        // Without a layout, or without the groups, nothing is offered.
        book.ShowGuide();
        book.HideGuide();
        CGuideLayoutParam layout(nullptr);
        CGuideGroupParam* previous = layout.AddGroup("TabPrevGroup", GuideAlignment_BottomLeft,
                                                     GuideAnchor_BottomLeft, GuideEffect_Slide, nullptr);
        CGuideGroupParam* next = layout.AddGroup("TabNextGroup", GuideAlignment_BottomRight,
                                                 GuideAnchor_BottomRight, GuideEffect_Slide, nullptr);
        ASSERT_NE(previous, nullptr);
        ASSERT_NE(next, nullptr);
        book.SetOwner(nullptr, &layout);
        book.ShowGuide();
        struct Expected {
            CGuideGroupParam* group;
            int32_t command;
            const char* text;
            int32_t slotLayout;
        };
        for (const Expected& e :
             {Expected{previous, KdUserCommandManagerQORV::kBookTabPrev, "HBook_TabPrev", 2},
              Expected{next, KdUserCommandManagerQORV::kBookTabNext, "HBook_TabNext", 3}}) {
            EXPECT_TRUE(e.group->IsEnabled()) << e.text;
            ASSERT_EQ(e.group->GetSlotCount(), 1) << e.text;
            CGuideSlotParam* slot = e.group->GetSlotParam(0);
            EXPECT_EQ(slot->GetCommand(), e.command);
            EXPECT_STREQ(slot->GetTextId(), e.text);
            EXPECT_EQ(slot->GetGesture(), GuideGesture_None);
            EXPECT_EQ(slot->GetSlotLayout(), e.slotLayout);
        }
        // Hiding empties the groups as well as disabling them, so the slot count goes from one
        // back to zero.
        book.HideGuide();
        for (CGuideGroupParam* group : {previous, next}) {
            EXPECT_FALSE(group->IsEnabled());
            EXPECT_EQ(group->GetSlotCount(), 0);
        }
        // The layout is declared after the book and is therefore destroyed first. Detaching it
        // here keeps the book from holding a pointer to a dead layout.
        book.SetOwner(nullptr, nullptr);
    }
    if (!created)
        CGuidePools::Destroy();
}
