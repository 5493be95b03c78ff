// The step groups of the episode's conclusion: the questions the player
// answers in the conclusion book to close the case. The script fills them
// when the game area loads; when the player validates the conclusion the
// script judges every played step, and the conclusion is won when every
// decisive step is won and at least 70 percent of all steps are. The result
// goes to the mini-game row "Conclusion". At most 16 groups: more are refused.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"

class CStepComponent;
class CStepComponentGroup;
class CStepGroupServices;
class KdLSEventContext;
class KdLSVirtualMachineQORV;
class KdSerializer;

class CConclusionManager : public KdSingleton<CConclusionManager> {
public:
    static constexpr int32_t kMaxGroups = 16;
    static constexpr int32_t kNameSize = 128;
    // The script global that receives the manager's events, and the owner of its dialogues.
    static constexpr const char* kScriptGlobal = "aeaGameConclusionManager";
    // The mini-game row that records the result.
    static constexpr const char* kMiniGameRow = "Conclusion";
    // The component mode of a step run by the conclusion book.
    static constexpr int32_t kBookPlayerMode = 2;

    CConclusionManager() = default;
    ~CConclusionManager() override;

    // The step groups of the components; without them no group can be added.
    // They outlive the groups the manager holds.
    void SetStepGroupServices(CStepGroupServices* services) { m_services = services; }
    CStepGroupServices* GetStepGroupServices() const { return m_services; }

    // Game area load: sets the threshold, keeps the machine and the game area
    // (the event context of the judging), and raises "OnLoad" on the script
    // global with ("ConclusionManager", ""), in which the script adds and
    // fills its groups.
    void OnLoad(KdLSVirtualMachineQORV* vm, KdLSEventContext* gameArea);
    // Game area unload: every group and its steps go back to their pools.
    void OnUnload();

    // Adds a group; false (logged) past 16 groups or when no group is left.
    bool AddGroup(const char* name);
    int32_t FindGroup(const char* name) const;
    CStepComponentGroup* GetGroup(const char* name) const;
    int32_t GetGroupCount() const { return m_groupCount; }
    const char* GetGroupName(int32_t index) const;

    // Steps over all groups and those won.
    void GetStepCounts(int32_t& total, int32_t& won) const;
    // The first step not played, in group then step order; false when all were.
    bool FindFirstUnplayedStep(int32_t& group, int32_t& step) const;
    // Lets the script judge every played step ("OnUpdateStepWin" with the
    // group's name and the step), or marks every step won with force, then
    // records the conclusion's win and progress.
    void UpdateStepWin(bool force);
    void ForceWinAll();
    void SetBookPlayerMode();
    float GetWinThreshold() const { return m_winThreshold; }

    // The operations above under the names the conclusion book uses.
    CStepComponentGroup* GetGroup(int32_t index) const
    {
        return index >= 0 && index < m_groupCount ? m_groups[index] : nullptr;
    }
    bool FindFirstUnanswered(int32_t& group, int32_t& step) const
    {
        return FindFirstUnplayedStep(group, step);
    }
    void SetAllPlayerMode() { SetBookPlayerMode(); }
    void MarkAllWon() { ForceWinAll(); }
    void OnUpdateStepWin(bool winAll) { UpdateStepWin(winAll); }

    void Reset();
    // One section per group, named after it, counted by its steps.
    bool Save(KdSerializer& serializer) const;
    // A group whose section is missing forgets its results.
    void Load(KdSerializer& serializer);

private:
    // Wins and progress from the steps as they stand (every step won with force).
    void RecordResult(bool force) const;

    CStepGroupServices* m_services = nullptr;
    KdLSVirtualMachineQORV* m_vm = nullptr;
    KdLSEventContext* m_gameArea = nullptr;
    int32_t m_groupCount = 0;
    CStepComponentGroup* m_groups[kMaxGroups] = {};
    KdStringStatic<kNameSize> m_names[kMaxGroups];
    float m_winThreshold = 70.0f;
};
