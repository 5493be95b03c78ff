// The base of the continuous controllers: turns a held analog input into a
// position or an angle, frame by frame, and reports it to the script that
// started it. Start names the input kind, the control kind and the output
// kind; the user-command manager picks the input object serving that control
// on the device in use. Two states: Waiting (the output is reported every
// frame; an active input begins processing) and Processing (one step a frame
// while the input stays active and the owning context has the focus).
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "framework/core/KdStateGraph.h"
#include "game/common/controllers/CController.h"
#include "game/exploration/controllers/continuous/CControllerContinuousInput.h"
#include "game/exploration/controllers/continuous/CControllerContinuousOutput.h"

class KdLSInstance;

class CControllerContinuous : public CController, public KdStateGraph {
public:
    CControllerContinuous();
    ~CControllerContinuous() override = default;

    // Leaves the current state (no end event) and clears started.
    void Stop() override;
    // The end of a mode stops a started controller whose context is finishing.
    void SetModeActive(bool active) override;
    // Polls the input while started, then runs the current state.
    void Update() override;
    // Idle when not started, waiting, or set always stable.
    bool IsIdle() override;

    // Starts (any state to Waiting) with the speed, the kinds, the control
    // kind of the user-command manager, and the script instance that gets
    // the events. A kind other than position or rotation, or a device with
    // no input for the control, leaves that side empty: the controller then
    // stays in Waiting (logged once here).
    virtual void StartWith(float speed, int32_t inputKind, int32_t control, int32_t outputKind,
                           KdLSInstance* instance);
    virtual void SetAlwaysStable(bool stable) { m_alwaysStable = stable; }
    virtual void ResetParameters();

    // The current input or output when it is of that kind; null otherwise
    // (before the first Start, or when Start chose the other kind or none).
    CControllerContinuousInputPosition* GetPositionInput();
    CControllerContinuousInputRotation* GetRotationInput();
    CControllerContinuousOutputPosition* GetPositionOutput();
    CControllerContinuousOutputRotation* GetRotationOutput();
    // The mouse position input, chosen or not: its matrix outlives Start.
    CControllerContinuousInputPositionMouse& GetMouseInput() { return m_positionMouse; }

    CControllerContinuousInput* GetCurrentInput() const { return m_currentInput; }
    CControllerContinuousOutput* GetCurrentOutput() const { return m_currentOutput; }
    int32_t GetInputKind() const { return m_inputKind; }
    int32_t GetOutputKind() const { return m_outputKind; }
    int32_t GetControl() const { return m_control; }
    float GetSpeed() const { return m_speed; }
    bool IsAlwaysStable() const { return m_alwaysStable; }
    KdLSInstance* GetEventInstance() const { return m_eventInstance; }
    bool IsWaiting() const { return GetState() == &m_waiting; }
    bool IsProcessing() const { return GetState() == &m_processing; }

    // v times the last frame's duration (seconds) times the speed.
    Vector3 ScaleByFrame(const Vector3& v) const;
    float ScaleByFrameScalar(float x) const;
    // The application's last frame duration in seconds.
    static float GetFrameDuration();

protected:
    virtual void ApplyRelativeInput() = 0;
    virtual void ApplyAbsoluteInput() = 0;
    virtual void ApplyOutput() = 0;
    // After every output event, in both states, while started.
    virtual void AfterOutputEvent() = 0;

    void ChooseInputOutput();
    void RaiseOutputEvent();
    // An event with no parameters, as a trigger call on the event instance.
    void RaiseInstanceEvent(const char* eventName);

    void OnWaitingUpdate();
    void OnProcessingEnter();
    void OnProcessingUpdate();

    KdState m_waiting;
    KdState m_processing;
    float m_speed = 0.0f;
    bool m_alwaysStable = false;
    CControllerContinuousInput* m_currentInput = nullptr;
    CControllerContinuousInputRotationStick m_rotationStick;
    CControllerContinuousInputRotationMouse m_rotationMouse;
    CControllerContinuousInputPositionStick m_positionStick;
    CControllerContinuousInputPositionArrows m_positionArrows;
    CControllerContinuousInputPositionMouse m_positionMouse;
    CControllerContinuousOutput* m_currentOutput = nullptr;
    CControllerContinuousOutputRotation m_rotationOutput;
    CControllerContinuousOutputPosition m_positionOutput;
    int32_t m_control = -1;
    int32_t m_inputKind = ContinuousKindNone;
    int32_t m_outputKind = ContinuousKindNone;
    KdLSInstance* m_eventInstance = nullptr;
};
