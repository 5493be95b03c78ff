// The few platform facts the framework needs: the data root, the platform's
// name and code, the frame rate the game is tuned for, and hooks for platform
// events (empty on this platform).
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/core/KdSingleton.h"

class KdOSManager : public KdSingleton<KdOSManager> {
public:
    enum PlatformCode : int32_t { kPlatformPS3 = 0, kPlatformXbox360 = 1, kPlatformWindows = 2 };

    KdOSManager() = default;
    ~KdOSManager() override = default;

    // Writes the data root into out (capacity bytes); false when it does not fit.
    virtual bool GetRootFolder(char* out, uint32_t capacity) = 0;
    virtual void Start() = 0;
    virtual void Shutdown() = 0;
    virtual void OnExit() = 0;
    virtual void OnPlatformEvent() = 0;
    // Called once a frame.
    virtual void Update() = 0;
    // The log file's path; "" when there is none.
    virtual const char* GetLogPath() { return ""; }
    // Handed to the save manager.
    virtual const char* GetOwnerText() { return ""; }
    virtual void SetCutsceneActive(bool) {}

    // The data, script entries and menu names are those of the Windows game,
    // so this build answers "Windows" too.
    static int32_t GetPlatformCode() { return kPlatformWindows; }
    static const char* GetPlatformName();
    static const char* GetPlatformName(int32_t code);

    bool HasFixedFrameRate() const { return m_fixedFrameRate.load(std::memory_order_relaxed); }
    // Frames per second; -1 until the game sets it.
    float GetFrameRate() const { return m_frameRate.load(std::memory_order_relaxed); }
    float GetAspectRatio() const { return m_aspectRatio; }

protected:
    void SetFrameRate(bool fixed, float rate)
    {
        m_fixedFrameRate.store(fixed, std::memory_order_relaxed);
        m_frameRate.store(rate, std::memory_order_relaxed);
    }

private:
    // Set by the boot job, on its own thread, while the main thread paces
    // its frames by them.
    std::atomic<bool> m_fixedFrameRate{false};
    std::atomic<float> m_frameRate{-1.0f};
    float m_aspectRatio = 16.0f / 9.0f;
};
