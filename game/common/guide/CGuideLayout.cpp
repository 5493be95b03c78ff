/*
 * Keeps a context's groups in a packed array of six pointers and moves them between the pool,
 * their owners and the layout. AddGroup is the way in: it fills in the group, points it back at
 * the layout and appends it. RemoveAllGroups, which Reset, CopyFrom and the destructor go through,
 * and DetachGroup are the ways out; both clear that back pointer, so a group sits in one layout at
 * a time. The adopted mark set on entry decides on exit whether the group returns to the pool.
 */
#include "game/common/guide/CGuideLayout.h"

#include <cstring>

#include "framework/core/KdLog.h"
#include "game/common/guide/CGuidePools.h"

// ---- CGuideLayout ----

void CGuideLayout::Reset()
{
    for (CGuideGroup*& group : m_groups)
        group = nullptr;
    m_groupCount = 0;
}

bool CGuideLayout::AppendGroup(CGuideGroup* group)
{
    if (m_groupCount >= kMaxGroups)
        return false;
    m_groups[m_groupCount++] = group;
    return true;
}

bool CGuideLayout::RemoveGroupEntry(const CGuideGroup* group)
{
    for (int32_t index = 0; index < m_groupCount; ++index) {
        if (m_groups[index] != group)
            continue;
        // Closing the gap keeps entries 0..count-1 filled, which the loops over GetGroupParam rely
        // on, as they use the pointer untested. With A, B, C held, removing A moves B to 0 and C
        // to 1, and entry 2 becomes null.
        for (int32_t next = index + 1; next < m_groupCount; ++next)
            m_groups[next - 1] = m_groups[next];
        m_groups[--m_groupCount] = nullptr;
        return true;
    }
    return false;
}

// ---- CGuideLayoutParam ----

CGuideLayoutParam::CGuideLayoutParam(CContextGuided* owner) : m_owner(owner)
{
    CGuideLayoutParam::Reset();
}

CGuideLayoutParam::~CGuideLayoutParam()
{
    RemoveAllGroups();
}

void CGuideLayoutParam::Reset()
{
    m_enabled = false;
    m_sceneContext = nullptr;
    RemoveAllGroups();
    CGuideLayout::Reset();
}

CGuideGroupParam* CGuideLayoutParam::AddGroup(const char* name, int32_t alignment, int32_t anchor,
                                              int32_t effectKind, CGuideGroupParam* group)
{
    if (anchor < 0 || anchor >= kGuideAnchorCount || alignment < -1 || alignment >= kGuideAlignmentCount) {
        KdLog::Printf("CGuideLayoutParam::AddGroup: group \"%.64s\" refuses anchor %d, alignment %d",
                      name ? name : "", anchor, alignment);
        return nullptr;
    }
    if (m_groupCount >= kMaxGroups) {
        KdLog::Printf("CGuideLayoutParam::AddGroup: the layout already holds %d groups; \"%.64s\" is refused",
                      kMaxGroups, name ? name : "");
        return nullptr;
    }
    // A group has a single back pointer, so a second layout cannot hold it too. The refusals so
    // far all come before TakeGroup, so none has a pool group to give back.
    if (group && group->GetLayout()) {
        KdLog::Printf("CGuideLayoutParam::AddGroup: group \"%s\" is already in a layout", group->GetName());
        return nullptr;
    }
    const bool adopted = group != nullptr;
    if (!group)
        group = CGuidePools::TakeGroup("CGuideLayoutParam::AddGroup");
    if (!group)
        return nullptr;
    group->SetAdopted(adopted);
    group->SetName(name);
    group->SetOwner(m_owner);
    group->SetAlignment(alignment);
    group->SetAnchorIndex(anchor);
    group->SetEffectKind(effectKind);
    group->SetEnabled(false);
    // Has to follow SetEnabled(false), which marks the group changed.
    group->SetChanged(false);
    group->SetSceneContext(m_sceneContext);
    group->SetLayout(this);
    AppendGroup(group);
    return group;
}

CGuideGroupParam* CGuideLayoutParam::AddDefaultGroup(const char* cancelText, CGuideGroupParam* group)
{
    CGuideGroupParam* added =
        AddGroup("Default", GuideAlignment_BottomCenter, GuideAnchor_BottomCenter, GuideEffect_Slide, group);
    if (!added)
        return nullptr;
    added->BuildOneCancelSlot(cancelText);
    added->SetEnabled(true);
    m_enabled = false;
    return added;
}

CGuideGroupParam* CGuideLayoutParam::FindGroup(const char* name) const
{
    if (!name)
        return nullptr;
    for (int32_t index = 0; index < m_groupCount; ++index)
        if (std::strcmp(GetGroupParam(index)->GetName(), name) == 0)
            return GetGroupParam(index);
    return nullptr;
}

void CGuideLayoutParam::RemoveAllGroups()
{
    // The entries stay in place until the loop ends; taking one out here would shift the rest
    // under the index.
    for (int32_t index = 0; index < m_groupCount; ++index) {
        CGuideGroupParam* group = GetGroupParam(index);
        group->SetLayout(nullptr);
        // Needed for adopted groups, which never pass through GiveGroup and its Reset.
        group->RemoveAllSlots();
        if (!group->IsAdopted())
            CGuidePools::GiveGroup(group);
    }
    CGuideLayout::Reset();
}

void CGuideLayoutParam::DetachGroup(CGuideGroupParam* group)
{
    // A group that is not in this layout keeps its back pointer, which may name another one.
    if (RemoveGroupEntry(group))
        group->SetLayout(nullptr);
}

void CGuideLayoutParam::ClearGroupVisibility()
{
    for (int32_t index = 0; index < m_groupCount; ++index)
        GetGroupParam(index)->ClearVisibility();
}

void CGuideLayoutParam::CopyFrom(const CGuideLayoutParam& other)
{
    // Removing the groups below would otherwise empty the source before it is read.
    if (&other == this)
        return;
    RemoveAllGroups();
    m_enabled = other.IsEnabled();
    for (int32_t index = 0; index < other.m_groupCount; ++index) {
        const CGuideGroupParam* source = other.GetGroupParam(index);
        // The null makes each copy a pool group, even where the source's is adopted. When the pool
        // runs out the loop goes on, and the copy ends up with fewer groups.
        if (CGuideGroupParam* group = AddGroup(source->GetName(), source->GetAlignment(), source->GetAnchor(),
                                               source->GetEffectKind(), nullptr))
            group->CopyFrom(*source);
    }
}

// Groups are compared by position, so the same groups in another order are unequal. The layouts'
// enabled flags, owners and scene contexts do not count.
bool CGuideLayoutParam::IsEqual(const CGuideLayoutParam& other) const
{
    if (m_groupCount != other.m_groupCount)
        return false;
    for (int32_t index = 0; index < m_groupCount; ++index)
        if (!GetGroupParam(index)->IsEqual(*other.GetGroupParam(index)))
            return false;
    return true;
}
