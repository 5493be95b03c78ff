// The notepad's list pages opened in the notepad over written screens: the
// order of the entries, the read mark after the focus's countdown, the
// texts and pictures of the focused entry, the objects' status by their
// kind, the progress lines and a category longer than the list.
#include "game/tools/notepad/CComponentNotepadList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/areas/CAreaGame.h"
#include "app/episode/CEpisode.h"
#include "game/components/hud/CHudPicture.h"
#include "game/tools/notepad/CComponentNotepadPages.h"
#include "game/tools/notepad/CHNotepadPages.h"
#include "tests/game/tools/notepad/NotepadFixture.h"

namespace {

using notepadtest::NotepadFixture;

// The page numbers used throughout are 11 for facts, 12 for people, 14 for progress and 15 for
// objects. Most tests open the notepad on a page, wait for its focus, then compare the screen with
// what the info manager holds.
class CComponentNotepadListTest : public NotepadFixture {
protected:
    CComponentNotepadList* List(int32_t index) { return PageAt<CComponentNotepadList>(index); }
    // The ids of the list's elements, in row order.
    std::vector<std::string> Ids(int32_t index)
    {
        std::vector<std::string> ids;
        CGridFocus& focus = List(index)->GetFocus();
        for (int32_t row = 0; row < CComponentNotepadList::kRowCount; ++row) {
            // Rows without an element are skipped, so the result has one id for each filled row,
            // whatever the list's capacity.
            const CGridFocusElement* element = focus.GetElement(CVectorInt2(0, row));
            if (element)
                ids.push_back(element->GetId());
        }
        return ids;
    }
    const CGridFocusElement* Element(int32_t index, int32_t row)
    {
        // Returns null for an empty row; the tests ask only for rows they have filled.
        return List(index)->GetFocus().GetElement(CVectorInt2(0, row));
    }
    bool ReadLook(const CGridFocusElement* element) const
    {
        // Both properties must be zero. An unread entry has bold 1 and size offset 5, so one that
        // had lost only one of the two would not pass as read.
        return element->GetPropertyInt(CGridFocusElement::kPropertyBold) == 0 &&
               element->GetPropertyInt(CGridFocusElement::kPropertySizeOffset) == 0;
    }
    // Runs until the page's focus is on an element.
    void WaitForFocus(int32_t index)
    {
        // Direction commands are meant for a page that is navigating, so the tests wait here
        // before they press one.
        ASSERT_TRUE(FramesUntil([&] { return List(index)->GetFocus().IsNavigating(); }));
    }
};

} // namespace

TEST_F(CComponentNotepadListTest, FactsListTheMostRecentlyEnabledFirstAndPeopleFollowTheTable)
{
    // Enabled in the order Fact1, Fact0, Fact2 and listed backwards as Fact2, Fact0, Fact1. The
    // order matches neither the table's nor its reverse, so only the time of enabling explains it.
    for (const char* fact : {"Fact1", "Fact0", "Fact2"})
        Enable(CInfoManager::kFact, fact);
    // Clara is enabled before Anna, yet Anna is expected first because people keep the order of
    // their table.
    for (const char* person : {"Clara", "Anna"})
        Enable(CInfoManager::kPeople, person);
    OpenOn("NotepadFact");
    EXPECT_EQ(Ids(11), (std::vector<std::string>{"Fact2", "Fact0", "Fact1"}));
    // The first row is focused and shown.
    WaitForFocus(11);
    const CHNotepadFact* facts = PageAt<CComponentNotepadFact>(11)->GetFactHud();
    EXPECT_STREQ(Shown(facts->GetTitle()), "Fact2_Title") << "a missing key shows the key";
    EXPECT_STREQ(Shown(facts->GetDescription()), "Fact2_Description");
    EXPECT_STREQ(static_cast<const CGridFocusElementText*>(Element(11, 1))->GetText(), "The door");

    // The notepad has to be fully closed before it is opened on another page, so the test waits
    // for that instead of reopening at once.
    m_notepad->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return !Open(); }));
    OpenOn("NotepadPeople");
    EXPECT_EQ(Ids(12), (std::vector<std::string>{"Anna", "Clara"}));
}

