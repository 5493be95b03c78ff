/*
 * Runs the mini-game manager's script natives through a script machine and compares their answers
 * as text. The fixture writes one table of three games and two small scoring tables, creates the
 * CMiniGameManager singleton and loads it, and Call sends a method to the script global "games".
 * One test plays through wins, losses, forced results and a score, in which the later answers
 * depend on the earlier steps. The other uses ids that are not in the table and checks both the
 * answer and the logged message.
 */
#include "app/managers/CMiniGameManagerNatives.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/managers/CMiniGameManager.h"
#include "tests/app/managers/ManagerFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cminigamemanagernativestest {

namespace {

using qorvtest::Arg;
using qorvtest::TableText;

// Declares the methods the steps may name, and the global "games" that Call addresses.
const char* const Pack = R"(
extern class MiniGameManager
  method SetWin
  method GetWin
  method GetPropertyValue
  method GetLastLooseMiniGame
  method IsMiniGame
  method GetMiniGameWonCount
  method GetMiniGameCount
  method IsFingerprint
  method GetType
  method IsGroupContainType
  method GetFingerprintMiniGameWonCount
  method AreAllMinigameWonInOneTry
  method AreAllMinigameWonInRank
  method CheatForceTry
  method CheatForceRank
  method CheatForceWin
  method AddGameScore
  method GetGameScore
  method DumpMiniGameInfo
end
global MiniGameManager games autonew
)";

class CMiniGameManagerNativesTest : public ::testing::Test {
protected:
    // The machine, a member, is built before this body, so it exists before the manager does. The
    // tables are written first because LoadTables reads them.
    CMiniGameManagerNativesTest()
    {
        // LockPrint names Lock as its lead, which puts both in one group. Quiz stands alone, so it
        // can serve as the case without a fingerprint game.
        m_root.WriteTable(
            "Feature", "MiniGame",
            TableText({{"Id", "Max", "Time", "Lead", "Order", "Type", "F1", "F2", "Counted", "Place"},
                       {"Lock", "100", "60", "", "1", "MgiNormal", "", "", "1", "Harbour"},
                       {"LockPrint", "50", "60", "Lock", "0", "MgiFingerprint", "", "", "1", ""},
                       {"Quiz", "10", "60", "", "0", "MgdDialog", "", "", "0", ""}}));
        m_root.WriteTable("Feature", "MiniGame_ScoringTry",
                          TableText({{"Tries", "Percent"}, {"1", "0"}, {"9", "50"}}));
        m_root.WriteTable("Feature", "MiniGame_Note",
                          TableText({{"Missed", "Note"}, {"0", "A"}, {"100", "B"}}));
        m_games = KdCreateSingleton<CMiniGameManager>();
        m_games->LoadTables();
    }
    // Destroys the manager while the data root and the machine still exist, as members go after
    // this body.
    ~CMiniGameManagerNativesTest() override { KdDestroySingleton<CMiniGameManager>(); }

    std::string Call(const char* method, const std::vector<Arg>& args)
    {
        return m_vm.Call("games", method, args);
    }

    qorvtest::DataRoot m_root;
    CMiniGameManager* m_games = nullptr;
    qorvtest::ManagerMachine m_vm{Pack};
};

