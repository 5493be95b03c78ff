// The book's tabs: the counter, the row and its widgets, moves with wrap and
// locked entries, a book where no move can land, the requested entry, a full
// book, and the centring of the state-slot row.
#include "game/components/book/CBookTabs.h"

#include <gtest/gtest.h>

#include <string>

namespace {

CBookTabs MakeBook(int count, std::initializer_list<int> locked = {})
{
    CBookTabs tabs;
    for (int index = 0; index < count; ++index) {
        const std::string name = "Tab" + std::to_string(index);
        bool isLocked = false;
        for (int lockedIndex : locked)
            isLocked = isLocked || lockedIndex == index;
        EXPECT_TRUE(tabs.Add(name.c_str(), ("Text" + std::to_string(index)).c_str(), index, isLocked));
    }
    return tabs;
}

std::string Counter(const CBookTabs& tabs)
{
    char text[16];
    tabs.FormatCounter(text, sizeof(text));
    return text;
}

} // namespace

TEST(CBookTabsTest, ThreeTabsShowThreeWidgetsAndTheCounter)
{
    CBookTabs tabs = MakeBook(3, {2});
    tabs.SetRequested(0);
    tabs.Appear();
    EXPECT_EQ(Counter(tabs), "1/3");
    EXPECT_EQ(tabs.GetWidgetState(0), CBookTabs::kWidgetSelected);
    EXPECT_EQ(tabs.GetWidgetState(1), CBookTabs::kWidgetUnselected);
    EXPECT_EQ(tabs.GetWidgetState(2), CBookTabs::kWidgetLocked);
    EXPECT_EQ(tabs.GetWidgetState(3), CBookTabs::kWidgetHidden);
    ASSERT_NE(tabs.GetWidgetTab(1), nullptr);
    EXPECT_STREQ(tabs.GetWidgetTab(1)->text, "Text1");
    EXPECT_EQ(tabs.GetWidgetTab(3), nullptr);
    EXPECT_EQ(tabs.Find("Tab2"), 2);
    EXPECT_EQ(tabs.Find("Tab3"), -1);
    EXPECT_EQ(tabs.Find(nullptr), -1);
}

TEST(CBookTabsTest, MovesWrapSkipLockedEntriesAndScrollTheRow)
{
    struct Case {
        const char* what;
        int count;
        std::initializer_list<int> locked;
        int requested;
        int step;
        int moves;
        int current;
        int first;
    };
    const Case cases[] = {
        {"left from the first of six", 6, {}, 0, -1, 1, 5, 2},
        {"left from the first of three", 3, {}, 0, -1, 1, 2, 0},
        {"right from the last of six", 6, {}, 5, +1, 1, 0, 0},
        {"right within the row", 6, {}, 0, +1, 1, 1, 0},
        {"right past the row", 6, {}, 0, +1, 4, 4, 1},
        {"left past the row", 6, {}, 5, -1, 4, 1, 1},
        {"tabs 1 and 2 locked, right from 0", 5, {1, 2}, 0, +1, 1, 3, 0},
        {"the last locked, right wraps", 4, {3}, 2, +1, 1, 0, 0},
        {"left skips locked with wrap", 6, {0, 5}, 1, -1, 1, 4, 2},
        {"the only unlocked entry stays", 3, {0, 2}, 1, +1, 1, 1, 0},
        {"a step of 5 is one to the right", 4, {}, 0, 5, 1, 1, 0},
    };
    for (const Case& c : cases) {
        CBookTabs tabs = MakeBook(c.count, c.locked);
        tabs.SetRequested(c.requested);
        tabs.Appear();
        for (int move = 0; move < c.moves; ++move)
            EXPECT_TRUE(tabs.Move(c.step)) << c.what;
        EXPECT_EQ(tabs.GetCurrent(), c.current) << c.what;
        EXPECT_EQ(tabs.GetFirstVisible(), c.first) << c.what;
        EXPECT_EQ(tabs.GetWidgetState(tabs.GetCurrent() - tabs.GetFirstVisible()), CBookTabs::kWidgetSelected)
            << c.what;
    }
}

