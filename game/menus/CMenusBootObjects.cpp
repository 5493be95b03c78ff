#include "game/menus/CMenusBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaGame.h"
#include "app/areas/CAreaPause.h"
#include "game/menus/CCreditsPlayer.h"
#include "game/menus/CExplanation.h"
#include "game/menus/CInputListener.h"
#include "game/menus/CMenuInteractionIndication.h"
#include "game/menus/CUIInteractionLoaded.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "game/menus/guide/CGuideManager.h"
#include "game/menus/guide/CHGuide.h"
#include "game/menus/interaction/CMenuInteractionGeneric.h"
#include "game/menus/interaction/MenuInteractionNatives.h"
#include "game/menus/option/CMenuInteractionOption.h"
#include "game/menus/pause/CMenuInteractionPause.h"
#include "game/menus/popup/CMenuInteractionPopup.h"
#include "game/scene/scene/CSceneMenu.h"

namespace {

// The application's load loads the scenes of the pause menu, the pop-up
// and the option menu with its machine; its unload unloads them.
void LoadMenuScenes()
{
    if (CMenuInteractionPause* pause = CMenuInteractionPause::GetInstance())
        pause->LoadScene();
    if (CMenuInteractionPopup* popup = CMenuInteractionPopup::GetInstance())
        popup->LoadScene();
    if (CMenuInteractionOption* option = CMenuInteractionOption::GetInstance())
        option->LoadScene();
}

void UnloadMenuScenes()
{
    if (CMenuInteractionOption* option = CMenuInteractionOption::GetInstance())
        option->UnloadScene();
    if (CMenuInteractionPopup* popup = CMenuInteractionPopup::GetInstance())
        popup->UnloadScene();
    if (CMenuInteractionPause* pause = CMenuInteractionPause::GetInstance())
        pause->UnloadScene();
}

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
    CQORVBootObjects::SetSingleton<CExplanation>("CExplanation");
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
    static_assert(CAreaPause::kOptionCount == CMenuInteractionPause::kModeCount);
    CAreaPause::SetMenuModesHook(&CMenuInteractionPause::TakeLaunchModes);
    CMenuInteractionGeneric::SetAreaSceneFinder(&CSceneMenu::FindAreaScene);
    CMenuInteractionPopup::SetGameMachineSource(&GameAreaMachine);
    MenuInteractionNatives::InstallRegistrars();
}

} // namespace CMenusBootObjects
