#include "game/scene/CSceneBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "game/scene/CCharacterManager.h"
#include "game/scene/CItemManager.h"
#include "game/scene/CQORVCutscenePlayer.h"
#include "game/scene/IPostRender.h"

namespace CSceneBootObjects {

void Install()
{
    CQORVBootObjects::SetSingleton<CCharacterManager>("CCharacterManager");
    CQORVBootObjects::SetSingleton<CItemManager>("CItemManager");
    CQORVBootObjects::SetSingleton<CQORVCutscenePlayer>("CQORVCutscenePlayer");
    CQORVBootObjects::SetSingleton<IPostRender>("IPostRender");
}

} // namespace CSceneBootObjects