TEST_F(CMiniGameManagerNativesTest, NativesRecordAndReportResults)
{
    struct Step {
        const char* method;
        std::vector<Arg> args;
        const char* result;
    };
    // The steps share one manager. Lock's own type is MgiNormal, but its group contains
    // LockPrint's type. Winning LockPrint clears the last lost game, Quiz, and does not win Lock,
    // its lead. A forced try count of 0 does not pass as one try, while 1 does. The rank check
    // turns true only after CheatForceWin, which also wins Lock. The score stops at 0: 30 - 50
    // gives 0 and not -20, so adding 12 gives 12.
    const Step steps[] = {
        {"IsMiniGame", {Arg::T("Lock")}, "bool true"},
        {"IsMiniGame", {Arg::T("Chess")}, "bool false"},
        {"GetType", {Arg::T("LockPrint")}, "string \"MgiFingerprint\""},
        {"IsFingerprint", {Arg::T("LockPrint")}, "bool true"},
        {"GetPropertyValue", {Arg::T("Lock"), Arg::T("Place")}, "string \"Harbour\""},
        {"IsGroupContainType", {Arg::T("Lock"), Arg::T("MgiFingerprint")}, "bool true"},
        {"IsGroupContainType", {Arg::T("Quiz"), Arg::T("MgiFingerprint")}, "bool false"},
        {"SetWin", {Arg::T("Quiz"), Arg::B(false)}, "none"},
        {"GetLastLooseMiniGame", {}, "string \"Quiz\""},
        {"SetWin", {Arg::T("LockPrint"), Arg::B(true)}, "none"},
        {"GetLastLooseMiniGame", {}, "string \"\""},
        {"GetWin", {Arg::T("LockPrint")}, "bool true"},
        {"GetWin", {Arg::T("Lock")}, "bool false"},
        {"GetMiniGameWonCount", {Arg::T(""), Arg::B(false)}, "int 1"},
        {"GetMiniGameCount", {Arg::T("MgdDialog"), Arg::B(true)}, "int 0"},
        {"GetMiniGameCount", {Arg::T(""), Arg::B(true)}, "int 3"},
        {"GetFingerprintMiniGameWonCount", {}, "int 1"},
        {"CheatForceTry", {Arg::B(true), Arg::I(0)}, "none"},
        {"AreAllMinigameWonInOneTry", {Arg::T("MgiFingerprint")}, "bool false"},
        {"CheatForceTry", {Arg::B(true), Arg::I(1)}, "none"},
        {"AreAllMinigameWonInOneTry", {Arg::T("MgiFingerprint")}, "bool true"},
        {"CheatForceRank", {Arg::B(false), Arg::T("S")}, "none"},
        {"AreAllMinigameWonInRank", {Arg::T("MgiFingerprint"), Arg::T("S")}, "bool false"},
        {"CheatForceWin", {Arg::T("Mgi"), Arg::B(false), Arg::I(-1), Arg::T("LockPrint")}, "none"},
        {"GetWin", {Arg::T("Lock")}, "bool true"},
        {"AreAllMinigameWonInRank", {Arg::T("MgiFingerprint"), Arg::T("S")}, "bool true"},
        {"AddGameScore", {Arg::I(30)}, "none"},
        {"AddGameScore", {Arg::I(-50)}, "none"},
        {"GetGameScore", {}, "int 0"},
        {"AddGameScore", {Arg::I(12)}, "none"},
        {"GetGameScore", {}, "int 12"},
        {"DumpMiniGameInfo", {Arg::T("all")}, "none"},
    };
    for (const Step& step : steps)
        EXPECT_EQ(Call(step.method, step.args), step.result) << step.method;
}

TEST_F(CMiniGameManagerNativesTest, UnknownIdsAreReportedAndIgnored)
{
    struct Step {
        const char* method;
        std::vector<Arg> args;
        const char* result;
    };
    // IsMiniGame is absent here because asking about an unknown id is its normal use.
    const Step steps[] = {
        {"SetWin", {Arg::T("Chess"), Arg::B(false)}, "none"},
        {"GetWin", {Arg::T("Chess")}, "bool false"},
        {"GetPropertyValue", {Arg::T("Chess"), Arg::T("Place")}, "string \"\""},
        {"IsFingerprint", {Arg::T("")}, "bool false"},
        {"GetType", {Arg::T("Chess")}, "string \"\""},
        {"IsGroupContainType", {Arg::T("Chess"), Arg::T("")}, "bool false"},
    };
    for (const Step& step : steps) {
        // Cleared for each step, so the message must come from this call.
        m_root.Log().lines.clear();
        EXPECT_EQ(Call(step.method, step.args), step.result) << step.method;
        // The expected text is built from the method's name, for example "MiniGameManager::GetWin:
        // no mini-game", so each native has to report under its own name.
        EXPECT_TRUE(
            qorvtest::Logged(m_root.Log(), std::string("MiniGameManager::") + step.method + ": no mini-game"))
            << step.method;
    }
    // The first step lost "Chess", and no later step records a win that could have cleared it.
    EXPECT_STREQ(m_games->GetLastLost(), "") << "a loss of an unknown id records nothing";
}

} // namespace

} // namespace cminigamemanagernativestest
