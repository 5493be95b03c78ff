// The two modes a mini-game is played in, each a small machine of three
// states (enter, run, exit) owned by the mini-game interaction, which starts
// a mode's machine when it enters the mode and goes on once the machine has
// no current state. Observation: the orbiting camera, the selector with the
// magnifier and the lamp, and the observation hints. Manipulation: the fixed
// level-design camera and the scripts' controllers; Cancel asks to step back
// to observation with the observation defaults.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdString.h"

class CMiniGameInteraction;

class CMiniGameInteractionObservation : public KdStateGraph {
public:
    // The defaults hold at most 127 characters; longer ones are cut.
    static constexpr int32_t kTextSize = 128;

    explicit CMiniGameInteractionObservation(CMiniGameInteraction& owner);

    // Enters EnterObservation.
    void Start();
    void Update() { UpdateState(); }

    // The camera and mode id used when the player steps back to observation.
    void SetDefaults(const char* cameraName, const char* modeId);
    const char* GetDefaultCameraName() const { return m_defaultCameraName.GetText(); }
    const char* GetDefaultModeId() const { return m_defaultModeId.GetText(); }

    bool IsIn(const KdState* state) const { return GetState() == state; }
    const KdState* GetEnterState() const { return &m_enterState; }
    const KdState* GetRunState() const { return &m_runState; }
    const KdState* GetExitState() const { return &m_exitState; }

private:
    void EnterEnter();
    void EnterUpdate();
    void RunEnter();
    void RunUpdate();
    void RunExit();
    void ExitEnter();
    void ExitUpdate();
    void ExitExit();

    CMiniGameInteraction& m_owner;
    KdState m_enterState;
    KdState m_runState;
    KdState m_exitState;
    KdStringStatic<kTextSize> m_defaultModeId;
    KdStringStatic<kTextSize> m_defaultCameraName;
};

class CMiniGameInteractionManipulation : public KdStateGraph {
public:
    explicit CMiniGameInteractionManipulation(CMiniGameInteraction& owner);

    // Enters EnterManipulation.
    void Start();
    void Update() { UpdateState(); }
    // Both back flags set again (at every mini-game load).
    void ResetBack();

    // Cancel steps back to observation.
    void SetBackAvailable(bool flag) { m_backAvailable = flag; }
    bool IsBackAvailable() const { return m_backAvailable; }
    // A requested change may leave manipulation.
    void SetBackEnabled(bool flag) { m_backEnabled = flag; }
    bool IsBackEnabled() const { return m_backEnabled; }
    // "OnManipulationBackRequest" was taken by a script in this run.
    bool IsBackRequested() const { return m_backRequested; }

    bool IsIn(const KdState* state) const { return GetState() == state; }
    const KdState* GetEnterState() const { return &m_enterState; }
    const KdState* GetRunState() const { return &m_runState; }
    const KdState* GetExitState() const { return &m_exitState; }

private:
    void EnterEnter();
    void EnterUpdate();
    void RunEnter();
    void RunUpdate();
    void RunExit();
    void ExitEnter();
    void ExitUpdate();
    void ExitExit();

    CMiniGameInteraction& m_owner;
    KdState m_enterState;
    KdState m_runState;
    KdState m_exitState;
    bool m_backAvailable = true;
    bool m_backEnabled = true;
    bool m_backRequested = false;
};
