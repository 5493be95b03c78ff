/*
 * Tests CInfoManager directly, from table loading to saving. The fixture writes a set of small
 * tables, creates the singleton and loads it, and Row turns an id into the row number that most
 * calls take. The tests then enable items, change statuses and flags, and compare counts, orders
 * and walks with what the table cells imply. Expected numbers therefore depend on the cells in
 * WriteTables, and changing a cell there can break tests far below. The save tests also rewrite
 * the tables and reload them, to load a save against tables of another size.
 */
#include "app/managers/CInfoManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/KdDictionary.h"
#include "framework/core/KdSerializer.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/framework/core/RecordingLog.h"

namespace {

using qorvtest::TableText;

class CInfoManagerTest : public ::testing::Test {
protected:
    // Three facts is the full set. The tables have to be on disk before LoadTables reads them.
    CInfoManagerTest()
    {
        WriteTables(3);
        m_info = KdCreateSingleton<CInfoManager>();
        m_info->LoadTables();
    }
    // Runs before m_root is destroyed, so the manager does not outlive the data it was loaded
    // from.
    ~CInfoManagerTest() override { KdDestroySingleton<CInfoManager>(); }

    // The tables of every category but "ArchiveFile", with factCount facts.
    void WriteTables(int32_t factCount)
    {
        // Themes have no "Counted" column, so a count restricted to counted rows still gives 3.
        m_root.WriteTable("Feature", "Theme",
                          TableText({{"Id", "Label", "Character"},
                                     {"Crime_Weapon", "", "Anna"},
                                     {"Crime_Motive", "", "Boris"},
                                     {"Victim_Family", "", "Anna"}}));
        // The text is put together row by row, since a table's text can be extended by appending
        // further rows.
        std::string facts = TableText({{"Id", "Counted"}});
        // Three ids exist, so factCount must lie between 0 and 3. FactB, at index 1, is the one
        // not counted: three facts give two counted ones.
        const char* const factIds[] = {"FactA", "FactB", "FactC"};
        for (int32_t i = 0; i < factCount; ++i)
            facts += TableText({{factIds[i], i == 1 ? "0" : "1"}});
        m_root.WriteTable("Feature", "Fact", facts);
        // Safe has the kind "MiniGame" and is left out of the object counts, but its fingerprint
        // cell still counts: two objects, Knife and Glove, and two fingerprints, Knife and Safe.
        m_root.WriteTable("Feature", "Object",
                          TableText({{"Id", "Fingerprint", "Kind", "Counted", "Analysable"},
                                     {"Knife", "1", "Object", "1", "1"},
                                     {"Glove", "0", "Object", "0", "0"},
                                     {"Safe", "1", "MiniGame", "1", "0"}}));
        m_root.WriteTable(
            "Feature", "Location",
            TableText(
                {{"Id", "X", "Y", "Counted"}, {"Harbour", "10", "-20", "1"}, {"Church", "30", "40", "0"}}));
        // The people counts follow "Suspect": Anna and Clara make 2, and of these Anna alone is
        // counted.
        m_root.WriteTable("Feature", "People",
                          TableText({{"Id", "Suspect", "Counted"},
                                     {"Anna", "1", "1"},
                                     {"Boris", "0", "1"},
                                     {"Clara", "1", "0"}}));
        m_root.WriteTable("Feature", "Conclusion", TableText({{"Id", "Text"}, {"Culprit", "The butler"}}));
        m_root.WriteTable(
            "Feature", "Phone",
            TableText({{"Id", "Number", "Busy"}, {"Home", "5550", "0"}, {"Office", "5551", "1"}}));
        // The second colour has three parts instead of four, to test how a missing part is filled
        // in.
        m_root.WriteTable("Feature", "Path",
                          TableText({{"Id", "To", "a", "b", "c", "d", "First", "Second"},
                                     {"ToHarbour", "Harbour", "", "", "", "", "1,0.5,0,1", "0,0,1"}}));
        // The scopes differ so that one row, the "Demo" one, does not apply in this run while the
        // other two do. The indications below are set up the same way.
        m_root.WriteTable("Feature", "Objective",
                          TableText({{"Id", "Value", "Counted", "Scope"},
                                     {"FindKnife", "10", "1", ""},
                                     {"AskAnna", "20", "0", "Full"},
                                     {"OpenSafe", "5", "1", "Demo"}}));
        m_root.WriteTable("Feature", "Indication",
                          TableText({{"Id", "Location", "Cost", "Scope"},
                                     {"Hint1", "Harbour", "3", ""},
                                     {"Hint2", "Harbour", "5", "Full"},
                                     {"Hint3", "Church", "2", "Demo"}}));
        // Translation tables exist for facts and indications here. Phones have none, which a test
        // relies on.
        m_root.WriteTable("UI", "TFact", TableText({{"Id", "Text"}, {"FactA", "The door was open"}}));
        m_root.WriteTable("UI", "TIndication", TableText({{"Id", "Text"}, {"Hint1", "Look at the boats"}}));
    }

