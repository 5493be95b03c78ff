// The book element on written "HBook" scenes: the tab row's widgets, their
// pictures and text colours, the background of the current tab and the
// counter; a full book refusing a tab; the state-slot row centred on its
// handle with the marker under the current slot, held to twelve slots; the
// pictures held while bound and given back at release; and a scene that
// lacks the book's nodes running without them.
#include "game/components/hud/CHBook.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/scene/PNode.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdTextLayout.h"
#include "framework/media/KdUIText.h"
#include "game/components/hud/CHudPicture.h"
#include "tests/game/components/book/BookFixture.h"

namespace {

// Gives the first laid-out line, or "" when the control, its layout or the line is missing. Tests
// can compare without null checks, but an expected "" does not tell a missing control from an
// empty one.
std::string Shown(const KdUIText* text)
{
    const char* line = text && text->GetLayout() ? text->GetLayout()->GetLine(0) : nullptr;
    return line ? line : "";
}

// The book is constructed with the fixture and knows only its name. SetUp writes the scene of that
// name, and each test that uses m_book has to load it before reading nodes or pictures.
class CHBookTest : public qorvtest::BookFixture {
protected:
    void SetUp() override
    {
        BookFixture::SetUp();
        WriteBook("Notepad");
    }
    // The book lets go before the base takes its set-up down. Release also runs here on a book a
    // test has already released, and on one a test never loaded, so it has to bear both.
    void TearDown() override
    {
        m_book.Release();
        BookFixture::TearDown();
    }
    Zaviz::PTexture* Picture(Zaviz::PRenderNode* node) const { return HudPicture::TexBase(node); }
    Zaviz::PTexture* Book(CHBook::ETexture texture) const { return m_book.GetTexture(texture); }

    CHBook m_book{"Notepad"};
};

} // namespace

TEST_F(CHBookTest, TheRowShowsItsTabsWithTheirPicturesTheBackgroundAndTheCounter)
{
    ASSERT_TRUE(m_book.Load(KdLoader::DefaultLoadOptions));
    EXPECT_TRUE(
        Logged("CHBook::OnInit: the book \"Notepad\" has 4 of 4 tabs, 12 of 12 state slots and 6 of 6"));
    for (int32_t texture = 0; texture < CHBook::kTextureCount; ++texture)
        ASSERT_NE(Book(CHBook::ETexture(texture)), nullptr) << CHBook::kTextureNames[texture];
    // The loader counts exactly the book's own pictures, which makes the count of 0 after Release
    // below a full check that none is kept.
    EXPECT_EQ(m_manager->GetTextureLoader()->GetUsedCount(), uint32_t(CHBook::kTextureCount));

    // Two of the book's own pictures serve as backgrounds, so the scene needs no further textures
    // and the pointers are easy to compare.
    Zaviz::PTexture* backgrounds[2] = {Book(CHBook::kSlotNotPlayed), Book(CHBook::kSlotAlreadyPlayed)};
    m_book.SetBackgroundTable(backgrounds);
    m_book.SetBackgroundCount(2);
    // The third argument is the tab's index into the background table of two: 1 picks the second
    // entry, 5 lies past the end, and -1 names none. The last argument locks the tab.
    ASSERT_TRUE(m_book.AddTab("Facts", "Facts", 1, false));
    ASSERT_TRUE(m_book.AddTab("Map", "Map", 5, false));
    ASSERT_TRUE(m_book.AddTab("People", "People", -1, true));
    m_book.SetRequestedTab(0);
    m_book.Appear();

    struct Expected {
        bool shown;
        const char* text;
        CHBook::ETexture picture;
        uint32_t grey;
    };
    // One entry per widget. The current tab and the locked one have black text, the other open tab
    // grey 64, and the fourth widget has no tab left to show, so it must be off.
    const Expected row[] = {{true, "Facts", CHBook::kTabSelected, 0},
                            {true, "Map", CHBook::kTabUnselected, 64},
                            {true, "People", CHBook::kTabLocked, 0},
                            {false, "", CHBook::kTabSelected, 0}};
    for (int32_t widget = 0; widget < 4; ++widget) {
        SCOPED_TRACE(widget);
        EXPECT_EQ(m_book.GetTabNode(widget)->isEnabled(), row[widget].shown);
        // A widget that is off is not compared further, so the text, picture and grey of its entry
        // above are only fillers.
        if (!row[widget].shown)
            continue;
        EXPECT_EQ(Shown(m_book.GetTabText(widget)), row[widget].text);
        EXPECT_EQ(Picture(m_book.GetTabNode(widget)), Book(row[widget].picture));
        uint32_t r = 0, g = 0, b = 0, a = 0;
        m_book.GetTabText(widget)->GetColor(r, g, b, a);
        EXPECT_EQ(r, row[widget].grey);
        EXPECT_EQ(a, 255u);
    }
    // The counter shows the current index plus one over the number of tabs, and the locked tab
    // counts in the total: 0 + 1 of 3.
    EXPECT_EQ(Shown(m_book.GetCounter()), "1/3");
    EXPECT_EQ(Picture(m_book.GetBackgroundNode()), backgrounds[1]);
    EXPECT_TRUE(m_book.GetBackgroundNode()->isEnabled());

    // A background index outside the table shows none; locked tabs are passed.
    ASSERT_TRUE(m_book.MoveTab(+1));
    m_book.RefreshTabs();
    EXPECT_EQ(Shown(m_book.GetCounter()), "2/3");
    EXPECT_EQ(Picture(m_book.GetBackgroundNode()), nullptr);
    EXPECT_FALSE(m_book.GetBackgroundNode()->isEnabled());
    // From tab 1 the step reaches tab 2, which is locked, and goes on past the end to tab 0.
    ASSERT_TRUE(m_book.MoveTab(+1));
    m_book.RefreshTabs();
    EXPECT_EQ(Shown(m_book.GetCounter()), "1/3") << "past the locked tab, round to the first";

    // Gone, the book puts its first background back; released, its pictures.
    m_book.Disappear();
    EXPECT_NE(Picture(m_book.GetBackgroundNode()), backgrounds[1]);
    m_book.Release();
    EXPECT_EQ(m_manager->GetTextureLoader()->GetUsedCount(), 0u);
    EXPECT_TRUE(Logged("CHBook::OnRelease: the book \"Notepad\" gave its pictures back"));
}

