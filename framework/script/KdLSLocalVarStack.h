// The local variables of a virtual machine: a stack of locals, each tagged
// with the call frame (the call stack's top index) and the scope level it was
// declared in. The scope level is one counter shared by every frame.
#pragma once

#include <cstdint>

#include "framework/core/KdArray.h"
#include "framework/script/KdLSVar.h"

class KdLSLocalVarStack {
public:
    KdLSLocalVarStack(int32_t capacity, KdLSVirtualMachine* vm);

    // Top -1, scope level -1; values are dropped without releasing.
    void Reset();
    // Scope level + 1 (operation 18).
    void OpenScope();
    // A local of the frame at the current scope level with the invalid
    // value; null (logged) when the stack is full or a name does not fit.
    KdLSLocalVar* Declare(const char* typeName, const char* name, int32_t frameIndex);
    // The top local releases its value and is freed.
    void PopLocal();
    // Operation 19: pops the frame's locals of the current level, then level - 1.
    void CloseScope(int32_t frameIndex);
    // Operation 30: pops every local of the frame and brings the scope level
    // back to scopeLevelAtCall, the level when the frame was pushed.
    void CloseFrame(int32_t frameIndex, int32_t scopeLevelAtCall);
    // The newest local of the frame with that name, or null.
    KdLSLocalVar* Find(const char* name, int32_t frameIndex);

    int32_t GetTop() const { return m_top; }
    int32_t GetScopeLevel() const { return m_scopeLevel; }
    int32_t GetCapacity() const { return int32_t(m_locals.GetCount()); }
    KdLSLocalVar* GetAt(int32_t index)
    {
        return index >= 0 && index <= m_top ? &m_locals[uint32_t(index)] : nullptr;
    }

private:
    bool TopBelongsTo(int32_t frameIndex) const;

    KdArray<KdLSLocalVar> m_locals;
    int32_t m_top = -1;
    int32_t m_scopeLevel = -1;
    KdLSVirtualMachine* m_vm;
};