TEST_F(CComponentNotepadListTest, AnEntryIsMarkedReadOnlyAfterStayingFocusedForTheCountdown)
{
    for (const char* fact : {"Fact0", "Fact1"})
        Enable(CInfoManager::kFact, fact);
    OpenOn("NotepadFact");
    WaitForFocus(11);
    // Fact1, the newest, is focused first; both are unread.
    EXPECT_FALSE(ReadLook(Element(11, 0)));
    EXPECT_EQ(Element(11, 0)->GetPropertyInt(CGridFocusElement::kPropertySizeOffset), 5);
    EXPECT_EQ(Element(11, 1)->GetPropertyInt(CGridFocusElement::kPropertyBold), 1);

    // 1,000 ms on Fact1, then down to Fact0: Fact1 stays unread.
    Frame(10);
    // Ten frames of 100 ms make 1,000 ms, 300 ms short of the countdown, so leaving now must not
    // mark Fact1.
    m_commands.directions.insert(CGridFocus::kDown);
    Frame();
    ASSERT_EQ(List(11)->GetFocus().GetCurrent(), CVectorInt2(0, 1));
    EXPECT_FALSE(m_info->IsNotepadDisplayed(CInfoManager::kFact, Row(CInfoManager::kFact, "Fact1")));
    EXPECT_FALSE(ReadLook(Element(11, 0)));

    // Fact0 stays focused for its 1,300 ms.
    Frame(12);
    // Twelve more frames bring 1,200 ms, still under 1,300; the two that follow pass the limit, so
    // the mark falls between these two checks.
    EXPECT_FALSE(m_info->IsNotepadDisplayed(CInfoManager::kFact, Row(CInfoManager::kFact, "Fact0")));
    Frame(2);
    EXPECT_TRUE(m_info->IsNotepadDisplayed(CInfoManager::kFact, Row(CInfoManager::kFact, "Fact0")));
    EXPECT_TRUE(ReadLook(Element(11, 1)));
    // Fact1's earlier 1,000 ms count for nothing once the focus has left it.
    EXPECT_FALSE(ReadLook(Element(11, 0)));

    // The next opening shows the read mark it was given.
    m_notepad->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return !Open(); }));
    OpenOn("NotepadFact");
    // The list is built anew on opening, so the plain look of Fact0 comes from the mark kept by
    // the info manager and not from the old element.
    EXPECT_TRUE(ReadLook(Element(11, 1)));
    EXPECT_FALSE(ReadLook(Element(11, 0)));
}

TEST_F(CComponentNotepadListTest, ObjectsShowAWinOrLossOnlyForMiniGamesAndAnAnalysisOnlyForTheOthers)
{
    // The analysis has two lines, and the test expects the first, "Steel", as soon as the entry is
    // focused.
    WriteDialogs("hqAnalyzer",
                 {{"hqAnalyzer_None_Knife_01", "Steel"}, {"hqAnalyzer_None_Knife_02", "Sharp"}});
    m_info->SetAnalyzed("Knife", true);
    // Newest first puts Safe in row 0, Knife in row 1 and Glove in row 2, which are the rows the
    // cases below refer to.
    for (const char* object : {"Glove", "Knife", "Safe"})
        Enable(CInfoManager::kObject, object);
    struct Case {
        const char* label;
        int32_t row;
        bool won;
        const char* status;
        const char* description;
    } cases[] = {
        {"a mini-game lost", 0, false, "Lost", "A locked safe"},
        {"a mini-game won", 0, true, "Won", "A locked safe"},
        {"an analysed object", 1, false, "Analysed", "Steel"},
        {"an object not analysed", 2, false, "Not analysed", "Bring it to the lab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Set for each case because the mini-game result carries over from the last one. In the
        // Knife and Glove cases it says lost, and their status must still not show that.
        m_miniGames->SetWin(m_miniGames->FindMiniGame("Safe"), c.won);
        OpenOn("NotepadObject");
        WaitForFocus(15);
        // The focus starts on row 0, so the row number is also the number of presses; each gets
        // two frames to move the focus and update the texts.
        for (int32_t step = 0; step < c.row; ++step) {
            m_commands.directions.insert(CGridFocus::kDown);
            Frame(2);
        }
        const CHNotepadObject* hud = PageAt<CComponentNotepadObject>(15)->GetObjectHud();
        EXPECT_STREQ(Shown(hud->GetStatus()), c.status);
        EXPECT_STREQ(Shown(hud->GetDescription()), c.description);
        m_notepad->SetFinishedWanted(true);
        ASSERT_TRUE(FramesUntil([&] { return !Open(); }));
    }
}

TEST_F(CComponentNotepadListTest, ThePictureIsTheEntrysWhileShownAndTheScreensOwnWithoutOne)
{
    Enable(CInfoManager::kPeople, "Anna");
    Enable(CInfoManager::kPeople, "Boris");
    OpenOn("NotepadPeople");
    WaitForFocus(12);
    CComponentNotepadPeople* people = PageAt<CComponentNotepadPeople>(12);
    CHNotepadPeople* hud = people->GetPeopleHud();
    ASSERT_NE(people->GetPicture().Get(), nullptr);
    // The page holds the picture and the screen shows that same object, so the page must not let
    // go of it while it is bound.
    EXPECT_EQ(hud->GetPicture(), people->GetPicture().Get());
    EXPECT_STREQ(Shown(hud->GetTitle()), "Anna");
    EXPECT_STREQ(Shown(hud->GetDescription()), "The cook");

    // Boris has no picture: the screen's own comes back, nothing is held.
    m_commands.directions.insert(CGridFocus::kDown);
    Frame(2);
    EXPECT_EQ(people->GetPicture().Get(), nullptr);
    // The page holds nothing now, but the screen is not left empty.
    EXPECT_NE(hud->GetPicture(), nullptr);
    EXPECT_FALSE(hud->RestorePicture()) << "the screen's own picture is the one bound";

    // Back to Anna, then the page slides out: her picture goes back.
    m_commands.directions.insert(CGridFocus::kUp);
    Frame(2);
    // The picture was released when the focus left Anna, so coming back has to fetch it again.
    ASSERT_NE(people->GetPicture().Get(), nullptr);
    m_notepad->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return !Open(); }));
    EXPECT_EQ(people->GetPicture().Get(), nullptr);
    EXPECT_FALSE(hud->RestorePicture());
}

