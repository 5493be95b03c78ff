// The mini-game result screen on the real context tree over the mini-game
// manager's real tables: what FillResults shows for tries, times, outcomes
// and the give-up rule of the context below, the counting of a result shown
// twice, an unknown mini-game that reads and writes nothing, the screen's
// run from its fade-in to its own stop, and the boot's wiring.
#include "game/tools/reward/CRewardMiniGame.h"

#include <gtest/gtest.h>

#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaGame.h"
#include "app/context/CContextLoaded.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "game/common/minigame/CMiniGame.h"
#include "game/exploration/minigame/CMiniGameResult.h"
#include "game/tools/CToolsBootObjects.h"
#include "game/tools/reward/CHReward.h"
#include "tests/game/tools/reward/RewardFixture.h"

// This file's own names, apart from those of the files built with it.
namespace crewardminigametest {

namespace {

// A context below the screen with a mini-game part of its own.
class MiniGameStand : public CContextLoaded {
public:
    // Makes this context the owner of its mini-game part, so that a give-up set on the part
    // belongs to the context the result screen stands on.
    MiniGameStand(const char* name, CContextRole role) : m_role(role)
    {
        SetName(name);
        part.SetOwner(this);
    }
    // The role decides whether a give-up counts: the same flag reads "Given up" over a mini-game
    // and "Lost" over the world.
    CContextRole GetContextRole() const override { return m_role; }

    CMiniGame part;

private:
    CContextRole m_role;
};

// Keeps one result screen loaded for the whole test and plays it by mini-game name. Tests set
// tries, time and outcome in the manager's row first, because the screen reads them as it is
// shown. Where the context below matters, a stand is pushed before the play.
class CRewardMiniGameTest : public rewardtest::RewardFixture {
protected:
    void SetUp() override
    {
        RewardFixture::SetUp();
        // Maps the number of tries to the per cent taken off the score: none for the first, 10 for
        // the second, 20 for the third. It has to be written before LoadTables reads the tables.
        m_root.Write("Common/Dictionary/Feature/MiniGame_ScoringTry.txt",
                     rewardtest::Line({"Tries", "Percent"}) + rewardtest::Line({"1", "0"}) +
                         rewardtest::Line({"2", "10"}) + rewardtest::Line({"3", "20"}));
        m_miniGames->LoadTables();
        m_screen = new CRewardMiniGame();
        m_screen->SetMachine(&m_vm);
        m_screen->Load();
    }
    void TearDown() override
    {
        // The screen goes first, then the stands, and the base last, because its context manager
        // is what the stands were pushed on. Left to the member's own destructor, the stands would
        // outlive that manager.
        delete m_screen;
        m_stands.clear();
        RewardFixture::TearDown();
    }
    // The fixture owns the stand and the manager gets only its index. The reference stays valid
    // when the vector grows, since the stand itself is on the heap, but not after m_stands is
    // cleared.
    MiniGameStand& PushStand(const char* name, CContextRole role)
    {
        m_stands.push_back(std::make_unique<MiniGameStand>(name, role));
        m_contexts->PushTop(m_stands.back()->GetChildIndex(), true);
        return *m_stands.back();
    }
    bool Active() const { return m_screen->GetStackPosition() >= 0; }
    // Plays the screen for the name and runs until it waits for the player.
    void ShowUntilWaiting(const char* name)
    {
        // Play returns false while an earlier result is still on its way or showing, so the screen
        // has to be closed between two calls.
        ASSERT_TRUE(m_screen->Play(name));
        ASSERT_TRUE(FramesUntil([&] { return m_screen->IsIn(m_screen->GetWaitState()); }));
    }
    void Close()
    {
        // Ends the screen without the player's validation, which has a test of its own below.
        m_screen->SetFinishedWanted(true);
        ASSERT_TRUE(FramesUntil([&] { return !Active(); }));
    }
    // This screen's HUD outlives a showing, so its fields are there as long as the screen stays
    // loaded.
    std::string Field(const char* name) { return m_screen->GetHud()->GetField(name); }

