// The headquarters tool player ("HQToolPlayer"): the loaded context that runs
// one of the four tools at a time over the world. Scripts start it with
// "HQToolPlayer::Play" and a tool name, the selector with an item's HQTool
// target. It loads, fades in, raises the tool's events, lets the tool's
// component run, offers cancel and the pause screen, and closes again; a
// mini-game or the conclusion book opened above it covers it until it is on
// top again. While it is shown, the explored world's blurred picture is drawn
// behind it through the backdrop hooks (CHQToolBackdrop).
//
// The load and unload callbacks may run on the loading thread: they only
// open and close the tool. The script side of the load (the tool's script
// global, "GuideLayout", "OnLoad") runs from OnLoaded and that of the unload
// ("OnUnload", "OnNextContext", the global switched off) from OnUnloaded,
// both on the main thread.
#pragma once

#include <cstdint>

#include "app/context/CContextLoadedTransition.h"
#include "framework/core/KdSingleton.h"

class CHProgressBar;
class CHQTool;
class KdLSVirtualMachineQORV;

// What the player needs of the world interaction's blurred backdrop, filled
// at boot by the library that owns it. Unfilled, nothing is drawn behind.
struct CHQToolBackdrop {
    using Function = void (*)();
    // Takes a reference on the backdrop (it is made with the first one).
    Function acquire = nullptr;
    // Gives the reference back.
    Function release = nullptr;
    // Draws the backdrop full screen.
    Function render = nullptr;

    static CHQToolBackdrop& Get()
    {
        static CHQToolBackdrop backdrop;
        return backdrop;
    }
};

class CHQToolPlayer : public KdSingleton<CHQToolPlayer>, public CContextLoadedTransition {
public:
    static constexpr const char* kName = "HQToolPlayer";
    static constexpr int32_t kToolCount = 4;
    static constexpr float kSoundVolume = 0.3f;
    // The layer from which the pause screen may open over it.
    static constexpr int32_t kPauseFocusLayer = 4;
    static constexpr int32_t kCancelCommand = 5;
    static constexpr int32_t kTextIdSize = 64;

    // Makes the four tools, the guide groups and its sound group.
    CHQToolPlayer();
    // The tools (map, archive file, comparator, analyzer), the guide groups
    // and the sound group.
    ~CHQToolPlayer() override;

    // The application's load: the progress bar, then the tools' Load.
    void Load();
    // The tools' Unload, then the progress bar goes.
    void Unload();

    // The index of the tool of exactly that name; -1 when none.
    int32_t FindTool(const char* name) const;
    // Makes the tool current and posts the player's start after the
    // scenario or mini-game on top (else at once). An index outside the
    // table is refused with a log line; false when refused or not posted.
    bool Play(int32_t index);
    // FindTool then Play; the selector's HQTool target.
    static bool PlayNamed(const char* name);
    // The "Cancel" hint's text id: "HGuide_<text>", a text with "_" as it is.
    void SetCancelText(const char* text);
    // Finishes every active context from the player to the top; those above
    // close without their transition-out.
    void BackToWorld();

    CHProgressBar* GetProgressBar() const { return m_progressBar; }
    CHQTool* GetTool(int32_t index) const;
    CHQTool* GetCurrentTool() const { return m_currentTool; }
    bool IsCancelAvailable() const { return m_cancelAvailable; }
    void SetCancelAvailable(bool flag) { m_cancelAvailable = flag; }
    bool IsGuideLayoutAuto() const { return m_guideLayoutAuto; }
    void SetGuideLayoutAuto(bool flag) { m_guideLayoutAuto = flag; }
    bool IsInRunState() const { return GetLoadedState() == &m_runState; }
    // The scenario or the player itself has an active child context.
    bool IsSomethingOpenAbove() const;

    // The machine the events are raised on (null: the game area's).
    void SetMachine(KdLSVirtualMachineQORV* machine) { m_machine = machine; }
    KdLSVirtualMachineQORV* GetMachine() const;

    // Context.
    CContextRole GetContextRole() const override { return CContextRole_HQToolPlayer; }
    KdLSEventContextKind GetEventContextKind() const override { return KdLSEventContextKind_HQToolPlayer; }
    const char* GetEventRoutingName() const override;
    void Update() override;
    void Render() override;
    void Activate(bool flag) override;
    void SetForeground(bool flag) override;
    void Suspend(bool flag) override;
    void OnLoaded() override;
    void OnUnloaded() override;
    void Close() override;
    void PauseSounds() override;
    void LoadExit() override;
    void FadeInEnter() override;
    void FadeInUpdate() override;
    void FadeOutEnter() override;
    void FadeOutUpdate() override;

    static void OnLoadCallback(void* argument);
    static void OnUnloadCallback(void* argument);

    const KdState* GetIntroState() const { return &m_introState; }
    const KdState* GetRunState() const { return &m_runState; }
    const KdState* GetCoveredState() const { return &m_coveredState; }
    const KdState* GetClosingState() const { return &m_closingState; }

private:
    void IntroEnter();
    void IntroUpdate();
    void RunEnter();
    void RunUpdate();
    void RunExit();
    void CoveredUpdate();
    void ClosingEnter();
    void ClosingUpdate();
    // The cancel test of the Run state; true when the player leaves.
    bool TryCancel();
    // Lets the pause screen open over the player when it has the focus.
    void OfferPause();
    // Raises the event with ("HQToolPlayer", the tool's name); continues it
    // at once or hands it to the scenario.
    void RaiseToolEvent(const char* event, bool runNow);
    void PauseOwnSounds(bool paused);
    bool IsFadeBusy() const;

    CHQTool* m_tools[kToolCount] = {};
    CHQTool* m_currentTool = nullptr;
    CHProgressBar* m_progressBar = nullptr;
    bool m_cancelAvailable = false;
    bool m_guideLayoutAuto = false;
    bool m_backdropHeld = false;
    KdState m_introState;
    KdState m_runState;
    KdState m_coveredState;
    KdState m_closingState;
    KdLSVirtualMachineQORV* m_machine = nullptr;
};
