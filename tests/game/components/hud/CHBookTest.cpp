// The book element keeps its tabs without a scene: a full book refuses a
// tab, and each appearance opens on the requested tab.
#include "game/components/hud/CHBook.h"

#include <gtest/gtest.h>

#include <string>

TEST(CHBookTest, AppearingOpensOnTheRequestedTabAndAFullBookRefusesATab)
{
    CHBook book("Notepad");
    ASSERT_TRUE(book.Load(KdLoader::DefaultLoadOptions));
    for (int index = 0; index < CBookTabs::kTabCount; ++index)
        ASSERT_TRUE(book.AddTab(("Tab" + std::to_string(index)).c_str(), "", -1, index == 14));
    EXPECT_FALSE(book.AddTab("Tab16", "", -1, false));
    EXPECT_EQ(book.GetLastTab(), 15);
    EXPECT_EQ(book.FindTab("Tab13"), 13);

    book.SetRequestedTab(13);
    book.Appear();
    EXPECT_EQ(book.GetCurrentTab(), 13);
    EXPECT_EQ(book.GetFirstVisibleTab(), 12);
    EXPECT_TRUE(book.MoveTab(+1));
    EXPECT_EQ(book.GetCurrentTab(), 15);
    EXPECT_TRUE(book.MoveTab(+1));
    EXPECT_EQ(book.GetCurrentTab(), 0);
    EXPECT_EQ(book.GetFirstVisibleTab(), 0);

    book.ClearTabs();
    book.SetRequestedTab(-1);
    book.Appear();
    EXPECT_FALSE(book.MoveTab(-1));
    EXPECT_EQ(book.GetLastTab(), -1);
    book.Release();
}
