// Step groups for the conclusion manager's tests: plain records behind the
// table the components fill in the program, with a pool of limited size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/managers/CStepGroupServices.h"
#include "framework/core/KdSerializerObject.h"
#include "framework/core/KdSerializerSection.h"

namespace qorvtest {

// The status is -2 until a result is set, then 1 for a win and 0 for a loss.
struct FakeStep {
    int32_t status = -2;
    int32_t flag = 0;
    int32_t mode = 0;
};

struct FakeGroup {
    // A group holds 64 steps at most: reserved, so that step addresses stay.
    FakeGroup() { steps.reserve(64); }
    std::vector<FakeStep> steps;
    bool allocated = true;
    // The arguments of the last LoadFromDialog, joined.
    std::string lastDialog;
};

// The component pointers handed out here are really addresses of FakeGroup and FakeStep records.
// They may be used only after a Fake cast back, never as the types they are declared to be.
class FakeStepGroups : public CStepGroupServices {
public:
    explicit FakeStepGroups(size_t capacity = 32) : m_capacity(capacity) {}

    static FakeGroup* Fake(CStepComponentGroup* group) { return reinterpret_cast<FakeGroup*>(group); }
    static const FakeGroup* Fake(const CStepComponentGroup* group)
    {
        return reinterpret_cast<const FakeGroup*>(group);
    }
    static FakeStep* Fake(CStepComponent* step) { return reinterpret_cast<FakeStep*>(step); }
    static const FakeStep* Fake(const CStepComponent* step)
    {
        return reinterpret_cast<const FakeStep*>(step);
    }

    // The limit is on groups in use, not on records made. With a capacity of 2, two groups made
    // and one freed, the next call succeeds and m_groups holds three records.
    CStepComponentGroup* AllocateGroup() override
    {
        if (InUse() >= m_capacity)
            return nullptr;
        m_groups.push_back(std::make_unique<FakeGroup>());
        return reinterpret_cast<CStepComponentGroup*>(m_groups.back().get());
    }
    // The record itself stays, so a test can still read allocated through the old pointer. Step
    // pointers are dead after the clear.
    void FreeGroup(CStepComponentGroup* group) override
    {
        Fake(group)->allocated = false;
        Fake(group)->steps.clear();
    }
    int32_t GetStepCount(const CStepComponentGroup* group) override
    {
        return int32_t(Fake(group)->steps.size());
    }
    CStepComponent* GetStep(CStepComponentGroup* group, int32_t index) override
    {
        std::vector<FakeStep>& steps = Fake(group)->steps;
        if (index < 0 || index >= int32_t(steps.size()))
            return nullptr;
        return reinterpret_cast<CStepComponent*>(&steps[size_t(index)]);
    }
    void ResetGroup(CStepComponentGroup* group) override
    {
        for (FakeStep& step : Fake(group)->steps)
            step.status = -2;
    }
    // The objects share one name, so their order is what ties them to the steps when loading. Flag
    // and mode are not saved.
    bool SaveGroup(CStepComponentGroup* group, KdSerializerSection& section) override
    {
        for (const FakeStep& step : Fake(group)->steps) {
            KdSerializerObject* object = section.AddObject("test");
            if (!object || !object->WriteInt("Status", step.status))
                return false;
        }
        return true;
    }
    // Fills existing steps and creates none, so the group needs its steps first. Two objects for
    // three steps leave the third at -2, and a null section leaves them all there.
    void LoadGroup(CStepComponentGroup* group, KdSerializerSection* section) override
    {
        std::vector<FakeStep>& steps = Fake(group)->steps;
        for (size_t i = 0; i < steps.size(); ++i) {
            KdSerializerObject* object = section ? section->GetObject(uint32_t(i)) : nullptr;
            steps[i].status = object ? 0 : -2;
            if (object)
                object->ReadInt("Status", steps[i].status);
        }
    }
    // The number in lastDialog is the new step's index, taken before it is added: owner A and
    // group B start with A_B_0. The strings must not be null, as std::string cannot take a null
    // pointer. A 65th step could move the vector and with it the addresses GetStep gave out.
    bool LoadFromDialog(CStepComponentGroup* group, const char* owner, const char* groupName,
                        const char* componentName, const char* kind, int32_t value, bool decisive,
                        KdLSInstance* instance, const char* text) override
    {
        FakeGroup* fake = Fake(group);
        fake->lastDialog = std::string(owner) + "_" + groupName + "_" + std::to_string(fake->steps.size()) +
                           " " + componentName + " " + kind + " " + std::to_string(value) + " " +
                           (instance ? "instance" : "no instance") + " " + text;
        FakeStep step;
        step.flag = decisive ? 1 : 0;
        fake->steps.push_back(step);
        return true;
    }
    int32_t GetStatus(const CStepComponent* step) override { return Fake(step)->status; }
    void SetWin(CStepComponent* step, bool flag) override { Fake(step)->status = flag ? 1 : 0; }
    int32_t GetFlag(const CStepComponent* step) override { return Fake(step)->flag; }
    void SetPlayerMode(CStepComponent* step, int32_t mode) override { Fake(step)->mode = mode; }

    size_t InUse() const
    {
        size_t count = 0;
        for (const auto& group : m_groups)
            count += group->allocated ? 1 : 0;
        return count;
    }

private:
    size_t m_capacity;
    // Each record is allocated on its own, so group pointers stay valid when the vector grows.
    std::vector<std::unique_ptr<FakeGroup>> m_groups;
};

} // namespace qorvtest
