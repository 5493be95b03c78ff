/*
 * Builds the game's desktop trophy manager around a new table-backed data set, which the manager
 * deletes.
 */
#include "app/platform/KdTrophyManagerWin32.h"

#include "app/platform/KdTrophyManagerStaticDataSet.h"

KdTrophyManagerWin32QORV::KdTrophyManagerWin32QORV()
    : KdTrophyManagerWin32(new KdTrophyManagerStaticDataSetQORV())
{
}
