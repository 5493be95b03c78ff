// The modal pause screen that a player or interaction opens over the game
// when the user presses the pause command: it holds a modal level at its
// own position (everything below freezes), shows the HUD "HBackPause",
// runs the pause scripts ("aeaPause") and hands the pause menu's choices
// back to the context that opened it.
#pragma once

#include <cstdint>

#include "app/context/CContext.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"

class CContextLoaded;

class CAreaPause : public KdSingleton<CAreaPause>, public CContext, public KdStateGraph {
public:
    static constexpr int32_t kStartLayer = 6;
    static constexpr int32_t kOptionCount = 7;
    static constexpr const char* kHudName = "HBackPause";
    static constexpr const char* kScriptGlobal = "aeaPause";

    // Whether the pause command went down this frame. The boot's
    // CreateAreaPause installs the user-command manager's "Pause" command;
    // tests install their own (no pause is launched without one).
    using PauseInput = bool (*)();

    CAreaPause();
    ~CAreaPause() override;

    using CContext::GetState;
    using CContext::SetState;

    void Activate(bool flag) override;
    void Update() override;
    void Render() override;
    CContextRole GetContextRole() const override { return CContextRole_AreaPause; }
    KdLSEventContextKind GetEventContextKind() const override { return KdLSEventContextKind_AreaPause; }
    bool AcceptsRequest(int32_t kind) const override
    {
        return kind == ContextRequestKind_Area || CContext::AcceptsRequest(kind);
    }

    void CreateHud();
    void DestroyHud();
    bool HasHud() const { return m_hudCreated; }
    bool IsHudShown() const { return m_hudShown; }

    static void SetPauseInput(PauseInput input) { s_pauseInput = input; }
    // Marks the caller's mini-game as replayed; installed by the game's
    // common parts (callers without a mini-game are left alone).
    using ReplayHook = bool (*)(CContext* caller, bool flag);
    static void SetReplayHook(ReplayHook hook) { s_replayHook = hook; }
    // Hands the launch's option flags to the pause menu; installed by the
    // menus (without it the menu keeps the flags it had).
    using MenuModesHook = void (*)(const bool options[kOptionCount]);
    static void SetMenuModesHook(MenuModesHook hook) { s_menuModesHook = hook; }
    static bool CanLaunch();
    // False when the pause command is not down or the pause is already on
    // top; otherwise stores the caller and the options and posts the start.
    bool Launch(CContextLoaded* caller, const bool options[kOptionCount]);
    CContextLoaded* GetCaller() const { return m_caller; }
    const bool* GetOptions() const { return m_options; }
    void SetPauseScriptsActive(bool flag);
    bool IsInPausePlay() const { return KdStateGraph::GetState() == &m_pausePlayState; }

    // The pause menu's choices.
    void CancelGame();
    void Replay();

private:
    void RaisePauseEvent(const char* eventName);
    void PausePlayEnter();
    void PausePlayUpdate();
    void PausePlayExit();

    KdState m_pausePlayState;
    CContextLoaded* m_caller = nullptr;
    bool m_options[kOptionCount] = {};
    bool m_hudCreated = false;
    bool m_hudShown = false;
    bool m_modalPushed = false;
    bool m_stopPosted = false;

    static inline PauseInput s_pauseInput = nullptr;
    static inline ReplayHook s_replayHook = nullptr;
    static inline MenuModesHook s_menuModesHook = nullptr;
};

void CreateAreaPause();
void DestroyAreaPause();
