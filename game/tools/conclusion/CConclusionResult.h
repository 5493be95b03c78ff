// The conclusion's result screen ("ConclusionResult"): once the conclusion
// book has had the answers judged, it lists the themes with one slot per
// question and reveals the slots one by one, 100 ms and a sound each, right
// or wrong, then waits for the player to continue ("HGuide_Continue") and
// closes, leaving the book on top again to show the reward. The book makes
// it, loads and unloads its HUD and sounds with its own load, and starts it.
//
// Themes and questions come from the conclusion manager, theme i in row i of
// the HUD and question j in slot j. A theme without questions is skipped;
// themes or questions beyond the rows and slots of the HUD's scene are not
// revealed (logged); without any slot to reveal the screen waits at once.
#pragma once

#include <cstdint>

#include "app/context/CContextQORV.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"

class CHConclusionResult;

class CConclusionResult : public KdSingleton<CConclusionResult>, public CContextQORV, public KdStateGraph {
public:
    static constexpr const char* kName = "ConclusionResult";
    static constexpr float kRevealDuration = 100.0f;
    static constexpr float kFadeDuration = 1000.0f;
    static constexpr const char* kSoundWin = "Conclusion_ResultWin";
    static constexpr const char* kSoundLoose = "Conclusion_ResultLoose";

    // Named, with a sound group of its name and the guide group "CenterGroup".
    CConclusionResult();
    // The HUD, the guide groups and the sound group go.
    ~CConclusionResult() override;

    // Makes and loads the HUD and loads the two sounds into its group.
    void Load();
    // Unloads and deletes the HUD and unloads the two sounds.
    void Unload();

    void Update() override;
    void Render() override;
    // On activation the HUD appears and Fill is entered.
    void Activate(bool flag) override;
    void Suspend(bool flag) override;

    CHConclusionResult* GetHud() const { return m_hud; }
    int32_t GetCurrentTheme() const { return m_currentTheme; }
    int32_t GetCurrentSlot() const { return m_currentSlot; }
    bool IsRevealedWon() const { return m_won; }
    bool IsRevealedEliminatory() const { return m_eliminatory; }
    // The screen's state (the context's state word is GetState).
    const KdState* GetScreenState() const { return KdStateGraph::GetState(); }
    const KdState* GetFillState() const { return &m_fillState; }
    const KdState* GetRevealState() const { return &m_revealState; }
    const KdState* GetWaitState() const { return &m_waitState; }
    const KdState* GetCloseState() const { return &m_closeState; }

private:
    void FillEnter();
    void FillUpdate();
    void FillExit();
    void RevealEnter();
    void RevealUpdate();
    void RevealExit();
    void WaitEnter();
    void WaitUpdate();
    void WaitExit();
    void CloseEnter();
    void CloseUpdate();
    void CloseExit();

    // The questions of theme that the reveal shows: those of its group that
    // have a slot in the HUD's row; 0 for a theme without a row.
    int32_t GetRevealCount(int32_t theme) const;
    // From (theme, slot) on, the first position with a question to reveal;
    // false when none is left.
    bool FindRevealable(int32_t& theme, int32_t& slot) const;
    // The screen fade or the HUD's show or hide still runs.
    bool IsTransitionBusy() const;

    KdState m_fillState;
    KdState m_revealState;
    KdState m_waitState;
    KdState m_closeState;
    CHConclusionResult* m_hud = nullptr;
    KdTimer m_revealTimer;
    int32_t m_currentTheme = 0;
    int32_t m_currentSlot = 0;
    bool m_won = false;
    bool m_eliminatory = false;
};
