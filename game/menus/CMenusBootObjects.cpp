#include "game/menus/CMenusBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "game/menus/CCreditsPlayer.h"
#include "game/menus/CExplanation.h"
#include "game/menus/CInputListener.h"
#include "game/menus/CMenuInteractionGeneric.h"
#include "game/menus/CMenuInteractionIndication.h"
#include "game/menus/CMenuInteractionOption.h"
#include "game/menus/CMenuInteractionPause.h"
#include "game/menus/CMenuInteractionPopup.h"
#include "game/menus/CUIInteractionLoaded.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "game/menus/guide/CGuideManager.h"
#include "game/menus/guide/CHGuide.h"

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
}

} // namespace CMenusBootObjects