    // Gives -1 for an unknown id, which the manager's calls then treat as no row.
    int32_t Row(int32_t category, const char* id) { return m_info->FindItem(category, id); }
    // Gives 0 for the fact enabled last, higher numbers for older ones and -1 for a disabled one.
    // The cast is unchecked and holds for kFact because facts keep an order. It must not be called
    // after UnloadTables, when GetData returns null.
    int32_t Order(const char* fact)
    {
        auto* data = static_cast<CInfoSortVaryingDataArray*>(m_info->GetData(CInfoManager::kFact));
        return data->GetOrder(Row(CInfoManager::kFact, fact));
    }

    qorvtest::DataRoot m_root;
    CInfoManager* m_info = nullptr;
};

// A newly enabled row takes order 0 and pushes the others up by one: FactA 0, then FactB 0 and
// FactA 1, then FactC 0, FactB 1 and FactA 2.
TEST_F(CInfoManagerTest, EnablingKeepsTheOrderMostRecentFirstWithoutGaps)
{
    for (const char* fact : {"FactA", "FactB", "FactC"})
        m_info->SetEnabled(CInfoManager::kFact, Row(CInfoManager::kFact, fact), true);
    EXPECT_EQ(Order("FactC"), 0);
    EXPECT_EQ(Order("FactB"), 1);
    EXPECT_EQ(Order("FactA"), 2);

    // Enabling an enabled row changes nothing; disabling closes the gap.
    m_info->SetEnabled(CInfoManager::kFact, Row(CInfoManager::kFact, "FactA"), true);
    EXPECT_EQ(Order("FactA"), 2);
    // FactB held order 1, so the rows behind it move up: FactA goes from 2 to 1, while FactC,
    // ahead of it, stays at 0.
    m_info->SetEnabled(CInfoManager::kFact, Row(CInfoManager::kFact, "FactB"), false);
    EXPECT_EQ(Order("FactC"), 0);
    EXPECT_EQ(Order("FactB"), -1);
    EXPECT_EQ(Order("FactA"), 1);
    // The last enabled row is the one with order 0. A category without an order cannot answer this
    // and gives -1.
    EXPECT_EQ(m_info->GetLastEnabled(CInfoManager::kFact), Row(CInfoManager::kFact, "FactC"));
    EXPECT_EQ(m_info->GetLastEnabled(CInfoManager::kTheme), -1) << "themes keep no order";

    // Sorted categories answer by order number, the others in table order.
    EXPECT_STREQ(m_info->GetEnabledMatching(CInfoManager::kFact, "", CInfoManager::kMatchEqual, 0), "FactC");
    EXPECT_STREQ(m_info->GetEnabledMatching(CInfoManager::kFact, "", CInfoManager::kMatchEqual, 1), "FactA");
    // Two facts are enabled, so index 2 is the first one past the end and gives null, not an empty
    // string.
    EXPECT_EQ(m_info->GetEnabledMatching(CInfoManager::kFact, "", CInfoManager::kMatchEqual, 2), nullptr);
    // Disabled again, FactB still counts as once enabled.
    EXPECT_EQ(
        m_info->CountEnabledOnceMatching(CInfoManager::kFact, "Fact", CInfoManager::kMatchBegins, false), 3);
    // Restricting the count to counted rows drops FactB, whose cell is 0, and leaves FactA and
    // FactC.
    EXPECT_EQ(m_info->CountEnabledOnceMatching(CInfoManager::kFact, "Fact", CInfoManager::kMatchBegins, true),
              2);
}

TEST_F(CInfoManagerTest, MatchingModesSelectTheEnabledIds)
{
    // Enabled in an order other than the table's. Crime_Weapon is still expected first below,
    // because themes keep no order and are listed by row.
    for (const char* theme : {"Victim_Family", "Crime_Weapon", "Crime_Motive"})
        m_info->SetEnabled(CInfoManager::kTheme, Row(CInfoManager::kTheme, theme), true);
    // Leaves Crime_Weapon and Victim_Family enabled, so a text that fits Crime_Motive must not
    // count it.
    m_info->SetEnabled(CInfoManager::kTheme, Row(CInfoManager::kTheme, "Crime_Motive"), false);

    struct Case {
        const char* label;
        const char* text;
        int32_t match;
        int32_t count;
        const char* first;
    };
    // "Crime" begins two ids but counts 1, as Crime_Motive is disabled. "Weapon" occurs inside
    // Crime_Weapon but not at its start, so the begins mode finds nothing. A mode number the
    // manager does not know, such as 7, selects nothing instead of falling back to another mode.
    const Case cases[] = {
        {"empty text matches all", "", CInfoManager::kMatchEqual, 2, "Crime_Weapon"},
        {"equal", "Victim_Family", CInfoManager::kMatchEqual, 1, "Victim_Family"},
        {"equal needs the whole id", "Victim", CInfoManager::kMatchEqual, 0, nullptr},
        {"contains", "_", CInfoManager::kMatchContains, 2, "Crime_Weapon"},
        {"begins with", "Crime", CInfoManager::kMatchBegins, 1, "Crime_Weapon"},
        {"begins is not contains", "Weapon", CInfoManager::kMatchBegins, 0, nullptr},
        {"unknown mode", "Crime", 7, 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_info->CountEnabled(CInfoManager::kTheme, c.text, c.match), c.count) << c.label;
        // Uses the same text and mode as the count, so the count and the listing must agree: a
        // count of 0 goes with a null first id.
        const char* first = m_info->GetEnabledItemId(CInfoManager::kTheme, c.text, c.match, 0);
        if (c.first) {
            EXPECT_STREQ(first, c.first) << c.label;
        } else {
            EXPECT_EQ(first, nullptr) << c.label;
        }
    }

    // Themes by the character named in column 2.
    EXPECT_EQ(m_info->GetThemeCount("Anna"), 2);
    EXPECT_EQ(m_info->GetThemeCount("Boris"), 0) << "his theme is disabled";
    EXPECT_STREQ(m_info->GetThemeId("Anna", 1), "Victim_Family");
    // Past either end this call gives an empty string, where GetEnabledItemId gives null.
    EXPECT_STREQ(m_info->GetThemeId("Anna", 2), "");
    EXPECT_STREQ(m_info->GetThemeId("Anna", -1), "");
}

TEST_F(CInfoManagerTest, ObjectiveStatusOpensEnablesAndDoneIsAnnouncedAgain)
{
    int32_t row = Row(CInfoManager::kObjective, "FindKnife");
    // An objective starts closed and disabled, so the change made by opening it can be seen.
    EXPECT_STREQ(m_info->GetObjectiveStatusName("FindKnife"), "Close");
    EXPECT_FALSE(m_info->IsEnabled(CInfoManager::kObjective, row));

    m_info->SetObjectiveStatus("FindKnife", "Open");
    EXPECT_STREQ(m_info->GetObjectiveStatusName("FindKnife"), "Open");
    EXPECT_TRUE(m_info->IsEnabled(CInfoManager::kObjective, row));

    // Set beforehand so that the change to Done has a flag to clear. Without this line the check
    // below would pass even if nothing were cleared.
    m_info->SetDoneMonitorDisplayed(row, true);
    m_info->SetObjectiveStatus("FindKnife", "Done");
    EXPECT_FALSE(m_info->GetDoneMonitorDisplayed(row)) << "a done objective is announced";
    // The walk visits done objectives whose done flag is not yet displayed. FirstDoneObjective
    // starts it, NextDoneObjective goes on from there, and -1 marks the end.
    EXPECT_EQ(m_info->FirstDoneObjective(), row);
    EXPECT_EQ(m_info->NextDoneObjective(), -1);
    // Once displayed, the objective is still done but the walk passes over it.
    m_info->SetDoneMonitorDisplayed(row, true);
    EXPECT_EQ(m_info->FirstDoneObjective(), -1);

    // Opening again from Done leaves it enabled once, in the same order.
    m_info->SetObjectiveStatus("FindKnife", "Open");
    EXPECT_TRUE(m_info->IsEnabled(CInfoManager::kObjective, row));
    EXPECT_EQ(m_info->CountEnabledMatching(CInfoManager::kObjective, "", CInfoManager::kMatchEqual), 1);

    // Opening a closed objective that was disabled by hand does enable it;
    // an unknown status name is kept as an unknown status.
    int32_t other = Row(CInfoManager::kObjective, "OpenSafe");
    // The unknown name is stored as a status of its own, not refused, so OpenSafe is no longer
    // closed. The counts below depend on this.
    m_info->SetObjectiveStatus("OpenSafe", "Halfway");
    EXPECT_EQ(m_info->GetObjectiveStatus(other), CInfoObjectiveVaryingDataArray::kUnknown);
    EXPECT_STREQ(m_info->GetObjectiveStatusName("OpenSafe"), "");

    // The statuses are now FindKnife open, AskAnna closed and OpenSafe unknown, so one is open and
    // one closed. AskAnna is not a counted row, so the counted closed ones come to 0.
    EXPECT_EQ(m_info->CountObjectivesOfStatus(CInfoObjectiveVaryingDataArray::kOpen, false), 1);
    EXPECT_EQ(m_info->CountObjectivesOfStatus(CInfoObjectiveVaryingDataArray::kClose, false), 1);
    EXPECT_EQ(m_info->CountObjectivesOfStatus(CInfoObjectiveVaryingDataArray::kClose, true), 0);
    // Buying is a flag apart from the status: AskAnna stays closed and is still counted as bought.
    m_info->SetObjectiveBought("AskAnna", true);
    EXPECT_TRUE(m_info->GetObjectiveBought("AskAnna"));
    EXPECT_EQ(m_info->CountBoughtObjectives(false), 1);
    EXPECT_EQ(m_info->CountBoughtObjectives(true), 0);
    EXPECT_EQ(m_info->GetObjectiveValue(Row(CInfoManager::kObjective, "AskAnna")), 20);
    EXPECT_TRUE(m_info->IsObjectiveApplicable(Row(CInfoManager::kObjective, "FindKnife")));
    EXPECT_TRUE(m_info->IsObjectiveApplicable(Row(CInfoManager::kObjective, "AskAnna")));
    EXPECT_FALSE(m_info->IsObjectiveApplicable(other));
}

// An indication is buyable while it is not enabled and the earlier ones of its location are.
// Enabling stands for buying it.
TEST_F(CInfoManagerTest, IndicationsOfALocationAreBoughtInTableOrder)
{
    int32_t first = Row(CInfoManager::kIndication, "Hint1");
    int32_t second = Row(CInfoManager::kIndication, "Hint2");
    int32_t church = Row(CInfoManager::kIndication, "Hint3");
    EXPECT_TRUE(m_info->IsIndicationBuyable(first));
    EXPECT_FALSE(m_info->IsIndicationBuyable(second)) << "the first of the harbour is not bought yet";
    // Hint3 is buyable although its scope does not apply in this run, as the applicable count of 0
    // for Church shows. Buying order and scope are separate questions for the caller.
    EXPECT_TRUE(m_info->IsIndicationBuyable(church)) << "another location starts its own order";
    m_info->SetEnabled(CInfoManager::kIndication, first, true);
    EXPECT_FALSE(m_info->IsIndicationBuyable(first)) << "bought already";
    EXPECT_TRUE(m_info->IsIndicationBuyable(second));
    EXPECT_FALSE(m_info->IsIndicationBuyable(-1));

    EXPECT_EQ(m_info->GetIndicationCost("Hint2"), 5);
    EXPECT_STREQ(m_info->GetIndicationLocation("Hint3"), "Church");
    // Counts by scope, whether bought or not: Hint1 is already enabled and still counts.
    EXPECT_EQ(m_info->CountApplicableIndications("Harbour"), 2);
    EXPECT_EQ(m_info->CountApplicableIndications("Church"), 0) << "a demo indication does not apply";
    // Without the configuration flag the indications have no translation table.
    EXPECT_EQ(m_info->GetTranslationTable(CInfoManager::kIndication), nullptr);
    // An assertion, since the next line dereferences the pointer and the test could not go on with
    // null.
    ASSERT_NE(m_info->GetTranslationTable(CInfoManager::kFact), nullptr);
    EXPECT_STREQ(m_info->GetTranslationTable(CInfoManager::kFact)->GetName(), "TFact");
    EXPECT_EQ(m_info->GetTranslationTable(CInfoManager::kPhone), nullptr);

    // The flag is set before the reload, and the indications then have the translation table that
    // was null above.
    m_info->SetIndicationAllBuyableByDefault(true);
    m_info->LoadTables();
    EXPECT_TRUE(m_info->IsIndicationBuyable(Row(CInfoManager::kIndication, "Hint2")));
    EXPECT_NE(m_info->GetTranslationTable(CInfoManager::kIndication), nullptr);
}

// The items enabled here are chosen so that counted and uncounted totals differ: Glove, Clara and
// Church have 0 in their "Counted" cells.
TEST_F(CInfoManagerTest, CountsAndCellsFollowTheirColumns)
{
    m_info->SetEnabled(CInfoManager::kObject, Row(CInfoManager::kObject, "Knife"), true);
    m_info->SetEnabled(CInfoManager::kObject, Row(CInfoManager::kObject, "Glove"), true);
    m_info->SetEnabled(CInfoManager::kPeople, Row(CInfoManager::kPeople, "Clara"), true);
    m_info->SetLocationVisited("Church", true);

    struct Case {
        const char* label;
        int32_t value;
        int32_t expected;
    };
    // The values are computed while the array is built, before the loop compares them. Of the
    // enabled objects Knife and Glove, Knife alone is counted and has a fingerprint, which gives
    // 2, 1 and 1. Clara is the one person found but is not counted, which gives 1 and 0, and
    // Church does the same for visits. A category whose table was not written counts 0 and does
    // not fail.
    const Case cases[] = {
        {"themes count every row", m_info->GetCount(CInfoManager::kTheme, true), 3},
        {"facts by column 1", m_info->GetCount(CInfoManager::kFact, true), 2},
        {"objects", m_info->CountObjects(false), 2},
        {"counted objects", m_info->CountObjects(true), 1},
        {"objects found", m_info->CountObjectsFound(false), 2},
        {"counted objects found", m_info->CountObjectsFound(true), 1},
        {"fingerprints", m_info->CountFingerprints(false), 2},
        {"fingerprints found", m_info->CountFingerprintsFound(false), 1},
        {"people", m_info->CountPeople(false), 2},
        {"counted people", m_info->CountPeople(true), 1},
        {"people found", m_info->CountPeopleFound(false), 1},
        {"counted people found", m_info->CountPeopleFound(true), 0},
        {"visited", m_info->CountVisitedLocations(false), 1},
        {"counted visited", m_info->CountVisitedLocations(true), 0},
        {"missing table", m_info->GetCount(CInfoManager::kArchiveFile, false), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.value, c.expected) << c.label;

    int32_t x = 0;
    int32_t y = 0;
    EXPECT_TRUE(m_info->GetLocationCoordinates("Harbour", x, y));
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, -20);
    // An unknown id is reported by the return value. The test does not rely on what x and y hold
    // afterwards.
    EXPECT_FALSE(m_info->GetLocationCoordinates("Nowhere", x, y));
    EXPECT_TRUE(m_info->IsMiniGameObject("Safe"));
    EXPECT_FALSE(m_info->IsMiniGameObject("Knife"));
    EXPECT_TRUE(m_info->IsAnalysable("Knife"));
    // IsAnalysable reads a table cell, while analyzed is state that the game sets and a save
    // keeps.
    m_info->SetAnalyzed("Knife", true);
    EXPECT_TRUE(m_info->GetAnalyzed("Knife"));
    EXPECT_STREQ(m_info->GetConclusionText("Culprit"), "The butler");
    // Null tells a missing conclusion from one whose text is empty.
    EXPECT_EQ(m_info->GetConclusionText("Nobody"), nullptr);

    // Phones: busy from column 2 at reset, found by number.
    EXPECT_FALSE(m_info->GetPhoneBusy("Home"));
    EXPECT_TRUE(m_info->GetPhoneBusy("Office"));
    EXPECT_STREQ(m_info->GetPhoneByNumber("5550"), "Home");
    // An unknown number gives an empty id, not null.
    EXPECT_STREQ(m_info->GetPhoneByNumber("0000"), "");

    // Paths: enabled destinations and colours, missing parts zero.
    EXPECT_FALSE(m_info->IsPathEnabledTo("Harbour"));
    m_info->SetEnabled(CInfoManager::kPath, Row(CInfoManager::kPath, "ToHarbour"), true);
    EXPECT_TRUE(m_info->IsPathEnabledTo("Harbour"));
    // Left uninitialised, so the call has to write all four parts itself.
    float color[4];
    // True selects the "First" column and false the "Second". "0,0,1" has no fourth part, so that
    // one reads as 0.
    m_info->GetPathColor(color, "ToHarbour", true);
    EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{1.0f, 0.5f, 0.0f, 1.0f}));
    m_info->GetPathColor(color, "ToHarbour", false);
    EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{0.0f, 0.0f, 1.0f, 0.0f}));
    // The array still holds 0, 0, 1, 0 from the call before, so an unknown path has to overwrite
    // it with zeros.
    m_info->GetPathColor(color, "Nowhere", true);
    EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{0.0f, 0.0f, 0.0f, 0.0f}));
    // Column 0 is the id, so column 1 is the destination.
    EXPECT_STREQ(m_info->GetPathCell("ToHarbour", 1), "Harbour");
    EXPECT_EQ(m_info->GetPathCell("Nowhere", 1), nullptr);
}

