/*
 * Shows how a mini-game went, on a HUD that is loaded once and kept between shows. Play looks up
 * the mini-game's row and posts the start; when the screen fades in, FillResults counts the try,
 * updates the score and writes the texts. The row is the link between the two, so it must not
 * change while a start is queued or a result is up.
 */
#include "game/tools/reward/CRewardMiniGame.h"

#include <cstdio>

#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"
#include "game/common/minigame/CMiniGame.h"
#include "game/tools/reward/CHReward.h"

CRewardMiniGame::CRewardMiniGame() : CReward(kName)
{
}

bool CRewardMiniGame::LoadHUD()
{
    if (GetHud())
        return true;
    auto* hud = new CHRewardMiniGame();
    SetHud(hud);
    if (hud->Load(KdLoader::DefaultLoadOptions))
        return true;
    KdLog::Printf("CRewardMiniGame::LoadHUD: the HUD \"HRewardMiniGame\" cannot be loaded\n");
    return false;
}

bool CRewardMiniGame::Play(const char* name)
{
    CContextNode* parent = GetParent();
    // A start that is still queued is refused as well as a screen on the stack: its FillResults
    // has yet to read the row, and a new name would replace the result it is meant to show.
    if (!parent || GetStackPosition() >= 0 || parent->IsStartQueued(GetChildIndex())) {
        // A result on screen keeps the row it shows.
        KdLog::Printf("CRewardMiniGame::Play: \"%.64s\" is refused while a result is shown\n",
                      name ? name : "");
        return false;
    }
    const CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    // The row is stored before the start is posted, because FillResults reads it later. With no
    // manager it is -1, and the start still goes ahead with an empty screen.
    SetMiniGameRow(miniGames ? miniGames->FindMiniGame(name ? name : "") : -1);
    if (GetMiniGameRow() < 0)
        KdLog::Printf("CRewardMiniGame::Play: no mini-game is named \"%.64s\"; the result is empty\n",
                      name ? name : "");
    if (!parent->PostStart(GetChildIndex(), 0))
        return false;
    KdLog::Printf("CRewardMiniGame::Play: the result of \"%.64s\" is shown\n", name ? name : "");
    return true;
}

bool CRewardMiniGame::PlayNamed(const char* name)
{
    CRewardMiniGame* screen = GetInstance();
    // Without an instance the answer is false, the same as for a refused start.
    return screen && screen->Play(name);
}

bool CRewardMiniGame::IsGivenUpBelow() const
{
    const CContext* below = GetContextBelow();
    if (!below)
        return false;
    // The role is checked first, so a mini-game part is searched for just on the two kinds of
    // context that count here.
    const CContextRole role = below->GetContextRole();
    if (role != CContextRole_MiniGameInteraction && role != CContextRole_ConclusionBookPlayer)
        return false;
    const CMiniGame* part = CMiniGame::FindOnContext(below);
    return part && part->IsGiveUp();
}

void CRewardMiniGame::FillResults()
{
    CHReward* hud = GetHud();
    CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    const int32_t row = GetMiniGameRow();
    // This check guards the row for all the calls below, since Play may have stored a negative
    // one.
    if (!miniGames || !miniGames->IsRow(row)) {
        // Nothing to read or to count: the screen comes up empty.
        KdLog::Printf("CRewardMiniGame::FillResults: no mini-game row to show\n");
        // Replaces the sound left by the result shown before; an empty name plays nothing.
        SetFadeInSound("");
        if (hud) {
            for (const char* field : {"ResultTextField", "TryText", "TriesTextField", "ChronoTextField",
                                      "ScoreTextField", "GameScoreTextField", "NoteTextField"})
                hud->SetField(field, "");
            for (const char* node : {"HReward_circle", "HReward_popup_win", "HReward_popup_loose"})
                hud->ShowNode(node, false);
        }
        return;
    }
    // The try is added before the count is read, so the current one is included: a count of 0
    // becomes 1 and takes the singular label, the next one shows 2 with the plural. As each call
    // adds a try, this must run once per show.
    miniGames->AddTry(row);
    const int32_t tries = miniGames->GetTries(row);
    char triesText[kFieldSize];
    std::snprintf(triesText, sizeof triesText, "%i", int(tries));
    const char* label = UIText(tries == 1 ? "HReward_TryText" : "HReward_TriesText");

    const int32_t chrono = miniGames->GetChrono(row);
    char timeText[kFieldSize] = {};
    // Without a positive time the field stays blank rather than showing zeros. For example 125900
    // ms gives 125 s, shown as 00:02:05.
    if (chrono > 0) {
        const int32_t seconds = chrono / 1000;
        std::snprintf(timeText, sizeof timeText, "%02i:%02i:%02i", int(seconds / 3600),
                      int(seconds / 60 % 60), int(seconds % 60));
    }

    // The grade is read after the score is stored, so that it is this
    // result's grade and not the one of the result shown before.
    char scoreText[kFieldSize];
    std::snprintf(scoreText, sizeof scoreText, "%i", int(miniGames->UpdateScore(row)));
    const char* note = miniGames->GetNote(row);

    const bool won = miniGames->GetWin(row);
    const char* result = UIText("HReward_Win");
    // Giving up is looked at for a lost game only, so a won one keeps its win text and its grade.
    // A lost or given-up game shows no grade.
    if (!won) {
        result = UIText(IsGivenUpBelow() ? "HReward_Giveup" : "HReward_Loose");
        note = "";
    }
    SetFadeInSound(won ? "Reward_Win" : "Reward_Loose");

    char gameScoreText[kFieldSize];
    // Read after UpdateScore, so that a change it makes to the game score shows on this screen.
    std::snprintf(gameScoreText, sizeof gameScoreText, "%i", int(miniGames->GetGameScore()));
    // The try and the score are recorded by now, so a missing HUD costs the display and not the
    // result.
    if (!hud)
        return;
    // All three nodes are set whether won or lost, because the HUD keeps what the previous result
    // left: after a loss the circle and the win popup are hidden and must come back for a win.
    hud->ShowNode("HReward_circle", won);
    hud->ShowNode("HReward_popup_win", won);
    hud->ShowNode("HReward_popup_loose", !won);
    hud->SetField("ResultTextField", result);
    hud->SetField("TryText", label);
    hud->SetField("TriesTextField", triesText);
    hud->SetField("ChronoTextField", timeText);
    hud->SetField("ScoreTextField", scoreText);
    hud->SetField("GameScoreTextField", gameScoreText);
    hud->SetField("NoteTextField", note);
}
