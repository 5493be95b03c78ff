// The local variables of a virtual machine: a stack of locals, each tagged
// with the call frame (the call stack's top index) and the scope level it was
// declared in. The scope level is one counter shared by every frame.
//
// For the translated code it also keeps, per name of the loaded code's texts,
// how many live locals bear it, and how many live locals hide another one of
// their frame: while none does, a local found once at a place of its frame is
// the one a search by name would find there.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/core/KdArray.h"
#include "framework/script/KdLSVar.h"

class KdLSCodeTranslation;

class KdLSLocalVarStack {
public:
    // Declare looks the name number up itself.
    static constexpr int32_t LookUpNameId = -2;

    KdLSLocalVarStack(int32_t capacity, KdLSVirtualMachine* vm);

    // Top -1, scope level -1; values are dropped without releasing.
    void Reset();
    // The names the locals are numbered by (null: none); every local is
    // dropped as by Reset.
    void SetNames(const KdLSCodeTranslation* names);
    // Scope level + 1 (operation 18).
    void OpenScope() { ++m_scopeLevel; }
    // A local of the frame at the current scope level with the invalid
    // value; null (logged) when the stack is full or a name does not fit.
    // nameId is the name's number when the caller knows it; a local of the
    // frame with the same name is looked for from searchFrom up (a frame's
    // own locals all lie above the top it found when it was pushed);
    // typeCode is the type name's code when the caller knows it, else -1.
    KdLSLocalVar* Declare(const char* typeName, const char* name, int32_t frameIndex,
                          int32_t nameId = LookUpNameId, int32_t searchFrom = 0, int32_t typeCode = -1);
    // Declare for texts known to fit a name, with their lengths and the
    // type's code.
    // Defined here: every call of a script method declares its arguments.
    KdLSLocalVar* DeclareKnown(const char* typeName, size_t typeLength, uint8_t typeCode, const char* name,
                               size_t nameLength, int32_t frameIndex, int32_t nameId, int32_t searchFrom)
    {
        if (m_top + 1 >= GetCapacity()) {
            LogFull(name);
            return nullptr;
        }
        KdLSLocalVar& local = m_locals[uint32_t(m_top + 1)];
        local.DeclareKnown(typeName, typeLength, typeCode, name, nameLength, frameIndex, m_scopeLevel);
        return Enter(local, nameId, frameIndex, searchFrom);
    }
    // The top local releases its value and is freed.
    void PopLocal();
    // Operation 19: pops the frame's locals of the current level, then level - 1.
    void CloseScope(int32_t frameIndex);
    // Operation 30: pops every local of the frame and brings the scope level
    // back to scopeLevelAtCall, the level when the frame was pushed.
    void CloseFrame(int32_t frameIndex, int32_t scopeLevelAtCall);
    // The newest local of the frame with that name, or null.
    KdLSLocalVar* Find(const char* name, int32_t frameIndex) { return FindFrom(name, frameIndex, 0); }
    // The same, among the locals from index first up.
    KdLSLocalVar* FindFrom(const char* name, int32_t frameIndex, int32_t first);
    // Whether a live local belongs to that frame index or a higher one.
    bool HasLocalsOfFrameAtLeast(int32_t frameIndex) const
    {
        return m_top >= 0 && m_locals[uint32_t(m_top)].m_frameCeiling >= frameIndex;
    }

    int32_t GetTop() const { return m_top; }
    int32_t GetScopeLevel() const { return m_scopeLevel; }
    int32_t GetCapacity() const { return int32_t(m_locals.GetCount()); }
    KdLSLocalVar* GetAt(int32_t index)
    {
        return index >= 0 && index <= m_top ? &m_locals[uint32_t(index)] : nullptr;
    }
    // How many live locals bear the name of that number, of the names from
    // 0 to GetNameCount() - 1.
    int32_t CountNamed(int32_t nameId) const { return m_nameCounts[uint32_t(nameId)]; }
    int32_t GetNameCount() const { return int32_t(m_nameCounts.GetCount()); }
    // How many live locals hide an older local of their frame with their name.
    int32_t GetShadowingCount() const { return m_shadowingCount; }

private:
    // The translated code reads the locals of its frame in place.
    friend class KdLSInterpreter;

    bool TopBelongsTo(int32_t frameIndex) const
    {
        return m_top >= 0 && m_locals[uint32_t(m_top)].GetFrameIndex() == frameIndex;
    }
    // The bookkeeping of a local just made at the top + 1.
    KdLSLocalVar* Enter(KdLSLocalVar& local, int32_t nameId, int32_t frameIndex, int32_t searchFrom)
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
    void LogFull(const char* name) const;

    KdArray<KdLSLocalVar> m_locals;
    KdArray<int32_t> m_nameCounts;
    const KdLSCodeTranslation* m_names = nullptr;
    int32_t m_top = -1;
    int32_t m_scopeLevel = -1;
    int32_t m_shadowingCount = 0;
    KdLSVirtualMachine* m_vm;
};
