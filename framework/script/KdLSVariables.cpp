/*
 * Resets the globals and the local stack together, or releases the objects they hold.
 */
#include "framework/script/KdLSVariables.h"

KdLSVariables::KdLSVariables(int32_t globalCount, int32_t localCount, KdLSVirtualMachine* vm)
    : m_globals(globalCount, vm), m_locals(localCount, vm), m_vm(vm)
{
}

void KdLSVariables::ResetAll()
{
    m_globals.ResetAll();
    m_locals.Reset();
}

void KdLSVariables::ReleaseAll()
{
    while (m_locals.GetTop() >= 0)
        m_locals.PopLocal();
    for (int32_t i = 0; i < m_globals.GetCount(); ++i) {
        KdLSGlobalVar* global = m_globals.GetAt(i);
        // Assigning the invalid handle drops the reference to the object; the variable stays
        // declared.
        if (!global->IsFree())
            global->SetValue(KdLSInvalidHandle, m_vm, true);
    }
}
