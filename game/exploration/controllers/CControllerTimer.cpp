/*
 * Gives scripts a named timer that counts up or down and reports its end as an event. Prepare sets
 * direction, duration and name without starting anything; Start sets m_started, and Update
 * advances the timer only while that flag is set. When the timer is finished, Update raises
 * "OnTimerFinished" with the stored name. The natives at the end read their arguments from the
 * script stack and forward them to the controller of the calling instance.
 */
#include "game/exploration/controllers/CControllerTimer.h"

#include "app/managers/CManagerNatives.h"
#include "framework/script/KdLSDefinitionTable.h"
#include "framework/script/KdLSValueStack.h"
#include "game/common/controllers/IControllerScene.h"
#include "game/exploration/controllers/ControllerScriptTools.h"

void CControllerTimer::Start()
{
    m_started = true;
    m_timer.Start();
}

void CControllerTimer::Stop()
{
    m_timer.Stop();
    m_started = false;
}

void CControllerTimer::SetModeActive(bool active)
{
    // Leaving the mode does not stop the timer by itself: it goes on unless the scene also reports
    // that its owner is wanted finished. Without a scene it goes on too.
    if (!active && m_started && m_scene && m_scene->IsOwnerFinishedWanted())
        Stop();
}

void CControllerTimer::Update()
{
    if (!m_started)
        return;
    m_timer.Update();
    // The event carries the name from the latest Prepare, so a script can tell which timer has
    // ended.
    if (m_timer.IsFinished())
        ControllerScriptTools::RaiseEvent(m_machine, "OnTimerFinished", {m_name.GetText()});
}

void CControllerTimer::Prepare(const char* name, bool countDown, float seconds)
{
    m_timer.SetCountDown(countDown);
    // This uses the controller's own SetDuration, as the SetDuration native does, so both ways
    // treat the seconds alike.
    SetDuration(seconds);
    // A null name is stored as an empty text, and the event then carries that.
    m_name.Assign(name ? name : "");
}

// ---- natives ----

namespace {

using ControllerScriptTools::ControllerOf;

// The result may be null, so every native checks it before use.
CControllerTimer* TimerOf(KdLSInstance* instance)
{
    return ControllerOf<CControllerTimer>(instance);
}

// Shared body of the Prepare and PrepareAndStart natives, which differ only in the start flag.
// Arguments are the name, the direction and the seconds, in that order.
void Prepare(KdLSInstance* instance, KdLSValueStack* stack, bool start)
{
    // The buffer holds 31 characters and the terminator; the controller never sees more of a
    // script's name than that.
    KdStringStatic<32> name;
    CManagerNatives::CopyText(stack, 0, name);
    const bool countDown = stack->PeekBool(1);
    const float seconds = stack->PeekFloat(2);
    stack->PopArguments();
    if (CControllerTimer* timer = TimerOf(instance)) {
        timer->Prepare(name.GetText(), countDown, seconds);
        // Starting comes after preparing, so the run begins with the new direction and duration.
        if (start)
            timer->Start();
    }
}

void PrepareNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    Prepare(instance, stack, false);
}

void PrepareAndStartNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    Prepare(instance, stack, true);
}

void UnprepareNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    // The arguments are popped before the controller is looked up, so the stack is cleared even
    // when there is none.
    stack->PopArguments();
    if (CControllerTimer* timer = TimerOf(instance))
        timer->Unprepare();
}

void StartNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CControllerTimer* timer = TimerOf(instance))
        timer->Start();
}

void StopNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CControllerTimer* timer = TimerOf(instance))
        timer->Stop();
}

void StopAndUnprepareNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    stack->PopArguments();
    if (CControllerTimer* timer = TimerOf(instance)) {
        // The timer is halted first, so it is no longer running when its preparation is taken
        // away.
        timer->Stop();
        timer->Unprepare();
    }
}

void SetDurationNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const float seconds = stack->PeekFloat(0);
    stack->PopArguments();
    if (CControllerTimer* timer = TimerOf(instance))
        timer->SetDuration(seconds);
}

void PauseNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    const bool paused = stack->PeekBool(0);
    stack->PopArguments();
    if (CControllerTimer* timer = TimerOf(instance))
        timer->SetPaused(paused);
}

void GetTimeNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CControllerTimer* timer = TimerOf(instance);
    // A script always gets a value back: 0.0 here, and false from IsFinished, when the instance
    // has no timer controller.
    stack->ReturnFloat(timer ? timer->GetTime() : 0.0f);
}

void IsFinishedNative(KdLSInstance* instance, KdLSValueStack* stack, int32_t, KdLSVirtualMachine*)
{
    CControllerTimer* timer = TimerOf(instance);
    stack->ReturnBool(timer && timer->IsFinished());
}

CController* Create(int, int)
{
    return new CControllerTimer();
}

} // namespace

void ControllerTimerNatives(KdLSVirtualMachineQORV* vm)
{
    static const KdLSNativeBinding bindings[] = {
        {"ControllerTimer::Prepare", PrepareNative},
        {"ControllerTimer::Unprepare", UnprepareNative},
        {"ControllerTimer::Start", StartNative},
        {"ControllerTimer::Stop", StopNative},
        {"ControllerTimer::PrepareAndStart", PrepareAndStartNative},
        {"ControllerTimer::StopAndUnprepare", StopAndUnprepareNative},
        {"ControllerTimer::SetDuration", SetDurationNative},
        {"ControllerTimer::Pause", PauseNative},
        {"ControllerTimer::GetTime", GetTimeNative},
        {"ControllerTimer::IsFinished", IsFinishedNative},
    };
    ControllerScriptTools::BindKindNatives(vm, ControllerKindTimer, bindings,
                                           int32_t(sizeof(bindings) / sizeof(bindings[0])));
}

void CControllerTimer::Install()
{
    // The factory creates controllers of this kind and the registrar binds their natives; both go
    // into the slot of ControllerKindTimer.
    ControllerKindTable::SetFactory(ControllerKindTimer, &Create);
    ControllerKindTable::SetRegistrar(ControllerKindTimer, &ControllerTimerNatives);
}