    CRewardMiniGame* m_screen = nullptr;
    std::vector<std::unique_ptr<MiniGameStand>> m_stands;
};

} // namespace

TEST_F(CRewardMiniGameTest, FillResultsShowsTriesTimeOutcomeAndTheGiveUpOfTheContextBelow)
{
    struct Case {
        const char* label;
        // The count before the showing, which itself adds one: 0 is shown as "1" and 1 as "2".
        int32_t triesBefore; // -1: tries forced to 0
        // Milliseconds: 30000 shows as 00:00:30, while 0 leaves the field empty instead of showing
        // a time of zero.
        int32_t chrono;
        bool win;
        bool giveUp;
        // A give-up counts over the mini-game and the conclusion book. Over the world the same
        // values give "Lost".
        CContextRole below;
        const char* tries;
        const char* tryLabel;
        const char* time;
        const char* result;
        // The grade follows the tries of a won game, "A" for up to one and "B" for two, and stays
        // empty without a win.
        const char* note;
    };
    const Case cases[] = {
        {"one try", 0, 30000, true, false, CContextRole_MiniGameInteraction, "1", "try", "00:00:30", "Won",
         "A"},
        {"no try", -1, 30000, true, false, CContextRole_MiniGameInteraction, "0", "tries", "00:00:30", "Won",
         "A"},
        {"two tries", 1, 30000, true, false, CContextRole_MiniGameInteraction, "2", "tries", "00:00:30",
         "Won", "B"},
        {"no time", 0, 0, true, false, CContextRole_MiniGameInteraction, "1", "try", "", "Won", "A"},
        {"hours, minutes, seconds", 0, 3723456, true, false, CContextRole_MiniGameInteraction, "1", "try",
         "01:02:03", "Won", "A"},
        {"lost", 0, 1000, false, false, CContextRole_MiniGameInteraction, "1", "try", "00:00:01", "Lost", ""},
        {"given up over the mini-game", 0, 1000, false, true, CContextRole_MiniGameInteraction, "1", "try",
         "00:00:01", "Given up", ""},
        {"given up over the conclusion book", 0, 1000, false, true, CContextRole_ConclusionBookPlayer, "1",
         "try", "00:00:01", "Given up", ""},
        {"given up over the world", 0, 1000, false, true, CContextRole_WorldInteraction, "1", "try",
         "00:00:01", "Lost", ""},
    };
    const int32_t row = Row("MG_Dial");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Comes before the setters, so that no tries or score of the case before enter this one.
        m_miniGames->Reset();
        // With forcing on, the screen shows 0 although the showing counts a try. The call is made
        // for each case so that forcing is off again after the "no try" row.
        m_miniGames->SetForcedTries(c.triesBefore < 0, 0);
        m_miniGames->SetTries(row, c.triesBefore < 0 ? 0 : c.triesBefore);
        m_miniGames->SetChrono(row, c.chrono);
        m_miniGames->SetWin(row, c.win);
        // Pushed before the play, because the screen has to come to stand directly on it.
        MiniGameStand& stand = PushStand("Below", c.below);
        stand.part.SetGiveUp(c.giveUp);
        ShowUntilWaiting("MG_Dial");
        EXPECT_EQ(Field("TriesTextField"), c.tries);
        EXPECT_EQ(Field("TryText"), c.tryLabel);
        EXPECT_EQ(Field("ChronoTextField"), c.time);
        EXPECT_EQ(Field("ResultTextField"), c.result);
        EXPECT_EQ(Field("NoteTextField"), c.note);
        const CHReward* hud = m_screen->GetHud();
        EXPECT_EQ(hud->IsNodeShown("HReward_circle"), c.win);
        EXPECT_EQ(hud->IsNodeShown("HReward_popup_win"), c.win);
        // A give-up is not a win, so it shares the popup and the sound of a loss and differs only
        // in the result text.
        EXPECT_EQ(hud->IsNodeShown("HReward_popup_loose"), !c.win);
        EXPECT_STREQ(m_screen->GetFadeInSound(), c.win ? "Reward_Win" : "Reward_Loose");
        Close();
        // The order matters: the screen leaves the top first, then the stand is popped, and only
        // then destroyed. Cleared earlier, the manager would still hold a destroyed context.
        m_contexts->PopTop();
        m_stands.clear();
    }
}

