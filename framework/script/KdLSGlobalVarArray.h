// The global variables of a virtual machine: a fixed array of slots, free
// when their name is null. Declare on a full array is refused with a log line.
#pragma once

#include <cstdint>

#include "framework/core/KdArray.h"
#include "framework/script/KdLSVar.h"

class KdLSGlobalVarArray {
public:
    KdLSGlobalVarArray(int32_t count, KdLSVirtualMachine* vm);

    void ResetAll();
    // The first free slot with that type and name and an invalid value; null
    // when no slot is free.
    KdLSGlobalVar* Declare(const char* typeName, const char* name);
    KdLSGlobalVar* Find(const char* name);
    // Name and type become null; the value is kept.
    void Undeclare(const char* name);
    int32_t FindFree() const;
    KdLSGlobalVar* GetAt(int32_t index);
    bool IsFree(int32_t index) const;
    int32_t GetCount() const { return int32_t(m_globals.GetCount()); }
    // Changes whenever a global is declared, undeclared or reset, so that a
    // Find remembered under one generation holds while it lasts.
    uint32_t GetGeneration() const { return m_generation; }

    // Every "autonew" global gets a new instance of its type (one reference).
    void CreateAutoNewInstances();
    // Every "autonew" global's instance loses the properties typed with its
    // class and its reference from the global, which is undeclared.
    void DestroyAutoNewInstances();

private:
    KdArray<KdLSGlobalVar> m_globals;
    KdLSVirtualMachine* m_vm;
    uint32_t m_generation = 0;
};
