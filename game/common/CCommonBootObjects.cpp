/*
 * Hands over function pointers and registrars and makes no grid pool itself: the boot table
 * receives the create and destroy functions as a pair.
 */
#include "game/common/CCommonBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "app/areas/CAreaPause.h"
#include "game/common/controllers/ControllerContainerNatives.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridNatives.h"
#include "game/common/guide/CGuideBoot.h"
#include "game/common/minigame/CMiniGame.h"

namespace CCommonBootObjects {

void Install()
{
    CQORVBootObjects::Set(CQORVBootObjects::kGridPools, &CGridPools::CreateGridPools,
                          &CGridPools::DestroyGridPools);
    CGridNatives::InstallRegistrars();
    ControllerContainerNatives::Install();
    CGuideBoot::Install();
    // The pause area gets the mini-game function as a pointer, so its replay request needs no call
    // by name.
    CAreaPause::SetReplayHook(&CMiniGame::SetReplayWantedOnContext);
}

} // namespace CCommonBootObjects
