// The final result and the newspaper page on the real context tree: what
// their FillResults show, the page chosen by the conclusion's outcome and
// its picture (a page name that is not one file of the folder is refused),
// the picture given back as the page fades out, the natives' start after
// the game area, and a whole run with thread loading on whose events reach
// the machine on the main thread.
#include "game/tools/reward/CRewardFinal.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "app/areas/CAreaGame.h"
#include "framework/core/KdTimer.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSValueStack.h"
#include "game/tools/reward/CHReward.h"
#include "game/tools/reward/CRewardNewspaper.h"
#include "game/tools/reward/RewardNatives.h"
#include "tests/game/tools/reward/RewardFixture.h"

// This file's own names, apart from those of the files built with it.
namespace crewardfinaltest {

namespace {

// Runs the final result and the newspaper page through their states over the base fixture's
// contexts, episode and script machine, and checks what they show and leave behind. SetUp ties
// both screens to that machine and episode and forces the rank, time, progress and score they
// display. A test usually shows a screen until it waits for the player, reads its HUD fields by
// name, then closes it and runs frames until it has left the context stack. Field values have to
// be read before the close, because the final result's HUD is gone after it.
class CRewardFinalTest : public rewardtest::RewardFixture {
protected:
    void SetUp() override
    {
        // The base comes first because the screens take pointers to its machine and its episode.
        RewardFixture::SetUp();
        m_final = new CRewardFinal();
        m_newspaper = new CRewardNewspaper();
        // Both pointers are cast to the common base because a braced list in a range loop needs
        // elements of one type.
        for (CReward* screen : {static_cast<CReward*>(m_final), static_cast<CReward*>(m_newspaper)}) {
            screen->SetMachine(&m_vm);
            screen->SetEpisode(m_episode.get());
        }
        m_episode->CheatForceFinalRank("Gold");
        // In milliseconds: 3600000 + 120000 + 3000 + 456, which the final result shows as 01:02:03
        // with the rest dropped.
        m_episode->CheatForceGameTotalTime(3723456);
        m_episode->CheatForceGameProgress(75);
        m_miniGames->AddGameScore(4200);
    }
    void TearDown() override
    {
        // The screens go before the base takes down the machine and the episode they point to.
        delete m_newspaper;
        delete m_final;
        RewardFixture::TearDown();
    }
    // A context that is not on the stack has a negative position.
    static bool Active(const CReward* screen) { return screen->GetStackPosition() >= 0; }
    // Started by its Play, or straight over the top.
    void ShowUntilWaiting(CRewardLoaded* screen, bool overTheTop = false)
    {
        ASSERT_TRUE(overTheTop ? m_contexts->PostStart(screen->GetChildIndex(), 0) : screen->PostPlay());
        ASSERT_TRUE(FramesUntil([&] {
            // Waiting for the loading thread before each look at the state keeps the outcome from
            // depending on how the thread and the frames interleave.
            screen->WaitForLoadingThread();
            return screen->IsIn(screen->GetWaitState());
        }));
    }
    void Close(CRewardLoaded* screen)
    {
        // The flag only asks for the end. The screen leaves through its own states, so frames have
        // to run until it is off the stack.
        screen->SetFinishedWanted(true);
        ASSERT_TRUE(FramesUntil([&] {
            screen->WaitForLoadingThread();
            return !Active(screen);
        }));
    }
    // The HUD pointer is not checked, so the screen has to be loaded when this is called.
    std::string Field(CReward* screen, const char* name) { return screen->GetHud()->GetField(name); }
    // The cast is unchecked and holds only for the newspaper's own HUD.
    CHNewspaper* Page() { return static_cast<CHNewspaper*>(m_newspaper->GetHud()); }

