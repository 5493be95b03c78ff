// The trophy manager of the desktop platform: trophies are neither stored
// nor reported (an unlock answers 1, no trophy ever counts as unlocked) and
// the trophy screen finishes at once. The game's variant reads its trophy
// list from the "Trophy" table.
#pragma once

#include "app/platform/KdTrophyManager.h"

class KdTrophyManagerWin32 : public KdTrophyManager {
public:
    using KdTrophyManager::KdTrophyManager;

    // The platform keeps nothing, so nothing is released here; the frozen
    // flags and the table go with the manager.
    void Shutdown() override {}
    void OnGameLoad() override {}
    void StartLoading() override {}
    void UpdateLoading() override {}
    bool IsLoaded() override { return true; }
    void OnApplicationUnload() override {}
    void Update() override {}
    void OpenDisplay() override {}
    void UpdateDisplay() override {}
    void CloseDisplay() override {}
    bool IsDisplayDone() override { return true; }
    int32_t PlatformUnlock(int32_t) override { return 1; }
    bool PlatformIsUnlocked(int32_t) override { return false; }
};

class KdTrophyManagerWin32QORV : public KdTrophyManagerWin32 {
public:
    KdTrophyManagerWin32QORV();
};
