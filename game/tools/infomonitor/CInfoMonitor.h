// The information monitor ("InfoMonitor"): while the player explores, a
// banner announces that the notepad has new information or that objectives
// are done. It is a context child of the world interaction, pushed on the
// world's stack for a play: each phase with news shows its banner (appear,
// sound, hold, disappear), done objectives before new information, and the
// monitor leaves the stack. A script's play shows the information banner
// and holds it until the script lets it go. Scripts can switch the monitor
// off; the episode save keeps the switch.
#pragma once

#include <cstdint>

#include "app/context/CContextQORV.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"
#include "framework/media/KdResourceUserInterface.h"

class KdSerializer;

// A banner screen, named by its phase, with a transition flag while it
// appears or disappears.
class CHInfoMonitor : public KdResourceUserInterface {
public:
    explicit CHInfoMonitor(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}
    bool IsInTransition() const { return m_inTransition; }
    void OnAppearEnter() override { m_inTransition = true; }
    void OnAppearExit() override { m_inTransition = false; }
    void OnDisappearEnter() override { m_inTransition = true; }
    void OnDisappearExit() override { m_inTransition = false; }

private:
    bool m_inTransition = false;
};

class CInfoMonitorPhase {
public:
    virtual ~CInfoMonitorPhase();
    // Creates the banner of that name and loads it.
    virtual void Load(const char* hudName);
    virtual void Unload();
    virtual void UpdateHUD();
    virtual void RenderHUD();
    // Looks for news; with mark, marks it announced.
    virtual void Scan(bool mark) = 0;
    virtual bool HasNews() = 0;
    virtual void AfterMark() = 0;
    CHInfoMonitor* GetHUD() const { return m_hud; }
    virtual const char* GetHUDName() const = 0;
    virtual const char* GetSoundName() const = 0;

private:
    CHInfoMonitor* m_hud = nullptr;
};

// New entries of the watched categories: facts, objects, locations, people,
// phones and objectives.
class CInfoMonitorPhaseEnabled : public CInfoMonitorPhase {
public:
    static constexpr int32_t kCategoryCount = 11;
    CInfoMonitorPhaseEnabled();
    void Scan(bool mark) override;
    bool HasNews() override;
    void AfterMark() override {}
    const char* GetHUDName() const override { return "HInfoMonitor"; }
    const char* GetSoundName() const override { return "InfoMonitor_InfoEnabled"; }
    bool IsWatched(int32_t category) const;
    bool IsFound(int32_t category) const;

private:
    bool m_watched[kCategoryCount] = {};
    bool m_found[kCategoryCount] = {};
};

// Objectives done and not yet announced.
class CInfoMonitorPhaseObjectiveDone : public CInfoMonitorPhase {
public:
    void Scan(bool mark) override;
    bool HasNews() override;
    void AfterMark() override {}
    const char* GetHUDName() const override { return "HInfoMonitorObjectiveDone"; }
    const char* GetSoundName() const override { return "InfoMonitor_ObjectiveDone"; }
};

class CInfoMonitor : public KdSingleton<CInfoMonitor>, public CContextQORV {
public:
    static constexpr const char* kName = "InfoMonitor";
    static constexpr const char* kSectionName = "InfoMonitor";
    static constexpr int32_t kPhaseCount = 2;
    enum Mode : int32_t { kModeScript = 0, kModeNews = 1 };
    enum PhaseIndex : int32_t { kPhaseEnabled = 0, kPhaseObjectiveDone = 1 };

    // A child of the world interaction when there is one.
    CInfoMonitor();
    ~CInfoMonitor() override;

    // Whether a phase has news.
    bool HasNews();
    // Every phase marks its news announced.
    void MarkAllAnnounced();
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool flag) { m_enabled = flag; }
    // Plays the banners of the mode (nothing while disabled). Already on
    // its parent's stack, the monitor starts its banners again in place.
    void Play(int32_t mode);
    bool IsOnStack() const { return GetStackPosition() >= 0; }
    // The phases' banners, with the game area.
    void LoadPhases();
    void UnloadPhases();
    // New game: disabled.
    void Reset() { m_enabled = false; }
    // Section "InfoMonitor": "Global" with "InfoMonitorEnabled".
    bool Save(KdSerializer& serializer) const;
    // From the reset value: what the section lacks leaves the monitor disabled.
    void Load(KdSerializer& serializer);

    CInfoMonitorPhase* GetPhase(int32_t index) const;
    // The phase whose banner plays; null when none.
    CInfoMonitorPhase* GetCurrentPhase() const;
    int32_t GetMode() const { return m_mode; }
    int32_t GetQueueCount() const { return m_count; }
    const KdStateGraph& GetStates() const { return m_states; }
    const KdState* GetShowState() const { return &m_bannerShowState; }
    const KdState* GetHoldState() const { return &m_bannerHoldState; }
    const KdState* GetHideState() const { return &m_bannerHideState; }

    // The context.
    void Activate(bool flag) override;
    void Suspend(bool flag) override;
    void Update() override;
    void Render() override;

private:
    // The states live on a graph of their own; it calls back into the monitor.
    class States : public KdStateGraph {
    public:
        explicit States(CInfoMonitor& monitor) : m_monitor(monitor) {}
        void ShowEnter() { m_monitor.ShowEnter(); }
        void ShowUpdate() { m_monitor.ShowUpdate(); }
        void ShowExit() { m_monitor.ShowExit(); }
        void HoldUpdate() { m_monitor.HoldUpdate(); }
        void HideEnter() { m_monitor.HideEnter(); }
        void HideUpdate() { m_monitor.HideUpdate(); }

    private:
        CInfoMonitor& m_monitor;
    };

    void ShowEnter();
    void ShowUpdate();
    void ShowExit();
    void HoldUpdate();
    void HideEnter();
    void HideUpdate();
    // The queue of the mode.
    void FillQueue(int32_t mode);
    bool IsHudInTransition() const;

    States m_states{*this};
    KdState m_bannerShowState;
    KdState m_bannerHoldState;
    KdState m_bannerHideState;
    int32_t m_mode = kModeScript;
    bool m_enabled = false;
    CInfoMonitorPhase* m_phases[kPhaseCount] = {};
    CInfoMonitorPhase* m_queue[kPhaseCount] = {};
    int32_t m_current = -1;
    int32_t m_count = 0;
};
