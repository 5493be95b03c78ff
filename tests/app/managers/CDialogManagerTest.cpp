/*
 * Reads dialogue lines from two small tables through CDialogManager. The part of a dialogue's name
 * before the "_" picks the table, and the lines are the rows whose UID continues that name. A
 * DialogLineRef is the cursor: FindFirstLine sets it, NextLine moves it, and the getters read the
 * cells of its row. Walking all tables instead needs BeginAllLines before NextOfAllLines. The last
 * test builds voice ids, which take their prefix from the instance on top of a script machine's
 * call stack.
 */
#include "app/managers/CDialogManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "framework/core/KdTextVariableManager.h"
#include "framework/script/KdLSInstance.h"
#include "tests/app/managers/ManagerFixture.h"

namespace {

using qorvtest::TableText;

// Writes the tables before loading them and destroys the singleton afterwards, so each test starts
// from freshly loaded tables.
class CDialogManagerTest : public ::testing::Test {
protected:
    CDialogManagerTest()
    {
        // "A_10_01" is there to be confused with dialogue "A_1", the empty cells to exercise
        // defaults, and the blank last row to be skipped when all lines are walked.
        m_root.WriteTable(
            "Dialog", "A",
            TableText({{"UID", "Block", "Text", "TalkerMoodID", "ListenerMoodID", "CameraProfile",
                        "CharacterID", "Delay"},
                       {"A_1_01", "Intro", "Good evening.", "Calm", "Wary", "Close", "Anna", "1.5"},
                       {"A_1_02", "Intro", "Press $$Validation_Button$$.", "Angry", "", "Wide", "Boris", ""},
                       {"A_2_01", "Later", "Again?", "", "", "", "Anna", "0.25"},
                       {"A_10_01", "Far", "Ten.", "", "", "", "Clara", ""},
                       {"", "", "", "", "", "", "", ""}}));
        // A table without the optional "Delay" and without a required column.
        m_root.WriteTable("Dialog", "B", TableText({{"UID", "Text", "Block"}, {"B_1_01", "Hello.", "Only"}}));
        m_dialogs = KdCreateSingleton<CDialogManager>();
        m_dialogs->LoadTables();
    }
    ~CDialogManagerTest() override { KdDestroySingleton<CDialogManager>(); }

    // The UIDs of the lines of a dialogue, in order.
    std::vector<std::string> Lines(const char* name)
    {
        // Empty when FindFirstLine finds nothing: the loop body then never runs and the unset
        // cursor is not read.
        std::vector<std::string> uids;
        DialogLineRef line;
        for (bool more = m_dialogs->FindFirstLine(name, line); more; more = m_dialogs->NextLine(line))
            uids.push_back(m_dialogs->GetLineUID(line));
        return uids;
    }

