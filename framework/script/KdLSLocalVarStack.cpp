#include "framework/script/KdLSLocalVarStack.h"

#include "framework/script/KdLSLog.h"

namespace {

// Whether two names are equal. Compared in place rather than through the C
// library: local names are a few letters long, and every load and store of
// a script looks its name up here.
bool IsSameName(const char* left, const char* right)
{
    while (*left != '\0' && *left == *right) {
        ++left;
        ++right;
    }
    return *left == *right;
}

} // namespace

KdLSLocalVarStack::KdLSLocalVarStack(int32_t capacity, KdLSVirtualMachine* vm) : m_vm(vm)
{
    m_locals.Allocate(capacity > 0 ? uint32_t(capacity) : 0);
}

void KdLSLocalVarStack::Reset()
{
    for (KdLSLocalVar& local : m_locals)
        local.Reset(m_vm);
    m_top = -1;
    m_scopeLevel = -1;
}

void KdLSLocalVarStack::OpenScope()
{
    ++m_scopeLevel;
}

KdLSLocalVar* KdLSLocalVarStack::Declare(const char* typeName, const char* name, int32_t frameIndex)
{
    if (m_top + 1 >= GetCapacity()) {
        KdLSLog("KdLSLocalVarStack::Declare: no room for local \"%s\" (%d locals)", name, GetCapacity());
        return nullptr;
    }
    KdLSLocalVar& local = m_locals[uint32_t(m_top + 1)];
    if (!local.Declare(typeName, name, frameIndex, m_scopeLevel)) {
        KdLSLog("KdLSLocalVarStack::Declare: local \"%.32s\" of type \"%.32s\" does not fit a name", name,
                typeName);
        return nullptr;
    }
    ++m_top;
    return &local;
}

void KdLSLocalVarStack::PopLocal()
{
    if (m_top < 0)
        return;
    KdLSLocalVar& local = m_locals[uint32_t(m_top)];
    local.SetValue(KdLSInvalidHandle, m_vm, true);
    local.Reset(m_vm);
    --m_top;
}

bool KdLSLocalVarStack::TopBelongsTo(int32_t frameIndex) const
{
    return m_top >= 0 && m_locals[uint32_t(m_top)].GetFrameIndex() == frameIndex;
}

void KdLSLocalVarStack::CloseScope(int32_t frameIndex)
{
    while (TopBelongsTo(frameIndex) && m_locals[uint32_t(m_top)].GetScopeLevel() == m_scopeLevel)
        PopLocal();
    if (m_scopeLevel < 0) {
        KdLSLog("KdLSLocalVarStack::CloseScope: no scope is open");
        return;
    }
    --m_scopeLevel;
}

void KdLSLocalVarStack::CloseFrame(int32_t frameIndex, int32_t scopeLevelAtCall)
{
    // Every local of the frame goes, whatever level it was declared at: a
    // body that declared a local without opening a scope, or a callee that
    // left the shared level lower, must not keep the frame's locals alive
    // (closing scope by scope could then never reach them).
    while (TopBelongsTo(frameIndex))
        PopLocal();
    m_scopeLevel = scopeLevelAtCall;
}

KdLSLocalVar* KdLSLocalVarStack::Find(const char* name, int32_t frameIndex)
{
    for (int32_t i = m_top; i >= 0; --i) {
        KdLSLocalVar& local = m_locals[uint32_t(i)];
        if (local.GetFrameIndex() == frameIndex && IsSameName(local.GetName(), name))
            return &local;
    }
    return nullptr;
}
