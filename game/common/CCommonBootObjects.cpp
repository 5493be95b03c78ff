#include "game/common/CCommonBootObjects.h"

#include "app/application/CQORVBootObjects.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridNatives.h"

namespace CCommonBootObjects {

void Install()
{
    CQORVBootObjects::Set("CGridPools", &CGridPools::CreateGridPools, &CGridPools::DestroyGridPools);
    CGridNatives::InstallRegistrars();
}

} // namespace CCommonBootObjects