TEST_F(CHBookTest, ARequestedTabNearTheEndShowsTheLastRowAndAFullBookRefusesATab)
{
    ASSERT_TRUE(m_book.Load(KdLoader::DefaultLoadOptions));
    // Fills the book to its limit. The second argument is the text shown, so widget texts below
    // can be read as tab indexes.
    for (int index = 0; index < CBookTabs::kTabCount; ++index)
        ASSERT_TRUE(
            m_book.AddTab(("Tab" + std::to_string(index)).c_str(), std::to_string(index).c_str(), -1, false));
    EXPECT_FALSE(m_book.AddTab("Tab16", "", -1, false));
    EXPECT_TRUE(Logged("CHBook::AddTab: the book \"Notepad\" holds 16 tabs, \"Tab16\" is refused"));
    // With 16 tabs and four widgets the last full row is 12 to 15. Tab 14 therefore sits in widget
    // 14 - 12 = 2, and the counter reads 15/16.
    m_book.SetRequestedTab(14);
    m_book.Appear();
    EXPECT_EQ(m_book.GetFirstVisibleTab(), 12);
    EXPECT_EQ(Shown(m_book.GetTabText(0)), "12");
    EXPECT_EQ(Picture(m_book.GetTabNode(2)), Book(CHBook::kTabSelected));
    EXPECT_EQ(Shown(m_book.GetCounter()), "15/16");
    m_book.Disappear();
    m_book.SetRequestedTab(-1);
    m_book.Appear();
    EXPECT_EQ(m_book.GetCurrentTab(), 14) << "a request of no tab is ignored";
}

