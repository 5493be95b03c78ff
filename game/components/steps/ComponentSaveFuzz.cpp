// Fuzz target: any bytes as a saved buffer of step groups (its checksum
// repaired, so that the checks behind it are reached). Every section is
// loaded into a group holding a step of each of the 21 component kinds, and
// every object into a parameter out of each class; the group is then saved
// again and given back. Nothing may stay taken from the pools.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"
#include "framework/core/KdSerializerObject.h"
#include "framework/core/KdSerializerSection.h"
#include "game/components/core/CComponent.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "game/components/steps/CStepComponentGroup.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

// A group with one step of each kind, in the table's order.
CStepComponentGroup* MakeGroup(CComponentManager& manager)
{
    CStepComponentGroup* group = CStepComponentGroup::Allocate();
    for (int32_t kind = 0; group && kind < CComponentManager::kComponentCount; ++kind) {
        const CComponent* component = manager.GetComponent(kind);
        if (component)
            group->AddStep("Fuzz", "Group", component->GetName(), "C", -1.0f, kind % 2 == 0, nullptr, "");
    }
    return group;
}

void LoadInto(KdSerializer& serializer, CStepComponentGroup& group)
{
    CComponentParamOutResult result;
    CComponentParamOutMultiResult multi;
    CComponentParamOutStrResult text;
    CComponentParamOutPhotoDetail photo;
    CComponentParamOut* outs[] = {&result, &multi, &text, &photo};
    for (uint32_t index = 0; index < serializer.GetSectionCount(); ++index) {
        KdSerializerSection* section = serializer.GetSection(index);
        if (!section)
            continue;
        group.Load(*section);
        for (uint32_t i = 0; i < section->GetObjectCount(); ++i) {
            const KdSerializerObject* object = section->GetObject(i);
            for (CComponentParamOut* out : outs) {
                if (object)
                    out->Read(*object);
            }
        }
    }
    group.ForgetAll();
    // What was read is saved again into a buffer of its own.
    std::vector<uint8_t> again(64 * 1024, 0);
    KdSerializer writer(4, 256, 0, 256);
    if (writer.BeginWrite(again.data(), uint32_t(again.size()), 1, 4096)) {
        KdSerializerSection* section = writer.BeginSection("Again", uint32_t(group.GetCount()));
        if (section)
            group.Save(*section);
        writer.EndWrite();
    }
}

} // namespace

// The entry, also called by the tests over their seeds.
int ComponentSaveFuzzOne(const uint8_t* data, size_t size);

int ComponentSaveFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    const bool ownManager = !CComponentManager::GetInstance();
    if (ownManager)
        new CComponentManager();
    CComponentManager* manager = CComponentManager::GetInstance();
    std::vector<uint8_t> bytes(data, data + size);
    KdSerializer::StoreChecksum(bytes.data(), uint32_t(bytes.size()));
    KdSerializer serializer(64, 1024, 16, 512);
    CStepComponentGroup* group = MakeGroup(*manager);
    if (group && serializer.BeginRead(bytes.data(), uint32_t(bytes.size())) >= 0)
        LoadInto(serializer, *group);
    if (group) {
        group->Clear();
        CStepComponentGroup::Free(group);
    }
    if (ownManager) {
        CComponentPools& pools = manager->GetPools();
        if (pools.GetStepsInUse() || pools.GetGroupsInUse() || pools.GetParamsInUse())
            __builtin_trap();
        delete manager;
    }
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return ComponentSaveFuzzOne(data, size);
}
#endif
