/*
 * Moves platform requests between wanted and shown. Process compares the two states and acts only
 * when they differ. The sign-out keeps its shown state in a flag, while the system requests read
 * theirs from the context stack. A request that cannot be applied yet stays wanted and is tried
 * again on the next call.
 */
#include "app/context/CQORVRequest.h"

#include "app/context/CContext.h"
#include "app/context/CQORVContextManager.h"
#include "framework/core/KdOSManager.h"
#include "framework/core/KdString.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

void CQORVRequest::Process()
{
    Refresh();
    bool wanted = m_wanted != 0;
    if (IsShown() == wanted)
        return;
    if (!wanted) {
        Cancel();
        return;
    }
    if (m_manager.IsIdleNoPending() && m_manager.NoOtherRequestInProgress(this))
        Apply();
}

void CQORVRequestSignOut::Refresh()
{
    // Before the trigger is raised the request is left alone; otherwise a sign-out with the
    // application on top would be dropped unraised.
    if (!m_wanted || !m_raised)
        return;
    CContext* application = m_manager.FindChildByRole(CContextRole_Application);
    m_wanted = !(application && application->IsOnTop());
}

void CQORVRequestSignOut::Apply()
{
    // Set before the machine check, so without a machine the request still counts as shown and is
    // not applied again.
    m_raised = 1;
    KdLSVirtualMachineQORV* machine = KdLSVirtualMachineQORV::GetCurrentMachine();
    if (!machine)
        return;
    machine->SetTriggerParamCount(0);
    if (machine->RaiseOnInstances("OnSignOut", m_manager.GetCurrentArea(nullptr), false))
        machine->ContinueTrigger(true);
}

int CQORVRequestSystem::GetRole() const
{
    return CContextRole_System;
}

bool CQORVRequestSystem::IsShown() const
{
    CContext* context = m_manager.FindChildByRole(static_cast<CContextRole>(GetRole()));
    // A missing context counts as shown, so Process never tries to start it.
    return !context || context->IsOnTop();
}

void CQORVRequestSystem::Apply()
{
    CContext* context = m_manager.FindChildByRole(static_cast<CContextRole>(GetRole()));
    // A context that is active beneath another one is not shown, yet it must not be started twice;
    // the same goes for a queued start.
    if (context && context->GetStackPosition() < 0 && !m_manager.IsStartQueued(context->GetChildIndex()))
        m_manager.PostStart(context->GetChildIndex(), CQORVContextManager::kStartLayerCount - 1);
}

bool CQORVRequestSystem::IsInProgress() const
{
    CContext* context = m_manager.FindChildByRole(static_cast<CContextRole>(GetRole()));
    return context && (context->GetStackPosition() >= 0 || m_manager.IsStartQueued(context->GetChildIndex()));
}

void CQORVRequestSystem::Cancel()
{
    if (CContext* context = m_manager.FindChildByRole(static_cast<CContextRole>(GetRole())))
        context->SetFinishedWanted(true);
}

int CQORVRequestSystemMessage::GetRole() const
{
    return CContextRole_SystemMessage;
}

void CQORVRequestSystemMessage::Apply()
{
    KdString textId;
    textId.Format("System_%sControllerConnectionRequest", KdOSManager::GetPlatformName());
    if (s_showMessage)
        s_showMessage(textId.GetText());
    CQORVRequestSystem::Apply();
}
