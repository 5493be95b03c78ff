// One node of a prepared animation network: the data source, the buffers its
// slot-array inputs are read from, the buffer it writes and where its part of
// the instance's node memory starts. Index 0 of an instance's records is the
// root; evaluation runs from the last record to the first.
#pragma once

#include <cstdint>

namespace Zaviz {

class PAnimationDataSource;

struct PAnimationNodeRecord {
    static constexpr uint32_t kMaxInputs = 32;

    PAnimationDataSource* node;
    uint32_t inputCount;
    uint32_t inputBuffers[kMaxInputs];
    uint32_t outputBuffer;
    // Bytes from the start of the node memory.
    uint32_t memoryOffset;
};

} // namespace Zaviz
