/*
 * Moves through the step group with three states, starting, playing and ending, whose update
 * methods decide when to go on. The index ties them together: StartingEnter raises it before
 * fetching a component, so Start and NextStep leave it one below the step they want. EndStep must
 * run before NextStep, because the repeat rules read the win flag that it or the script's handler
 * sets. A run ends through Stop, which drops the component but leaves the index, the saved step
 * and the abort flag readable until the next Start.
 */
#include "game/components/minigame/CMiniGameStepRunner.h"

#include <algorithm>

#include "framework/core/KdBootManager.h"
#include "framework/core/KdLog.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/components/core/CComponent.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"

CMiniGameStepRunner::CMiniGameStepRunner(Owner& owner) : m_owner(owner)
{
    m_startingState.Init(this, &CMiniGameStepRunner::StartingEnter, &CMiniGameStepRunner::StartingUpdate,
                         nullptr);
    m_playingState.Init(this, &CMiniGameStepRunner::PlayingEnter, &CMiniGameStepRunner::PlayingUpdate,
                        nullptr);
    m_endingState.Init(this, &CMiniGameStepRunner::EndingEnter, &CMiniGameStepRunner::EndingUpdate, nullptr);
    m_group = CStepComponentGroup::Allocate();
    // Not fatal: with a null group the first StartingEnter finds no component and ends the run as
    // aborted.
    if (!m_group)
        KdLog::Printf("CMiniGameStepRunner: no step group could be taken; the player has no steps\n");
    KdBootManager::GetBool("AlwaysWinComponentPlayerMiniGame", m_alwaysWin, false);
}

CMiniGameStepRunner::~CMiniGameStepRunner()
{
    // The state is left before the group goes, and the steps are cleared out of the group before
    // the group itself is freed.
    LeaveState();
    if (m_group) {
        m_group->Clear();
        CStepComponentGroup::Free(m_group);
    }
}

CStepComponent* CMiniGameStepRunner::GetCurrentStep() const
{
    return m_group && m_index >= 0 ? m_group->GetStep(m_index) : nullptr;
}

int32_t CMiniGameStepRunner::IndexOf(const CStepComponent* step) const
{
    for (int32_t index = 0; step && m_group && index < m_group->GetCount(); ++index) {
        if (m_group->GetStep(index) == step)
            return index;
    }
    return -1;
}

void CMiniGameStepRunner::Start()
{
    m_resultPending = false;
    m_multipleChoiceSeen = false;
    m_aborted = false;
    m_savedStep = nullptr;
    m_component = nullptr;
    m_index = -1;
    SetState(&m_startingState);
}

void CMiniGameStepRunner::Stop()
{
    LeaveState();
    m_component = nullptr;
}

void CMiniGameStepRunner::Update()
{
    // The state goes first because it may end the step and clear m_component, which is why the
    // pointer is tested only afterwards.
    UpdateState();
    if (m_component && m_owner.IsRunnerOnTop())
        m_component->Update();
}

void CMiniGameStepRunner::Render()
{
    if (m_component)
        m_component->Render();
}

void CMiniGameStepRunner::Pause(bool paused)
{
    if (m_component)
        m_component->Pause(paused);
}

// ---- states ----

void CMiniGameStepRunner::StartingEnter()
{
    ++m_index;
    m_component = m_group ? m_group->GetComponentOf(m_index) : nullptr;
    if (!m_component) {
        // Nothing to play where the run needs a step: the mini-game is lost.
        KdLog::Printf("CMiniGameStepRunner: the step group has no step %d (%d steps); the run ends lost\n",
                      int(m_index), m_group ? int(m_group->GetCount()) : 0);
        // Set before Stop, which does not touch it, so IsAborted still answers true once the
        // runner is idle.
        m_aborted = true;
        Stop();
        return;
    }
    m_component->SetStep(m_group->GetStep(m_index));
    m_component->SetOwner(m_owner.GetRunnerContext(), m_owner.GetRunnerGuideLayout());
    m_component->SetPlayerMode(CComponent::kPlayerMiniGame);
    m_component->Start();
    m_component->ShowGuide();
    m_owner.SetRunnerGuideEnabled(true);
}

void CMiniGameStepRunner::StartingUpdate()
{
    if (m_component && m_component->IsReady())
        SetState(&m_playingState);
}

void CMiniGameStepRunner::PlayingEnter()
{
    // No null test is needed: this state is entered only from StartingUpdate, which has just
    // checked the component.
    m_component->SetAdvance(true);
}

