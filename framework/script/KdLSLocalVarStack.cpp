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

void KdLSLocalVarStack::OpenScope()
{
    ++m_scopeLevel;
}

KdLSLocalVar* KdLSLocalVarStack::Declare(const char* typeName, const char* name, int32_t frameIndex,
                                         int32_t nameId, int32_t searchFrom, int32_t typeCode)
{
    if (m_top + 1 >= GetCapacity()) {
        KdLSLog("KdLSLocalVarStack::Declare: no room for local \"%s\" (%d locals)", name, GetCapacity());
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

KdLSLocalVar* KdLSLocalVarStack::DeclareKnown(const char* typeName, size_t typeLength, uint8_t typeCode,
                                              const char* name, size_t nameLength, int32_t frameIndex,
                                              int32_t nameId, int32_t searchFrom)
{
    if (m_top + 1 >= GetCapacity()) {
        KdLSLog("KdLSLocalVarStack::Declare: no room for local \"%s\" (%d locals)", name, GetCapacity());
        return nullptr;
    }
    KdLSLocalVar& local = m_locals[uint32_t(m_top + 1)];
    local.DeclareKnown(typeName, typeLength, typeCode, name, nameLength, frameIndex, m_scopeLevel);
    return Enter(local, nameId, frameIndex, searchFrom);
}

KdLSLocalVar* KdLSLocalVarStack::Enter(KdLSLocalVar& local, int32_t nameId, int32_t frameIndex, int32_t searchFrom)
{
    if (nameId >= int32_t(m_nameCounts.GetCount()))
        nameId = -1;
    // A name no text of the code spells is never looked for by number, so
    // only numbered names need to know whether they hide another local.
    local.m_nameId = nameId;
    local.m_shadowing = nameId >= 0 && m_nameCounts[uint32_t(nameId)] > 0 && searchFrom <= m_top &&
                        FindFrom(local.GetName(), frameIndex, searchFrom) != nullptr;
    const int32_t below = m_top >= 0 ? m_locals[uint32_t(m_top)].m_frameCeiling : -1;
    local.m_frameCeiling = frameIndex > below ? frameIndex : below;
    if (nameId >= 0)
        ++m_nameCounts[uint32_t(nameId)];
    if (local.m_shadowing)
        ++m_shadowingCount;
    ++m_top;
    return &local;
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

KdLSLocalVar* KdLSLocalVarStack::FindFrom(const char* name, int32_t frameIndex, int32_t first)
{
    for (int32_t i = m_top; i >= first && i >= 0; --i) {
        KdLSLocalVar& local = m_locals[uint32_t(i)];
        if (local.GetFrameIndex() == frameIndex && IsSameName(local.GetName(), name))
            return &local;
    }
    return nullptr;
}
