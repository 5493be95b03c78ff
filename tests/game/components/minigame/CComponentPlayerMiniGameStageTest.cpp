// The mini-game player borrowing the dialogue stage with written characters,
// thread loading on: the stage gets the player, its two characters and its
// stage id on activation, loads them for the intro's lines on the loading
// thread, shows them while the intro plays and gives everything back when
// the player has gone.
#include "game/components/minigame/CComponentPlayerMiniGame.h"

#include <gtest/gtest.h>

#include <cstring>

#include "app/context/CQORVContextManager.h"
#include "app/context/ContextCommand.h"
#include "framework/core/KdBootManager.h"
#include "game/components/stage/CStageComponentPlayer.h"
#include "game/components/steps/CStepComponent.h"
#include "tests/game/components/stage/StageFixture.h"

namespace {

class CComponentPlayerMiniGameStageTest : public stagetest::StageFixture {
protected:
    CComponentPlayerMiniGameStageTest()
    {
        const char* settings = "GlobalUseThreadLoading 1";
        m_boot.ReadSettingText(settings, uint32_t(std::strlen(settings)));
        // The intro: Anna speaks on the close view.
        m_root.WriteTable("Dialog", "mgdHall",
                          stagetest::TableText({{"UID", "Text", "TalkerMoodID", "ListenerMoodID",
                                                 "CameraProfile", "CharacterID", "Block"},
                                                {"mgdHall_None_Intro_01", "Hello.", "Calm", "Wary", "Close",
                                                 "Anna", "mgdHall_None_Intro"}}));
        m_dialogs->LoadTables();
        CreateContextCommandPool();
        CreateContextManager();
        m_contexts = CQORVContextManager::GetInstance();
        MakeStage();
        m_player = new CComponentPlayerMiniGame();
    }
    ~CComponentPlayerMiniGameStageTest() override
    {
        delete m_player;
        DestroyContextManager();
        DestroyContextCommandPool();
    }
    void Frame()
    {
        m_contexts->ProcessCommands();
        m_contexts->Update();
        // A load on the loading thread is waited for, whatever the machine's speed.
        if (m_player->IsLoading())
            m_player->WaitForLoadingThread();
    }
    template <class Condition> bool FramesUntil(Condition condition, int limit = 400)
    {
        for (int i = 0; i < limit && !condition(); ++i)
            Frame();
        return condition();
    }

    KdBootManager m_boot;
    CQORVContextManager* m_contexts = nullptr;
    CComponentPlayerMiniGame* m_player = nullptr;
};

TEST_F(CComponentPlayerMiniGameStageTest, TheStagePlaysTheIntroWithThePlayersCharactersAndGivesThemBack)
{
    ASSERT_TRUE(m_player->Play("mgdHall", "Kelm", "Anna", "Hall"));
    Frame();
    EXPECT_EQ(m_stage->GetDialogSource(), m_player);
    EXPECT_STREQ(m_stage->GetStageId(), "Hall");
    ASSERT_EQ(m_stage->GetSlotCount(), 2);
    EXPECT_STREQ(m_stage->GetCharacterName(0), "Kelm");
    EXPECT_STREQ(m_stage->GetCharacterName(1), "Anna");
    EXPECT_STREQ(m_player->GetCharacterName(1), "Anna");

    ASSERT_TRUE(FramesUntil([&] { return m_player->GetLoadedState() == m_player->GetIntroState(); }));
    EXPECT_TRUE(m_player->UsedLoadThread());
    const CStepComponent* intro = m_player->GetOwnStep(CComponentPlayerMiniGame::kOwnIntro);
    ASSERT_NE(intro, nullptr);
    EXPECT_EQ(m_player->GetShownStep(), intro);
    EXPECT_EQ(m_player->GetFirstDialogStep(), intro);
    EXPECT_TRUE(m_stage->IsShown());
    EXPECT_TRUE(m_characters->IsCharacterLoaded("Anna"));
    EXPECT_TRUE(m_characters->IsCharacterLoaded("Kelm"));
    const CStageCharacterSlot* anna = m_stage->GetSlot(1);
    ASSERT_NE(anna, nullptr);
    EXPECT_GT(anna->clipCount, 0) << "the intro's talk clips are gathered";
    EXPECT_STREQ(m_characters->GetSpawn(m_characters->FindCharacter("Anna")), "Hall_Spawn_Anna");

    // No step group: the run ends lost, without the extro, and the player leaves.
    ASSERT_TRUE(FramesUntil([&] { return m_player->GetStackPosition() < 0; }));
    EXPECT_FALSE(m_stage->IsShown());
    EXPECT_EQ(m_stage->GetDialogSource(), nullptr);
    EXPECT_FALSE(m_characters->IsCharacterLoaded("Anna")) << "loaded for the dialogue, unloaded after";
    EXPECT_FALSE(m_characters->IsCharacterLoaded("Kelm"));
    EXPECT_EQ(m_player->GetOwnStep(CComponentPlayerMiniGame::kOwnIntro), nullptr);
}

// The dialogue manager is the main thread's: a script walks a dialogue in
// the frame that starts the load, before anything waits for the loading
// thread, and the stage's load still gathers Anna's fallback clip.
TEST_F(CComponentPlayerMiniGameStageTest, TheMainThreadWalksADialogueWhileTheStageLoads)
{
    ASSERT_TRUE(m_player->Play("mgdHall", "Kelm", "Anna", "Hall"));
    bool walked = false;
    for (int i = 0; i < 400 && m_player->GetLoadedState() != m_player->GetIntroState(); ++i) {
        m_contexts->ProcessCommands();
        m_contexts->Update();
        if (!walked && m_player->UsedLoadThread()) {
            walked = true;
            DialogLineRef line;
            EXPECT_TRUE(m_dialogs->FindFirstLine("mgdHall_None_Intro", line));
            EXPECT_STREQ(m_dialogs->GetLineUid(line), "mgdHall_None_Intro_01");
            EXPECT_FALSE(m_dialogs->GetNextLine(line));
        }
        if (m_player->IsLoading())
            m_player->WaitForLoadingThread();
    }
    ASSERT_TRUE(walked) << "the load ran on its thread";
    ASSERT_EQ(m_player->GetLoadedState(), m_player->GetIntroState());
    EXPECT_TRUE(HasClip("Anna", "Dia_TalkSad")) << "Anna's unanswered result";
    ASSERT_TRUE(FramesUntil([&] { return m_player->GetStackPosition() < 0; }));
}

} // namespace
