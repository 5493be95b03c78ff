/*
 * Turns a held stick, arrow or mouse input into position or rotation steps and reports them to a
 * script instance. StartWith stores the request, picks one input and one output, and enters the
 * waiting state. Each Update then polls the input and runs the current state: waiting gives way to
 * processing once the input is active, and processing falls back to waiting when it no longer is.
 * Script triggers raised along the way can stop or restart the controller, so the code checks its
 * state again after raising them.
 */
#include "game/exploration/controllers/continuous/CControllerContinuous.h"

#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/common/controllers/IControllerScene.h"

CControllerContinuous::CControllerContinuous()
{
    // Waiting has no enter callback, so falling back to it raises no event of its own; the end
    // event comes from OnProcessingUpdate.
    m_waiting.Init(this, nullptr, &CControllerContinuous::OnWaitingUpdate, nullptr);
    m_processing.Init(this, &CControllerContinuous::OnProcessingEnter,
                      &CControllerContinuous::OnProcessingUpdate, nullptr);
    m_rotationStick.Reset();
    m_rotationMouse.Reset();
    m_positionStick.Reset();
    m_positionArrows.Reset();
    m_positionMouse.Reset();
    m_rotationOutput.Reset();
    m_positionOutput.Reset();
}

void CControllerContinuous::Stop()
{
    LeaveState();
    CController::Stop();
}

void CControllerContinuous::SetModeActive(bool active)
{
    // Only deactivation acts here, and only when the scene says its owner wants to be finished.
    // Activating again does not restart a stopped controller.
    if (!active && m_started && m_scene && m_scene->IsOwnerFinishedWanted())
        Stop();
}

void CControllerContinuous::Update()
{
    // Polling comes before the state update so that the IsActive tests there see this frame's
    // input.
    if (m_started && m_currentInput)
        m_currentInput->Poll();
    UpdateState();
}

bool CControllerContinuous::IsIdle()
{
    // With m_alwaysStable set, the controller counts as idle even while processing.
    return !m_started || IsWaiting() || m_alwaysStable;
}

void CControllerContinuous::ResetParameters()
{
    // The input and output kinds and the chosen pointers keep their old values; StartWith
    // overwrites them.
    m_control = -1;
    m_speed = 0.0f;
    m_alwaysStable = false;
    m_eventInstance = nullptr;
}

void CControllerContinuous::StartWith(float speed, int32_t inputKind, int32_t control, int32_t outputKind,
                                      KdLSInstance* instance)
{
    CController::Start();
    m_speed = speed;
    m_alwaysStable = false;
    m_eventInstance = instance;
    m_control = control;
    m_inputKind = inputKind;
    m_outputKind = outputKind;
    // Reads the kinds and the control, so it must come after they are stored.
    ChooseInputOutput();
    SetState(&m_waiting);
}

void CControllerContinuous::ChooseInputOutput()
{
    KdContinuousInputs inputs;
    inputs.positionStick = &m_positionStick;
    inputs.rotationStick = &m_rotationStick;
    inputs.positionArrows = &m_positionArrows;
    inputs.positionMouse = &m_positionMouse;
    inputs.rotationMouse = &m_rotationMouse;
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    // Stays null when there is no command manager or the kind is neither position nor rotation.
    KdContinuousInput* chosen = nullptr;
    if (commands && m_inputKind == ContinuousKindPosition)
        chosen = commands->SelectTranslationInput(inputs, m_control);
    else if (commands && m_inputKind == ContinuousKindRotation)
        chosen = commands->SelectRotationInput(inputs, m_control);
    // The manager answers with one of the five inputs handed to it.
    m_currentInput = static_cast<CControllerContinuousInput*>(chosen);

    m_currentOutput = nullptr;
    if (m_outputKind == ContinuousKindPosition)
        m_currentOutput = &m_positionOutput;
    else if (m_outputKind == ContinuousKindRotation)
        m_currentOutput = &m_rotationOutput;
    // The outputs are members reused from one start to the next, so the chosen one is cleared
    // before use.
    if (m_currentOutput)
        m_currentOutput->Reset();

    // Not fatal: OnWaitingUpdate needs both sides to move on. If both are missing, the message
    // names only the input.
    if (!m_currentInput || !m_currentOutput)
        KdLog::Warning("CControllerContinuous",
                       "Start: %s has no %s (input kind %d, control %d, output kind %d); it will only wait",
                       ControllerKindNames[GetIndex()], m_currentInput ? "output" : "input for this device",
                       m_inputKind, m_control, m_outputKind);
}

