#include "game/exploration/CExplorationBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "framework/media/patterns/CInputPatternManager.h"
#include "game/exploration/CMiniGameInteraction.h"
#include "game/exploration/CWorldInteraction.h"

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
}

} // namespace CExplorationBootObjects
