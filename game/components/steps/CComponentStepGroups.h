// The step groups and steps of the components as the conclusion manager uses
// them: the application's table, filled with the component manager's groups.
#pragma once

#include "app/managers/CStepGroupServices.h"

class CComponentStepGroups : public CStepGroupServices {
public:
    CStepComponentGroup* AllocateGroup() override;
    void FreeGroup(CStepComponentGroup* group) override;
    int32_t GetStepCount(const CStepComponentGroup* group) override;
    CStepComponent* GetStep(CStepComponentGroup* group, int32_t index) override;
    void ResetGroup(CStepComponentGroup* group) override;
    bool SaveGroup(CStepComponentGroup* group, KdSerializerSection& section) override;
    void LoadGroup(CStepComponentGroup* group, KdSerializerSection* section) override;
    bool LoadFromDialog(CStepComponentGroup* group, const char* owner, const char* groupName,
                        const char* componentName, const char* kind, int32_t value, bool decisive,
                        KdLSInstance* instance, const char* text) override;
    int32_t GetStatus(const CStepComponent* step) override;
    void SetWin(CStepComponent* step, bool flag) override;
    int32_t GetFlag(const CStepComponent* step) override;
    void SetPlayerMode(CStepComponent* step, int32_t mode) override;

    // The one table the program hands to the conclusion manager.
    static CComponentStepGroups& Get();
};
