/*
 * Connects the tool screens to the rest of the game through named boot entries, hook pointers and
 * script registrars. Install only records functions and installs the episode wrapper; the screens
 * themselves come into being when the boot entries run. Creation and loading are separate steps:
 * one entry makes a singleton, another loads its content, and the load functions do nothing while
 * the singleton is absent. Other systems hold plain function pointers, so the small adapters here
 * look up the current instance on each call. Episode save parts pass through one wrapper that
 * keeps the notepad's and monitor's parts and forwards the rest.
 */
#include "game/tools/CToolsBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaGame.h"
#include "app/episode/CEpisodeServices.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/minigame/CComponentPlayerMiniGame.h"
#include "game/exploration/minigame/CMiniGameInteraction.h"
#include "game/exploration/minigame/CMiniGameResult.h"
#include "game/exploration/selector/CSelectorTargets.h"
#include "game/exploration/world/CWorldInteraction.h"
#include "game/menus/CMenuServices.h"
#include "game/scene/cutscene/CQORVCutscenePlayer.h"
#include "game/scene/interaction/CSceneInteraction.h"
#include "game/tools/conclusion/CComponentPlayerBookConclusion.h"
#include "game/tools/conclusion/ConclusionBookNatives.h"
#include "game/tools/hq/CComponentArchiveFile.h"
#include "game/tools/hq/CComponentHQCarousel.h"
#include "game/tools/hq/CComponentHQMap.h"
#include "game/tools/hq/CHQToolPlayer.h"
#include "game/tools/hq/HQToolPlayerNatives.h"
#include "game/tools/infomonitor/CInfoMonitor.h"
#include "game/tools/infomonitor/InfoMonitorNatives.h"
#include "game/tools/notepad/CComponentNotepadMap.h"
#include "game/tools/notepad/CComponentNotepadObjective.h"
#include "game/tools/notepad/CComponentNotepadPages.h"
#include "game/tools/notepad/CComponentPlayerBookNotepad.h"
#include "game/tools/notepad/NotepadNatives.h"
#include "game/tools/reward/CRewardFinal.h"
#include "game/tools/reward/CRewardMiniGame.h"
#include "game/tools/reward/CRewardNewspaper.h"
#include "game/tools/reward/RewardNatives.h"
#include "game/tools/score/CMiniRewardPlayer.h"
#include "game/tools/score/CScorePlayer.h"
#include "game/tools/score/ScoreNatives.h"

