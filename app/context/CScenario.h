// The scenario context: runs the body of a matched trigger over several
// frames, on the machine that matched it. The script advances while the
// scenario has focus and pauses while a context it started (a dialogue, a
// player) stands above it or is queued to start. Triggers handed over while
// one runs wait in a queue and run after it, in the same activation.
#pragma once

#include <cstdint>

#include "app/context/CContext.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"
#include "framework/script/KdLSTriggerParamGroup.h"

class KdLSVirtualMachine;

class CScenario : public CContext,
                  public KdSingleton<CScenario>,
                  public KdStateGraph,
                  public KdLSTriggerParamGroup {
public:
    // The start layer of the scenario on the context manager.
    static constexpr int32_t kStartLayer = 1;
    // Triggers that may wait while one runs.
    static constexpr int32_t kQueueSize = 8;

    // Named "Scenario"; the context base makes it a child of the context manager.
    CScenario();
    // The references it holds belong to machines that may be gone at
    // shutdown: they are left to their pools.
    ~CScenario() override;

    // The boot sequence's creation (a second call keeps the first) and destruction.
    static CScenario* Create();
    static void Destroy();

    // Takes the trigger the group holds (parameters, pending trigger,
    // instance and machine) and posts the scenario's start. While another
    // trigger is held it waits in the queue; a full queue, or a scenario
    // outside the context tree, runs it at once.
    void Start(const KdLSTriggerParamGroup& group);

    // The state graph's update, then the children's.
    void Update() override;
    // Moves the explanation context along with the activation, then enters
    // or leaves the scenario state.
    void Activate(bool flag) override;
    // Raises "OnForeground" on the game area's machine when back on top.
    void SetForeground(bool flag) override;
    CContextRole GetContextRole() const override { return CContextRole_Scenario; }

    // The context that moves between the scenario and the context below it.
    void SetExplanationContext(CContext* context) { m_explanation = context; }
    // Most instructions stepped in one frame; 0 (the default) for no limit.
    void SetStepBudget(int32_t steps) { m_stepBudget = steps; }
    // Whether frames of the running trigger's body remain on its machine.
    bool IsRunning() const;
    // The machine of the trigger held, null when none is held.
    KdLSVirtualMachine* GetMachine() const { return m_machine; }
    int32_t GetQueuedCount() const { return m_queuedCount; }

private:
    void OnEnter();
    void OnUpdate();
    void OnExit();

    // Pushes the held trigger's parameters and body frame on its machine.
    void Begin();
    // Sets the held trigger's flag, runs what remains of it at once and
    // gives back its instance.
    void Finish();
    // Makes the oldest queued trigger the held one; false when none waits.
    bool TakeQueued();
    // Runs the group's trigger at once on its machine.
    static void RunAtOnce(const KdLSTriggerParamGroup& group);
    // The held or queued trigger's instance is kept alive until it has run.
    static void Hold(const KdLSTriggerParamGroup& group);
    static void Drop(const KdLSTriggerParamGroup& group);

    KdState m_scenarioState;
    KdLSVirtualMachine* m_machine = nullptr;
    // The machine's call-stack and value-stack tops before the trigger's
    // parameters and body frame were pushed.
    int32_t m_frameBase = -1;
    int32_t m_valueBase = -1;
    bool m_running = false;
    bool m_stopPosted = false;
    KdLSTriggerParamGroup m_queue[kQueueSize];
    int32_t m_queuedCount = 0;
    CContext* m_explanation = nullptr;
    int32_t m_stepBudget = 0;
};
