// The character table: the animation list's flags matched by whole entry,
// the cutscene states every row has, the facial lines a slot collects and
// those it leaves out, and the names that never become rows.
#include "game/scene/characters/CCharacterManager.h"

#include <gtest/gtest.h>

#include "tests/game/scene/CharacterFixture.h"

// This file's own names, apart from those of the files built with it.
namespace ccharactermanagertest {

namespace {

using chartest::CharacterTable;
using qorvtest::TableText;

// Each test starts with three rows in table order: Anna is 0, Bert 1 and Kelm 2. Tests that need
// other rows unload this table first.
class CCharacterManagerTest : public chartest::CharacterFixture {
protected:
    // The clips are written before LoadTables because a slot takes a line only if its facial clip
    // exists at that moment.
    CCharacterManagerTest()
    {
        // Anna has the facial clips of two lines; Bert has none.
        WriteCharacter(
            {"Anna",
             {},
             {"Demo_Hello", "Demo_Bye", "Demo_Theme", "Anna_Theme", "Demo_mgdClock", "Demo_cutIntro"},
             {},
             false,
             false});
        // The theme, mini-game and cutscene lines do have clips in Anna's folder, so only their
        // names can keep them out of her slot. Demo_Missing is the reverse: an ordinary name
        // without a clip.
        m_root.WriteTable("Dialog", "Demo",
                          TableText({{"UID", "CharacterID", "Text"},
                                     {"Demo_Hello", "Anna", "Hello."},
                                     {"Demo_Missing", "Anna", "No face for this one."},
                                     {"Demo_Bye", "Anna", "Bye."},
                                     {"Demo_Theme", "Anna", "Theme lines have no face."},
                                     {"Anna_Theme", "Anna", "Neither has this one."},
                                     {"Demo_mgdClock", "Anna", "Mini-game lines neither."},
                                     {"Demo_cutIntro", "Anna", "Cutscene lines neither."},
                                     {"Demo_Hello", "Kelm", "The player speaks."},
                                     {"Demo_Hello", "Nobody", "Not in the table."}}));
        // SlowWalk stands before Walk on purpose. A search for the text "Walk(" would stop inside
        // "SlowWalk(S)" and report Walk as stable with no variants, instead of unstable with
        // three.
        LoadTables(CharacterTable({{"Anna", "Stand", "Idle", "SlowWalk(S),Idle(S),Walk(U,3),Talk(U,N)", "1"},
                                   {"Bert", "Sit", "Read", "", "0"},
                                   {"Kelm", "Stand", "Idle", "Idle(S)", "0"}}));
    }
};

// In an entry, S makes a state stable and U does not, a number gives the variants, and N turns
// looping off. Without a number or N the answers are 0 variants and looping, which the cutscene
// states also give.
TEST_F(CCharacterManagerTest, TheAnimationListGivesEachStateItsFlags)
{
    const int32_t anna = m_characters->FindCharacter("Anna");
    ASSERT_EQ(anna, 0);
    struct Case {
        const char* state;
        bool stable;
        int32_t variants;
        bool looping;
        const char* label;
    };
    const Case cases[] = {
        {"Idle", true, 0, true, "Idle(S): stable"},
        {"Walk", false, 3, true, "Walk(U,3): three variants, looping"},
        {"Talk", false, 0, false, "Talk(U,N): one-shot, no loop"},
        {"SlowWalk", true, 0, true, "a longer name that ends with another"},
        {"Cut_Fail2", false, 0, true, "a cutscene state"},
        {"Cut_Simple", false, 0, true, "the first cutscene state"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m_characters->IsStableState(anna, c.state), c.stable) << c.label;
        EXPECT_EQ(m_characters->GetStateVariantCount(anna, c.state), c.variants) << c.label;
        EXPECT_EQ(m_characters->IsStateLooping(anna, c.state), c.looping) << c.label;
        // The null output asks only whether the state exists. The check is needed because an
        // unstable state with 0 variants could otherwise pass for one that was not found.
        EXPECT_TRUE(m_characters->FindStateFlags(anna, c.state, nullptr)) << c.label;
    }
    // Whole entries only: no part of a name, no flag text, no other row.
    for (const char* absent : {"alk", "Wal", "Cut", "S", "U,3", "Read", ""})
        EXPECT_FALSE(m_characters->FindStateFlags(anna, absent, nullptr)) << absent;
    // A row without list has the cutscene states alone.
    const int32_t bert = m_characters->FindCharacter("Bert");
    // Bert's list is empty, so this state can only come from the set added to every row.
    EXPECT_TRUE(m_characters->FindStateFlags(bert, "Cut_Progress4", nullptr));
    EXPECT_STREQ(m_characters->GetDefaultAttitude(bert), "Sit");
    EXPECT_STREQ(m_characters->GetDefaultAction(bert), "Read");
    EXPECT_TRUE(m_characters->HasFacialRig(anna));
    EXPECT_FALSE(m_characters->HasFacialRig(bert));
}

TEST_F(CCharacterManagerTest, ASlotCollectsTheLinesThatHaveAFacialClip)
{
    CharacterSlot* slot = m_characters->GetSlot(m_characters->FindCharacter("Anna"));
    ASSERT_NE(slot, nullptr);
    std::vector<std::string> uids;
    DialogLineRef line;
    // The read position lives in the slot, not in the caller, so it is rewound before the walk.
    // NextLine fills the reference and returns false once the lines run out.
    slot->ResetLineCursor();
    while (slot->NextLine(line))
        uids.push_back(m_dialogs->GetLineUID(line) + std::string("/") + m_dialogs->GetLineCharacter(line));
    // No file for Demo_Missing; "_Theme", mini-game and cutscene lines, the
    // player and unknown speakers never enter a slot.
    EXPECT_EQ(uids, (std::vector<std::string>{"Demo_Hello/Anna", "Demo_Bye/Anna"}));
    // A dialogue line does name Kelm, and he has a row, yet his slot stays empty.
    EXPECT_EQ(m_characters->GetSlot(m_characters->FindCharacter("Kelm"))->lineCount, 0);
    EXPECT_EQ(m_characters->GetSlot(-1), nullptr);
    // Three rows give the indices 0 to 2, so 3 is the first one past the end.
    EXPECT_EQ(m_characters->GetSlot(3), nullptr);
}

// Lookup is exact and case-sensitive: "anna" does not find "Anna". A failed lookup gives -1, which
// the other methods must accept as a row.
TEST_F(CCharacterManagerTest, NamesOutsideTheTableNeverBecomeRows)
{
    for (const char* name : {"Nobody", "", "anna", "../x"})
        EXPECT_EQ(m_characters->FindCharacter(name), -1) << name;
    EXPECT_FALSE(m_characters->IsCharacterLoaded("Nobody"));
    EXPECT_FALSE(m_characters->LoadCharacter("Nobody", nullptr, false));
    EXPECT_TRUE(Logged("the table has no character \"Nobody\""));
    // Operations on a row out of range or without character change nothing.
    for (const int32_t row : {-1, 0, 16, 99}) {
        // Row 0 exists but has no character loaded, -1 lies below the range, 16 is the first index
        // past the table's capacity, and 99 is far outside.
        m_characters->SetPose(row, "Walk", "");
        // The text getters answer with an empty string and not null; EXPECT_STREQ tells the two
        // apart.
        EXPECT_STREQ(m_characters->GetPose(row), "") << row;
        EXPECT_FALSE(m_characters->GetSubObjectVisible(row, "PhoneKelm")) << row;
        EXPECT_FALSE(m_characters->IsCharacterShown(row)) << row;
        EXPECT_EQ(m_characters->GetCharacter(row), nullptr) << row;
        EXPECT_STREQ(m_characters->GetAnimationList(row), row == 0 ? m_characters->GetAnimationList(0) : "");
    }
    m_characters->UnloadCharacter(0);
    m_characters->UnloadCharacter(-1);
}

// The twenty rows are C0 to C19. Indices follow table order, so C15 is the last one kept at index
// 15, and C16 to C19 are dropped with a log line.
TEST_F(CCharacterManagerTest, ATableOfMoreThanSixteenRowsKeepsTheFirstSixteen)
{
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 20; ++i)
        rows.push_back({"C" + std::to_string(i), "Stand", "Idle", "Idle(S)", "0"});
    // The constructor has already loaded a table, so it is unloaded before the new one is read.
    m_characters->UnloadTable();
    LoadTables(CharacterTable(rows));
    EXPECT_EQ(m_characters->GetRowCount(), CCharacterManager::kMaxCharacters);
    EXPECT_EQ(m_characters->FindCharacter("C15"), 15);
    EXPECT_EQ(m_characters->FindCharacter("C16"), -1);
    EXPECT_TRUE(Logged("the first 16 are kept"));
}

} // namespace

