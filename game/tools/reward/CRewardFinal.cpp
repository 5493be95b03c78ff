/*
 * Loads the HUD of the end-of-game result and writes the scores, rank, play time and completion
 * into it. The load callback of CRewardLoaded calls LoadHUD, and the fade-in calls FillResults
 * later, once the HUD is in place. Without a manager or an episode the values fall back to zero or
 * an empty rank.
 */
#include "game/tools/reward/CRewardFinal.h"

#include <cstdio>

#include "app/episode/CEpisode.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"
#include "game/tools/reward/CHReward.h"

CRewardFinal::CRewardFinal() : CRewardLoaded(kName)
{
}

bool CRewardFinal::LoadHUD()
{
    // A HUD already made is kept, so a repeated call does not replace it.
    if (GetHud())
        return true;
    auto* hud = new CHRewardFinal();
    // Handed over before the load, so that ReleaseHUD can delete the element even when loading
    // fails.
    SetHud(hud);
    if (hud->Load(KdLoader::DefaultLoadOptions))
        return true;
    KdLog::Printf("CRewardFinal::LoadHUD: the HUD \"HRewardFinal\" cannot be loaded\n");
    return false;
}

bool CRewardFinal::WantsTransitionOut() const
{
    const CContextNode* parent = GetParent();
    // A screen without a parent has no queue to look at and takes the transition.
    return !parent || !parent->HasQueuedStartOrPending();
}

void CRewardFinal::FillResults()
{
    const CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    const CEpisode* episode = GetEpisode();
    char score[kFieldSize];
    char reference[kFieldSize];
    std::snprintf(score, sizeof score, "%i", miniGames ? int(miniGames->GetGameScore()) : 0);
    std::snprintf(reference, sizeof reference, "%i", miniGames ? int(miniGames->GetReferenceScore()) : 0);

    // Whole seconds of the play time; the milliseconds are dropped.
    const int32_t playTime = episode ? episode->GetGameTotalTime(nullptr, nullptr, nullptr) : 0;
    // Zero or negative times show 00:00:00. For example 3725400 ms gives 3725 s, shown as
    // 01:02:05; hours are not wrapped at 24.
    const int32_t seconds = playTime > 0 ? playTime / 1000 : 0;
    char time[kFieldSize];
    std::snprintf(time, sizeof time, "%02i:%02i:%02i", int(seconds / 3600), int(seconds / 60 % 60),
                  int(seconds % 60));

    const char* rank = episode ? episode->GetFinalNote() : "";
    char rankKey[kFieldSize];
    // A rank "A" gives the key "HRFinal_NoteA".
    std::snprintf(rankKey, sizeof rankKey, "HRFinal_Note%s", rank);
    char completion[kFieldSize];
    std::snprintf(completion, sizeof completion, "%i %s", episode ? int(episode->GetGameProgress()) : 0,
                  UIText("HRFinal_Percent"));
    // Set before the HUD check, so the sound is chosen even without a HUD.
    SetFadeInSound("Reward_Win");

    CHReward* hud = GetHud();
    if (!hud)
        return;
    hud->SetField("HRFinal_Score_Txt", score);
    hud->SetField("HRFinal_ScoreRef_Txt", reference);
    hud->SetField("HRFinal_Note_Txt", rank);
    hud->SetField("HRFinal_Rank_Txt", UIText(rankKey));
    hud->SetField("HRFinal_Time_Txt", time);
    hud->SetField("HRFinal_Progress_Txt", completion);
}
