/*
 * Keeps a virtual machine's globals in slots that are allocated once, so a pointer to a global
 * keeps naming the same slot while the array lives. A slot goes from free to declared and back,
 * and the generation counter rises with such changes to tell holders of a remembered lookup to
 * search again. Autonew globals receive their instances in a separate pass after declaration.
 */
#include "framework/script/KdLSGlobalVarArray.h"

#include <cstring>

#include "framework/script/KdLSLog.h"
#include "framework/script/KdLSVirtualMachine.h"

KdLSGlobalVarArray::KdLSGlobalVarArray(int32_t count, KdLSVirtualMachine* vm) : m_vm(vm)
{
    m_globals.Allocate(count > 0 ? uint32_t(count) : 0);
}

void KdLSGlobalVarArray::ResetAll()
{
    ++m_generation;
    for (KdLSGlobalVar& global : m_globals)
        global.Reset(m_vm);
}

KdLSGlobalVar* KdLSGlobalVarArray::Declare(const char* typeName, const char* name)
{
    int32_t index = FindFree();
    if (index < 0) {
        KdLSLog("KdLSGlobalVarArray::Declare: no free slot for \"%s\" (%d globals)", name, GetCount());
        return nullptr;
    }
    // Raised only once a slot is found, so a refused declaration leaves remembered lookups valid.
    ++m_generation;
    KdLSGlobalVar& global = m_globals[uint32_t(index)];
    // A free slot holds no reference (it was reset, or emptied before it was
    // undeclared), so the invalid value is written as it stands.
    global.Declare(typeName, name);
    global.SetValue(KdLSInvalidHandle, m_vm, false);
    return &global;
}

KdLSGlobalVar* KdLSGlobalVarArray::Find(const char* name)
{
    for (KdLSGlobalVar& global : m_globals) {
        // The free test must come first: a free slot's name is null, which strcmp cannot take.
        if (!global.IsFree() && std::strcmp(global.GetName(), name) == 0)
            return &global;
    }
    return nullptr;
}

void KdLSGlobalVarArray::Undeclare(const char* name)
{
    ++m_generation;
    KdLSGlobalVar* global = Find(name);
    if (global)
        global->Undeclare();
}

int32_t KdLSGlobalVarArray::FindFree() const
{
    for (uint32_t i = 0; i < m_globals.GetCount(); ++i) {
        if (m_globals[i].IsFree())
            return int32_t(i);
    }
    return -1;
}

KdLSGlobalVar* KdLSGlobalVarArray::GetAt(int32_t index)
{
    return index >= 0 && index < GetCount() ? &m_globals[uint32_t(index)] : nullptr;
}

bool KdLSGlobalVarArray::IsFree(int32_t index) const
{
    return index < 0 || index >= GetCount() || m_globals[uint32_t(index)].IsFree();
}

void KdLSGlobalVarArray::CreateAutoNewInstances()
{
    for (KdLSGlobalVar& global : m_globals) {
        if (global.IsFree() || !global.IsAutoNew())
            continue;
        int32_t handle = m_vm->CreateInstance(global.GetTypeName());
        if (KdLSValue::IsInvalid(handle)) {
            KdLSLog("KdLSGlobalVarArray::CreateAutoNewInstances: no instance of \"%s\" for \"%s\"",
                    global.GetTypeName(), global.GetName());
            // The global keeps the value it had, and the remaining globals still get their
            // instances.
            continue;
        }
        global.SetValue(handle, m_vm, true);
    }
}

void KdLSGlobalVarArray::DestroyAutoNewInstances()
{
    for (KdLSGlobalVar& global : m_globals) {
        if (global.IsFree() || !global.IsAutoNew())
            continue;
        // Order matters: the handle is needed to clear the references to it, and the global's own
        // reference must go before Undeclare, because Declare later overwrites a free slot's value
        // without releasing it.
        if (!KdLSValue::IsInvalid(global.GetValue()))
            m_vm->ClearReferencesTo(global.GetValue());
        global.SetValue(KdLSInvalidHandle, m_vm, true);
        ++m_generation;
        global.Undeclare();
    }
    m_vm->DumpInstances();
}
