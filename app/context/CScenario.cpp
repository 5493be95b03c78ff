/*
 * Runs script triggers over several frames by stepping the interpreter of the machine that matched
 * them. Start stores a trigger and posts the context's start; activation then enters the state,
 * which pushes the trigger's frames, steps them on updates and completes them on exit. The held
 * trigger lives in the KdLSTriggerParamGroup base and counts as held while m_machine is set; later
 * ones wait in m_queue. Each stored trigger owns one reference to its instance, which moves with
 * it from queue to held.
 */
#include "app/context/CScenario.h"

#include "framework/core/KdLog.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

CScenario::CScenario()
{
    SetName("Scenario");
    m_scenarioState.Init(this, &CScenario::OnEnter, &CScenario::OnUpdate, &CScenario::OnExit);
}

CScenario::~CScenario() = default;

CScenario* CScenario::Create()
{
    if (CScenario* existing = GetInstance())
        return existing;
    return KdCreateSingleton<CScenario>();
}

void CScenario::Destroy()
{
    KdDestroySingleton<CScenario>();
}

void CScenario::Hold(const KdLSTriggerParamGroup& group)
{
    KdLSVirtualMachine* machine = group.GetPendingMachine();
    machine->AddReference(machine->GetHandle(group.GetPendingInstance()));
}

void CScenario::Drop(const KdLSTriggerParamGroup& group)
{
    // An instance that is no longer live (its pack was unloaded) has no
    // handle: nothing is released then.
    KdLSVirtualMachine* machine = group.GetPendingMachine();
    machine->ReleaseReference(machine->GetHandle(group.GetPendingInstance()));
}

void CScenario::RunAtOnce(const KdLSTriggerParamGroup& group)
{
    KdLSVirtualMachine* machine = group.GetPendingMachine();
    // The machine is itself a parameter group, and RunPendingTrigger works on what that part
    // holds, so the trigger is copied in first.
    static_cast<KdLSTriggerParamGroup&>(*machine) = group;
    machine->RunPendingTrigger();
}

void CScenario::Start(const KdLSTriggerParamGroup& group)
{
    KdLSVirtualMachine* machine = group.GetPendingMachine();
    KdLSInstance* instance = group.GetPendingInstance();
    // The code below, Hold and RunAtOnce included, uses the machine and instance without checking
    // them again.
    if (!machine || !group.GetPendingTrigger() || !instance || !instance->IsLive()) {
        KdLog::Printf("CScenario::Start: no trigger to run\n");
        return;
    }
    // m_machine is set as soon as the start is posted, so a trigger that arrives before activation
    // queues instead of posting a second start.
    if (m_machine) {
        if (m_queuedCount >= kQueueSize) {
            KdLog::Printf("CScenario::Start: %d triggers already wait, this one runs at once\n", kQueueSize);
            RunAtOnce(group);
            return;
        }
        Hold(group);
        m_queue[m_queuedCount++] = group;
        return;
    }
    CContextNode* parent = GetParent();
    // Nothing is stored until the start is accepted, so after a refusal the next trigger can try
    // again.
    if (!parent || !parent->PostStart(GetChildIndex(), kStartLayer)) {
        KdLog::Printf("CScenario::Start: the scenario cannot be started, the trigger runs at once\n");
        RunAtOnce(group);
        return;
    }
    KdLSTriggerParamGroup::operator=(group);
    m_machine = machine;
    Hold(group);
}

bool CScenario::TakeQueued()
{
    if (m_queuedCount == 0)
        return false;
    // The reference taken when the trigger was queued carries over, so there is no Hold here. With
    // A, B and C waiting, A becomes held, B and C move to slots 0 and 1, and slot 2 is blanked.
    KdLSTriggerParamGroup::operator=(m_queue[0]);
    m_machine = GetPendingMachine();
    for (int32_t i = 1; i < m_queuedCount; ++i)
        m_queue[i - 1] = m_queue[i];
    --m_queuedCount;
    m_queue[m_queuedCount] = KdLSTriggerParamGroup();
    return true;
}

