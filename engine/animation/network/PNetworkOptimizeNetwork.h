// The planner of a network's buffers: nodes with their inputs (a producer
// node and its output), outputs and consumers. plan puts the nodes into an
// evaluation order (the lowest-index ready node first) and gives every
// output a buffer from a PNetworkOptimizeBufferAllocator, releasing it as
// soon as every consumer is ordered. Each node has at most 32 inputs,
// outputs and consumers; a push beyond that is refused.
#pragma once

#include <cstdint>

#include "engine/core/containers/PSmallArray.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PNetworkOptimizeBufferAllocator;

class PNetworkOptimizeNetwork {
public:
    static constexpr uint32_t kMaxLinks = 32;
    static constexpr uint32_t kNameLength = 255;

    struct Input {
        int32_t producer;
        uint32_t output;
    };
    struct Output {
        // -1: no buffer is ever released for the output.
        int32_t size;
        // 0 unplanned, 1 holds its buffer, 2 released.
        uint32_t state;
        int32_t buffer;
    };
    struct Node {
        char name[kNameLength + 1];
        uint32_t inputCount;
        Input inputs[kMaxLinks];
        uint32_t outputCount;
        Output outputs[kMaxLinks];
        uint32_t consumerCount;
        int32_t consumers[kMaxLinks];
        int32_t orderIndex;
    };

    // 0, or 13 when the nodes cannot be had.
    PResult create(uint32_t count);
    // Node i's name, inputs ({producer index, output index}, each also
    // making node i a consumer of the producer), output count and sizes
    // (null: all 1). 3 for a bad index or more than 32 outputs; 14 when an
    // input or a consumer list is full (the links pushed so far stay).
    PResult defineNode(uint32_t index, const char* name, const Input* inputs, uint32_t inputCount,
                       uint32_t outputCount, const int32_t* outputSizes);
    // flag 0 allocates a node's outputs before releasing what is no longer
    // read, so a node never gets the buffer of one of its inputs; flag 1
    // releases first. 13 when the allocator cannot grow; 3 when an input
    // names an output its producer does not have.
    PResult plan(uint32_t flag);

    uint32_t getNodeCount() const { return m_nodes.getCount(); }
    // The node with order index k, or -1.
    int32_t nodeAtOrder(uint32_t order) const;
    const Node& getNode(uint32_t index) const { return m_nodes[index]; }
    // Buffer of output j of the node ordered k; -1 when none.
    int32_t outputBufferAtOrder(uint32_t order, uint32_t output) const;
    // Buffer of input m of the node ordered k: its producer output's buffer.
    int32_t inputBufferAtOrder(uint32_t order, uint32_t input) const;

private:
    void releasePass();
    PResult allocateOutputs(uint32_t index);

    PSmallArray<Node> m_nodes;
    // Node index by order index, filled by plan.
    PSmallArray<int32_t> m_order;
    PNetworkOptimizeBufferAllocator* m_allocator = nullptr;
};

} // namespace Zaviz
