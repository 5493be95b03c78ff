/*
 * Connects the menus to the boot table and to the classes that call on them. Install records pairs
 * of create and destroy functions, or load and unload functions, under names in CQORVBootObjects,
 * and hands single functions to other classes as hooks. The small functions above it do the work
 * later, when their entry or hook is called. They look up their singletons at that moment and skip
 * the ones that do not exist, so Install can run before any of these objects is made.
 */
#include "game/menus/CMenusBootObjects.h"

#include "app/application/CQORVApplication.h"
#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaGame.h"
#include "app/areas/CAreaPause.h"
#include "app/context/CScenario.h"
#include "game/common/minigame/CMiniGame.h"
#include "game/components/minigame/CComponentPlayerMiniGame.h"
#include "game/components/players/CComponentPlayerSimple.h"
#include "game/menus/credits/CCreditsPlayer.h"
#include "game/menus/explanation/CExplanation.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "game/menus/guide/CGuideManager.h"
#include "game/menus/guide/CHGuide.h"
#include "game/menus/indication/CMenuInteractionIndication.h"
#include "game/menus/interaction/CMenuInteractionGeneric.h"
#include "game/menus/interaction/MenuInteractionNatives.h"
#include "game/menus/listener/CInputListener.h"
#include "game/menus/loaded/CUIInteractionLoaded.h"
#include "game/menus/option/CMenuInteractionOption.h"
#include "game/menus/pause/CMenuInteractionPause.h"
#include "game/menus/popup/CMenuInteractionPopup.h"
#include "game/scene/interaction/CSceneInteraction.h"
#include "game/scene/scene/CSceneMenu.h"

namespace {

// The application's load loads the scenes of the pause menu, the pop-up
// and the option menu with its machine; its unload unloads them.
void LoadMenuScenes()
{
    // Each menu is tested on its own, so a missing one does not keep the others from loading.
    if (CMenuInteractionPause* pause = CMenuInteractionPause::GetInstance())
        pause->LoadScene();
    if (CMenuInteractionPopup* popup = CMenuInteractionPopup::GetInstance())
        popup->LoadScene();
    if (CMenuInteractionOption* option = CMenuInteractionOption::GetInstance())
        option->LoadScene();
}

void UnloadMenuScenes()
{
    // Unloads in the reverse order of LoadMenuScenes: option menu, pop-up, pause menu.
    if (CMenuInteractionOption* option = CMenuInteractionOption::GetInstance())
        option->UnloadScene();
    if (CMenuInteractionPopup* popup = CMenuInteractionPopup::GetInstance())
        popup->UnloadScene();
    if (CMenuInteractionPause* pause = CMenuInteractionPause::GetInstance())
        pause->UnloadScene();
}

// The explanation is made after the scenario and the simple players, which
// carry it along with them.
void CreateExplanation()
{
    // An explanation that already exists is kept, so a second call makes no second one and only
    // hands the pointer out again. The new object is not stored here; the singleton base makes it
    // available through GetInstance.
    if (!CExplanation::GetInstance())
        new CExplanation();
    CExplanation* explanation = CExplanation::GetInstance();
    if (CScenario* scenario = CScenario::GetInstance())
        scenario->SetExplanationContext(explanation);
    if (CQORVApplication* application = CQORVApplication::GetInstance()) {
        // The normal player and the notepad's player both get the context, and either may be null.
        for (CComponentPlayerSimple* player :
             {application->GetComponentPlayerSimple(), application->GetComponentPlayerSimpleNotepad()}) {
            if (player)
                player->SetExplanationContext(explanation);
        }
    }
}

void DestroyExplanation()
{
    // The scenario and both players drop their pointer before the delete below, so none of them is
    // left with a context that no longer exists.
    if (CScenario* scenario = CScenario::GetInstance())
        scenario->SetExplanationContext(nullptr);
    if (CQORVApplication* application = CQORVApplication::GetInstance()) {
        for (CComponentPlayerSimple* player :
             {application->GetComponentPlayerSimple(), application->GetComponentPlayerSimpleNotepad()}) {
            if (player)
                player->SetExplanationContext(nullptr);
        }
    }
    // Deleting null does nothing, so this also holds when no explanation was made.
    delete CExplanation::GetInstance();
}

// Looked up on each call, so the mini-game player gets null, not a stale pointer, once the
// explanation is destroyed.
CContext* ExplanationContext()
{
    return CExplanation::GetInstance();
}

// The informer's help of a mini-game opens the indication menu, with no dialogue.
void OpenIndications()
{
    if (CMenuInteractionIndication* indication = CMenuInteractionIndication::GetInstance())
        indication->Play("");
}

// The game area's load (either thread) loads the explanation's views and
// the indication menu's scene; its unload releases them.
void LoadExplanation()
{
    if (CExplanation* explanation = CExplanation::GetInstance())
        explanation->LoadResources();
}

void UnloadExplanation()
{
    if (CExplanation* explanation = CExplanation::GetInstance())
        explanation->UnloadResources();
}

// Has an entry of its own beside the explanation's, so the game area can load and release the two
// separately.
void LoadIndication()
{
    if (CMenuInteractionIndication* indication = CMenuInteractionIndication::GetInstance())
        indication->LoadScene();
}

void UnloadIndication()
{
    if (CMenuInteractionIndication* indication = CMenuInteractionIndication::GetInstance())
        indication->UnloadScene();
}

// On the main thread once the game area is loaded / before it unloads: the
// explanation becomes its child / leaves it.
void AttachExplanation()
{
    // Needs both the explanation and the game area; if either is missing, nothing is attached.
    CExplanation* explanation = CExplanation::GetInstance();
    if (explanation && CAreaGame::GetInstance())
        explanation->AttachTo(CAreaGame::GetInstance());
}

void DetachExplanation()
{
    // Unlike attaching, leaving the parent does not ask for the game area.
    if (CExplanation* explanation = CExplanation::GetInstance())
        explanation->Detach();
}

// The pop-up menu is given this function and not a machine, because the game area and its machine
// can come and go after Install. It answers null while there is no game area.
KdLSVirtualMachineQORV* GameAreaMachine()
{
    CAreaGame* game = CAreaGame::GetInstance();
    return game ? game->GetVirtualMachine() : nullptr;
}

} // namespace

