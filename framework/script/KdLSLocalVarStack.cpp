#include "framework/script/KdLSLocalVarStack.h"

#include "framework/script/KdLSCodeTranslation.h"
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
    for (int32_t& count : m_nameCounts)
        count = 0;
    m_top = -1;
    m_scopeLevel = -1;
    m_shadowingCount = 0;
}

void KdLSLocalVarStack::SetNames(const KdLSCodeTranslation* names)
{
    m_names = names;
    m_nameCounts.Allocate(names ? uint32_t(names->GetNameCount()) : 0);
    Reset();
}

KdLSLocalVar* KdLSLocalVarStack::Declare(const char* typeName, const char* name, int32_t frameIndex,
                                         int32_t nameId, int32_t searchFrom, int32_t typeCode)
{
    if (m_top + 1 >= GetCapacity()) {
        LogFull(name);
        return nullptr;
    }
    KdLSLocalVar& local = m_locals[uint32_t(m_top + 1)];
    if (!local.Declare(typeName, name, frameIndex, m_scopeLevel, typeCode)) {
        KdLSLog("KdLSLocalVarStack::Declare: local \"%.32s\" of type \"%.32s\" does not fit a name", name,
                typeName);
        return nullptr;
    }
    if (nameId == LookUpNameId)
        nameId = m_names ? m_names->FindNameId(local.GetName()) : -1;
    return Enter(local, nameId, frameIndex, searchFrom);
}

void KdLSLocalVarStack::LogFull(const char* name) const
{
    KdLSLog("KdLSLocalVarStack::Declare: no room for local \"%s\" (%d locals)", name, GetCapacity());
}

void KdLSLocalVarStack::PopLocal()
{
    if (m_top < 0)
        return;
    KdLSLocalVar& local = m_locals[uint32_t(m_top)];
    local.SetValue(KdLSInvalidHandle, m_vm, true);
    if (local.m_nameId >= 0)
        --m_nameCounts[uint32_t(local.m_nameId)];
    if (local.m_shadowing)
        --m_shadowingCount;
    local.FreeLocal();
    --m_top;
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

KdLSLocalVar* KdLSLocalVarStack::FindFrom(const char* name, int32_t frameIndex, int32_t first)
{
    for (int32_t i = m_top; i >= first && i >= 0; --i) {
        KdLSLocalVar& local = m_locals[uint32_t(i)];
        if (local.GetFrameIndex() == frameIndex && IsSameName(local.GetName(), name))
            return &local;
    }
    return nullptr;
}
