#include "game/exploration/CExplorationBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaGame.h"
#include "app/episode/CEpisodeServices.h"
#include "framework/core/KdBootManager.h"
#include "framework/media/patterns/CInputPatternManager.h"
#include "game/exploration/controllers/CControllerDiscreteRotation.h"
#include "game/exploration/controllers/CControllerDiscreteTranslation.h"
#include "game/exploration/controllers/CControllerFocus.h"
#include "game/exploration/controllers/CControllerInput.h"
#include "game/exploration/controllers/CControllerPicking.h"
#include "game/exploration/controllers/CControllerRumble.h"
#include "game/exploration/controllers/CControllerTexture.h"
#include "game/exploration/controllers/CControllerTimer.h"
#include "game/exploration/controllers/CControllerUpdate.h"
#include "game/exploration/controllers/continuous/ControllerContinuousNatives.h"
#include "game/exploration/minigame/CMiniGameInteraction.h"
#include "game/exploration/minigame/CMiniGameInteractionNatives.h"
#include "game/exploration/selector/CSelector.h"
#include "game/exploration/selector/CSelectorTargets.h"
#include "game/exploration/world/CWorldInteraction.h"
#include "game/exploration/world/CWorldInteractionNatives.h"
#include "game/menus/CMenuServices.h"
#include "game/menus/explanation/CExplanation.h"

namespace CExplorationBootObjects {
namespace {

// The explanation screen that moves under the mini-game while it plays.
CContext* ExplanationContext()
{
    return CExplanation::GetInstance();
}

// The menus reach the grid focus of a scene's focus controller through their services.
CGridFocus* FocusGridOf(CController* controller)
{
    auto* focus = dynamic_cast<CControllerFocus*>(controller);
    return focus ? &focus->GetFocus() : nullptr;
}

// The manager with its pattern pools (made after the user commands set the button range).
void CreatePatternManager()
{
    if (!CInputPatternManager::GetInstance())
        (new CInputPatternManager())->Init();
}

void DestroyPatternManager()
{
    if (CInputPatternManager* manager = CInputPatternManager::GetInstance()) {
        manager->Terminate();
        delete manager;
    }
}

// The world's screens live while the application is loaded.
void InitWorldScreens()
{
    if (CWorldInteraction* world = CWorldInteraction::GetInstance())
        world->GetBackWorld()->Init();
}

void ReleaseWorldScreens()
{
    if (CWorldInteraction* world = CWorldInteraction::GetInstance())
        world->GetBackWorld()->Release();
}

// Where the selector's World and View targets lead.
void GoToWorld(const char* worldId, const char* viewId)
{
    if (CWorldInteraction* world = CWorldInteraction::GetInstance())
        world->GoToWorld(worldId, viewId);
}

void GoToView(const char* viewId)
{
    if (CWorldInteraction* world = CWorldInteraction::GetInstance())
        world->GetCamera()->SetNextViewId(viewId);
}

// A shortcut start in exploration: the world and view of the boot settings.
void SetUpShortcut()
{
    CWorldInteraction* world = CWorldInteraction::GetInstance();
    if (!world)
        return;
    const char* worldId = nullptr;
    const char* viewId = nullptr;
    KdBootManager::GetString("Shortcut_WorldInteraction_SceneId", worldId);
    KdBootManager::GetString("Shortcut_WorldInteraction_ViewId", viewId);
    world->SetNextWorldId(worldId ? worldId : "");
    world->GetCamera()->SetNextViewId(viewId ? viewId : "");
    world->SetLoadRequest(false);
}

// A shortcut start in a mini-game: the mini-game of the boot settings.
void SetUpMiniGameShortcut()
{
    CMiniGameInteraction* miniGame = CMiniGameInteraction::GetInstance();
    if (!miniGame)
        return;
    const char* name = nullptr;
    KdBootManager::GetString("Shortcut_MiniGameInteraction_SceneId", name);
    miniGame->SetWantedMiniGameName(name ? name : "");
}

// The menus' location of a mini-game: its name, for the mini-game interaction only.
const char* MiniGameLocation(const CContext* context)
{
    const CMiniGameInteraction* miniGame = CMiniGameInteraction::GetInstance();
    if (!context || !miniGame || context != static_cast<const CContext*>(miniGame))
        return "";
    return miniGame->GetMiniGameName();
}

// The episode services installed before, with the world's place (for the
// save title and the spawn point) answered by the world interaction.
class CWorldEpisodeServices : public CEpisodeServices {
public:
    void Wrap(CEpisodeServices* inner) { m_inner = inner != this ? inner : m_inner; }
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
    void ResetPart(Part part) override
    {
        if (m_inner)
            m_inner->ResetPart(part);
    }
    bool SavePart(Part part, KdSerializer& serializer) override
    {
        return m_inner && m_inner->SavePart(part, serializer);
    }
    void LoadPart(Part part, KdSerializer& serializer) override
    {
        if (m_inner)
            m_inner->LoadPart(part, serializer);
    }
    const char* GetCurrentWorldId() override
    {
        const CWorldInteraction* world = CWorldInteraction::GetInstance();
        return world ? world->GetCurrentWorldId() : "";
    }
    const char* GetCurrentViewId() override
    {
        const CWorldInteraction* world = CWorldInteraction::GetInstance();
        return world ? world->GetCurrentViewId() : "";
    }

private:
    CEpisodeServices* m_inner = nullptr;
};

CWorldEpisodeServices g_episodeServices;

} // namespace

void Install()
{
    CQORVBootObjects::Set("CInputPatternManager", &CreatePatternManager, &DestroyPatternManager);
    CQORVBootObjects::SetSingleton<CMiniGameInteraction>("CMiniGameInteraction");
    CQORVBootObjects::SetSingleton<CWorldInteraction>("CWorldInteraction");
    CQORVBootObjects::Set("ExplorationScreens", &InitWorldScreens, &ReleaseWorldScreens);
    CWorldInteractionNatives::InstallRegistrar();
    CSelectorTargets::Get().world = &GoToWorld;
    CSelectorTargets::Get().view = &GoToView;
    CAreaGame::SetShortcutSetUp(CWorldInteraction::kName, &SetUpShortcut);
    CMiniGameInteractionNatives::InstallRegistrar();
    CAreaGame::SetShortcutSetUp(CMiniGameInteraction::kName, &SetUpMiniGameShortcut);
    CMenuServices::Get().miniGameLocation = &MiniGameLocation;
    CMiniGameInteraction::SetExplanationHook(&ExplanationContext);
    // Over the services the scene installed (items, characters).
    g_episodeServices.Wrap(CEpisodeServices::Get());
    CEpisodeServices::Install(&g_episodeServices);
    // The controller kinds built here replace their stand-ins in every container.
    CControllerFocus::Install();
    CMenuServices::Get().controllerFocusGrid = &FocusGridOf;
    CControllerDiscreteTranslation::Install();
    CControllerDiscreteRotation::Install();
    CControllerInput::Install();
    CControllerTexture::Install();
    CControllerRumble::Install();
    CControllerUpdate::Install();
    CControllerPicking::Install();
    CControllerTimer::Install();
    ControllerContinuousNatives::Install();
    // The selector's HUD is made first as the game area loads and deleted last as it unloads.
    CQORVBootObjects::Set(CAreaGame::kSelectorEntry, &CSelector::Load, &CSelector::Unload);
}

} // namespace CExplorationBootObjects