TEST_F(CComponentNotepadListTest, TheProgressLinesShowOnePercentSignAndTheCounters)
{
    Enable(CInfoManager::kPeople, "Anna");
    // The game area's episode: 42 % done after 2 h 5 min.
    CreateAreaGame();
    CEpisode* episode = CAreaGame::GetInstance()->GetEpisode();
    episode->CheatForceGameProgress(42);
    // This is 7,530,000 ms, or 2 h 5 min 30 s; the odd 30 seconds show that the line drops them
    // instead of rounding up.
    episode->CheatForceGameTotalTime((2 * 60 + 5) * 60 * 1000 + 30 * 1000);
    OpenOn("NotepadProgress");
    CComponentNotepadProgress* progress = PageAt<CComponentNotepadProgress>(14);
    // The page's own text still has the doubled percent sign. It is formatted once more on its way
    // to the screen, which turns it into a single one.
    EXPECT_STREQ(progress->GetLineText(1), "Progress 42 %%");
    EXPECT_STREQ(Shown(progress->GetProgressHud()->GetLine(1)), "Progress 42 %");
    EXPECT_STREQ(Shown(progress->GetProgressHud()->GetLine(0)), "NOT_ProgressTime 2 h 5 min");
    // Two people count (the suspects), one of them met.
    EXPECT_STREQ(Shown(progress->GetProgressHud()->GetLine(3)), "People met 1/2");
    m_notepad->SetFinishedWanted(true);
    ASSERT_TRUE(FramesUntil([&] { return !Open(); }));
    // The area is taken down only after the notepad has closed, since the open progress page reads
    // the episode it owns.
    DestroyAreaGame();
}

class CComponentNotepadLongListTest : public CComponentNotepadListTest {
protected:
    void SetUp() override
    {
        // Has to be set before the base SetUp, which builds the world with this many facts, Fact0
        // to Fact128.
        m_factCount = 129;
        CComponentNotepadListTest::SetUp();
    }
};

TEST_F(CComponentNotepadLongListTest, A129thEntryIsLeftOutWithALogLine)
{
    // Fact0 is enabled first and is therefore the oldest, which puts it last in a list ordered by
    // newest.
    for (int i = 0; i < 129; ++i)
        Enable(CInfoManager::kFact, ("Fact" + std::to_string(i)).c_str());
    OpenOn("NotepadFact");
    const std::vector<std::string> ids = Ids(11);
    // With 129 entries for 128 rows the list runs from Fact128 down to Fact1; the one left out is
    // Fact0, the oldest, and not the newest.
    ASSERT_EQ(ids.size(), 128u);
    EXPECT_EQ(ids.front(), "Fact128");
    EXPECT_EQ(ids.back(), "Fact1");
    EXPECT_TRUE(Logged("has 129 entries; the first 128 are listed"));
}
