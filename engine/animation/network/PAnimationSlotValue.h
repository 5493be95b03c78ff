// The values that flow through an animation network. A slot array holds one
// slot value per slot of the animation set's table: slot i of every array
// of a network describes the same (target, key type) pair. A slot whose
// description names no key type carries no value.
#pragma once

#include <cstdint>

#include "engine/animation/data/PAnimationSet.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

struct PAnimationSlotValue {
    float value[4];
    // A copy of the set's slot record.
    PAnimationSlot description;

    bool isEmpty() const { return !description.hasKeyType(); }
};
static_assert(sizeof(PAnimationSlotValue) == 32, "a slot value is 32 bytes");

// What every evaluation function is told of the set.
struct PAnimationEvalContext {
    const PAnimationSlot* slotTable;
    uint32_t slotCount;
    uint32_t reserved[2];
    // Set by an evaluation whose reads moved onto other lines than the last
    // frame's (a key window reaching further keys), so that the network
    // notes them anew for fetching ahead of the next frame; null: not told.
    bool* linesMoved = nullptr;
};

// A data source's evaluation: writes its output slot array (zero-filled
// before the call) from its input arrays, its job data block (built by
// buildJobData this frame, null when none could be had) and its node memory.
// Answers 0.
using PAnimationEvaluateFunction = PResult (*)(PAnimationSlotValue* output,
                                               PAnimationSlotValue* const* inputs, uint32_t inputCount,
                                               const void* jobData, void* nodeMemory,
                                               const PAnimationEvalContext* context);

class PAnimationDataSource;
class PAnimationNetworkInstance;

// A data source's build of its job data block as a plain function of the
// node: what its buildJobData does.
using PAnimationBuildFunction = void* (*)(PAnimationDataSource* node, PAnimationNetworkInstance* instance,
                                          uint32_t* size, void* nodeMemory);

} // namespace Zaviz