TEST_F(CInfoManagerTest, UnknownCategoriesAndRowsReadAsNothingAndChangeNothing)
{
    // The valid categories run from 0 to kCategoryCount - 1, so this tries the numbers just
    // outside at both ends and one far off.
    for (int32_t category : {-1, int32_t(CInfoManager::kCategoryCount), 99}) {
        m_info->SetEnabled(category, 0, true);
        m_info->SetEnabledMonitorDisplayed(category, 0, true);
        EXPECT_FALSE(m_info->IsEnabled(category, 0)) << category;
        EXPECT_EQ(m_info->GetRowCount(category), 0) << category;
        EXPECT_STREQ(m_info->GetItemId(category, 0), "") << category;
        EXPECT_EQ(m_info->FindItem(category, "FactA"), -1) << category;
        EXPECT_EQ(m_info->GetTranslationTable(category), nullptr) << category;
        EXPECT_EQ(m_info->CountEnabledMatching(category, "", 0), 0) << category;
    }
    // Facts and objectives both have rows 0 to 2, which makes 3 the first row past the end for
    // either.
    for (int32_t row : {-1, 3, 1000}) {
        m_info->SetEnabled(CInfoManager::kFact, row, true);
        m_info->SetObjectiveStatus(row, CInfoObjectiveVaryingDataArray::kOpen);
        EXPECT_FALSE(m_info->IsEnabled(CInfoManager::kFact, row)) << row;
        EXPECT_STREQ(m_info->GetItemId(CInfoManager::kFact, row), "") << row;
    }
    m_info->SetLocationVisited("Nowhere", true);
    m_info->SetPhoneBusy("Nowhere", true);
    m_info->SetObjectiveStatus("Nothing", "Open");
    // These totals would show a refused change that had landed on some other row.
    EXPECT_EQ(m_info->CountEnabledMatching(CInfoManager::kFact, "", 0), 0);
    EXPECT_EQ(m_info->CountVisitedLocations(false), 0);
    EXPECT_EQ(m_info->CountObjectivesOfStatus(CInfoObjectiveVaryingDataArray::kOpen, false), 0);
    EXPECT_EQ(CInfoManager::GetCategoryIndex("Indication"), CInfoManager::kIndication);
    // Category names are matched with their case, so the lower-case form is unknown.
    EXPECT_EQ(CInfoManager::GetCategoryIndex("indication"), -1);
    EXPECT_EQ(CInfoManager::GetCategoryIndex(nullptr), -1);

    // Without tables every category is empty.
    m_info->UnloadTables();
    // With no data array behind the category, the calls below must check for null before they
    // touch a row.
    EXPECT_EQ(m_info->GetData(CInfoManager::kFact), nullptr);
    m_info->SetEnabled(CInfoManager::kFact, 0, true);
    EXPECT_FALSE(m_info->IsEnabled(CInfoManager::kFact, 0));
    EXPECT_FALSE(m_info->FirstAnnouncement());
}

