// The step groups and steps of the components subsystem, as the conclusion
// manager uses them. Components sit above the application, so they fill this
// table when they start; the groups and steps stay opaque here.
#pragma once

#include <cstdint>

class CStepComponent;
class CStepComponentGroup;
class KdLSInstance;
class KdSerializerSection;

class CStepGroupServices {
public:
    virtual ~CStepGroupServices() = default;

    // A reset group from the pool, null when the pool is exhausted.
    virtual CStepComponentGroup* AllocateGroup() = 0;
    // Gives the group's steps back, then the group to its pool.
    virtual void FreeGroup(CStepComponentGroup* group) = 0;
    virtual int32_t GetStepCount(const CStepComponentGroup* group) = 0;
    // The step at that index, null outside the group.
    virtual CStepComponent* GetStep(CStepComponentGroup* group, int32_t index) = 0;
    // Every step back to not played.
    virtual void ResetGroup(CStepComponentGroup* group) = 0;
    // One object per step; a null section (nothing saved) forgets every step.
    virtual bool SaveGroup(CStepComponentGroup* group, KdSerializerSection& section) = 0;
    virtual void LoadGroup(CStepComponentGroup* group, KdSerializerSection* section) = 0;
    // Adds one step of the named component, its inputs from the dialogue
    // "<owner>_<group name>_<the group's step counter>"; false when no step was added.
    virtual bool LoadFromDialog(CStepComponentGroup* group, const char* owner, const char* groupName,
                                const char* componentName, const char* kind, int32_t value, bool decisive,
                                KdLSInstance* instance, const char* text) = 0;

    // A step's status: -2 not played, -1 ended and not judged (counts as
    // won), 0 lost, 1 won.
    virtual int32_t GetStatus(const CStepComponent* step) = 0;
    virtual void SetWin(CStepComponent* step, bool flag) = 0;
    // The flag word the group gave the step: 1 for a decisive step.
    virtual int32_t GetFlag(const CStepComponent* step) = 0;
    // Tells the step's component which player runs it.
    virtual void SetPlayerMode(CStepComponent* step, int32_t mode) = 0;
};
