/*
 * Exercises the mini-game manager's lookups, scoring, notes, groups, cheats and saving on small
 * tables whose numbers can be worked out by hand. The fixture writes the tables, then creates the
 * manager and loads them. The tests find a row by its id, set its win, tries, chrono and progress,
 * and compare the score or note that follows; UpdateScore carries a row's score into the game
 * total. Some tests later unload or replace tables on the same manager, which the fixture destroys
 * after each test.
 */
#include "app/managers/CMiniGameManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/managers/CInfoManager.h"
#include "framework/core/KdSerializer.h"
#include "tests/app/managers/ManagerFixture.h"

namespace {

using qorvtest::TableText;

// The tables must be on disk before LoadTables runs, so the constructor writes them first. m_root
// is a member, built before that body and destroyed after the destructor's, so the file and
// dictionary managers outlive the mini-game manager.
class CMiniGameManagerTest : public ::testing::Test {
protected:
    CMiniGameManagerTest()
    {
        WriteTables();
        m_games = KdCreateSingleton<CMiniGameManager>();
        m_games->LoadTables();
        KdDictionaryManager::GetInstance()->Load("UI", "Menu");
    }
    ~CMiniGameManagerTest() override { KdDestroySingleton<CMiniGameManager>(); }

    // The seven MiniGame rows are numbered 0 to 6, from Lock to TotalGame. LockPrint and LockTalk
    // name Lock as their Lead and form one group with it; TotalGame holds the reference score and
    // time of the whole game.
    void WriteTables()
    {
        m_root.WriteTable(
            "Feature", "MiniGame",
            TableText({{"Id", "MaxScore", "Time", "Lead", "Order", "Type", "F1", "F2", "Counted", "Text"},
                       {"Lock", "1000", "60", "", "1", "MgiNormal", "", "", "1", "A lock"},
                       {"LockPrint", "500", "30", "Lock", "0", "MgiFingerprint", "", "", "1", ""},
                       {"LockTalk", "0", "", "Lock", "2", "MgdDialog", "", "", "0", ""},
                       {"Safe", "200", "", "", "1", "MgiNormal", "", "", "1", ""},
                       {"Print2", "100", "10", "", "1", "MgiFingerprint", "", "", "0", ""},
                       {"Conclusion", "0", "0", "", "0", "Conclusion", "", "", "0", ""},
                       {"TotalGame", "10000", "3600", "", "", "", "", "", "", ""}}));
        m_root.WriteTable(
            "Feature", "MiniGame_ScoringTry",
            TableText({{"Tries", "Percent"}, {"1", "0"}, {"2", "10"}, {"3", "25"}, {"5", "50"}}));
        // Share is how far the time ran over the reference, in percent: 90 seconds against 60 is
        // 50 and costs 20 percent.
        m_root.WriteTable("Feature", "MiniGame_ScoringTime",
                          TableText({{"Share", "Percent"}, {"0", "0"}, {"50", "20"}, {"100", "40"}}));
        m_root.WriteTable("Feature", "MiniGame_ScoringProgress",
                          TableText({{"Progress", "Percent"}, {"50", "30"}, {"100", "0"}}));
        m_root.WriteTable(
            "Feature", "MiniGame_Note",
            TableText({{"Missed", "Note"}, {"0", "A"}, {"20", "B"}, {"50", "C"}, {"100", "D"}}));
        m_root.WriteTable("Feature", "MiniGame_ScoringFinalTime",
                          TableText({{"Share", "Percent"}, {"0", "0"}, {"100", "50"}}));
        m_root.WriteTable(
            "Feature", "MiniGame_FinaleNote",
            TableText({{"Missed", "Note"}, {"10", "Gold"}, {"50", "Silver"}, {"100", "Bronze"}}));
        m_root.WriteTable("UI", "Menu", TableText({{"Key", "Text"}, {"Score_Currency", "$"}}));
        m_root.WriteTable("Feature", "MiniGame_GameProgress",
                          TableText({{"Key", "Weight"}, {"MiniGame", "40"}, {"Info", "60"}}));
    }

