/*
 * Keeps named step groups allocated from the step group services and turns the status of their
 * steps into a win and a progress on one mini-game row. Group pointers and names sit in parallel
 * arrays, valid below m_groupCount. The script fills the groups during OnLoad and judges them
 * during UpdateStepWin, after which the statuses are read back to compute the result. The services
 * must be set before groups are added and still exist when the destructor gives the groups back.
 * In a step's status, -2 means not played, while 1 and -1 both count as won.
 */
#include "app/managers/CConclusionManager.h"

#include <cstring>

#include "app/managers/CMiniGameManager.h"
#include "app/managers/CStepGroupServices.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

CConclusionManager::~CConclusionManager()
{
    OnUnload();
}

// Groups already held are kept and still count toward the limit, so OnUnload belongs before
// another load. Without a machine the threshold and pointers are set, but no event is raised.
void CConclusionManager::OnLoad(KdLSVirtualMachineQORV* vm, KdLSEventContext* gameArea)
{
    m_winThreshold = 70.0f;
    m_vm = vm;
    m_gameArea = gameArea;
    if (!vm)
        return;
    // The script global is active only around the event, so it has to be switched off again on the
    // way out.
    vm->SetGlobalActive(kScriptGlobal, true);
    vm->SetTriggerParamCount(2);
    vm->SetTriggerParamString(0, "ConclusionManager");
    vm->SetTriggerParamString(1, "");
    if (vm->RaiseEvent("OnLoad"))
        vm->ContinueTrigger(true);
    vm->SetGlobalActive(kScriptGlobal, false);
}

void CConclusionManager::OnUnload()
{
    for (int32_t index = 0; index < m_groupCount; ++index) {
        if (m_services && m_groups[index])
            m_services->FreeGroup(m_groups[index]);
        m_groups[index] = nullptr;
        m_names[index] = "";
    }
    // With the count at 0 a second call does nothing, so the destructor can follow an explicit
    // unload.
    m_groupCount = 0;
}

bool CConclusionManager::AddGroup(const char* name)
{
    const char* text = name ? name : "";
    // Capacity is tested before a group is allocated, so a refused name never takes one from the
    // pool.
    if (m_groupCount >= kMaxGroups) {
        KdLog::Printf(
            "CConclusionManager::AddGroup: \"%s\" refused, the conclusion holds %d groups at most\n", text,
            kMaxGroups);
        return false;
    }
    CStepComponentGroup* group = m_services ? m_services->AllocateGroup() : nullptr;
    if (!group) {
        KdLog::Printf("CConclusionManager::AddGroup: no step group left for \"%s\"\n", text);
        return false;
    }
    // Names are not compared with those already held: with two equal names, FindGroup returns the
    // first, and the second is reached by index.
    m_groups[m_groupCount] = group;
    m_names[m_groupCount] = text;
    ++m_groupCount;
    return true;
}

int32_t CConclusionManager::FindGroup(const char* name) const
{
    // A null name ends the loop at once and gives -1. The comparison is exact, including case.
    for (int32_t index = 0; name && index < m_groupCount; ++index) {
        if (std::strcmp(m_names[index].GetText(), name) == 0)
            return index;
    }
    return -1;
}

CStepComponentGroup* CConclusionManager::GetGroup(const char* name) const
{
    int32_t index = FindGroup(name);
    return index >= 0 ? m_groups[index] : nullptr;
}

const char* CConclusionManager::GetGroupName(int32_t index) const
{
    return index >= 0 && index < m_groupCount ? m_names[index].GetText() : "";
}

// Steps

void CConclusionManager::GetStepCounts(int32_t& total, int32_t& won) const
{
    total = 0;
    won = 0;
    for (int32_t index = 0; m_services && index < m_groupCount; ++index) {
        int32_t count = m_services->GetStepCount(m_groups[index]);
        for (int32_t i = 0; i < count; ++i) {
            CStepComponent* step = m_services->GetStep(m_groups[index], i);
            if (!step)
                continue;
            ++total;
            int32_t status = m_services->GetStatus(step);
            if (status == 1 || status == -1)
                ++won;
        }
    }
}

// The two outputs are written only when a step is found; on false they keep the caller's values.
bool CConclusionManager::FindFirstUnplayedStep(int32_t& group, int32_t& step) const
{
    for (int32_t index = 0; m_services && index < m_groupCount; ++index) {
        int32_t count = m_services->GetStepCount(m_groups[index]);
        for (int32_t i = 0; i < count; ++i) {
            CStepComponent* candidate = m_services->GetStep(m_groups[index], i);
            if (candidate && m_services->GetStatus(candidate) == -2) {
                group = index;
                step = i;
                return true;
            }
        }
    }
    return false;
}

