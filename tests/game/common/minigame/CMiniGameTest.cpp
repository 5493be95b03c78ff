/*
 * Runs a mini-game object against a small "MiniGame" table written for each test, with the user
 * commands and the owning context replaced by doubles. The fixture writes the table, loads the
 * manager and installs the scripted commands; a case then points a game at a row by name and
 * compares its answers with that row's columns. Results go through the manager by row number,
 * while the game itself is addressed by name. The help hook and the exit query are static and
 * would outlast a test, so the fixture clears them along with the two singletons.
 */
#include "game/common/minigame/CMiniGame.h"

#include <gtest/gtest.h>

#include <string>

#include "app/context/CContextLoaded.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "tests/app/managers/ManagerFixture.h"
#include "tests/framework/core/RecordingLog.h"

namespace {

using qorvtest::TableText;

// Commands pressed this frame, as the test sets them.
class ScriptedCommands : public KdUserCommandManagerQORV {
public:
    // A command outside 0 to 31 counts as not pressed, so the index stays inside the array
    // whatever number the caller asks for.
    bool IsCommandPressed(int32_t command) override
    {
        return command >= 0 && command < 32 && pressed[command];
    }
    bool pressed[32] = {};
};

class RecordingOwner : public CContextLoaded {
public:
    // Only counts the request and ends nothing, so a test can tell one cancel from two.
    void FinishFromHere() override { ++finishes; }
    int finishes = 0;
};

class CMiniGameTest : public ::testing::Test {
protected:
    CMiniGameTest()
    {
        // Id, Lead, Lead (group), Order, Type, NoCancel, UVLamp.
        m_root.WriteTable(
            "Feature", "MiniGame",
            TableText({{"Id", "MaxScore", "Time", "Group", "Order", "Type", "NoCancel", "UVLamp"},
                       {"Lead", "100", "", "", "1", "MgiNormal", "0", "1"},
                       {"Second", "100", "", "Lead", "2", "MgiNormal", "1", "0"},
                       {"Self", "100", "", "Self", "1", "MgiNormal", "1", ""},
                       {"Stray", "100", "", "Nowhere", "1", "MgiNormal", "0", ""}}));
        m_games = KdCreateSingleton<CMiniGameManager>();
        // The table has to be on disk before this call. Rows are numbered from 0 without the
        // header line, so "Lead" is row 0 and "Stray" row 3.
        m_games->LoadTables();
        m_commands = KdCreateSingleton<ScriptedCommands>();
    }
    ~CMiniGameTest() override
    {
        // A hook left behind would change the next test: the input test expects its first help
        // request to find no hook and be logged.
        CMiniGame::SetHelpHook(nullptr);
        CMiniGame::SetGameExitedQuery(nullptr);
        KdDestroySingleton<KdUserCommandManager>();
        KdDestroySingleton<CMiniGameManager>();
    }