TEST(CBookTabsTest, AMoveThatCannotLandChangesNothing)
{
    // Every entry locked: one full cycle, then the book stays as it was.
    CBookTabs locked = MakeBook(6, {0, 1, 2, 3, 4, 5});
    locked.SetRequested(3);
    locked.Appear();
    const int first = locked.GetFirstVisible();
    for (int step : {-1, +1}) {
        EXPECT_FALSE(locked.Move(step));
        EXPECT_EQ(locked.GetCurrent(), 3);
        EXPECT_EQ(locked.GetFirstVisible(), first);
    }
    CBookTabs empty;
    empty.SetRequested(0);
    empty.Appear();
    EXPECT_FALSE(empty.Move(+1));
    EXPECT_FALSE(empty.Move(-1));
    EXPECT_FALSE(empty.Move(0));
    EXPECT_EQ(empty.GetCurrent(), 0);
    EXPECT_EQ(Counter(empty), "0/0");
    for (int widget = 0; widget < CBookTabs::kWidgetCount; ++widget)
        EXPECT_EQ(empty.GetWidgetState(widget), CBookTabs::kWidgetHidden);
}

TEST(CBookTabsTest, TheRequestedTabIsPlacedAndOneOutsideIsIgnored)
{
    struct Case {
        int requested;
        int current;
        int first;
    };
    // Sixteen entries, the current one at 2 before each appear.
    const Case cases[] = {{15, 15, 12}, {14, 14, 12}, {5, 5, 5},  {12, 12, 12},
                          {0, 0, 0},    {-1, 2, 2},   {16, 2, 2}, {-7, 2, 2}};
    for (const Case& c : cases) {
        CBookTabs tabs = MakeBook(16);
        tabs.SetRequested(2);
        tabs.Appear();
        tabs.SetRequested(c.requested);
        tabs.Appear();
        EXPECT_EQ(tabs.GetCurrent(), c.current) << c.requested;
        EXPECT_EQ(tabs.GetFirstVisible(), c.first) << c.requested;
        for (int widget = 0; widget < CBookTabs::kWidgetCount; ++widget)
            ASSERT_NE(tabs.GetWidgetTab(widget), nullptr) << c.requested;
    }
    // A request never made on a fresh book selects the first entry.
    CBookTabs fresh = MakeBook(3);
    fresh.Appear();
    EXPECT_EQ(fresh.GetCurrent(), 0);
    EXPECT_EQ(Counter(fresh), "1/3");
}

TEST(CBookTabsTest, AFullBookRefusesASeventeenthTabAndClearEmptiesIt)
{
    CBookTabs tabs = MakeBook(16);
    EXPECT_FALSE(tabs.Add("Tab16", "Text16", 0, false));
    EXPECT_EQ(tabs.GetLast(), 15);
    EXPECT_EQ(tabs.Find("Tab16"), -1);
    EXPECT_STREQ(tabs.GetTab(15)->name, "Tab15");
    EXPECT_EQ(tabs.GetTab(16), nullptr);
    const std::string longName(300, 'n');
    tabs.Clear();
    EXPECT_EQ(tabs.GetLast(), -1);
    EXPECT_EQ(tabs.GetRequested(), -1);
    ASSERT_TRUE(tabs.Add(longName.c_str(), nullptr, -1, false));
    EXPECT_EQ(std::string(tabs.GetTab(0)->name), longName.substr(0, 127));
    EXPECT_STREQ(tabs.GetTab(0)->text, "");
}

TEST(CBookTabsTest, TheStateSlotRowIsCentredAndHeldToTwelve)
{
    struct Case {
        int count;
        float spacing;
        float width;
        float x;
    };
    const Case cases[] = {
        {5, 30.0f, 20.0f, -(4 * 30.0f + 20.0f) / 2},
        {5, 12.0f, 10.0f, -(4 * 12.0f + 10.0f) / 2},
        {1, 30.0f, 20.0f, -10.0f},
        {12, 30.0f, 20.0f, -(11 * 30.0f + 20.0f) / 2},
        {40, 30.0f, 20.0f, -(11 * 30.0f + 20.0f) / 2},
        {0, 30.0f, 20.0f, 0.0f},
        {-3, 30.0f, 20.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(BookStateSlots::CenterOffset(c.count, c.spacing, c.width), c.x) << c.count;
    EXPECT_EQ(BookStateSlots::ClampCount(13), 12);
    EXPECT_EQ(BookStateSlots::ClampCount(-1), 0);
}
