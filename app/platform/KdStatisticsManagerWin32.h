// The statistics manager of the desktop platform: no job routine, so every
// job is done with success as soon as it starts and no worker is made.
#pragma once

#include "app/platform/KdStatisticsManager.h"

class KdStatisticsManagerWin32 : public KdStatisticsManager {
protected:
    JobRoutine GetJobRoutine() override { return nullptr; }
    void AfterJoin() override {}
};
