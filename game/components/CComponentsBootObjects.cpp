#include "game/components/CComponentsBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "game/components/CComponentDialog.h"
#include "game/components/CComponentManager.h"
#include "game/components/CComponentPlayerMiniGame.h"
#include "game/components/CComponentPlayerSimple.h"
#include "game/components/CComponentPlayerSimpleNotepad.h"
#include "game/components/CStageComponentPlayer.h"

namespace CComponentsBootObjects {

void Install()
{
    CQORVBootObjects::SetSingleton<CComponentManager>("CComponentManager");
    CQORVBootObjects::SetSingleton<CComponentPlayerMiniGame>("CComponentPlayerMiniGame");
    CQORVBootObjects::SetSingleton<CComponentPlayerSimple>("CComponentPlayerSimple");
    CQORVBootObjects::SetSingleton<CComponentPlayerSimpleNotepad>("CComponentPlayerSimpleNotepad");
    CQORVBootObjects::SetSingleton<CStageComponentPlayer>("CStageComponentPlayer");
    CComponentDialog::InstallOptionServices();
}

} // namespace CComponentsBootObjects