void CConclusionManager::UpdateStepWin(bool force)
{
    if (!m_services)
        return;
    // With force the machine is treated as absent, so no script runs and the steps are simply
    // marked won. Without force and without a machine nothing is judged, yet the result is still
    // recorded from the current statuses.
    KdLSVirtualMachineQORV* vm = force ? nullptr : m_vm;
    // Judging runs in the game area's context; the caller's context is kept here and put back
    // after the loop.
    KdLSEventContext* remembered = vm ? vm->GetEventContext() : nullptr;
    if (vm) {
        vm->SetEventContext(m_gameArea);
        vm->SetGlobalActive(kScriptGlobal, true);
    }
    for (int32_t index = 0; index < m_groupCount; ++index) {
        int32_t count = m_services->GetStepCount(m_groups[index]);
        for (int32_t i = 0; i < count; ++i) {
            CStepComponent* step = m_services->GetStep(m_groups[index], i);
            if (!step)
                continue;
            if (force) {
                m_services->SetWin(step, true);
                continue;
            }
            // The script judges the played steps and sets their win.
            if (!vm || m_services->GetStatus(step) == -2)
                continue;
            vm->SetTriggerParamCount(2);
            vm->SetTriggerParamString(0, m_names[index].GetText());
            vm->SetTriggerParamObject(1, "StepComponent", step);
            if (vm->RaiseEvent("OnUpdateStepWin"))
                vm->ContinueTrigger(true);
        }
    }
    if (vm) {
        vm->SetGlobalActive(kScriptGlobal, false);
        vm->SetEventContext(remembered);
    }
    // This must follow the loop, because the script's verdicts are read back through GetStatus.
    RecordResult(force);
}

// The win counts all steps, the progress only those that are not decisive. Take one decisive and
// three plain steps, with a threshold of 70: if one plain step is lost, 3 of 4 gives 75, so the
// conclusion is won with progress 2/3. If the decisive step is the lost one, the share is still 75
// but the conclusion is lost, with progress 1.
void CConclusionManager::RecordResult(bool force) const
{
    int32_t all = 0;
    int32_t won = 0;
    int32_t plain = 0;
    int32_t plainWon = 0;
    bool decisiveLost = false;
    for (int32_t index = 0; m_services && index < m_groupCount; ++index) {
        int32_t count = m_services->GetStepCount(m_groups[index]);
        for (int32_t i = 0; i < count; ++i) {
            CStepComponent* step = m_services->GetStep(m_groups[index], i);
            if (!step)
                continue;
            int32_t status = m_services->GetStatus(step);
            bool stepWon = force || status == 1 || status == -1;
            bool decisive = m_services->GetFlag(step) == 1;
            ++all;
            won += stepWon ? 1 : 0;
            if (decisive) {
                decisiveLost = decisiveLost || !stepWon;
            } else {
                ++plain;
                plainWon += stepWon ? 1 : 0;
            }
        }
    }
    // Testing all > 0 first avoids dividing by zero, and means a conclusion without steps is not
    // won; its progress is still 1, as it has no plain steps.
    bool conclusionWon = !decisiveLost && all > 0 && m_winThreshold <= float(won) / float(all) * 100.0f;
    float progress = plain == 0 ? 1.0f : float(plainWon) / float(plain);

    CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    int32_t row = miniGames ? miniGames->FindRow(kMiniGameRow) : -1;
    if (row < 0) {
        KdLog::Printf("CConclusionManager::UpdateStepWin: no mini-game \"%s\" to record the result\n",
                      kMiniGameRow);
        return;
    }
    miniGames->SetWin(row, conclusionWon);
    miniGames->SetProgress(row, progress);
}

// Unlike UpdateStepWin with force, this leaves the row's progress untouched and logs nothing when
// the row is absent.
void CConclusionManager::ForceWinAll()
{
    for (int32_t index = 0; m_services && index < m_groupCount; ++index) {
        int32_t count = m_services->GetStepCount(m_groups[index]);
        for (int32_t i = 0; i < count; ++i) {
            if (CStepComponent* step = m_services->GetStep(m_groups[index], i))
                m_services->SetWin(step, true);
        }
    }
    CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    int32_t row = miniGames ? miniGames->FindRow(kMiniGameRow) : -1;
    if (row >= 0)
        miniGames->SetWin(row, true);
}

// Reaches only the steps present at the time of the call, so it belongs after the script has
// filled the groups.
void CConclusionManager::SetBookPlayerMode()
{
    for (int32_t index = 0; m_services && index < m_groupCount; ++index) {
        int32_t count = m_services->GetStepCount(m_groups[index]);
        for (int32_t i = 0; i < count; ++i) {
            if (CStepComponent* step = m_services->GetStep(m_groups[index], i))
                m_services->SetPlayerMode(step, kBookPlayerMode);
        }
    }
}

// Saves

void CConclusionManager::Reset()
{
    // Only the groups' contents are reset; the groups, their names and the count stay.
    for (int32_t index = 0; m_services && index < m_groupCount; ++index)
        m_services->ResetGroup(m_groups[index]);
}

bool CConclusionManager::Save(KdSerializer& serializer) const
{
    for (int32_t index = 0; m_services && index < m_groupCount; ++index) {
        int32_t steps = m_services->GetStepCount(m_groups[index]);
        // A negative count is raised to 0 because the unsigned cast would turn -1 into 4294967295.
        KdSerializerSection* section =
            serializer.BeginSection(m_names[index].GetText(), uint32_t(steps < 0 ? 0 : steps));
        // The first refusal ends the save, with the sections of earlier groups already begun.
        if (!section || !m_services->SaveGroup(m_groups[index], *section)) {
            KdLog::Printf("CConclusionManager::Save: the group \"%s\" was refused\n",
                          m_names[index].GetText());
            return false;
        }
    }
    return true;
}

void CConclusionManager::Load(KdSerializer& serializer)
{
    // Sections are found by name, so the order of the groups may differ from that at the save.
    for (int32_t index = 0; m_services && index < m_groupCount; ++index)
        m_services->LoadGroup(m_groups[index], serializer.FindSection(m_names[index].GetText()));
}
