// The timer controller (kind 11, "ControllerTimer"): counts a named time up
// or down on the frame clock and, once it is over, tells the scripts every
// frame until they stop or restart it.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "framework/core/KdString.h"
#include "framework/core/KdTimer.h"
#include "game/common/controllers/CController.h"

class CControllerTimer : public CController, public KdStateGraph {
public:
    // The timer restarts from its duration (down) or 0 (up).
    void Start() override;
    void Stop() override;
    void SetModeActive(bool active) override;
    // While started: the timer advances by the frame's scaled step, and while
    // it is over "OnTimerFinished" is raised with the name.
    void Update() override;
    // Never keeps its context waiting.
    bool IsIdle() override { return true; }
    int GetIndex() const override { return ControllerKindTimer; }

    // The name is cut to 31 characters (logged).
    void Prepare(const char* name, bool countDown, float seconds);
    void Unprepare() { m_name.Assign(""); }
    void SetDuration(float seconds) { m_timer.SetDuration(seconds * 1000.0f); }
    void SetPaused(bool paused) { m_timer.SetPaused(paused); }
    // Seconds.
    float GetTime() const { return m_timer.GetValue() / 1000.0f; }
    bool IsFinished() const { return m_timer.IsFinished(); }
    const char* GetName() const { return m_name.GetText(); }

    // Fills the kind table's slot: the factory and "ControllerTimer"'s natives.
    static void Install();

private:
    KdTimer m_timer;
    KdStringStatic<32> m_name;
};

// Registers the natives of "ControllerTimer".
void ControllerTimerNatives(KdLSVirtualMachineQORV* vm);