    CRewardFinal* m_final = nullptr;
    CRewardNewspaper* m_newspaper = nullptr;
};

} // namespace

TEST_F(CRewardFinalTest, TheFinalResultShowsScoresTimeRankAndCompletion)
{
    ShowUntilWaiting(m_final);
    EXPECT_EQ(Field(m_final, "HRFinal_Score_Txt"), "4200");
    EXPECT_EQ(Field(m_final, "HRFinal_ScoreRef_Txt"), "10000");
    EXPECT_EQ(Field(m_final, "HRFinal_Note_Txt"), "Gold") << "the rank string itself";
    EXPECT_EQ(Field(m_final, "HRFinal_Rank_Txt"), "A golden detective") << "the rank's text";
    EXPECT_EQ(Field(m_final, "HRFinal_Time_Txt"), "01:02:03");
    EXPECT_EQ(Field(m_final, "HRFinal_Progress_Txt"), "75 %");
    EXPECT_STREQ(m_final->GetFadeInSound(), "Reward_Win");
    EXPECT_TRUE(m_episode->GetTimer()->IsPaused()) << "the play time stops under the final result";
    Close(m_final);
    EXPECT_EQ(m_final->GetHud(), nullptr) << "the HUD goes with the unload";
    EXPECT_TRUE(m_final->GetTransitionFlag(1)) << "nothing waits to start after it";
}

TEST_F(CRewardFinalTest, TheNewspaperPageFollowsTheConclusionAndOnlyTakesAPictureOfItsFolder)
{
    // A won conclusion gives "Win_Level" followed by the rank, a lost one gives "Loose" whatever
    // the rank: the second row keeps "Gold" to show that. The text is looked up by "HNewspaper_"
    // and the page, and the rows without a text of their own expect that key itself.
    struct Case {
        const char* label;
        bool won;
        const char* rank;
        const char* page;
        const char* text;
        bool picture;
    };
    const Case cases[] = {
        {"won", true, "Gold", "Win_LevelGold", "Gold edition", true},
        {"lost", false, "Gold", "Loose", "Case closed without you", true},
        {"a rank with a folder", true, "/../Gold", "Win_Level/../Gold", "HNewspaper_Win_Level/../Gold",
         false},
        {"a rank climbing up", true, "..", "Win_Level..", "HNewspaper_Win_Level..", false},
        {"a page without its picture", true, "Silver", "Win_LevelSilver", "HNewspaper_Win_LevelSilver",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Outcome and rank are set before the screen starts, as the page is chosen from them. The
        // same screen object serves all the cases, so nothing of the page before may stay.
        m_miniGames->SetWin(Row("Conclusion"), c.won);
        m_episode->CheatForceFinalRank(c.rank);
        ShowUntilWaiting(m_newspaper);
        EXPECT_STREQ(m_newspaper->GetPage(), c.page);
        EXPECT_EQ(Field(m_newspaper, "HNewspaper_Text"), c.text);
        EXPECT_STREQ(m_newspaper->GetFadeInSound(), "Conclusion_NewspaperAppear");
        Zaviz::PTexture* picture = m_newspaper->GetPageTexture();
        EXPECT_EQ(picture != nullptr, c.picture);
        if (picture) {
            EXPECT_EQ(Page()->GetPicture(), picture);
            EXPECT_EQ(std::string(picture->getName()), std::string(c.page) + ".dds");
        }
        // The refusal is expected exactly for names holding a slash or two dots, here the third
        // and fourth rows. "Win_LevelSilver" has no picture either, but its name is acceptable, so
        // this message must not appear for it.
        EXPECT_EQ(Logged("is not a file name"), std::string(c.page).find('/') != std::string::npos ||
                                                    std::string(c.page).find("..") != std::string::npos);
        // Without this, a refusal logged for one case would still be found in the next.
        m_log.lines.clear();
        Close(m_newspaper);
        EXPECT_EQ(m_newspaper->GetPageTexture(), nullptr) << "the picture went back as the page faded out";
    }
}

TEST_F(CRewardFinalTest, WithThreadLoadingOnTheScreensEventsReachTheScriptOnTheMainThread)
{
    SetThreadLoading(true);
    const std::thread::id mainThread = std::this_thread::get_id();
    // The screen stands over a world, which is not finishing: its unload
    // tells the scripts which context comes next.
    PushAbove("World", CContextRole_WorldInteraction);
    // Starts the screen directly on top of the stack, with the world below it, and not through
    // PostPlay.
    ShowUntilWaiting(m_final, true);
    EXPECT_TRUE(m_final->UsedLoadThread());
    EXPECT_TRUE(Recorded("trigger Reward::OnIntro"));
    EXPECT_TRUE(Recorded("print RewardFinal"));
    Close(m_final);
    EXPECT_TRUE(m_final->UsedLoadThread());
    EXPECT_TRUE(Recorded("trigger Reward::OnNextContext"));
    // The loop below would pass over an empty list, so there must be records to check.
    ASSERT_FALSE(m_vm.GetRecordThreads().empty());
    for (const std::thread::id& thread : m_vm.GetRecordThreads())
        EXPECT_EQ(thread, mainThread);
}

TEST_F(CRewardFinalTest, ThePlayNativesStartTheScreensAfterTheGameArea)
{
    struct Table {
        const KdLSNativeBinding* bindings;
        int count;
        CReward* screen;
        // Kept beside the screen pointer because the script gets the address of the whole object,
        // and a pointer to the base class need not be equal to it.
        void* singleton;
        const char* prefix;
    };
    int finalCount = 0;
    int newspaperCount = 0;
    // The elements of a braced list are evaluated from left to right, so each call has filled its
    // count before the next element copies it.
    const Table tables[] = {
        {RewardNatives::GetFinalBindings(finalCount), finalCount, m_final, m_final, "RewardFinal::"},
        {RewardNatives::GetNewspaperBindings(newspaperCount), newspaperCount, m_newspaper, m_newspaper,
         "RewardNewspaper::"},
    };
    KdLSValueStack& stack = m_vm.GetValueStack();
    for (const Table& table : tables) {
        SCOPED_TRACE(table.prefix);
        ASSERT_EQ(table.count, 3);
        const int32_t top = stack.GetTop();
        for (int i = 0; i < table.count; ++i) {
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix.
            EXPECT_EQ(std::string(table.bindings[i].m_name).rfind(table.prefix, 0), 0u);
            // Gives each native one value to take off. The stack stands at top + 1 before the call
            // and has to be back at top after it, once the constructor's address has been popped.
            stack.PushInt(0);
            KdLSInstance instance;
            table.bindings[i].m_native(&instance, &stack, 0, &m_vm);
            if (i == 0) {
                EXPECT_EQ(stack.PeekAddress(-1), table.singleton) << "the constructor";
                stack.Pop(true);
            }
            EXPECT_EQ(stack.GetTop(), top);
        }
        // The natives called above have only asked for the start. The frames run here bring the
        // screen up.
        ASSERT_TRUE(FramesUntil([&] { return table.screen->IsIn(table.screen->GetWaitState()); }));
        EXPECT_EQ(m_contexts->GetTop(), table.screen);
        table.screen->SetFinishedWanted(true);
        // The screen has to be off the stack before the next table's natives start theirs.
        ASSERT_TRUE(FramesUntil([&] { return !Active(table.screen); }));
    }
}

TEST_F(CRewardFinalTest, TheGameAreasShortcutStartsTheFinalResult)
{
    CreateAreaGame();
    CAreaGame* game = CAreaGame::GetInstance();
    ASSERT_NE(game, nullptr);
    // The settings of a shortcut start, in place of the fixture's for the test.
    const char* settings[] = {"Shortcut_AreaGame_Context=RewardFinal", "GlobalUseThreadLoading=0"};
    auto boot = std::make_unique<KdBootManager>();
    boot->LoadFile(nullptr, nullptr, settings, 2);
    // Set beforehand so that the check after the start shows that the shortcut clears it.
    m_final->SetTransitionFlag(0, true);
    game->PlayShortcut();
    ASSERT_TRUE(FramesUntil([&] { return m_final->IsIn(m_final->GetWaitState()); }));
    EXPECT_FALSE(m_final->GetTransitionFlag(0));
    // The screen is closed while the area still exists, and the area is destroyed last.
    Close(m_final);
    DestroyAreaGame();
}

} // namespace crewardfinaltest