bool CScenario::IsRunning() const
{
    // If the call stack stood at 3 before the body was pushed, the trigger runs until the top is
    // back at 3.
    return m_running && m_machine && m_machine->GetCallStack().GetTop() > m_frameBase;
}

void CScenario::Begin()
{
    m_running = false;
    if (!m_machine)
        return;
    KdLSValueStack& values = m_machine->GetValueStack();
    static_cast<KdLSTriggerParamGroup&>(*m_machine) = *this;
    // Both tops are taken before anything is pushed; Finish clears down to them and leaves the
    // entries below alone.
    m_valueBase = values.GetTop();
    m_frameBase = m_machine->GetCallStack().GetTop();
    if (!m_machine->PushTriggerParams())
        return;
    if (!m_machine->RunBody()) {
        // Without a body frame nothing would consume the parameters, so they are popped here.
        while (values.GetTop() > m_valueBase)
            values.Pop(true);
        return;
    }
    m_running = true;
}

void CScenario::Finish()
{
    if (!m_machine)
        return;
    // The flag is set even when the body never started.
    m_machine->SetTriggerFlag(GetPendingTrigger(), GetPendingInstance());
    // Only what this trigger's frames left is cleared.
    if (m_running)
        m_machine->ClearAndRun(m_frameBase, m_valueBase);
    m_running = false;
    // Drop reads the pending machine and instance, so it must come before ClearPending.
    Drop(*this);
    m_machine = nullptr;
    ClearPending();
}

void CScenario::OnEnter()
{
    Begin();
}

void CScenario::OnUpdate()
{
    int32_t steps = 0;
    for (;;) {
        // Focus is tested before every step because an instruction may start another context; the
        // frames then stay on the machine until focus returns.
        while (HasFocus(true, 0, false) && IsRunning()) {
            if (m_stepBudget > 0 && steps >= m_stepBudget)
                break;
            m_machine->GetInterpreter().Step();
            ++steps;
        }
        // A finished trigger makes way for the next one while the scenario
        // still has focus.
        if (IsRunning() || m_queuedCount == 0 || !HasFocus(true, 0, false))
            break;
        // The budget is shared by all triggers of one update: with 100 steps, a first trigger that
        // takes 60 leaves 40 for the next.
        if (m_stepBudget > 0 && steps >= m_stepBudget)
            break;
        // Finish must come first, since TakeQueued overwrites the held trigger.
        Finish();
        TakeQueued();
        Begin();
    }
    // A stop is posted once per activation; Activate clears the flag.
    if (m_stopPosted || !IsOnTop())
        return;
    if ((!IsRunning() && m_queuedCount == 0) || IsFinishedWanted())
        m_stopPosted = GetParent()->PostStop(GetChildIndex());
}

void CScenario::OnExit()
{
    Finish();
    // Nothing handed over is lost: what still waits runs at once.
    while (TakeQueued()) {
        // The copy is needed because ClearPending empties this object's own group before the
        // trigger runs and is dropped.
        KdLSTriggerParamGroup group(*this);
        m_machine = nullptr;
        ClearPending();
        RunAtOnce(group);
        Drop(group);
    }
}

void CScenario::Update()
{
    KdStateGraph::UpdateState();
    CContextNode::Update();
}

void CScenario::Activate(bool flag)
{
    CContext::Activate(flag);
    if (m_explanation)
        TransferChild(m_explanation, flag);
    if (flag) {
        m_stopPosted = false;
        KdStateGraph::SetState(&m_scenarioState);
    } else {
        KdStateGraph::LeaveState();
    }
}

void CScenario::SetForeground(bool flag)
{
    if (!flag)
        return;
    KdLSMachineHost* host = KdLSVirtualMachineQORV::GetHost();
    RaiseOnForeground("", host ? host->GetGameMachine() : nullptr);
}