    qorvtest::DataRoot m_root;
    CMiniGameManager* m_games = nullptr;
    ScriptedCommands* m_commands = nullptr;
};

TEST_F(CMiniGameTest, ParsePlayerModeKnowsTwoWordsExactly)
{
    EXPECT_EQ(CMiniGame::ParsePlayerMode("Gameplay"), 0);
    EXPECT_EQ(CMiniGame::ParsePlayerMode("NoGameplay"), 1);
    // The match is exact: other case, a trailing space, a mere beginning of a word and the empty
    // text all give -1, as null does.
    for (const char* text : {"gameplay", "", "Gameplay ", "No"})
        EXPECT_EQ(CMiniGame::ParsePlayerMode(text), -1) << text;
    EXPECT_EQ(CMiniGame::ParsePlayerMode(nullptr), -1);
}

TEST_F(CMiniGameTest, ResetTakesTheWantedNameOnlyForANewGameAndLongNamesAreCut)
{
    CMiniGame game;
    game.SetMiniGameName("Lead");
    game.SetWantedMiniGameName("Second");
    game.SetCheatWin(true);
    game.SetGiveUp(true);
    // With false the name and both flags survive; only true takes over the wanted name and clears
    // them.
    game.Reset(false);
    EXPECT_STREQ(game.GetMiniGameName(), "Lead");
    EXPECT_TRUE(game.IsCheatWin());
    EXPECT_TRUE(game.IsGiveUp());
    game.Reset(true);
    EXPECT_STREQ(game.GetMiniGameName(), "Second");
    EXPECT_FALSE(game.IsCheatWin());
    EXPECT_FALSE(game.IsGiveUp());

    const std::string longName(300, 'm');
    game.SetWantedMiniGameName(longName.c_str());
    EXPECT_EQ(std::string(game.GetWantedMiniGameName()), longName.substr(0, 127));
}

TEST_F(CMiniGameTest, RowQueriesReadTheGroupNoCancelAndLampColumns)
{
    CMiniGame game;
    struct Case {
        const char* name;
        int row;
        bool first, noCancel, lamp;
    } cases[] = {
        {"Lead", 0, true, false, true},       {"Second", 1, false, true, false},
        {"Self", 2, true, true, false},       {"Stray", 3, true, false, false},
        {"Unknown", -1, false, false, false},
    };
    for (const Case& c : cases) {
        game.SetMiniGameName(c.name);
        EXPECT_EQ(game.GetMiniGameIndex(), c.row) << c.name;
        EXPECT_EQ(game.IsFirstOfGroup(), c.first) << c.name;
        EXPECT_EQ(game.IsNoCancel(), c.noCancel) << c.name;
        EXPECT_EQ(game.IsUVLampAvailable(), c.lamp) << c.name;
    }
}

// The query is a plain function without state of its own, so the test hands it the answer through
// this variable.
bool s_gameExited = false;
bool GameExited(CContextLoaded*)
{
    return s_gameExited;
}

TEST_F(CMiniGameTest, ShowsResultTruthTable)
{
    RecordingOwner owner;
    CMiniGame game;
    game.SetOwner(&owner);
    CMiniGame::SetGameExitedQuery(GameExited);
    // Lead: first of its group, cancel allowed; Second: not first, no cancel.
    for (const char* name : {"Lead", "Second"}) {
        const int row = m_games->FindRow(name);
        const bool first = std::string(name) == "Lead";
        const bool noCancel = !first;
        // Bit 0 is won, bit 1 replay, bit 2 exited. With bits 1 (won only) "Lead" shows its result
        // and "Second" does not; with bits 0 it is the other way round; from 4 upwards neither
        // does.
        for (int bits = 0; bits < 8; ++bits) {
            const bool won = bits & 1, replay = bits & 2, exited = bits & 4;
            game.SetMiniGameName(name);
            m_games->SetWin(row, won);
            game.SetReplayWanted(replay);
            s_gameExited = exited;
            const bool expected = !exited && ((won && first) || (!won && noCancel) || replay);
            EXPECT_EQ(game.ShowsResult(), expected)
                << name << " won " << won << " replay " << replay << " exited " << exited;
        }
    }
    s_gameExited = false;
}

int s_helps = 0;
void CountHelp()
{
    ++s_helps;
}

TEST_F(CMiniGameTest, UpdateInputHelpsCancelsAndNeedsAnOwner)
{
    RecordingLog log;
    CMiniGame game;
    // Both commands stay pressed for the whole test, so the answers differ only through the owner,
    // the hook and the arguments.
    m_commands->pressed[CMiniGame::kCommandInformerHelp] = true;
    m_commands->pressed[CMiniGame::kCommandCancel] = true;
    EXPECT_FALSE(game.UpdateInput(true, true, true)); // no owner

    RecordingOwner owner;
    game.SetOwner(&owner);
    // The help without the indication menu: answered and logged.
    EXPECT_TRUE(game.UpdateInput(true, true, true));
    EXPECT_TRUE(qorvtest::Logged(log, "help"));
    CMiniGame::SetHelpHook(CountHelp);
    s_helps = 0;
    EXPECT_TRUE(game.UpdateInput(true, true, true));
    EXPECT_EQ(s_helps, 1);
    // Cancel was pressed in these calls too, yet the owner was not asked to finish: the answered
    // help comes first.
    EXPECT_EQ(owner.finishes, 0);

    // Cancel asks the owner to finish and still answers false.
    EXPECT_FALSE(game.UpdateInput(true, true, false));
    EXPECT_EQ(owner.finishes, 1);
    // With the first argument false the pressed cancel is ignored, and the count stays at 1.
    EXPECT_FALSE(game.UpdateInput(false, true, false));
    EXPECT_EQ(owner.finishes, 1);
}

TEST_F(CMiniGameTest, ReplayReachesOnlyARegisteredOwner)
{
    // Both owners outlive the inner block, so the last call fails because the game has gone, not
    // its owner; "other" is never given to a game.
    RecordingOwner owner, other;
    {
        CMiniGame game;
        game.SetOwner(&owner);
        EXPECT_TRUE(CMiniGame::SetReplayWantedOnContext(&owner, true));
        EXPECT_TRUE(game.IsReplayWanted());
        EXPECT_FALSE(CMiniGame::SetReplayWantedOnContext(&other, true));
        EXPECT_FALSE(CMiniGame::SetReplayWantedOnContext(nullptr, true));
    }
    // A destroyed part is forgotten.
    EXPECT_FALSE(CMiniGame::SetReplayWantedOnContext(&owner, true));
}

} // namespace
