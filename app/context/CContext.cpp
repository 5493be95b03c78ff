/*
 * Implements a context's view of its place in the parent's stack. The constructor hangs it under
 * the context manager, and the parent node, a friend class, can write its index and stack
 * position; position -1 means not active. The neighbour and focus questions are worked out from
 * that position and the parent's stack on every call. Requests to finish are mere flags here,
 * which the flow polls.
 */
#include "app/context/CContext.h"

#include <cstring>

#include "app/context/CContextManager.h"
#include "framework/core/KdLog.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

CContext::CContext()
{
    // Without a manager the context stays parentless: it is never on top, has no neighbours and
    // never gets focus.
    if (CContextManager* manager = CContextManager::GetInstance())
        manager->AddChild(this);
}

CContext::~CContext()
{
    if (m_parent)
        m_parent->RemoveChild(m_childIndex);
}

void CContext::Activate(bool flag)
{
    if (flag) {
        m_state = kStateReady;
        m_finishedWanted = 0;
    } else {
        // The finished flag is left alone here, so it can still be read after the context has
        // stopped; the next activation clears it.
        m_state = kStateInactive;
    }
}

void CContext::Suspend(bool flag)
{
    // Each true must be matched by one false, because every call pushes or pops one level on this
    // context's own children.
    if (flag)
        PushModalLevel(kSuspendLevel);
    else
        PopModalLevel();
}

void CContext::SetImmediateFinishWanted(bool flag)
{
    // Only the children are told; the context's own flag is set separately by
    // SetImmediateFinishWantedFlag.
    if (HasActiveChildren())
        SetImmediateFinishWantedFrom(0, flag);
}

bool CContext::CanFinish() const
{
    return !HasActiveChildren() || AllCanFinishFrom(0);
}

KdLSEventContext* CContext::GetEventContextBelow() const
{
    return GetContextBelow();
}

void CContext::SetName(const char* name)
{
    if (!name)
        name = "";
    size_t length = std::strlen(name);
    // A name of 31 characters fits with its terminator; one of 32 is cut to 31.
    if (length >= sizeof(m_name)) {
        KdLog::Printf("CContext::SetName: name \"%.31s...\" cut to %d characters\n", name, kNameSize - 1);
        length = sizeof(m_name) - 1;
    }
    std::memcpy(m_name, name, length);
    m_name[length] = '\0';
}

void CContext::SetTransitionFlag(int32_t which, bool value)
{
    if (which == 0 || which == 1)
        m_transitionFlags[which] = value;
}

bool CContext::GetTransitionFlag(int32_t which) const
{
    return (which == 0 || which == 1) && m_transitionFlags[which] != 0;
}

bool CContext::IsOnTop() const
{
    // The test against -1 keeps an inactive context from counting as top should the parent's top
    // position also be -1.
    return m_parent && m_stackPosition != -1 && m_stackPosition == m_parent->GetTopPosition();
}

CContext* CContext::GetContextAbove() const
{
    if (!m_parent || m_stackPosition < 0 || IsOnTop())
        return nullptr;
    return m_parent->GetActive(m_stackPosition + 1);
}

CContext* CContext::GetContextBelow() const
{
    // This covers both an inactive context (-1) and the bottom of the stack (0), so the index
    // below is never negative.
    if (!m_parent || m_stackPosition <= 0)
        return nullptr;
    return m_parent->GetActive(m_stackPosition - 1);
}

CContext* CContext::FindContextBelowAccepting(int32_t kind) const
{
    if (!m_parent || m_stackPosition <= 0)
        return nullptr;
    // The search starts just below this context: from position 3 it begins at 2.
    return m_parent->GetActive(m_parent->FindBelowAccepting(kind, m_stackPosition - 1));
}

bool CContext::IsBelowFinishedWanted() const
{
    CContext* below = GetContextBelow();
    return !below || below->IsFinishedWanted();
}

bool CContext::HasFocus(bool requireTop, int32_t minimumLayer, bool requireNoPending) const
{
    if (m_finishedWanted || !m_parent || m_stackPosition < 0)
        return false;
    if (requireTop ? !IsOnTop() : !m_parent->IsUncovered(m_stackPosition, false, true))
        return false;
    if (requireNoPending && m_parent->HasPending())
        return false;
    // With a minimumLayer of 6, a start queued at layer 6 denies focus, while one at layer 5 does
    // not.
    return m_parent->HighestQueuedStartLayer() < minimumLayer;
}

void CContext::RaiseOnForeground(const char* givenName, KdLSVirtualMachineQORV* machine)
{
    if (!m_parent || !machine)
        return;
    CContext* above = m_parent->FindAboveInSnapshot(this);
    // No context above in the snapshot means nothing was uncovered, and a context that is
    // finishing raises nothing either.
    if (m_finishedWanted || !above)
        return;
    machine->SetTriggerParamCount(3);
    machine->SetTriggerParamString(0, m_name);
    machine->SetTriggerParamString(1, givenName ? givenName : "");
    machine->SetTriggerParamString(2, above->GetName());
    if (machine->RaiseEvent("OnForeground"))
        machine->ContinueTrigger(true);
}

void CContext::TransferChild(CContext* child, bool back)
{
    CContext* below = GetContextBelow();
    if (!below || !child)
        return;
    CContext* source = back ? below : this;
    CContext* target = back ? this : below;
    source->MoveChild(child, target);
    // The child has moved by now; an inactive target has no place in the stack to compare, so no
    // lists are refreshed.
    if (target->m_stackPosition < 0)
        return;
    // True only for a move downwards: with this context at 3 and the other at 2, the target is 2
    // and both update lists are rebuilt, the target's first. With back set the target is 3 and
    // neither is rebuilt here.
    if (target->m_stackPosition < source->m_stackPosition) {
        target->RefreshUpdateList();
        source->RefreshUpdateList();
    }
}