namespace CMenusBootObjects {

void Install()
{
    CQORVBootObjects::SetSingleton<CCreditsPlayer>("CCreditsPlayer");
    // The explanation has its own pair of functions where the other managers use SetSingleton,
    // because its pointer must also be given to the scenario and the simple players and taken back
    // from them.
    CQORVBootObjects::Set("CExplanation", &CreateExplanation, &DestroyExplanation);
    // These three names are constants of CAreaGame, so the area and this table cannot drift apart
    // in spelling.
    CQORVBootObjects::Set(CAreaGame::kExplanationEntry, &LoadExplanation, &UnloadExplanation);
    CQORVBootObjects::Set(CAreaGame::kIndicationEntry, &LoadIndication, &UnloadIndication);
    CQORVBootObjects::Set(CAreaGame::kExplanationChildEntry, &AttachExplanation, &DetachExplanation);
    // The next three hooks let scenes and mini-games ask for the explanation or open the
    // indication menu through plain functions.
    CSceneInteraction::SetExplanationBusyHook(&CExplanation::IsBusyOver);
    CComponentPlayerMiniGame::SetExplanationHook(&ExplanationContext);
    CMiniGame::SetHelpHook(&OpenIndications);
    CQORVBootObjects::SetSingleton<CGuideManager>("CGuideManager");
    CGuideManager::SetHudMaker(&MakeGuideHud);
    CQORVBootObjects::SetSingleton<CInputListener>("CInputListener");
    CQORVBootObjects::SetSingleton<CMenuInteractionGeneric>("CMenuInteractionGeneric");
    CQORVBootObjects::SetSingleton<CMenuInteractionIndication>("CMenuInteractionIndication");
    CQORVBootObjects::SetSingleton<CMenuInteractionOption>("CMenuInteractionOption");
    CQORVBootObjects::SetSingleton<CMenuInteractionPause>("CMenuInteractionPause");
    CQORVBootObjects::SetSingleton<CMenuInteractionPopup>("CMenuInteractionPopup");
    CQORVBootObjects::SetSingleton<CUIInteractionLoaded>("CUIInteractionLoaded");
    // Made by the application's load, freed by its unload.
    CQORVBootObjects::Set("GridFocusElementPools", &CreateFocusElementPools, &DestroyFocusElementPools);
    CQORVBootObjects::Set("MenuInteractionScenes", &LoadMenuScenes, &UnloadMenuScenes);
    // The hook set next joins the pause area to the pause menu's modes, so the build stops if the
    // two classes disagree on how many there are.
    static_assert(CAreaPause::kOptionCount == CMenuInteractionPause::kModeCount);
    CAreaPause::SetMenuModesHook(&CMenuInteractionPause::TakeLaunchModes);
    CMenuInteractionGeneric::SetAreaSceneFinder(&CSceneMenu::FindAreaScene);
    CMenuInteractionPopup::SetGameMachineSource(&GameAreaMachine);
    MenuInteractionNatives::InstallRegistrars();
}

} // namespace CMenusBootObjects