    qorvtest::DataRoot m_root;
    CDialogManager* m_dialogs = nullptr;
};

TEST_F(CDialogManagerTest, ADialogueIsTheRunOfRowsOfItsPrefix)
{
    struct Case {
        const char* name;
        std::vector<std::string> lines;
    };
    // "A_1" must not pick up "A_10_01": the prefix has to be followed by "_". A known table
    // without the dialogue, an unknown table and malformed names all give no lines.
    const Case cases[] = {
        {"A_1", {"A_1_01", "A_1_02"}},
        {"A_2", {"A_2_01"}},
        {"A_10", {"A_10_01"}},
        {"A_3", {}},
        {"B_1", {"B_1_01"}},
        {"A", {}},   // no "_": no table
        {"C_1", {}}, // no table "C"
        {"", {}},
        {"_1", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Lines(c.name), c.lines) << c.name;

    // After the last line NextLine answers false and stays on it.
    DialogLineRef line;
    ASSERT_TRUE(m_dialogs->FindFirstLine("A_1", line));
    ASSERT_TRUE(m_dialogs->NextLine(line));
    // A copy is moved on, so the position of the last line is kept for comparison.
    DialogLineRef after = line;
    EXPECT_FALSE(m_dialogs->NextLine(after));
    EXPECT_EQ(after.row, line.row);
    // Asking again past the end gives the same answer, and the cursor still reads a valid row.
    EXPECT_FALSE(m_dialogs->NextLine(after));
    EXPECT_STREQ(m_dialogs->GetLineUID(after), "A_1_02");
    EXPECT_STREQ(m_dialogs->GetDialogName(), "A_1");
    EXPECT_STREQ(m_dialogs->MakeDialogName("A", "1", "02"), "A_1_02");
    // 300 + "_b" + "_c" makes 304 characters, which are cut to 255.
    EXPECT_EQ(std::string(m_dialogs->MakeDialogName(std::string(300, 'x').c_str(), "b", "c")).size(), 255u);
}

TEST_F(CDialogManagerTest, LinesGiveSpeakersMoodsTextsAndDelays)
{
    DialogLineRef line;
    ASSERT_TRUE(m_dialogs->FindFirstLine("A_1", line));
    EXPECT_STREQ(m_dialogs->GetLineBlock(line), "Intro");
    EXPECT_STREQ(m_dialogs->GetLineCharacter(line), "Anna");
    EXPECT_STREQ(m_dialogs->GetLineTalkerMood(line), "Calm");
    EXPECT_STREQ(m_dialogs->GetLineListenerMood(line), "Wary");
    EXPECT_STREQ(m_dialogs->GetLineCameraProfile(line), "Close");
    // The cell holds 1.5 and the result is 1500: the table's value times 1000.
    EXPECT_FLOAT_EQ(m_dialogs->GetLineDelay(line), 1500.0f);
    EXPECT_STREQ(m_dialogs->GetLineText(line), "Good evening.");

    // Text variables are expanded; without the manager the text stands as written.
    ASSERT_TRUE(m_dialogs->NextLine(line));
    // Minus one means that no delay was given, which keeps it apart from a delay of zero.
    EXPECT_FLOAT_EQ(m_dialogs->GetLineDelay(line), -1.0f) << "an empty cell";
    EXPECT_STREQ(m_dialogs->GetLineText(line), "Press $$Validation_Button$$.");
    KdTextVariableManager* variables = KdCreateSingleton<KdTextVariableManager>();
    variables->Init(4);
    variables->Add("Validation_Button", "[A]");
    EXPECT_STREQ(m_dialogs->GetLineText(line), "Press [A].");
    char small[8];
    // Eight bytes hold seven characters and the terminator. The cut comes after the expansion:
    // "Press [A]." becomes "Press [", where the raw text would have given "Press $".
    EXPECT_FALSE(m_dialogs->GetLineText(line, small, sizeof(small))) << "cut to the caller's size";
    EXPECT_STREQ(small, "Press [");
    // This test made the singleton, and the fixture does not know of it, so it must be destroyed
    // here.
    KdDestroySingleton<KdTextVariableManager>();

    // A table without "Delay" gives -1; a missing column gives empty cells.
    ASSERT_TRUE(m_dialogs->FindFirstLine("B_1", line));
    EXPECT_FLOAT_EQ(m_dialogs->GetLineDelay(line), -1.0f);
    EXPECT_STREQ(m_dialogs->GetLineCharacter(line), "");
    EXPECT_STREQ(m_dialogs->GetLineText(line), "Hello.");
    DialogLineRef none;
    // A reference that no search has filled is accepted and reads like a row of empty cells.
    EXPECT_STREQ(m_dialogs->GetLineText(none), "");
    EXPECT_FLOAT_EQ(m_dialogs->GetLineDelay(none), -1.0f);
}

TEST_F(CDialogManagerTest, AllLinesWalkEveryTableSkippingEmptyIds)
{
    std::vector<std::string> uids;
    DialogLineRef line;
    m_dialogs->BeginAllLines();
    while (m_dialogs->NextOfAllLines(line))
        uids.push_back(m_dialogs->GetLineUID(line));
    // Sorted so that the test does not depend on the order in which tables are walked. "A_10_01"
    // comes first because "0" sorts before "_".
    std::sort(uids.begin(), uids.end());
    EXPECT_EQ(uids, (std::vector<std::string>{"A_10_01", "A_1_01", "A_1_02", "A_2_01", "B_1_01"}));
    EXPECT_FALSE(m_dialogs->NextOfAllLines(line));

    // After unloading, the walk and the search report that there is nothing, instead of reading
    // old rows.
    m_dialogs->UnloadTables();
    m_dialogs->BeginAllLines();
    EXPECT_FALSE(m_dialogs->NextOfAllLines(line));
    EXPECT_FALSE(m_dialogs->FindFirstLine("A_1", line));
}

TEST_F(CDialogManagerTest, VoiceIdsComeFromTheIdOrTheRunningScript)
{
    qorvtest::GameMachine vm;
    // Supplies the two kinds of instance needed below: a listener inside a machine and a plain
    // class.
    ASSERT_TRUE(vm.LoadSource("machine sceTalk\n  listener Idle\n  end\nend\nclass Helper\nend\n"));
    char voice[64];
    struct Case {
        const char* label;
        const char* running; // the class of the running instance, null for none
        const char* id;
        const char* voice;
    };
    // An id containing "_" is taken as complete, whatever is running. Otherwise the prefix is
    // machine and listener, or the class name and "None"; with nothing running the name part is
    // empty, which gives "_None_Hello".
    const Case cases[] = {
        {"an id with _ stands", "sceTalk::Idle", "A_1_01", "A_1_01"},
        {"a listener names machine and listener", "sceTalk::Idle", "Hello", "sceTalk_Idle_Hello"},
        {"another instance names its definition", "Helper", "Hello", "Helper_None_Hello"},
        {"no running script", nullptr, "Hello", "_None_Hello"},
    };
    for (const Case& c : cases) {
        KdLSInstance* instance = nullptr;
        if (c.running) {
            instance = vm.GetInstance(vm.CreateInstance(c.running));
            ASSERT_NE(instance, nullptr) << c.label;
            // The pushed frame makes the instance the running one, without executing any script
            // code.
            ASSERT_TRUE(vm.GetCallStack().Push(instance, c.running, "Talk", 0, vm.GetValueStack().GetTop()));
        }
        EXPECT_TRUE(CDialogManager::BuildSoundId(c.id, voice, sizeof(voice), &vm)) << c.label;
        EXPECT_STREQ(voice, c.voice) << c.label;
        // Popped just when something was pushed, so the case without a running script finds an
        // empty call stack.
        if (instance)
            vm.GetCallStack().Pop();
    }
    EXPECT_FALSE(CDialogManager::BuildSoundId("A_very_long_voice_name", voice, 8, &vm)) << "cut to the size";
    // The size passed in counts, not the real 64 bytes: 8 leaves seven characters and the
    // terminator.
    EXPECT_STREQ(voice, "A_very_");
    // With size 0 there is no room even for a terminator, and the answer is false although the id
    // is short.
    EXPECT_FALSE(CDialogManager::BuildSoundId("A_1", voice, 0, &vm));
}

} // namespace
