#include "game/tools/CToolsBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "game/exploration/selector/CSelectorTargets.h"
#include "game/exploration/world/CWorldInteraction.h"
#include "game/menus/CMenuServices.h"
#include "game/tools/CComponentPlayerBookNotepad.h"
#include "game/tools/CInfoMonitor.h"
#include "game/tools/CMiniRewardPlayer.h"
#include "game/tools/CRewardFinal.h"
#include "game/tools/CRewardNewspaper.h"
#include "game/tools/conclusion/CComponentPlayerBookConclusion.h"
#include "game/tools/conclusion/ConclusionBookNatives.h"
#include "game/tools/hq/CHQToolPlayer.h"
#include "game/tools/hq/HQToolPlayerNatives.h"
#include "game/tools/reward/CRewardMiniGame.h"
#include "game/tools/score/CScorePlayer.h"

namespace CToolsBootObjects {
namespace {

// The player joins the context tree with its tools and takes the selector's
// HQTool target; it gives the target back as it goes.
void CreateHQToolPlayer()
{
    CQORVBootObjects::CreateInstance<CHQToolPlayer>();
    CSelectorTargets::Get().hqTool = &CHQToolPlayer::PlayNamed;
}

void DestroyHQToolPlayer()
{
    if (CSelectorTargets::Get().hqTool == &CHQToolPlayer::PlayNamed)
        CSelectorTargets::Get().hqTool = nullptr;
    CQORVBootObjects::DestroyInstance<CHQToolPlayer>();
}

// The conclusion book (with its result screen) joins the context tree and
// takes the selector's Conclusion target; it gives the target back as it goes.
void CreateConclusionBook()
{
    CQORVBootObjects::CreateInstance<CComponentPlayerBookConclusion>();
    CSelectorTargets::Get().conclusion = &CComponentPlayerBookConclusion::PlayTarget;
}

void DestroyConclusionBook()
{
    if (CSelectorTargets::Get().conclusion == &CComponentPlayerBookConclusion::PlayTarget)
        CSelectorTargets::Get().conclusion = nullptr;
    CQORVBootObjects::DestroyInstance<CComponentPlayerBookConclusion>();
}

// The progress bar and the tools' loads live with the application's load.
void LoadHQToolPlayer()
{
    if (CHQToolPlayer* player = CHQToolPlayer::GetInstance())
        player->Load();
}

void UnloadHQToolPlayer()
{
    if (CHQToolPlayer* player = CHQToolPlayer::GetInstance())
        player->Unload();
}

// The world's blurred backdrop behind the tools.
void AcquireWorldBackdrop()
{
    if (CWorldInteraction* world = CWorldInteraction::GetInstance())
        world->GetBackWorld()->AcquirePicture();
}

void ReleaseWorldBackdrop()
{
    if (CWorldInteraction* world = CWorldInteraction::GetInstance())
        world->GetBackWorld()->ReleasePicture();
}

void RenderWorldBackdrop()
{
    if (CWorldInteraction* world = CWorldInteraction::GetInstance())
        world->GetBackWorld()->Render();
}

// The menus lend the score pop-up through their services table.
bool ScorePushOwner(CContext* owner)
{
    CScorePlayer* player = CScorePlayer::GetInstance();
    return player != nullptr && player->PushOwner(owner);
}

void ScorePopOwner()
{
    if (CScorePlayer* player = CScorePlayer::GetInstance())
        player->PopOwner();
}

bool ScorePlay(int32_t base, int32_t delta)
{
    CScorePlayer* player = CScorePlayer::GetInstance();
    return player != nullptr && player->Play(base, delta);
}

} // namespace

void Install()
{
    CQORVBootObjects::Set("CComponentPlayerBookConclusion", &CreateConclusionBook, &DestroyConclusionBook);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerBookConclusion,
                              &ConclusionBookNatives::Register);
    CQORVBootObjects::SetSingleton<CComponentPlayerBookNotepad>("CComponentPlayerBookNotepad");
    CQORVBootObjects::Set("CHQToolPlayer", &CreateHQToolPlayer, &DestroyHQToolPlayer);
    CQORVBootObjects::Set(kHQToolPlayerLoad, &LoadHQToolPlayer, &UnloadHQToolPlayer);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_HQToolPlayer, &HQToolPlayerNatives::Register);
    CHQToolBackdrop& backdrop = CHQToolBackdrop::Get();
    backdrop.acquire = &AcquireWorldBackdrop;
    backdrop.release = &ReleaseWorldBackdrop;
    backdrop.render = &RenderWorldBackdrop;
    CQORVBootObjects::SetSingleton<CInfoMonitor>("CInfoMonitor");
    CQORVBootObjects::SetSingleton<CMiniRewardPlayer>("CMiniRewardPlayer");
    CQORVBootObjects::SetSingleton<CRewardFinal>("CRewardFinal");
    CQORVBootObjects::SetSingleton<CRewardMiniGame>("CRewardMiniGame");
    CQORVBootObjects::SetSingleton<CRewardNewspaper>("CRewardNewspaper");
    CQORVBootObjects::SetSingleton<CScorePlayer>("CScorePlayer");
    CMenuServices& menus = CMenuServices::Get();
    menus.scorePushOwner = &ScorePushOwner;
    menus.scorePopOwner = &ScorePopOwner;
    menus.scorePlay = &ScorePlay;
}

} // namespace CToolsBootObjects
