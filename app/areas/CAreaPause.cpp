/*
 * Runs the pause as a context that opens on request and closes itself. Launch stores the caller
 * and options and posts a start to the parent; Activate then takes a modal level, points the
 * machine's events here, switches the pause scripts on and enters the play state. While playing,
 * Update waits for the finished flag and posts a stop once. Deactivation undoes these steps, and
 * CancelGame and Replay act on the caller that Launch stored.
 */
#include "app/areas/CAreaPause.h"

#include <cstring>

#include "app/context/CContextLoaded.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdOSManager.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace {

// The application's machine, which runs the pause scripts.
KdLSVirtualMachineQORV* GetMachine()
{
    KdLSMachineHost* host = KdLSVirtualMachineQORV::GetHost();
    return host ? host->GetApplicationMachine() : nullptr;
}

} // namespace

CAreaPause::CAreaPause()
{
    m_pausePlayState.Init(this, &CAreaPause::PausePlayEnter, &CAreaPause::PausePlayUpdate,
                          &CAreaPause::PausePlayExit);
}

CAreaPause::~CAreaPause()
{
    LeaveState();
    DestroyHud();
}

void CAreaPause::CreateHud()
{
    m_hudCreated = true;
}

void CAreaPause::DestroyHud()
{
    // Both flags drop together, so a HUD is never marked shown without being created.
    m_hudShown = false;
    m_hudCreated = false;
}

bool CAreaPause::CanLaunch()
{
    return s_pauseInput && s_pauseInput();
}

bool CAreaPause::Launch(CContextLoaded* caller, const bool options[kOptionCount])
{
    // Every refusal up to the parent test comes before a member is written, so it leaves the
    // previous caller and options as they were.
    if (!CanLaunch() || (GetStackPosition() >= 0 && IsOnTop()))
        return false;
    CContextNode* parent = GetParent();
    if (!parent)
        return false;
    // A null options array gives seven false flags. The copy frees the caller from keeping its
    // array alive.
    for (int32_t index = 0; index < kOptionCount; ++index)
        m_options[index] = options && options[index];
    if (s_menuModesHook)
        s_menuModesHook(m_options);
    m_caller = caller;
    return parent->PostStart(GetChildIndex(), kStartLayer);
}

void CAreaPause::SetPauseScriptsActive(bool flag)
{
    KdLSVirtualMachineQORV* machine = GetMachine();
    if (!machine)
        return;
    machine->SetGlobalActive(kScriptGlobal, flag);
    char withPlatform[96];
    // The platform variant is optional, hence the HasGlobal test below. With a platform name "X"
    // the second global would be "aeaPauseX".
    std::snprintf(withPlatform, sizeof withPlatform, "%s%s", kScriptGlobal, KdOSManager::GetPlatformName());
    if (machine->HasGlobal(withPlatform))
        machine->SetGlobalActive(withPlatform, flag);
}

void CAreaPause::Activate(bool flag)
{
    CContextNode* parent = GetParent();
    if (flag) {
        // The base call clears the finished flag, which is set in a new context; left set, it
        // would make PausePlayUpdate post a stop as soon as the pause is on top.
        CContext::Activate(true);
        m_stopPosted = false;
        // Everything below the pause stops updating while it stands.
        m_modalPushed = parent && parent->PushModalLevel(GetStackPosition());
        if (KdLSVirtualMachineQORV* machine = GetMachine())
            machine->SetEventContext(this);
        SetPauseScriptsActive(true);
        // The qualifier is needed because the header's using declarations make a plain SetState
        // mean the context's state word.
        KdStateGraph::SetState(&m_pausePlayState);
        return;
    }
    // The state is left while the scripts are still active, so that their "OnEndPlay" handlers can
    // run.
    LeaveState();
    SetPauseScriptsActive(false);
    // Only a level this context really pushed is popped; otherwise another context's level would
    // be removed.
    if (m_modalPushed && parent)
        parent->PopModalLevel();
    m_modalPushed = false;
    CContext::Activate(false);
}

void CAreaPause::Update()
{
    UpdateState();
}

void CAreaPause::Render()
{
}

void CAreaPause::RaisePauseEvent(const char* eventName)
{
    KdLSVirtualMachineQORV* machine = GetMachine();
    if (!machine)
        return;
    // The pause's own events go to its scripts: the menu played over it has
    // routed the machine's events through itself since the activation.
    machine->SetEventContext(this);
    machine->SetTriggerParamCount(2);
    machine->SetTriggerParamString(0, GetName());
    machine->SetTriggerParamString(1, "");
    if (machine->RaiseEvent(eventName))
        machine->ContinueTrigger(true);
}

void CAreaPause::PausePlayEnter()
{
    m_hudShown = m_hudCreated;
    RaisePauseEvent("OnBeginPlay");
}

void CAreaPause::PausePlayUpdate()
{
    // The stop waits until nothing stands above the pause. If PostStop answers false, m_stopPosted
    // stays false and the next frame tries again.
    if (m_stopPosted || !IsOnTop() || !IsFinishedWanted())
        return;
    if (CContextNode* parent = GetParent())
        m_stopPosted = parent->PostStop(GetChildIndex());
}

void CAreaPause::PausePlayExit()
{
    RaisePauseEvent("OnEndPlay");
    m_hudShown = false;
}

void CAreaPause::CancelGame()
{
    if (m_caller)
        m_caller->FinishFromHere();
}

void CAreaPause::Replay()
{
    if (!m_caller)
        return;
    CContextNode* parent = m_caller->GetParent();
    const int32_t position = m_caller->GetStackPosition();
    // A negative position means the caller is no longer active, so there is nothing to replay.
    if (!parent || position < 0)
        return;
    if (s_replayHook)
        s_replayHook(m_caller, true);
    parent->SetExitWantedFrom(position, true);
    parent->SetFinishedWantedFrom(position, true);
}

namespace {

// The running program's pause input: the "Pause" command pressed this frame.
bool PauseCommandPressed()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    return commands != nullptr && commands->IsCommandPressed(KdUserCommandManagerQORV::kPause);
}

} // namespace

void CreateAreaPause()
{
    // The new object is reached through the singleton from here on, and DestroyAreaPause deletes
    // it. A second call creates nothing but installs the input again.
    if (!CAreaPause::GetInstance())
        new CAreaPause();
    CAreaPause::SetPauseInput(&PauseCommandPressed);
}

void DestroyAreaPause()
{
    delete CAreaPause::GetInstance();
    CAreaPause::SetPauseInput(nullptr);
}
