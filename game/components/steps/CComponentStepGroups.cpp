/*
 * Adapts step groups and single steps to the interface the conclusion manager calls, forwarding to
 * the group, the step or the step's component. A null group or step is ignored or answered with a
 * neutral value such as 0, false or not played. The class adds no state of its own: what changes
 * lives in the groups and steps passed in.
 */
#include "game/components/steps/CComponentStepGroups.h"

#include "game/components/core/CComponent.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"

CComponentStepGroups& CComponentStepGroups::Get()
{
    static CComponentStepGroups groups;
    return groups;
}

CStepComponentGroup* CComponentStepGroups::AllocateGroup()
{
    return CStepComponentGroup::Allocate();
}

void CComponentStepGroups::FreeGroup(CStepComponentGroup* group)
{
    if (!group)
        return;
    // Free leaves the steps where they are, so Clear has to come first to give them back through
    // the component manager.
    group->Clear();
    CStepComponentGroup::Free(group);
}

int32_t CComponentStepGroups::GetStepCount(const CStepComponentGroup* group)
{
    return group ? group->GetCount() : 0;
}

CStepComponent* CComponentStepGroups::GetStep(CStepComponentGroup* group, int32_t index)
{
    return group ? group->GetStep(index) : nullptr;
}

void CComponentStepGroups::ResetGroup(CStepComponentGroup* group)
{
    if (group)
        group->ResetResults();
}

bool CComponentStepGroups::SaveGroup(CStepComponentGroup* group, KdSerializerSection& section)
{
    return group && group->Save(section);
}

void CComponentStepGroups::LoadGroup(CStepComponentGroup* group, KdSerializerSection* section)
{
    if (!group)
        return;
    // Without a section the steps are still forgotten, so results from before the load do not
    // linger.
    if (section)
        group->Load(*section);
    else
        group->ForgetAll();
}

bool CComponentStepGroups::LoadFromDialog(CStepComponentGroup* group, const char* owner,
                                          const char* groupName, const char* componentName, const char* kind,
                                          int32_t value, bool decisive, KdLSInstance* instance,
                                          const char* text)
{
    // kind travels on as the layout, value as the duration (30 becomes 30.0f), decisive as the
    // step's flag and text as the script function name.
    return group && group->LoadFromDialog(owner, groupName, componentName, kind, float(value), decisive,
                                          instance, text);
}

int32_t CComponentStepGroups::GetStatus(const CStepComponent* step)
{
    return step ? step->GetStatus() : CStepComponent::kNotPlayed;
}

void CComponentStepGroups::SetWin(CStepComponent* step, bool flag)
{
    if (step)
        step->SetWin(flag);
}

int32_t CComponentStepGroups::GetFlag(const CStepComponent* step)
{
    return step ? step->GetFlag() : 0;
}

void CComponentStepGroups::SetPlayerMode(CStepComponent* step, int32_t mode)
{
    if (step && step->GetComponent())
        step->GetComponent()->SetPlayerMode(mode);
}