TEST_F(CRewardMiniGameTest, EachShowingAddsATryAndUpdatesTheStoredAndTheGameScore)
{
    const int32_t row = Row("MG_Dial");
    m_miniGames->SetWin(row, true);
    m_miniGames->SetChrono(row, 30000);
    ShowUntilWaiting("MG_Dial");
    EXPECT_EQ(m_miniGames->GetTries(row), 1);
    EXPECT_EQ(Field("ScoreTextField"), "1000");
    EXPECT_EQ(Field("GameScoreTextField"), "1000");
    Close();
    // The second try takes 10 per cent off 1000, which leaves 900. The game score already holds
    // the 1000 of the first showing and changes by 900 - 1000 = -100, so it ends at 900 and not at
    // 1900.
    ShowUntilWaiting("MG_Dial");
    EXPECT_EQ(m_miniGames->GetTries(row), 2);
    EXPECT_EQ(m_miniGames->GetScore(row), 900) << "the second try costs ten per cent";
    EXPECT_EQ(Field("ScoreTextField"), "900");
    EXPECT_EQ(Field("GameScoreTextField"), "900") << "the game score takes the difference";
    EXPECT_EQ(Field("NoteTextField"), "B") << "the grade of this score, not of the one shown before";
    Close();
}

TEST_F(CRewardMiniGameTest, AnUnknownMiniGameShowsAnEmptyScreenAndTouchesNoRow)
{
    // A score other than zero shows both an unwanted addition and an unwanted reset.
    m_miniGames->AddGameScore(40);
    // The play is accepted for an unknown name too, and the screen still runs to its waiting
    // state.
    ShowUntilWaiting("MG_Nothing");
    EXPECT_EQ(m_screen->GetMiniGameRow(), -1);
    EXPECT_TRUE(Logged("no mini-game is named \"MG_Nothing\""));
    for (const char* field : {"ResultTextField", "TriesTextField", "TryText", "ChronoTextField",
                              "ScoreTextField", "GameScoreTextField", "NoteTextField"})
        EXPECT_EQ(Field(field), "") << field;
    // Goes over all the rows, since a write made with row -1 could end up in some other
    // mini-game's row.
    for (int32_t row = 0; row < m_miniGames->GetRowCount(); ++row) {
        EXPECT_EQ(m_miniGames->GetTries(row), 0) << row;
        EXPECT_EQ(m_miniGames->GetScore(row), 0) << row;
    }
    EXPECT_EQ(m_miniGames->GetGameScore(), 40);
    EXPECT_TRUE(Recorded("print ")) << "\"OnIntro\" carries an empty mini-game name";
    Close();
}