    int32_t Row(const char* id) { return m_games->FindRow(id); }

    qorvtest::DataRoot m_root;
    CMiniGameManager* m_games = nullptr;
};

// The value is floored, then the first threshold not below it is taken: 2.9 becomes 2 and costs
// 10, 4 has no row of its own and goes up to 5, which costs 50. Above the last threshold the last
// row holds, even for 1e30, which no int32_t could take.
TEST_F(CMiniGameManagerTest, LookupsTakeTheFirstThresholdAtLeastTheFlooredValue)
{
    struct Case {
        int32_t table;
        float value;
        int32_t percentage;
    };
    const Case cases[] = {
        {CMiniGameManager::kScoringTry, 0.0f, 0},        {CMiniGameManager::kScoringTry, 1.0f, 0},
        {CMiniGameManager::kScoringTry, 2.0f, 10},       {CMiniGameManager::kScoringTry, 2.9f, 10},
        {CMiniGameManager::kScoringTry, 4.0f, 50},       {CMiniGameManager::kScoringTry, 99.0f, 50},
        {CMiniGameManager::kScoringTime, -5.0f, 0},      {CMiniGameManager::kScoringTime, 50.5f, 20},
        {CMiniGameManager::kScoringTime, 51.0f, 40},     {CMiniGameManager::kScoringTime, 1e30f, 40},
        {CMiniGameManager::kScoringProgress, 50.0f, 30},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_games->LookupPercentage(c.table, c.value), c.percentage)
            << CMiniGameManager::GetTableName(c.table) << " " << c.value;
    EXPECT_STREQ(m_games->LookupNote(CMiniGameManager::kNote, 20.0f), "B");
    EXPECT_STREQ(m_games->LookupNote(CMiniGameManager::kNote, 21.0f), "C");
    EXPECT_STREQ(m_games->LookupNote(CMiniGameManager::kNote, 500.0f), "D")
        << "above every threshold: the last row";
    // The table has percentages and the result is a fraction, so 60 gives 0.6. An unknown key
    // gives -1 over 100, which differs from a weight of 0.
    EXPECT_NEAR(m_games->GetProgressWeight("Info"), 0.6f, 1e-6f);
    EXPECT_NEAR(m_games->GetProgressWeight("Nothing"), -0.01f, 1e-6f);
}

// The percentages add up and are taken from the maximum. Lock is worth 1000 in 60 seconds: two
// tries cost 10 percent and 90 seconds cost 20, leaving 700; half the progress costs 30 more,
// leaving 400. The last case reaches 50 + 40 + 30 = 120 percent and stops at 0.
TEST_F(CMiniGameManagerTest, ScoreSubtractsTimeTriesAndProgressPenalties)
{
    struct Case {
        const char* label;
        bool win;
        int32_t tries;
        // Milliseconds, while the Time column is in seconds.
        int32_t chrono;
        // A share from 0 to 1; -1 means no progress was recorded and costs nothing.
        float progress;
        int32_t score;
    };
    const Case cases[] = {
        {"lost", false, 1, 0, -1.0f, 0},
        {"perfect", true, 1, 30000, -1.0f, 1000},
        {"half again the reference time, two tries", true, 2, 90000, -1.0f, 700},
        {"and half the progress", true, 2, 90000, 0.5f, 400},
        {"progress enough", true, 1, 0, 0.9f, 1000},
        {"penalties beyond the maximum", true, 9, 600000, 0.1f, 0},
    };
    int32_t lock = Row("Lock");
    for (const Case& c : cases) {
        m_games->SetWin(lock, c.win);
        m_games->SetTries(lock, c.tries);
        m_games->SetChrono(lock, c.chrono);
        m_games->SetProgress(lock, c.progress);
        EXPECT_EQ(m_games->ComputeScore(lock), c.score) << c.label;
    }
    // An empty reference cell means 5,940,000 seconds: a long time is no penalty.
    int32_t safe = Row("Safe");
    // 5,940,000,000 milliseconds do not fit in 32 bits, hence the int64_t. INT32_MAX milliseconds
    // are about 2,147,483 seconds, still under this reference, so Safe keeps its full 200.
    EXPECT_EQ(m_games->GetReferenceTime(safe), int64_t(5940000) * 1000);
    m_games->SetWin(safe, true);
    m_games->SetTries(safe, 1);
    m_games->SetChrono(safe, INT32_MAX);
    EXPECT_EQ(m_games->ComputeScore(safe), 200);
    // A reference time of 0 takes no share of time.
    int32_t conclusion = Row("Conclusion");
    m_games->SetWin(conclusion, true);
    m_games->SetChrono(conclusion, 5000);
    EXPECT_EQ(m_games->ComputeScore(conclusion), 0);
}

// Just the difference from the row's former score goes into the total. When a second try lowers
// Lock from 1000 to 900, the total changes by -100 and is 900, not 1900.
TEST_F(CMiniGameManagerTest, UpdatingAScoreAddsOnlyItsChangeToTheGameScore)
{
    int32_t lock = Row("Lock");
    m_games->SetWin(lock, true);
    m_games->SetTries(lock, 1);
    m_games->UpdateScore(lock);
    EXPECT_EQ(m_games->GetScore(lock), 1000);
    EXPECT_EQ(m_games->GetGameScore(), 1000);
    m_games->UpdateScore(lock);
    EXPECT_EQ(m_games->GetGameScore(), 1000) << "the same score again adds nothing";
    m_games->SetTries(lock, 2);
    m_games->UpdateScore(lock);
    EXPECT_EQ(m_games->GetScore(lock), 900);
    EXPECT_EQ(m_games->GetGameScore(), 900);

    EXPECT_EQ(m_games->UpdateScore(-1), 0);
    EXPECT_EQ(m_games->GetReferenceScore(), 10000);

    // Scores are shown with the menu's currency text.
    char text[16];
    EXPECT_TRUE(CMiniGameManager::FormatScore(900, text, sizeof(text)));
    EXPECT_STREQ(text, "$900");
    // Four bytes hold three characters and the terminator, so the text is cut to $12 and false
    // reports the cut.
    EXPECT_FALSE(CMiniGameManager::FormatScore(123456, text, 4));
    EXPECT_STREQ(text, "$12");

    m_games->AddGameScore(-5000);
    EXPECT_EQ(m_games->GetGameScore(), 0) << "never below 0";
    m_games->AddGameScore(INT32_MAX);
    m_games->AddGameScore(INT32_MAX);
    EXPECT_EQ(m_games->GetGameScore(), INT32_MAX);
}

// Tries, chrono and progress set through one row of a group are stored in the lead's record, which
// ResolveRow finds, so the other rows read them too. A win belongs to its own row: LockPrint is
// won while Lock is not.
TEST_F(CMiniGameManagerTest, RowsOfAGroupShareTheirLeadsRecordButNotTheWin)
{
    int32_t lock = Row("Lock");
    int32_t print = Row("LockPrint");
    int32_t talk = Row("LockTalk");
    EXPECT_EQ(m_games->ResolveRow(print), lock);
    EXPECT_EQ(m_games->ResolveRow(lock), lock);
    m_games->SetTries(print, 3);
    m_games->SetChrono(print, 1234);
    m_games->SetProgress(talk, 0.25f);
    EXPECT_EQ(m_games->GetTries(lock), 3);
    EXPECT_EQ(m_games->GetChrono(talk), 1234);
    EXPECT_FLOAT_EQ(m_games->GetProgress(print), 0.25f);
    m_games->SetWin(print, true);
    EXPECT_TRUE(m_games->GetWin(print));
    EXPECT_FALSE(m_games->GetWin(lock));

    EXPECT_TRUE(m_games->IsGroupContainType(print, "MgdDialog"));
    EXPECT_FALSE(m_games->IsGroupContainType(Row("Safe"), "MgdDialog"));
    EXPECT_EQ(m_games->FindGroupStart(talk), print) << "the fingerprint has the lowest order";
    EXPECT_EQ(m_games->FindGroupStart(Row("Conclusion")), -1);
    // The three rows share one chrono, which counts once: 1234, not 3702.
    EXPECT_EQ(m_games->SumGroupChrono(lock), 1234);
    EXPECT_STREQ(m_games->GetProperty(lock, "Text"), "A lock");
    EXPECT_STREQ(m_games->GetProperty(lock, "Nothing"), "");
}

TEST_F(CMiniGameManagerTest, LossesTriesAndNotesFollowTheirRules)
{
    m_games->SetWin(Row("Safe"), false);
    EXPECT_STREQ(m_games->GetLastLost(), "Safe");
    m_games->SetWin(Row("Lock"), true);
    EXPECT_STREQ(m_games->GetLastLost(), "") << "any win empties it";

    int32_t lock = Row("Lock");
    m_games->SetTries(lock, 7);
    // While tries are forced, AddTry counts on from the forced number and stores the result: 3 + 1
    // = 4, not 7 + 1. Forcing is off again before the read, so 4 is the stored number.
    m_games->SetForcedTries(true, 3);
    m_games->AddTry(lock);
    m_games->SetForcedTries(false, -1);
    EXPECT_EQ(m_games->GetTries(lock), 4);

    // Notes by the share of points missed.
    m_games->SetTries(lock, 2);
    m_games->UpdateScore(lock);
    // 10 is above the threshold 0, so the next one, 20, gives the note.
    EXPECT_STREQ(m_games->GetNote(lock), "B") << "900 of 1000: 10 percent missed";
    m_games->SetForcedNote(true, "S");
    EXPECT_STREQ(m_games->GetNote(lock), "S");
    m_games->SetForcedNote(false, "");
    // A mini-game worth nothing has the best note rather than a division by 0.
    EXPECT_STREQ(m_games->GetNote(Row("Conclusion")), "A");

    // Time beyond TotalGame's 3600 seconds costs a share of the maximum, 10000. At 7200000
    // milliseconds the overrun is 100 percent and costs 5000, so 9000 becomes 4000, 60 percent is
    // missed, and the first threshold that covers it is 100, Bronze. In exactly the reference time
    // 9000 misses 10 percent, which is still Gold.
    struct Case {
        int32_t score;
        int64_t time;
        const char* note;
    };
    const Case cases[] = {
        {10000, 0, "Gold"},
        {9000, 3600000, "Gold"},
        {9000, 7200000, "Bronze"}, // twice the time: half the maximum lost
        {0, int64_t(1) << 40, "Bronze"},
        {5000, 0, "Silver"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(m_games->GetTotalGameNote(c.score, c.time), c.note) << c.score << " " << c.time;
}

TEST_F(CMiniGameManagerTest, CountsAndCheatsWorkByType)
{
    m_games->SetWin(Row("LockPrint"), true);
    m_games->SetWin(Row("Print2"), true);
    m_games->SetTries(Row("Print2"), 1);
    // With the flag set, a named type counts just the rows whose Counted cell is 1: LockPrint has
    // 1 and Print2 has 0.
    EXPECT_EQ(m_games->CountWon("MgiFingerprint", false), 2);
    EXPECT_EQ(m_games->CountWon("MgiFingerprint", true), 1);
    EXPECT_EQ(m_games->CountFingerprintWon(), 2);
    EXPECT_EQ(m_games->CountOfType("MgiNormal", false), 2);
    EXPECT_EQ(m_games->CountOfType("", true), 7) << "an empty type counts every row";
    int32_t lock = Row("Lock");
    int32_t safe = Row("Safe");
    m_games->SetWin(lock, true);
    m_games->SetTries(lock, 1);
    EXPECT_FALSE(m_games->AreAllWonInOneTry("MgiNormal")) << "the safe is not won";
    m_games->SetWin(safe, true);
    m_games->SetTries(safe, 1);
    EXPECT_TRUE(m_games->AreAllWonInOneTry("MgiNormal"));
    m_games->SetTries(safe, 2);
    EXPECT_FALSE(m_games->AreAllWonInOneTry("MgiNormal"));
    m_games->SetWin(lock, false);
    m_games->SetWin(safe, false);

    // Part of the type is enough here: Normal matches MgiNormal. Lock is spared and does not use
    // up the count of 1, which goes to Safe.
    m_games->ForceWin("Normal", 1, "Lock");
    EXPECT_FALSE(m_games->GetWin(Row("Lock"))) << "spared";
    EXPECT_TRUE(m_games->GetWin(Row("Safe"))) << "the first one not spared";
    // An empty type, a count of -1 and no spared id win all seven rows, TotalGame included.
    m_games->ForceWin("", -1, "");
    EXPECT_EQ(m_games->CountWon("", false), 7);

    m_games->SetForcedNote(true, "B");
    EXPECT_TRUE(m_games->AreAllWonInRank("MgiNormal", "B"));
    EXPECT_FALSE(m_games->AreAllWonInRank("MgiNormal", "A"));
}

// A failed FindRow gives -1, and 7 is the first index after TotalGame at 6. Setters must ignore
// such rows entirely: a loss on one may not show up as the last lost, nor a score in the total.
TEST_F(CMiniGameManagerTest, UnknownRowsReadAsNothingAndChangeNothing)
{
    for (int32_t row : {-1, 7, 1000}) {
        m_games->SetWin(row, false);
        m_games->AddTry(row);
        m_games->SetChrono(row, 5);
        m_games->UpdateScore(row);
        EXPECT_FALSE(m_games->GetWin(row)) << row;
        EXPECT_EQ(m_games->GetTries(row), 0) << row;
        EXPECT_EQ(m_games->ComputeScore(row), 0) << row;
        EXPECT_STREQ(m_games->GetId(row), "") << row;
        EXPECT_EQ(m_games->ResolveRow(row), -1) << row;
    }
    EXPECT_STREQ(m_games->GetLastLost(), "");
    EXPECT_EQ(m_games->GetGameScore(), 0);
    EXPECT_EQ(m_games->FindRow("Nothing"), -1);
    EXPECT_FALSE(m_games->IsMiniGame(nullptr));
}

TEST_F(CMiniGameManagerTest, MissingTablesGiveNoRowsAndTheirDefaults)
{
    m_games->UnloadTables();
    EXPECT_EQ(m_games->GetRowCount(), 0);
    EXPECT_EQ(m_games->LookupPercentage(CMiniGameManager::kScoringTry, 1.0f), -1);
    EXPECT_STREQ(m_games->LookupNote(CMiniGameManager::kNote, 1.0f), "Err");
    EXPECT_STREQ(m_games->GetTotalGameNote(100, 100), "Err");
    EXPECT_NEAR(m_games->GetProgressWeight("Info"), -0.01f, 1e-6f);

    // Scoring tables without rows take no points.
    for (const char* table : {"MiniGame_ScoringTry", "MiniGame_ScoringTime", "MiniGame_ScoringProgress",
                              "MiniGame_ScoringFinalTime", "MiniGame_FinaleNote"})
        m_root.WriteTable("Feature", table, TableText({{"Threshold", "Percent"}}));
    m_root.WriteTable(
        "Feature", "MiniGame",
        TableText({{"Id", "MaxScore", "Time"}, {"Lock", "100", "10"}, {"TotalGame", "0", "0"}}));
    m_games->LoadTables();
    // Row 0 is Lock in the new table. Five tries cost 50 percent in the fixture's table; with no
    // row to find, the full 100 stays.
    m_games->SetWin(0, true);
    m_games->SetTries(0, 5);
    EXPECT_EQ(m_games->ComputeScore(0), 100);
    EXPECT_STREQ(m_games->GetTotalGameNote(5, 5), "Err");
}

// Between saving and loading, Reset and a win on Print2 change the state, so values that match
// afterwards come from the buffer. The load must also undo what was set since: Print2 ends up not
// won.
TEST_F(CMiniGameManagerTest, SaveAndLoadRoundTripTheResults)
{
    int32_t lock = Row("Lock");
    m_games->SetWin(lock, true);
    m_games->SetTries(lock, 2);
    m_games->SetChrono(lock, 45000);
    m_games->SetProgress(lock, 0.75f);
    m_games->UpdateScore(lock);
    m_games->SetWin(Row("LockPrint"), true);
    m_games->SetWin(Row("Safe"), false);
    qorvtest::SaveBuffer buffer;
    ASSERT_TRUE(buffer.Write(1, [&](KdSerializer& serializer) { return m_games->Save(serializer); }));

    m_games->Reset();
    EXPECT_EQ(m_games->GetGameScore(), 0);
    EXPECT_FLOAT_EQ(m_games->GetProgress(lock), -1.0f);
    m_games->SetWin(Row("Print2"), true);
    buffer.Read([&](KdSerializer& serializer) { m_games->Load(serializer); });
    EXPECT_TRUE(m_games->GetWin(lock));
    EXPECT_TRUE(m_games->GetWin(Row("LockPrint")));
    EXPECT_FALSE(m_games->GetWin(Row("Print2")));
    EXPECT_EQ(m_games->GetTries(lock), 2);
    EXPECT_EQ(m_games->GetChrono(lock), 45000);
    EXPECT_FLOAT_EQ(m_games->GetProgress(lock), 0.75f);
    EXPECT_EQ(m_games->GetScore(lock), 900);
    EXPECT_EQ(m_games->GetGameScore(), 900);
    EXPECT_STREQ(m_games->GetLastLost(), "") << "a load forgets the last loss";

    // A row object without "Score" reads 0; a row without an object is reset;
    // a save without the section resets everything.
    qorvtest::SaveBuffer partial;
    ASSERT_TRUE(partial.Write(1, [&](KdSerializer& serializer) {
        KdSerializerSection* section = serializer.BeginSection("MiniGame", 2);
        KdSerializerObject* global = section ? section->AddObject("Global") : nullptr;
        if (!global || !global->WriteInt("GameScore", 50))
            return false;
        KdSerializerObject* row = section->AddObject("Safe");
        return row && row->WriteBool("Win", true) && row->WriteInt("Tries", 4);
    }));
    m_games->SetTries(Row("Safe"), 9);
    partial.Read([&](KdSerializer& serializer) { m_games->Load(serializer); });
    // The total is taken as saved and not summed from the rows: it is 50 while Safe's own score is
    // 0.
    EXPECT_EQ(m_games->GetGameScore(), 50);
    EXPECT_TRUE(m_games->GetWin(Row("Safe")));
    EXPECT_EQ(m_games->GetTries(Row("Safe")), 4);
    EXPECT_EQ(m_games->GetScore(Row("Safe")), 0);
    EXPECT_FALSE(m_games->GetWin(lock));
    EXPECT_EQ(m_games->GetTries(lock), 0);

    qorvtest::SaveBuffer other;
    ASSERT_TRUE(other.Write(
        1, [&](KdSerializer& serializer) { return serializer.BeginSection("Other", 0) != nullptr; }));
    other.Read([&](KdSerializer& serializer) { m_games->Load(serializer); });
    EXPECT_EQ(m_games->GetGameScore(), 0);
    EXPECT_FALSE(m_games->GetWin(Row("Safe")));
}

// The info object is found by the mini-game's id. The Object table holds just Safe, so Lock has no
// match, -1 is no row, and the single enabled item comes from the third call.
TEST_F(CMiniGameManagerTest, AWonMiniGameEnablesItsInfoObject)
{
    m_root.WriteTable("Feature", "Object", TableText({{"Id"}, {"Safe"}}));
    CInfoManager* info = KdCreateSingleton<CInfoManager>();
    info->LoadTables();
    m_games->EnableInfoObject("Lock");
    m_games->EnableInfoObject(-1);
    m_games->EnableInfoObject(m_games->FindMiniGame("Safe"));
    EXPECT_TRUE(info->IsEnabled(CInfoManager::kObject, info->FindItem(CInfoManager::kObject, "Safe")));
    EXPECT_EQ(info->CountEnabledMatching(CInfoManager::kObject, "", CInfoManager::kMatchEqual), 1);
    KdDestroySingleton<CInfoManager>();
    // The info manager is gone by now, and the call has to get by without it.
    m_games->EnableInfoObject("Safe");
}

} // namespace
