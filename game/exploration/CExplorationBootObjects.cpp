#include "game/exploration/CExplorationBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "game/exploration/CInputPatternManager.h"
#include "game/exploration/CMiniGameInteraction.h"
#include "game/exploration/CWorldInteraction.h"

namespace CExplorationBootObjects {

void Install()
{
    CQORVBootObjects::SetSingleton<CInputPatternManager>("CInputPatternManager");
    CQORVBootObjects::SetSingleton<CMiniGameInteraction>("CMiniGameInteraction");
    CQORVBootObjects::SetSingleton<CWorldInteraction>("CWorldInteraction");
}

} // namespace CExplorationBootObjects
