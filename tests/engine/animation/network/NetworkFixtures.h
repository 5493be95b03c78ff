// Running one data source of a network by hand, as an instance's frame
// does: build its job data, zero its output and call its evaluation.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationDataSource.h"

namespace animtest {

using SlotArray = std::vector<Zaviz::PAnimationSlotValue>;

// The output slot array of the source for the set; the node memory is kept
// by the caller between frames (sized on first use). `linesMoved`, when
// given, is set where the evaluation tells its reads moved onto other lines.
inline SlotArray evaluateSource(Zaviz::PAnimationDataSource* source, const Zaviz::PAnimationSet* set,
                                std::vector<uint32_t>* memory,
                                const std::vector<const SlotArray*>& inputs = {}, bool* linesMoved = nullptr)
{
    if (memory->empty())
        memory->resize(source->getInstanceMemorySize() / 4 + 1, 0);
    uint32_t size = 0;
    void* block = source->buildJobData(nullptr, &size, memory->data());
    SlotArray output(set->getSlotCount(), Zaviz::PAnimationSlotValue{});
    std::vector<Zaviz::PAnimationSlotValue*> entries;
    for (const SlotArray* input : inputs)
        entries.push_back(input ? const_cast<Zaviz::PAnimationSlotValue*>(input->data()) : nullptr);
    const Zaviz::PAnimationEvalContext context{set->getSlots(), set->getSlotCount(), {0, 0}, linesMoved};
    source->getEvaluateFunction()(output.data(), entries.data(), uint32_t(entries.size()), block,
                                  memory->data(), &context);
    return output;
}

// A slot array of the set with every slot filled from the table and the
// given value.
inline SlotArray filledSlots(const Zaviz::PAnimationSet* set, float x, float y, float z, float w)
{
    SlotArray slots(set->getSlotCount(), Zaviz::PAnimationSlotValue{});
    for (uint32_t i = 0; i < slots.size(); ++i)
        slots[i] = Zaviz::PAnimationSlotValue{{x, y, z, w}, *set->getSlot(i)};
    return slots;
}

} // namespace animtest