namespace {

// Ten lines compete for eight places. Talk_Line0 to Talk_Line7 fill the slot, and Talk_Line8 is
// the first to be refused and named in the log.
TEST_F(CCharacterManagerTest, ASlotKeepsEightFacialLines)
{
    std::vector<std::string> clips;
    std::vector<std::vector<std::string>> lines = {{"UID", "CharacterID", "Text"}};
    for (int i = 0; i < 10; ++i) {
        clips.push_back("Talk_Line" + std::to_string(i));
        // The same string serves as clip name and line UID, so every line has its facial clip and
        // only the limit can leave one out.
        lines.push_back({clips.back(), "Cleo", "Line."});
    }
    WriteCharacter({"Cleo", {}, clips, {}, false, false});
    std::string text;
    for (const std::vector<std::string>& line : lines)
        text += line[0] + "\t" + line[1] + "\t" + line[2] + "\r\n";
    m_root.WriteTable("Dialog", "Talk", text);
    m_characters->UnloadTable();
    LoadTables(CharacterTable({{"Cleo", "Stand", "Idle", "Idle(S)", "1"}}));
    CharacterSlot* slot = m_characters->GetSlot(0);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->lineCount, CharacterSlot::kMaxLines);
    EXPECT_TRUE(Logged("\"Cleo\" has more than 8 facial lines; \"Talk_Line8\" is left out"));
}

} // namespace

} // namespace ccharactermanagertest