float CControllerContinuous::GetFrameDuration()
{
    // The application points the animation clock's frame duration at its own last frame.
    return KdAnimatedObject::GetLastFrameDuration();
}

Vector3 CControllerContinuous::ScaleByFrame(const Vector3& v) const
{
    // Speed is a rate over time: speed 2 and a frame duration of 0.05 give a factor of 0.1, so (1,
    // 0, 0) becomes (0.1, 0, 0).
    return scaleVector3(GetFrameDuration() * m_speed, v);
}

float CControllerContinuous::ScaleByFrameScalar(float x) const
{
    return x * (GetFrameDuration() * m_speed);
}

CControllerContinuousInputPosition* CControllerContinuous::GetPositionInput()
{
    // The kind test is what makes the downcast valid; a missing input or one of the other kind
    // gives null.
    return m_currentInput && m_currentInput->GetKind() == ContinuousKindPosition
               ? static_cast<CControllerContinuousInputPosition*>(m_currentInput)
               : nullptr;
}

CControllerContinuousInputRotation* CControllerContinuous::GetRotationInput()
{
    return m_currentInput && m_currentInput->GetKind() == ContinuousKindRotation
               ? static_cast<CControllerContinuousInputRotation*>(m_currentInput)
               : nullptr;
}

CControllerContinuousOutputPosition* CControllerContinuous::GetPositionOutput()
{
    return m_currentOutput == &m_positionOutput ? &m_positionOutput : nullptr;
}

CControllerContinuousOutputRotation* CControllerContinuous::GetRotationOutput()
{
    return m_currentOutput == &m_rotationOutput ? &m_rotationOutput : nullptr;
}

void CControllerContinuous::RaiseInstanceEvent(const char* eventName)
{
    if (!m_machine || !m_eventInstance)
        return;
    // The event carries no parameters, so the count is set to zero before raising it.
    m_machine->SetTriggerParamCount(0);
    RaiseContinuousTrigger(m_machine, m_eventInstance, eventName);
}

void CControllerContinuous::RaiseOutputEvent()
{
    if (m_currentOutput && m_eventInstance)
        m_currentOutput->RaiseEvent(m_eventInstance, m_machine);
    // The script may have stopped the controller in its trigger.
    if (m_started)
        AfterOutputEvent();
}

void CControllerContinuous::OnWaitingUpdate()
{
    // The output event is raised on every waiting frame too, not just while processing.
    RaiseOutputEvent();
    // Only while still waiting: a trigger may have stopped or restarted the controller.
    if (IsWaiting() && m_currentInput && m_currentOutput && m_currentInput->IsActive())
        SetState(&m_processing);
}

void CControllerContinuous::OnProcessingEnter()
{
    RaiseInstanceEvent("OnControllerContinuousBeginProcess");
}

void CControllerContinuous::OnProcessingUpdate()
{
    // Another context on top, or a start pending: nothing this frame. (The
    // context's answer with busy allowed is its focus test alone.)
    if (!CanInteract(true))
        return;
    if (m_currentInput && m_currentOutput && m_currentInput->IsActive()) {
        // The step is opened before the input is applied, and the script is told only after
        // ApplyOutput.
        m_currentOutput->BeginStep();
        if (m_currentInput->IsAbsolute())
            ApplyAbsoluteInput();
        else
            ApplyRelativeInput();
        ApplyOutput();
        RaiseOutputEvent();
        return;
    }
    // Raised while still in processing, so the trigger may itself stop or restart the controller;
    // the test below then leaves the new state alone. If CanInteract refused earlier, this event
    // waits for a later frame, even when the input has already been released.
    RaiseInstanceEvent("OnControllerContinuousEndProcess");
    if (IsProcessing())
        SetState(&m_waiting);
}
