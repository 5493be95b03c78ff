// An ordered list of up to 64 steps that one player plays in turn: a
// mini-game's questions, the conclusion's questions, the notepad's tabs.
// Groups come from the component manager's pool of 32; scripts see them as
// "StepComponentGroup". The conclusion's groups are saved with the episode,
// one object per step, told apart by position only.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"

class CComponent;
class CStepComponent;
class KdLSInstance;
class KdSerializerSection;

class CStepComponentGroup : public KdAllocationPoolElement<CStepComponentGroup> {
public:
    static constexpr int32_t kMaxSteps = 64;
    static constexpr int32_t kNameSize = 256;

    CStepComponentGroup() = default;
    CStepComponentGroup(const CStepComponentGroup&) = delete;
    CStepComponentGroup& operator=(const CStepComponentGroup&) = delete;

    // A reset group from the manager's pool; null (logged) when none is left.
    static CStepComponentGroup* Allocate();
    // Gives the group back to the pool; its steps stay where they are (Clear first).
    static void Free(CStepComponentGroup* group);

    // No steps, current -1, dialogue counter 0.
    void Reset();
    // Appends the step; false (logged) for a group that holds 64 steps.
    bool Push(CStepComponent* step);
    // The step i; null outside the group.
    CStepComponent* GetStep(int32_t index) const;
    int32_t GetCount() const { return m_count; }
    CComponent* GetComponentOf(int32_t index) const;
    int32_t GetCurrent() const { return m_current; }
    void SetCurrent(int32_t index) { m_current = index; }
    int32_t GetDialogCounter() const { return m_dialogCounter; }
    // Back to no steps and no dialogue counter (the mini-game player's fresh group).
    void Empty();

    // Joins prefix, "_", name, "_" and n into out (cut to its size) and
    // selects that block in the dialogue manager.
    static void MakeDialogBlockName(const char* prefix, const char* name, int32_t n, char* out,
                                    uint32_t size);
    // Adds a step of the named component on the block "<prefix>_<name>_<counter>"
    // and raises the dialogue counter; the new step, or null (logged) when no
    // step could be made or the group is full.
    CStepComponent* AddStep(const char* prefix, const char* name, const char* componentName,
                            const char* layout, float duration, bool flag, KdLSInstance* instance,
                            const char* function);
    // AddStep with the companions a question needs: a "Dialog" reading the
    // question out before a carousel or multiple choice, a
    // "MultipleChoiceAnswer" after a multiple choice, and a dialogue before a
    // profiler that waits for the player. False when a step was refused.
    bool AddStepWithCompanions(const char* prefix, const char* name, const char* componentName,
                               const char* layout, float duration, bool flag);
    // One step of the conclusion: AddStep with owner and group name, after
    // checking that the dialogue has a first line; false (logged) when it has
    // none or no step was added.
    bool LoadFromDialog(const char* owner, const char* groupName, const char* componentName,
                        const char* layout, float duration, bool flag, KdLSInstance* instance,
                        const char* function);

    // Gives every step back through its component, then no steps and no
    // dialogue counter; current stays.
    void Clear();
    void LoadPictures();
    void UnloadPictures();
    void ResetResults();
    // Appends each step's component to list (holding count of capacity)
    // unless the list already holds it.
    void CollectComponents(CComponent** list, int32_t& count, int32_t capacity) const;
    static void OpenComponents(CComponent* const* list, int32_t count);
    static void CloseComponents(CComponent* const* list, int32_t count);

    // Every step won (status 1 or -1); true for an empty group.
    bool GetWin() const;
    // The first step whose component bears the name; null when none.
    CStepComponent* FindStep(const char* componentName) const;
    // The result dialogue that follows step i: the next step of kind
    // "DialogResult" or "ProfilerResult" before the kind changes; -1 when none.
    int32_t FindResultStep(int32_t index) const;

    // One object named "test" per step, in order; false when one was refused.
    bool Save(KdSerializerSection& section) const;
    // Step i from the section's object i; a step without one is forgotten.
    void Load(KdSerializerSection& section);
    void ForgetAll();

private:
    int32_t m_current = -1;
    CStepComponent* m_steps[kMaxSteps] = {};
    int32_t m_count = 0;
    int32_t m_dialogCounter = 0;
};