TEST_F(CInfoManagerTest, AnnouncementsWalkEnabledItemsNotYetDisplayed)
{
    // The object is enabled before the facts but is announced after them: the walk goes by
    // category and not by time of enabling. FactC is marked as displayed, so of the facts FactB
    // alone remains.
    m_info->SetEnabled(CInfoManager::kObject, Row(CInfoManager::kObject, "Safe"), true);
    m_info->SetEnabled(CInfoManager::kFact, Row(CInfoManager::kFact, "FactB"), true);
    m_info->SetEnabled(CInfoManager::kFact, Row(CInfoManager::kFact, "FactC"), true);
    m_info->SetEnabledMonitorDisplayed(CInfoManager::kFact, Row(CInfoManager::kFact, "FactC"), true);
    m_info->SetEnabled(CInfoManager::kPhone, Row(CInfoManager::kPhone, "Office"), true);

    std::vector<std::string> announced;
    // FirstAnnouncement and NextAnnouncement move the position and say whether an item was found.
    // GetAnnouncement reads that position, so it is called only after one of them returned true.
    for (bool more = m_info->FirstAnnouncement(); more; more = m_info->NextAnnouncement()) {
        int32_t category;
        int32_t row;
        m_info->GetAnnouncement(category, row);
        announced.push_back(std::string(CInfoManager::GetCategoryName(category)) + ":" +
                            m_info->GetItemId(category, row));
    }
    EXPECT_EQ(announced, (std::vector<std::string>{"Fact:FactB", "Object:Safe", "Phone:Office"}));
    EXPECT_FALSE(m_info->NextAnnouncement()) << "the walk stays at its end";
}

