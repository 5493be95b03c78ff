#include "game/exploration/CExplorationBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaGame.h"
#include "framework/media/patterns/CInputPatternManager.h"
#include "game/exploration/CMiniGameInteraction.h"
#include "game/exploration/CWorldInteraction.h"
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
#include "game/exploration/selector/CSelector.h"

namespace CExplorationBootObjects {
namespace {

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

} // namespace

void Install()
{
    CQORVBootObjects::Set("CInputPatternManager", &CreatePatternManager, &DestroyPatternManager);
    CQORVBootObjects::SetSingleton<CMiniGameInteraction>("CMiniGameInteraction");
    CQORVBootObjects::SetSingleton<CWorldInteraction>("CWorldInteraction");
    // The controller kinds built here replace their stand-ins in every container.
    CControllerFocus::Install();
    CControllerDiscreteTranslation::Install();
    CControllerDiscreteRotation::Install();
    CControllerInput::Install();
    CControllerTexture::Install();
    CControllerRumble::Install();
    CControllerUpdate::Install();
    CControllerPicking::Install();
    CControllerTimer::Install();
    ControllerContinuousNatives::Install();
    CAreaGame::SetSelectorHooks(&CSelector::Load, &CSelector::Unload);
}

} // namespace CExplorationBootObjects
