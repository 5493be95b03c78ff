// The variables of a virtual machine: its global array and its local stack.
#pragma once

#include <cstdint>

#include "framework/script/KdLSGlobalVarArray.h"
#include "framework/script/KdLSLocalVarStack.h"

class KdLSVariables {
public:
    KdLSVariables(int32_t globalCount, int32_t localCount, KdLSVirtualMachine* vm);

    // Every global freed, the local stack emptied (no reference released).
    void ResetAll();
    void CreateAutoNewInstances() { m_globals.CreateAutoNewInstances(); }
    void DestroyAutoNewInstances() { m_globals.DestroyAutoNewInstances(); }
    // Releases the objects that every declared global and live local holds.
    void ReleaseAll();

    KdLSGlobalVarArray& GetGlobals() { return m_globals; }
    KdLSLocalVarStack& GetLocals() { return m_locals; }

private:
    KdLSGlobalVarArray m_globals;
    KdLSLocalVarStack m_locals;
    KdLSVirtualMachine* m_vm;
};