TEST_F(CInfoManagerTest, SaveAndLoadRoundTripEveryCategory)
{
    // Each kind of state gets a value unlike its reset value, so that anything lost in the save
    // would show after loading.
    m_info->SetEnabled(CInfoManager::kFact, Row(CInfoManager::kFact, "FactA"), true);
    m_info->SetEnabled(CInfoManager::kFact, Row(CInfoManager::kFact, "FactC"), true);
    m_info->SetEnabledNotepadDisplayed(CInfoManager::kFact, Row(CInfoManager::kFact, "FactA"), true);
    m_info->SetAnalyzed("Knife", true);
    m_info->SetLocationVisited("Church", true);
    m_info->SetLocationLocked("Harbour", true);
    // The table says Office is busy, so a load that leaves the reset value in place would give
    // true here.
    m_info->SetPhoneBusy("Office", false);
    m_info->SetObjectiveStatus("FindKnife", "Done");
    m_info->SetObjectiveBought("AskAnna", true);
    m_info->SetEnabled(CInfoManager::kTheme, Row(CInfoManager::kTheme, "Crime_Motive"), true);

    qorvtest::SaveBuffer buffer;
    ASSERT_TRUE(buffer.Write(CInfoManager::kCategoryCount,
                             [&](KdSerializer& serializer) { return m_info->Save(serializer); }));

    // Wipes the state first. Otherwise the checks after the load would pass on what was already in
    // memory.
    m_info->Reset();
    EXPECT_EQ(Order("FactA"), -1);
    EXPECT_TRUE(m_info->GetPhoneBusy("Office")) << "a reset takes the busy line from the table";
    buffer.Read([&](KdSerializer& serializer) { m_info->Load(serializer); });

    // The order is saved along with the enabled state: FactC was enabled last and comes back as 0,
    // FactA as 1.
    EXPECT_EQ(Order("FactC"), 0);
    EXPECT_EQ(Order("FactA"), 1);
    EXPECT_TRUE(m_info->GetEnabledNotepadDisplayed(CInfoManager::kFact, Row(CInfoManager::kFact, "FactA")));
    EXPECT_TRUE(m_info->GetAnalyzed("Knife"));
    EXPECT_TRUE(m_info->GetLocationVisited("Church"));
    EXPECT_TRUE(m_info->GetLocationLocked("Harbour"));
    // Harbour was locked but not visited, so the two flags must not be mixed up on loading.
    EXPECT_FALSE(m_info->GetLocationVisited("Harbour"));
    EXPECT_FALSE(m_info->GetPhoneBusy("Office"));
    EXPECT_STREQ(m_info->GetObjectiveStatusName("FindKnife"), "Done");
    EXPECT_TRUE(m_info->GetObjectiveBought("AskAnna"));
    EXPECT_TRUE(m_info->IsEnabled(CInfoManager::kTheme, Row(CInfoManager::kTheme, "Crime_Motive")));
    EXPECT_FALSE(m_info->IsEnabled(CInfoManager::kTheme, Row(CInfoManager::kTheme, "Crime_Weapon")));
}

