// Stands in for the save/load context until its own class lands: the boot
// job creates and initialises it, the application's load and unload call
// its hooks, and they do nothing yet.
#pragma once

#include "framework/core/KdSingleton.h"

class CContextSaveLoad : public KdSingleton<CContextSaveLoad> {
public:
    CContextSaveLoad() = default;
    ~CContextSaveLoad() override = default;

    void Init() {}
    void Shutdown() {}
    void CreateIndicator() {}
    void DestroyIndicator() {}
    void OnAppLoad() {}
    void OnAppUnload() {}
};
