// The desktop OS manager (it keeps the name of the Windows build, which the
// boot sequence creates by name) over platform/os, and the game's own
// specialisation that places the data root and the log.
#pragma once

#include <cstdint>

#include "framework/core/KdOSManager.h"
#include "framework/core/KdString.h"

class KdOSManagerWin32 : public KdOSManager {
public:
    // The folder of the running program.
    bool GetRootFolder(char* out, uint32_t capacity) override;
    void Start() override {}
    void Shutdown() override {}
    void OnExit() override {}
    void OnPlatformEvent() override {}
    void Update() override {}
};

class KdOSManagerQORVWin32 : public KdOSManagerWin32 {
public:
    // The data root: the boot setting "DataRoot", else the environment
    // variable QORV_DATA_ROOT, else the program's folder followed by
    // "/GameRoot". Also fixes the frame rate at 30 per second.
    bool GetRootFolder(char* out, uint32_t capacity) override;
    // The boot setting "LogPath", else "Log.txt" beside the saves (the per-user
    // data folder followed by "/Velkrand/Quindarrow/"); "" when neither exists.
    const char* GetLogPath() override;

private:
    KdStringCopy m_logPath;
};
