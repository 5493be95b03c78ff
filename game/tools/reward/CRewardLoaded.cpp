/*
 * Puts a load before the screen's fade-in and an unload after its end. BeginShow enters the load
 * state, the load callback makes the HUD, and OnLoaded starts the fade-in; later the unload
 * callback releases the HUD and OnUnloaded tells the scripts.
 */
#include "game/tools/reward/CRewardLoaded.h"

#include "app/context/CQORVContextManager.h"
#include "app/episode/CEpisode.h"
#include "framework/core/KdLog.h"

CRewardLoaded::CRewardLoaded(const char* name) : CReward(name)
{
    SetShowLoadScreen(false);
    SetLoadCallbacks(&CRewardLoaded::OnLoadCallback, &CRewardLoaded::OnUnloadCallback);
}

bool CRewardLoaded::PostPlay()
{
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    // The child index used below counts among the manager's children, so the manager must be the
    // parent.
    if (!manager || GetParent() != manager) {
        KdLog::Printf("CRewardLoaded::PostPlay: \"%s\" is not on the context tree\n", GetName());
        return false;
    }
    return manager->PostStartAfter(GetChildIndex(), manager->GetContextAboveGameArea(2), 0);
}

void CRewardLoaded::BeginShow()
{
    if (CEpisode* episode = GetEpisode())
        episode->SetTimerPaused(true);
    EnterLoadState();
}

void CRewardLoaded::OnLoadCallback(void* argument)
{
    auto* screen = static_cast<CRewardLoaded*>(argument);
    screen->LoadHUD();
    // Cleared last, so the loading flag does not drop while the HUD is still being made.
    screen->SetLoading(false);
}

void CRewardLoaded::OnUnloadCallback(void* argument)
{
    auto* screen = static_cast<CRewardLoaded*>(argument);
    screen->ReleaseHUD();
    screen->SetLoading(false);
}

void CRewardLoaded::OnLoaded()
{
    EnterRewardFadeInState();
}

void CRewardLoaded::OnUnloaded()
{
    // The script side of the unload, on the main thread.
    if (!IsBelowFinishedWanted())
        RaiseNow("OnNextContext", "");
    // The flag is set before the base OnUnloaded runs. The default WantsTransitionOut returns the
    // flag as it is; an override such as CRewardFinal's decides it anew.
    SetTransitionFlag(1, WantsTransitionOut());
    CContextLoadedTransition::OnUnloaded();
}