TEST_F(CInfoManagerTest, ASaveOfFewerRowsOrWithoutASectionResetsWhatItLacks)
{
    // A save from tables with two facts only.
    WriteTables(2);
    // The rewritten tables take effect with this reload. Until then the manager works with three
    // facts.
    m_info->LoadTables();
    m_info->SetEnabled(CInfoManager::kFact, Row(CInfoManager::kFact, "FactB"), true);
    m_info->SetEnabled(CInfoManager::kPeople, Row(CInfoManager::kPeople, "Anna"), true);
    qorvtest::SaveBuffer buffer;
    ASSERT_TRUE(buffer.Write(CInfoManager::kCategoryCount,
                             [&](KdSerializer& serializer) { return m_info->Save(serializer); }));

    WriteTables(3);
    m_info->LoadTables();
    // Enabled on purpose, although the save knows no such fact: the load must clear it and not
    // merely leave it alone.
    m_info->SetEnabled(CInfoManager::kFact, Row(CInfoManager::kFact, "FactC"), true);
    buffer.Read([&](KdSerializer& serializer) { m_info->Load(serializer); });
    // FactB is the one fact enabled in the save, so it has order 0.
    EXPECT_EQ(Order("FactB"), 0);
    EXPECT_EQ(Order("FactC"), -1) << "a row the save lacks is reset";
    EXPECT_TRUE(m_info->IsEnabled(CInfoManager::kPeople, Row(CInfoManager::kPeople, "Anna")));

    // A buffer holding only "Fact": every other category is reset.
    qorvtest::SaveBuffer factsOnly;
    // Writes a section by hand in the form the manager loads: a section named after the category,
    // an object named after the row's id, and its values by name.
    ASSERT_TRUE(factsOnly.Write(1, [&](KdSerializer& serializer) {
        KdSerializerSection* section = serializer.BeginSection("Fact", 1);
        KdSerializerObject* object = section ? section->AddObject("FactA") : nullptr;
        // For facts "Enabled" holds the order number and not a yes or no, so 0 means enabled most
        // recently, as the check on FactA confirms.
        return object && object->WriteInt("Enabled", 0);
    }));
    factsOnly.Read([&](KdSerializer& serializer) { m_info->Load(serializer); });
    EXPECT_EQ(Order("FactA"), 0);
    // FactB was enabled by the load before. The section is there but has no object for it, so its
    // row is reset.
    EXPECT_EQ(Order("FactB"), -1);
    // Anna was also enabled until now, and is reset because the whole "People" section is absent.
    EXPECT_FALSE(m_info->IsEnabled(CInfoManager::kPeople, Row(CInfoManager::kPeople, "Anna")));

    // A damaged buffer is refused whole: everything resets.
    qorvtest::SaveBuffer damaged(64);
    damaged.Read([&](KdSerializer& serializer) { m_info->Load(serializer); });
    // FactA had order 0 just before, so -1 shows that the refused load has reset it.
    EXPECT_EQ(Order("FactA"), -1);
}

} // namespace