TEST_F(CRewardMiniGameTest, TheScreenIntroducesItselfWaitsForTheValidationAndStopsItself)
{
    rewardtest::Commands& commands = m_commands;
    m_miniGames->SetWin(Row("MG_Dial"), true);
    PushStand("MiniGameInteraction", CContextRole_MiniGameInteraction);
    ASSERT_TRUE(m_screen->Play("MG_Dial"));
    // No frame has run yet, so this is refused on the pending start alone. The second refusal,
    // after the frame, comes with the screen already on top.
    EXPECT_FALSE(m_screen->Play("MG_Safe")) << "a result on its way keeps its row";
    Frame();
    EXPECT_EQ(m_contexts->GetTop(), m_screen);
    EXPECT_FALSE(m_screen->Play("MG_Safe"));
    EXPECT_STREQ(m_screen->GetMiniGameName(), "MG_Dial");
    ASSERT_TRUE(FramesUntil([&] { return m_screen->IsIn(m_screen->GetWaitState()); }));
    EXPECT_TRUE(Recorded("trigger Reward::OnIntro"));
    EXPECT_TRUE(Recorded("print RewardMiniGame"));
    EXPECT_TRUE(Recorded("print MG_Dial"));
    EXPECT_TRUE(m_screen->IsGuideLayoutEnabled());
    EXPECT_EQ(m_screen->GetState(), CContext::kStateRunning);

    // Nothing happens until the player validates.
    Frame(5);
    EXPECT_TRUE(m_screen->IsIn(m_screen->GetWaitState()));
    // The command is held for a single frame and then put back to -1, which stands for no command.
    // That one frame has to be enough to start the fade-out.
    commands.special = CReward::kSpecialExtendedValidation;
    Frame();
    commands.special = -1;
    EXPECT_TRUE(m_screen->IsIn(m_screen->GetRewardFadeOutState()));
    EXPECT_FALSE(m_screen->IsGuideLayoutEnabled());
    // The test sets no finish flag here: after the validation the screen has to leave the stack by
    // itself.
    ASSERT_TRUE(FramesUntil([&] { return !Active(); }));
    EXPECT_EQ(m_contexts->GetTop(), m_stands.back().get());
    EXPECT_NE(m_screen->GetHud(), nullptr) << "the HUD stays with the game area";
    EXPECT_FALSE(m_screen->UsedLoadThread());
}

TEST(CRewardMiniGameBoot, TheBootMakesTheScreenAndGivesTheMiniGameInteractionItsResult)
{
    // The registrar table as it stands, put back at the end.
    KdLSNativeRegistrar saved[KdLSNativeRegistrar_Count];
    // The table is shared by the whole process and the install changes it, so later tests would
    // otherwise find this test's registrars.
    for (int32_t slot = 0; slot < KdLSNativeRegistrar_Count; ++slot)
        saved[slot] = KdLSNativeRegistrars::Get(slot);
    // There is no fixture here, so the test makes the command pool and the context manager itself
    // and destroys them in reverse order at the end.
    CreateContextCommandPool();
    CreateContextManager();
    // Has to come before the creation by name, which depends on what the install registers.
    CToolsBootObjects::Install();
    ASSERT_TRUE(CQORVBootObjects::Create("CRewardMiniGame"));
    ASSERT_NE(CRewardMiniGame::GetInstance(), nullptr);
    EXPECT_EQ(CRewardMiniGame::GetInstance()->GetParent(), CQORVContextManager::GetInstance());
    // The mini-game interaction reaches the screen through this function pointer, so neither has
    // to call the other's class directly.
    EXPECT_EQ(CMiniGameResult::Get().play, &CRewardMiniGame::PlayNamed);
    for (const char* entry :
         {CAreaGame::kRewardMiniGameEntry, CAreaGame::kMiniRewardEntry, CAreaGame::kScoreEntry})
        EXPECT_TRUE(CQORVBootObjects::IsSet(entry)) << entry;
    for (int32_t slot : {KdLSNativeRegistrar_MiniRewardPlayer, KdLSNativeRegistrar_RewardFinal,
                         KdLSNativeRegistrar_RewardNewspaper, KdLSNativeRegistrar_ScorePlayer})
        EXPECT_NE(KdLSNativeRegistrars::Get(slot), nullptr) << KdLSNativeRegistrars::GetName(slot);
    // Destroying the screen has to clear the pointer as well, or a mini-game ending later would
    // call into a screen that is gone.
    CQORVBootObjects::Destroy("CRewardMiniGame");
    EXPECT_EQ(CRewardMiniGame::GetInstance(), nullptr);
    EXPECT_EQ(CMiniGameResult::Get().play, nullptr);
    CQORVBootObjects::Clear();
    // Restored only after the boot objects are cleared, and for each slot, including those that
    // were null before.
    for (int32_t slot = 0; slot < KdLSNativeRegistrar_Count; ++slot)
        KdLSNativeRegistrars::Set(slot, saved[slot]);
    DestroyContextManager();
    DestroyContextCommandPool();
}

} // namespace crewardminigametest
