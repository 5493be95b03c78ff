// The button-hint layout of a guided context: up to six named groups, and
// whether the guide shows them. CGuideLayout is the base the on-screen layout
// shares; CGuideLayoutParam is the description every guided context carries
// (made for it as it is constructed, see CGuideBoot) and that its code and
// scripts fill.
#pragma once

#include <atomic>
#include <cstdint>

#include "game/common/guide/CGuideGroup.h"

class CContextGuided;
class IGuideSceneContext;

class CGuideLayout {
public:
    static constexpr int32_t kMaxGroups = 6;

    virtual ~CGuideLayout() = default;
    // Clears the group pointers (the groups themselves are left alone).
    virtual void Reset();

    int32_t GetGroupCount() const { return m_groupCount; }
    // Null outside 0..count-1.
    CGuideGroup* GetGroup(int32_t index) const
    {
        return index >= 0 && index < m_groupCount ? m_groups[index] : nullptr;
    }

protected:
    // False, storing nothing, when the layout already holds six groups.
    bool AppendGroup(CGuideGroup* group);
    // Drops the entry, keeping the others in order; false when it is absent.
    bool RemoveGroupEntry(const CGuideGroup* group);

    CGuideGroup* m_groups[kMaxGroups] = {};
    int32_t m_groupCount = 0;
};

class CGuideLayoutParam : public CGuideLayout {
public:
    explicit CGuideLayoutParam(CContextGuided* owner);
    // Gives its pool groups back; adopted groups stay with their owner.
    ~CGuideLayoutParam() override;
    CGuideLayoutParam(const CGuideLayoutParam&) = delete;
    CGuideLayoutParam& operator=(const CGuideLayoutParam&) = delete;

    // Disabled, no scene context, no groups (pool groups given back).
    void Reset() override;

    CGuideGroupParam* GetGroupParam(int32_t index) const
    {
        return static_cast<CGuideGroupParam*>(GetGroup(index));
    }

    // The group given is adopted (it stays its owner's), else one is taken
    // from the pool; it gets the name, the layout's owner, the alignment,
    // anchor and effect kind and the layout's scene context, disabled and
    // unchanged, and is appended. Null, with a log line, when the layout
    // holds six groups, the pool is empty, the anchor is outside the table
    // or the alignment outside -1..5 (-1 stacks without an offset).
    //
    // The six-argument form some callers know, (name, alignment, anchor,
    // slot style, extra, group), maps onto this one: pass the effect kind
    // (1, slide, where that form says nothing of it), then set the slot
    // style and the extra value, the side, on the group returned
    // (SetSlotStyle, SetSide); the guide never reads those two.
    CGuideGroupParam* AddGroup(const char* name, int32_t alignment, int32_t anchor, int32_t effectKind,
                               CGuideGroupParam* group);
    // "Default" at the bottom centre, sliding, with one cancel hint of the
    // text, enabled; the layout itself is left disabled.
    CGuideGroupParam* AddDefaultGroup(const char* cancelText, CGuideGroupParam* group);
    // The first group of that name; null when none.
    CGuideGroupParam* FindGroup(const char* name) const;
    // Every group's slots back to the pool; pool groups back too, adopted
    // ones left to their owner; no groups.
    void RemoveAllGroups();
    // The group leaves the layout (its slots and pool entry are untouched);
    // groups call it as they are destroyed.
    void DetachGroup(CGuideGroupParam* group);

    bool IsEnabled() const { return m_enabled.load(std::memory_order_relaxed); }
    void SetEnabled(bool enabled) { m_enabled.store(enabled, std::memory_order_relaxed); }
    CContextGuided* GetOwner() const { return m_owner; }
    IGuideSceneContext* GetSceneContext() const { return m_sceneContext; }
    // The groups added afterwards use it; those there now keep theirs.
    void SetSceneContext(IGuideSceneContext* context) { m_sceneContext = context; }
    void ClearGroupVisibility();

    // Value semantics: the groups are copied into new groups from the pool.
    void CopyFrom(const CGuideLayoutParam& other);
    bool IsEqual(const CGuideLayoutParam& other) const;

private:
    // Set by scripts, which a context's load runs on its loading thread,
    // while the main thread's guide reads it every frame.
    std::atomic<bool> m_enabled{false};
    CContextGuided* m_owner = nullptr;
    IGuideSceneContext* m_sceneContext = nullptr;
};