namespace CToolsBootObjects {
namespace {

// The player joins the context tree with its tools and takes the selector's
// HQTool target; it gives the target back as it goes.
void CreateHQToolPlayer()
{
    CQORVBootObjects::CreateInstance<CHQToolPlayer>();
    // The target is set after the instance exists, so a selector that finds it filled has a player
    // behind it. DestroyHQToolPlayer runs the same two steps in reverse.
    CSelectorTargets::Get().hqTool = &CHQToolPlayer::PlayNamed;
}

void DestroyHQToolPlayer()
{
    // Cleared only while it still holds this player's function: if other code has since put its
    // own target here, that one stays in place.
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
    // Same ownership test as for the HQTool target: a conclusion target set by someone else
    // survives the destruction of this book.
    if (CSelectorTargets::Get().conclusion == &CComponentPlayerBookConclusion::PlayTarget)
        CSelectorTargets::Get().conclusion = nullptr;
    CQORVBootObjects::DestroyInstance<CComponentPlayerBookConclusion>();
}

// The progress bar and the tools' loads live with the application's load.
void LoadHQToolPlayer()
{
    // The load entry is registered apart from the one that creates the player, so it has to cope
    // with running while no player exists.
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
    // The world interaction is looked up at each call because these pointers are handed out once,
    // in Install, whether or not a world exists then. With no world, the three backdrop functions
    // do nothing.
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
    // Without a score player the answer is false, the same as a refused push, so the menu needs no
    // separate test for a missing pop-up.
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

// The notepad takes NotepadLaunch over the explored scenes; it gives the
// hook back as it goes.
void CreateNotepad()
{
    CQORVBootObjects::CreateInstance<CComponentPlayerBookNotepad>();
    // Set once the notepad exists, so that a launch from an explored scene is not routed to it
    // earlier.
    CSceneInteraction::SetNotepadLaunchHook(&CComponentPlayerBookNotepad::TryLaunchHook);
}

void DestroyNotepad()
{
    // The hook goes before the instance, so no launch is routed to a notepad that is being
    // destroyed. It is cleared without testing who set it, unlike the selector targets.
    CSceneInteraction::SetNotepadLaunchHook(nullptr);
    CQORVBootObjects::DestroyInstance<CComponentPlayerBookNotepad>();
}

// The monitor joins the world's children and answers the world's news
// check; it takes the check back as it goes.
bool MonitorHasNews()
{
    CInfoMonitor* monitor = CInfoMonitor::GetInstance();
    // With no monitor the three queries answer false, which the world reads as no news, not
    // enabled and not on the stack.
    return monitor && monitor->HasNews();
}

bool MonitorIsEnabled()
{
    const CInfoMonitor* monitor = CInfoMonitor::GetInstance();
    return monitor && monitor->IsEnabled();
}

bool MonitorIsOnStack()
{
    const CInfoMonitor* monitor = CInfoMonitor::GetInstance();
    return monitor && monitor->IsOnStack();
}

void MonitorPlay(int32_t mode)
{
    if (CInfoMonitor* monitor = CInfoMonitor::GetInstance())
        monitor->Play(mode);
}

void MonitorMarkAllAnnounced()
{
    if (CInfoMonitor* monitor = CInfoMonitor::GetInstance())
        monitor->MarkAllAnnounced();
}

void CreateInfoMonitor()
{
    CQORVBootObjects::CreateInstance<CInfoMonitor>();
    // Get returns a reference to the shared table, so the five assignments below change the
    // entries the world calls, not a copy.
    CWorldInfoMonitor& hooks = CWorldInfoMonitor::Get();
    hooks.hasNews = &MonitorHasNews;
    hooks.isEnabled = &MonitorIsEnabled;
    hooks.isOnStack = &MonitorIsOnStack;
    hooks.play = &MonitorPlay;
    hooks.markAllAnnounced = &MonitorMarkAllAnnounced;
}

void DestroyInfoMonitor()
{
    // Assigning a freshly constructed table puts every entry back to its default in one step,
    // before the instance goes. An entry added to CWorldInfoMonitor later is reset here without
    // further change.
    CWorldInfoMonitor::Get() = CWorldInfoMonitor();
    CQORVBootObjects::DestroyInstance<CInfoMonitor>();
}

// A teleport from the notepad gives the running mini-game up.
void GiveUpMiniGame()
{
    if (CMiniGameInteraction* miniGame = CMiniGameInteraction::GetInstance())
        miniGame->SetGiveUp(true);
}

// The notepad's tab steps and back pages and the monitor's banners live with
// the game area: its load and unload run these steps.
void LoadNotepadPages()
{
    if (CComponentPlayerBookNotepad* notepad = CComponentPlayerBookNotepad::GetInstance())
        notepad->LoadPages();
}

void UnloadNotepadPages()
{
    if (CComponentPlayerBookNotepad* notepad = CComponentPlayerBookNotepad::GetInstance())
        notepad->UnloadPages();
}

void LoadMonitorPhases()
{
    if (CInfoMonitor* monitor = CInfoMonitor::GetInstance())
        monitor->LoadPhases();
}

void UnloadMonitorPhases()
{
    if (CInfoMonitor* monitor = CInfoMonitor::GetInstance())
        monitor->UnloadPhases();
}

// The episode services installed before (items, the world's place), with the
// notepad's and the information monitor's sections of the episode save.
class CToolsEpisodeServices : public CEpisodeServices {
public:
    // Passing the wrapper itself keeps the earlier inner services. This matters when Install runs
    // twice: CEpisodeServices::Get() can then return this object, and storing it as its own inner
    // would make each forwarded call recurse without end. A null inner is accepted, since the
    // forwarding methods test for it.
    void Wrap(CEpisodeServices* inner) { m_inner = inner != this ? inner : m_inner; }
    // Only forwards: the notepad pages and monitor phases are loaded by their own CAreaGame boot
    // entries, not from here.
    void OnGameAreaLoad() override
    {
        if (m_inner)
            m_inner->OnGameAreaLoad();
    }
    void OnGameAreaUnload() override
    {
        if (m_inner)
            m_inner->OnGameAreaUnload();
    }
    // Picks the owner of a part by its kind and by whether the instance exists. With a notepad,
    // kNotepad goes to the notepad alone; without one, it falls through to the inner services.
    // SavePart and LoadPart must choose the same way, or a section would be written by one owner
    // and read by another.
    void ResetPart(Part part) override
    {
        CComponentPlayerBookNotepad* notepad = CComponentPlayerBookNotepad::GetInstance();
        CInfoMonitor* monitor = CInfoMonitor::GetInstance();
        if (part == kNotepad && notepad)
            notepad->Reset();
        else if (part == kInfoMonitor && monitor)
            monitor->Reset();
        else if (m_inner)
            m_inner->ResetPart(part);
    }
    bool SavePart(Part part, KdSerializer& serializer) override
    {
        const CComponentPlayerBookNotepad* notepad = CComponentPlayerBookNotepad::GetInstance();
        const CInfoMonitor* monitor = CInfoMonitor::GetInstance();
        // The notepad's result is final: when its Save returns false, the inner services are not
        // tried for the same part.
        if (part == kNotepad && notepad)
            return notepad->Save(serializer);
        if (part == kInfoMonitor && monitor)
            return monitor->Save(serializer);
        // False also when there are no inner services, so a part that nobody owns is reported as
        // not saved.
        return m_inner && m_inner->SavePart(part, serializer);
    }
    void LoadPart(Part part, KdSerializer& serializer) override
    {
        CComponentPlayerBookNotepad* notepad = CComponentPlayerBookNotepad::GetInstance();
        CInfoMonitor* monitor = CInfoMonitor::GetInstance();
        if (part == kNotepad && notepad)
            notepad->Load(serializer);
        else if (part == kInfoMonitor && monitor)
            monitor->Load(serializer);
        else if (m_inner)
            m_inner->LoadPart(part, serializer);
    }
    // Without inner services the id is an empty string and not null, so callers can still treat it
    // as text.
    const char* GetCurrentWorldId() override { return m_inner ? m_inner->GetCurrentWorldId() : ""; }
    const char* GetCurrentViewId() override { return m_inner ? m_inner->GetCurrentViewId() : ""; }

private:
    // Not owned: the wrapper never deletes it, so the wrapped services must outlive their use
    // through this object.
    CEpisodeServices* m_inner = nullptr;
};

// Static storage keeps the address given to CEpisodeServices::Install valid after Install returns.
CToolsEpisodeServices g_episodeServices;

// The mini-game result screen of a cutscene and of the mini-game player.
bool ShowCutsceneResult(CQORVCutscenePlayer* player)
{
    // Adapts the cutscene hook, which passes the player, to PlayNamed, which takes a mini-game
    // name. A null player gives false and no screen is started.
    return player && CRewardMiniGame::PlayNamed(player->GetMiniGameName());
}

void ShowMiniGamePlayerResult(const char* miniGameName)
{
    // This hook returns nothing, so the result of PlayNamed is dropped here, while the cutscene
    // adapter passes it on.
    CRewardMiniGame::PlayNamed(miniGameName);
}

// The mini-game result screen answers the Result states of the mini-game
// interaction, the cutscene player and the mini-game player; it takes its
// entries back as it goes.
void CreateRewardMiniGame()
{
    CQORVBootObjects::CreateInstance<CRewardMiniGame>();
    CMiniGameResult::Get().play = &CRewardMiniGame::PlayNamed;
    CQORVCutscenePlayer::SetResultScreenHook(&ShowCutsceneResult);
    CComponentPlayerMiniGame::SetResultScreenHook(&ShowMiniGamePlayerResult);
}

void DestroyRewardMiniGame()
{
    // The shared play entry is given back only if it is still ours; the two hooks below are
    // cleared unconditionally. All three go before the instance is destroyed.
    if (CMiniGameResult::Get().play == &CRewardMiniGame::PlayNamed)
        CMiniGameResult::Get().play = nullptr;
    CQORVCutscenePlayer::SetResultScreenHook(nullptr);
    CComponentPlayerMiniGame::SetResultScreenHook(nullptr);
    CQORVBootObjects::DestroyInstance<CRewardMiniGame>();
}

// The HUDs of the result screen and of the two pop-ups live with the game area.
void LoadRewardMiniGame()
{
    if (CRewardMiniGame* screen = CRewardMiniGame::GetInstance())
        screen->Load();
}

void UnloadRewardMiniGame()
{
    if (CRewardMiniGame* screen = CRewardMiniGame::GetInstance())
        screen->Unload();
}

void LoadMiniReward()
{
    if (CMiniRewardPlayer* player = CMiniRewardPlayer::GetInstance())
        player->Load();
}

void UnloadMiniReward()
{
    if (CMiniRewardPlayer* player = CMiniRewardPlayer::GetInstance())
        player->Unload();
}

void LoadScore()
{
    if (CScorePlayer* player = CScorePlayer::GetInstance())
        player->Load();
}

void UnloadScore()
{
    if (CScorePlayer* player = CScorePlayer::GetInstance())
        player->Unload();
}

// Each instantiation is an ordinary function with the same signature, which lets the component
// manager store it as a factory pointer. The new object belongs to the caller; nothing here keeps
// it.
template <class Kind> CComponent* MakeKind()
{
    return new Kind();
}

} // namespace

// Binds kind numbers to classes: a request for kind 18, for example, runs
// MakeKind<CComponentHQMap> and yields a new CComponentHQMap. The numbers have gaps and must match
// those the component manager is asked for, so do not renumber them to close the gaps.
void RegisterKinds()
{
    CComponentManager::SetKindFactory(5, &MakeKind<CComponentAnalyzer>);
    CComponentManager::SetKindFactory(6, &MakeKind<CComponentComparator>);
    CComponentManager::SetKindFactory(9, &MakeKind<CComponentArchiveFile>);
    CComponentManager::SetKindFactory(18, &MakeKind<CComponentHQMap>);
    CComponentManager::SetKindFactory(11, &MakeKind<CComponentNotepadFact>);
    CComponentManager::SetKindFactory(12, &MakeKind<CComponentNotepadPeople>);
    CComponentManager::SetKindFactory(13, &MakeKind<CComponentNotepadMap>);
    CComponentManager::SetKindFactory(14, &MakeKind<CComponentNotepadProgress>);
    CComponentManager::SetKindFactory(15, &MakeKind<CComponentNotepadObject>);
    CComponentManager::SetKindFactory(16, &MakeKind<CComponentNotepadObjective>);
}

// Run this after the other episode services are installed, because the wrapper takes whatever
// CEpisodeServices::Get() returns at that moment.
void Install()
{
    RegisterKinds();
    CQORVBootObjects::Set("CComponentPlayerBookConclusion", &CreateConclusionBook, &DestroyConclusionBook);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerBookConclusion,
                              &ConclusionBookNatives::Register);
    CQORVBootObjects::Set("CComponentPlayerBookNotepad", &CreateNotepad, &DestroyNotepad);
    // A second entry for the same book: the one above creates and destroys the singleton, this one
    // loads and unloads its pages while it exists.
    CQORVBootObjects::Set(CAreaGame::kNotepadBookEntry, &LoadNotepadPages, &UnloadNotepadPages);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ComponentPlayerBookNotepad, &NotepadNatives::Register);
    CComponentPlayerBookNotepad::SetMiniGameGiveUpHook(&GiveUpMiniGame);
    // Over the services the scene and the exploration installed.
    g_episodeServices.Wrap(CEpisodeServices::Get());
    // Must follow Wrap. In the other order Get would return the wrapper itself, Wrap would ignore
    // it, and on a first run the earlier services would no longer be reached.
    CEpisodeServices::Install(&g_episodeServices);
    CQORVBootObjects::Set("CHQToolPlayer", &CreateHQToolPlayer, &DestroyHQToolPlayer);
    CQORVBootObjects::Set(kHQToolPlayerLoad, &LoadHQToolPlayer, &UnloadHQToolPlayer);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_HQToolPlayer, &HQToolPlayerNatives::Register);
    CHQToolBackdrop& backdrop = CHQToolBackdrop::Get();
    backdrop.acquire = &AcquireWorldBackdrop;
    backdrop.release = &ReleaseWorldBackdrop;
    backdrop.render = &RenderWorldBackdrop;
    CQORVBootObjects::Set("CInfoMonitor", &CreateInfoMonitor, &DestroyInfoMonitor);
    CQORVBootObjects::Set(CAreaGame::kInfoMonitorEntry, &LoadMonitorPhases, &UnloadMonitorPhases);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_InfoMonitor, &InfoMonitorNatives::Register);
    // Entries set with SetSingleton have no hooks to connect or give back, so they need no create
    // and destroy functions of their own.
    CQORVBootObjects::SetSingleton<CMiniRewardPlayer>("CMiniRewardPlayer");
    CQORVBootObjects::SetSingleton<CRewardFinal>("CRewardFinal");
    CQORVBootObjects::Set("CRewardMiniGame", &CreateRewardMiniGame, &DestroyRewardMiniGame);
    CQORVBootObjects::SetSingleton<CRewardNewspaper>("CRewardNewspaper");
    CQORVBootObjects::SetSingleton<CScorePlayer>("CScorePlayer");
    // The HUDs of the result screen and the two pop-ups come and go with the game area.
    CQORVBootObjects::Set(CAreaGame::kRewardMiniGameEntry, &LoadRewardMiniGame, &UnloadRewardMiniGame);
    CQORVBootObjects::Set(CAreaGame::kMiniRewardEntry, &LoadMiniReward, &UnloadMiniReward);
    CQORVBootObjects::Set(CAreaGame::kScoreEntry, &LoadScore, &UnloadScore);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_MiniRewardPlayer, &ScoreNatives::RegisterMiniReward);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_RewardFinal, &RewardNatives::RegisterFinal);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_RewardNewspaper, &RewardNatives::RegisterNewspaper);
    KdLSNativeRegistrars::Set(KdLSNativeRegistrar_ScorePlayer, &ScoreNatives::RegisterScore);
    CMenuServices& menus = CMenuServices::Get();
    // These stay in the table for good; the adapters check for a score player at call time, so the
    // menus may call them before it is created or after it is destroyed.
    menus.scorePushOwner = &ScorePushOwner;
    menus.scorePopOwner = &ScorePopOwner;
    menus.scorePlay = &ScorePlay;
}

} // namespace CToolsBootObjects
