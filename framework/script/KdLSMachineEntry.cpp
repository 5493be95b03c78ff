/*
 * Lets one thread at a time hold a machine and counts its nested entries; the owner is cleared
 * when the last of them leaves. With NDEBUG defined the guard does nothing.
 */
#include "framework/script/KdLSMachineEntry.h"

#include <cassert>

#include "framework/script/KdLSLog.h"

bool KdLSMachineEntryState::Enter()
{
    std::thread::id self = std::this_thread::get_id();
    // A failed exchange writes the current owner here, so comparing it with self tells a nested
    // entry from a second thread.
    std::thread::id nobody;
    // The first entry claims the machine; nested entries find themselves.
    if (!m_owner.compare_exchange_strong(nobody, self) && nobody != self)
        return false;
    m_depth.fetch_add(1);
    return true;
}

void KdLSMachineEntryState::Leave()
{
    if (m_depth.fetch_sub(1) == 1)
        m_owner.store(std::thread::id());
}

#ifndef NDEBUG
KdLSMachineEntry::KdLSMachineEntry(KdLSMachineEntryState& state) : m_state(state)
{
    bool entered = m_state.Enter();
    if (!entered)
        KdLSLog("KdLSMachineEntry: a second thread entered a virtual machine in use");
    assert(entered && "a virtual machine is entered by one thread at a time");
}

KdLSMachineEntry::~KdLSMachineEntry()
{
    m_state.Leave();
}
#else
KdLSMachineEntry::KdLSMachineEntry(KdLSMachineEntryState&)
{
}

KdLSMachineEntry::~KdLSMachineEntry()
{
}
#endif
