// A game context whose resources are loaded when it becomes active and
// released when it leaves: Load, FadeIn, FadeOut, Close, Unload and AutoSave
// states, with the load and unload callbacks run on a loading thread when
// thread loading is on while the main thread keeps running frames.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/context/CContextLoadedServices.h"
#include "app/context/CContextQORV.h"
#include "engine/core/threads/PThread.h"
#include "framework/core/KdStateGraph.h"

class CContextLoaded : public CContextQORV, public KdStateGraph {
public:
    // Load and unload callbacks take the context's callback argument. They
    // run on the loading thread or on the main thread, never touch the
    // context tree, and end with SetLoading(false).
    using LoadCallback = void (*)(void* argument);

    static constexpr int32_t kWantedBgmSize = 128;
    static constexpr float kFadeDuration = 1000.0f;
    static constexpr uint32_t kLoadThreadStackSize = 65536;

    CContextLoaded();
    // The state word of the context and the current state of the graph share
    // their names; both setters stay reachable, the graph's state is read
    // through GetLoadedState.
    using CContext::GetState;
    using CContext::SetState;
    using KdStateGraph::SetState;
    const KdState* GetLoadedState() const { return KdStateGraph::GetState(); }

    // A loading thread still running is waited for.
    ~CContextLoaded() override;

    bool IsLoading() const override { return m_loading.load(); }
    // Loading threads of every loaded context that have not finished their
    // callback yet.
    static int32_t CountRunningLoadThreads();
    // Waits until no loading thread runs; false when the seconds pass first.
    static bool WaitForLoadThreads(double seconds);
    bool AcceptsRequest(int32_t kind) const override;
    bool IsIdle() const override;

    virtual void FinishFromHere();
    virtual void OnLoaded() {}
    virtual void OnFadedIn() {}
    virtual void Close() { EnterCloseState(); }
    virtual void EnterUnloadState() { SetState(&m_unloadState); }
    virtual void OnUnloaded() {}
    virtual void PauseSounds();

    virtual void LoadEnter();
    virtual void LoadUpdate();
    virtual void LoadExit();
    virtual void FadeInEnter();
    virtual void FadeInUpdate();
    virtual void FadeInExit();
    virtual void FadeOutEnter();
    virtual void FadeOutUpdate();
    virtual void FadeOutExit() {}
    virtual void CloseEnter();
    virtual void CloseUpdate();
    virtual void CloseExit() {}
    virtual void UnloadEnter();
    virtual void UnloadUpdate();
    virtual void UnloadExit();
    virtual void AutoSaveEnter();
    virtual void AutoSaveUpdate();
    virtual void AutoSaveExit();

    // Close when the screen is already faded out, else fade out first.
    void Leave();
    void EnterLoadState() { SetState(&m_loadState); }
    void EnterFadeInState() { SetState(&m_fadeInState); }
    void EnterFadeOutState() { SetState(&m_fadeOutState); }
    void EnterCloseState() { SetState(&m_closeState); }

    // Copies at most 127 characters; a longer name is cut and logged.
    void SetWantedBGM(const char* name);
    const char* GetWantedBGM() const { return m_wantedBgm; }
    void SetShowLoadScreen(bool flag) { m_showLoadScreen = flag; }
    void SetLoadScreenOption(bool flag) { m_loadScreenOption = flag; }
    void SetHideLoadScreenAfterLoad(bool flag) { m_hideLoadScreenAfterLoad = flag; }
    void SetFinaliseRenderData(bool flag) { m_finaliseRenderData = flag; }
    void SetUseLoadThread(bool flag) { m_useLoadThread = flag; }
    // Called by the callbacks from either thread.
    void SetLoading(bool flag) { m_loading.store(flag); }
    void SetLoadCallbacks(LoadCallback onLoad, LoadCallback onUnload)
    {
        m_onLoad = onLoad;
        m_onUnload = onUnload;
    }

    bool IsInLoadedState(const KdState* state) const { return GetLoadedState() == state; }
    const KdState* GetLoadState() const { return &m_loadState; }
    const KdState* GetFadeInState() const { return &m_fadeInState; }
    const KdState* GetFadeOutState() const { return &m_fadeOutState; }
    const KdState* GetCloseState() const { return &m_closeState; }
    const KdState* GetUnloadState() const { return &m_unloadState; }
    const KdState* GetAutoSaveState() const { return &m_autoSaveState; }
    // Waits for a load or unload still running on the loading thread.
    void WaitForLoadingThread() { JoinThread(); }
    // Whether the last load or unload ran on a loading thread.
    bool UsedLoadThread() const { return m_usedThread; }

    // Makes the next unload of a context that may autosave go through AutoSave.
    static void SetAutoSaveWanted(bool flag) { s_autoSaveWanted.store(flag); }
    static bool IsAutoSaveWanted() { return s_autoSaveWanted.load(); }
    // Never for the notepad book player and the loaded UI interaction; for
    // the others only with no start-after pending, or one that opens the
    // world interaction or the final reward.
    bool IsAutoSaveAllowed() const;

protected:
    // Whether none of the context's players that is set and playing still fades.
    bool ArePlayersDone() const;
    // Each of the three players (ambience, ambience SFX, background music)
    // that is set and not paused fades down to silence.
    void FadeDownPlayers();
    // Plays and fades up a player that has a wanted sound, else stops it when stopIfNone.
    static void RestartPlayer(CContextSoundPlayer* player, float volumeFactor, bool applyFactor,
                              bool stopIfNone);
    // The own top child asked to finish and the guide layout switched off.
    void FinishOwnChildAndDisableGuide();
    static bool IsGuideBusy();

    KdState m_loadState;
    KdState m_fadeInState;
    KdState m_fadeOutState;
    KdState m_closeState;
    KdState m_unloadState;
    KdState m_autoSaveState;

private:
    // Runs the callback on a loading thread when thread loading is on, else here.
    void RunCallback(LoadCallback callback);
    void JoinThread();
    static uint32_t ThreadEntry(void* argument);
    static void CountLoadThread(int32_t change);

    char m_wantedBgm[kWantedBgmSize] = {};
    Zaviz::PThreadHandle* m_loadThread = nullptr;
    LoadCallback m_threadCallback = nullptr;
    bool m_usedThread = false;
    uint8_t m_useLoadThread = 1;
    LoadCallback m_onLoad = nullptr;
    LoadCallback m_onUnload = nullptr;
    std::atomic<bool> m_loading{false};
    uint8_t m_showLoadScreen = 1;
    uint8_t m_loadScreenOption = 0;
    uint8_t m_hideLoadScreenAfterLoad = 1;
    uint8_t m_finaliseRenderData = 1;
    CContextLoadBatch m_loadBatch;

    static inline std::atomic<bool> s_autoSaveWanted{false};
};