TEST_F(CHBookTest, TheStateSlotsAreCentredOnTheirHandleWithTheMarkerUnderTheCurrentOne)
{
    ASSERT_TRUE(m_book.Load(KdLoader::DefaultLoadOptions));
    ASSERT_NE(m_book.GetSpecialSlotTexture(), nullptr);
    m_book.ShowStateSlots(1);
    EXPECT_TRUE(m_book.GetCurrentMarker()->isEnabled());
    // The two flags are read together per slot, and the first four slots cover all four pairs:
    // played, played and special, special only, neither.
    const bool played[5] = {true, true, false, false, true};
    const bool special[5] = {false, true, true, false, false};
    m_book.LayoutStateSlots(5, played, special, 2);

    Zaviz::PNode* handle = m_book.FindNode("HBook_StateSlotHandle");
    ASSERT_NE(handle, nullptr);
    const Vector3 at = handle->getLocalTransform().getTranslation();
    // Slots stand 30 apart and are 20 wide, so five of them span 4 * 30 + 20 = 140 and the handle
    // moves to -70.
    EXPECT_FLOAT_EQ(at.x, -(4 * 30.0f + 20.0f) / 2) << "-((count - 1) s + w) / 2";
    EXPECT_FLOAT_EQ(at.y, 40.0f);
    EXPECT_FLOAT_EQ(at.z, 2.0f);
    const Zaviz::PTexture* expected[5] = {
        Book(CHBook::kSlotAlreadyPlayed), Book(CHBook::kSlotAlreadyPlayedElimin),
        m_book.GetSpecialSlotTexture(), Book(CHBook::kSlotNotPlayed), Book(CHBook::kSlotAlreadyPlayed)};
    // Goes over all twelve slots of the scene, since those past the five asked for must be
    // switched off.
    for (int32_t slot = 0; slot < 12; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(m_book.GetSlotNode(slot)->isEnabled(), slot < 5);
        if (slot < 5) {
            EXPECT_EQ(Picture(m_book.GetSlotNode(slot)), expected[slot]);
        }
    }
    const Vector3 marker = m_book.GetCurrentMarker()->getLocalTransform().getTranslation();
    // Slot 2 times the spacing of 30. The handle's -70 is not part of it.
    EXPECT_FLOAT_EQ(marker.x, 60.0f);
    EXPECT_FLOAT_EQ(marker.y, -10.0f);

    // Thirteen asked: twelve laid out, said in the log.
    bool many[13] = {};
    // The current slot asked for, 12, is also one past the last slot laid out, 11. The row is 11 *
    // 30 + 20 = 350 wide, which puts the handle at -175.
    m_book.LayoutStateSlots(13, many, many, 12);
    EXPECT_TRUE(Logged("CHBook::LayoutStateSlots: the book \"Notepad\" lays out 12 slots of 13 asked"));
    EXPECT_FLOAT_EQ(handle->getLocalTransform().getTranslation().x, -(11 * 30.0f + 20.0f) / 2);
    EXPECT_TRUE(m_book.GetSlotNode(11)->isEnabled());
    m_book.ShowStateSlots(0);
    EXPECT_FALSE(m_book.GetSlotNode(0)->isEnabled());
    EXPECT_FALSE(m_book.GetCurrentMarker()->isEnabled());
}

TEST_F(CHBookTest, ABookSceneWithoutItsNodesStillRuns)
{
    qorvtest::BookSceneParts parts;
    parts.tabs = 1;
    parts.slots = 1;
    parts.responsePanel = false;
    parts.counter = false;
    // A second scene beside the one SetUp wrote; the fixture's own book stays unloaded in this
    // test.
    WriteBook("HQ", parts);
    CHBook book("HQ");
    ASSERT_TRUE(book.Load(KdLoader::DefaultLoadOptions));
    EXPECT_EQ(book.GetSpecialSlotTexture(), nullptr) << "kept only with a response panel";
    // Six tabs for a single widget, with tab 3 locked and no background table set, so most tabs
    // have no node to show on.
    for (int index = 0; index < 6; ++index)
        book.AddTab("T", "T", index, index == 3);
    book.SetRequestedTab(5);
    book.Appear();
    EXPECT_TRUE(book.MoveTab(-1));
    book.RefreshTabs();
    const bool played[3] = {true, false, true};
    // Three slots are asked for where the scene has one, and the current slot, 2, is among the
    // missing. The calls from here on pass by returning.
    book.LayoutStateSlots(3, played, played, 2);
    book.ShowStateSlots(1);
    book.SetResponsePanelEnabled(true);
    book.Disappear();
    book.Release();
}