void CMiniGameStepRunner::PlayingUpdate()
{
    // A finishing player cuts the step short, but both reasons to end wait until the player is on
    // top.
    if (m_owner.IsRunnerOnTop() && (m_owner.IsRunnerFinishing() || m_component->IsFinished()))
        SetState(&m_endingState);
}

void CMiniGameStepRunner::EndingEnter()
{
    m_component->RequestClose(true);
    m_component->HideGuide();
    m_owner.SetRunnerGuideEnabled(false);
}

void CMiniGameStepRunner::EndingUpdate()
{
    if (!m_component->IsIdle())
        return;
    // The step is judged even when the player is finishing; only the choice of a next step is
    // skipped.
    EndStep();
    if (m_owner.IsRunnerFinishing())
        Stop();
    else
        NextStep();
}

void CMiniGameStepRunner::EndStep()
{
    CStepComponent* step = GetCurrentStep();
    if (step) {
        step->SetStatus(CStepComponent::kEnded);
        // With always-win on, the step is marked won and the script is not asked at all.
        if (m_alwaysWin) {
            step->SetWin(true);
        } else if (KdLSVirtualMachineQORV* machine = m_owner.GetRunnerMachine()) {
            // The handler runs at once: its verdict is there for the rules below.
            machine->SetTriggerParamCount(2);
            machine->SetTriggerParamString(0, m_owner.GetRunnerMiniGameName());
            machine->SetTriggerParamObject(1, "StepComponent", step);
            if (machine->RaiseEvent("OnEndStep"))
                machine->ContinueTrigger(true);
        }
    }
    m_component = nullptr;
}

void CMiniGameStepRunner::NextStep()
{
    CStepComponent* step = GetCurrentStep();
    if (m_resultPending) {
        // The result of a lost step has played: a lost profiler is tried again.
        const CComponent* saved = m_savedStep ? m_savedStep->GetComponent() : nullptr;
        CComponentParamOut* out = m_savedStep ? m_savedStep->GetParamOut() : nullptr;
        const int32_t position = IndexOf(m_savedStep);
        // The attempt was counted before the result step played, so counts 1 and 2 lead to a
        // replay and 3 ends the run. A saved multiple choice stops here too, because its type is
        // not the profiler's.
        if (!saved || saved->GetType() != kTypeProfiler || !out || position < 0 ||
            out->GetAttempts() >= kMaxProfilerAttempts) {
            Stop();
            return;
        }
        m_resultPending = false;
        out->SetValidated(false);
        // From the step before the profiler (its lead-in), or from the
        // profiler itself when it is the group's first step.
        m_index = std::max(position - 2, -1);
        SetState(&m_startingState);
        return;
    }
    if (m_multipleChoiceSeen) {
        // The step just ended is the answer that follows a lost multiple choice.
        const CComponentParamOut* out = m_savedStep ? m_savedStep->GetParamOut() : nullptr;
        const char* interlocutor = m_owner.GetRunnerInterlocutor();
        if ((out && out->IsValidated()) || (interlocutor && interlocutor[0])) {
            // One more step plays, the one after the answer. When it ends, the branch above finds
            // a multiple choice saved instead of a profiler and stops.
            m_resultPending = true;
            SetState(&m_startingState);
        } else {
            Stop();
        }
        return;
    }
    // The group's last step ends the run whether won or lost, before any attempt is counted for
    // it.
    if (!m_group || m_index >= m_group->GetCount() - 1 || !step) {
        Stop();
        return;
    }
    const CComponent* component = step->GetComponent();
    const int32_t type = component ? component->GetType() : -1;
    // Counted for wins as well as losses, since the win test comes later.
    if (type == kTypeProfiler && step->GetParamOut())
        step->GetParamOut()->AddAttempt();
    if (step->GetWin()) {
        SetState(&m_startingState);
        return;
    }
    if (type == kTypeMultipleChoice) {
        // The index stays as it is, so the answer step is simply the next one in the group.
        m_multipleChoiceSeen = true;
        m_savedStep = step;
        SetState(&m_startingState);
        return;
    }
    const int32_t result = m_group->FindResultStep(m_index);
    if (result == -1) {
        Stop();
        return;
    }
    m_resultPending = true;
    m_savedStep = step;
    // One below the target, as StartingEnter raises it: result step 6 stores 5.
    m_index = result - 1;
    SetState(&m_startingState);
}
