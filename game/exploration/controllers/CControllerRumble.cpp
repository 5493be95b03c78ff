/*
 * Runs a timed pad vibration as a graph with one state. SetRumble only stores the motor flags and
 * the duration; entering m_rumbling sends them to the input manager and starts the timer. Update
 * then drives that state until the timer finishes, which leads back to Stop. Script comes in
 * through a single native, which stores the settings before it calls Start.
 */
#include "game/exploration/controllers/CControllerRumble.h"

#include "framework/media/KdInputManager.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "game/exploration/controllers/ControllerScriptTools.h"

namespace {

// The input manager sets one motor at a time: 0 the first, 1 the second.
constexpr int32_t kFirstMotor = 0;
constexpr int32_t kSecondMotor = 1;

} // namespace

CControllerRumble::CControllerRumble()
{
    m_rumbling.Init(this, &CControllerRumble::OnRumbleEnter, &CControllerRumble::OnRumbleUpdate,
                    &CControllerRumble::OnRumbleExit);
}

void CControllerRumble::Start()
{
    SetState(&m_rumbling);
    m_started = true;
}

void CControllerRumble::Stop()
{
    // Leaving the state runs OnRumbleExit, which rests the motors; then the stored settings go
    // back to their defaults. A later Start without a new SetRumble would run for 1000 ms with
    // both strengths at 0.
    LeaveState();
    ResetRumble();
    m_started = false;
}

void CControllerRumble::Suspend(bool suspended)
{
    // A rumble cut off here is not taken up again when the suspension ends; it needs a new Start.
    if (suspended && IsRumbling())
        Stop();
}

void CControllerRumble::SetModeActive(bool active)
{
    if (!active && IsRumbling())
        Stop();
}

void CControllerRumble::Update()
{
    UpdateState();
}

void CControllerRumble::SetRumble(bool motor1, bool motor2, int32_t duration)
{
    m_motor1 = motor1;
    m_motor2 = motor2;
    m_duration = duration;
}

void CControllerRumble::ResetRumble()
{
    SetRumble(false, false, kDefaultDuration);
}

void CControllerRumble::OnRumbleEnter()
{
    // Without an input manager no motor is set, but the timer still runs, so the state ends at its
    // usual time. With both flags on, the strengths sent are 1.0 and 0.5.
    if (KdInputManager* input = KdInputManager::GetInstance()) {
        input->SetVibration(kFirstMotor, m_motor1 ? 1.0f : 0.0f);
        input->SetVibration(kSecondMotor, m_motor2 ? kSecondMotorStrength : 0.0f);
    }
    m_timer.SetCountDown(false);
    m_timer.SetDuration(float(m_duration));
    m_timer.Start();
}

void CControllerRumble::OnRumbleUpdate()
{
    m_timer.Update();
    if (m_timer.IsFinished())
        Stop();
}

void CControllerRumble::OnRumbleExit()
{
    m_timer.Stop();
    // Both motors rest: stopping the vibration alone leaves the second one running.
    if (KdInputManager* input = KdInputManager::GetInstance()) {
        input->StopVibration();
        input->SetVibration(kSecondMotor, 0.0f);
    }
}

// ---- natives ----

namespace {

void LaunchRumbleNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool motor1 = stack->PeekBool(0);
    const bool motor2 = stack->PeekBool(1);
    const int32_t duration = stack->PeekInt(2);
    // The arguments are read before this pop, which happens even when the instance yields no
    // controller.
    stack->PopArguments();
    if (auto* controller = ControllerScriptTools::ControllerOf<CControllerRumble>(instance)) {
        controller->SetRumble(motor1, motor2, duration);
        controller->Start();
    }
}

CController* Create(int, int)
{
    return new CControllerRumble();
}

} // namespace

void ControllerRumbleNatives(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding bindings[] = {
        {"ControllerRumble::LaunchRumble", LaunchRumbleNative},
    };
    ControllerScriptTools::BindKindNatives(vm, ControllerKindRumble, bindings,
                                           int32_t(sizeof(bindings) / sizeof(bindings[0])));
}

void CControllerRumble::Install()
{
    ControllerKindTable::SetFactory(ControllerKindRumble, &Create);
    ControllerKindTable::SetRegistrar(ControllerKindRumble, &ControllerRumbleNatives);
}
