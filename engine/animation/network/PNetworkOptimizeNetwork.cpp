/*
 * Orders the nodes of a graph so that producers come before their readers, and assigns buffer
 * indices to their outputs along the way. create sizes the tables, defineNode fills in nodes and
 * links in any order, and plan then works on the finished graph. Within plan, each newly ordered
 * node passes through allocateOutputs and releasePass, which share the allocator through
 * m_allocator. The lookups by order index read what the last plan left in the nodes and in
 * m_order.
 */
#include "engine/animation/network/PNetworkOptimizeNetwork.h"

#include <cstring>

#include "engine/animation/network/PNetworkOptimizeBufferAllocator.h"

namespace Zaviz {

namespace {

// Refuses a buffer that one of the served node's inputs still reads when
// that input is larger than the request.
class NodeAcceptance : public PNetworkOptimizeBufferAllocator::PBufferAcceptance {
public:
    NodeAcceptance(const PSmallArray<PNetworkOptimizeNetwork::Node>& nodes, uint32_t node, int32_t size)
        : m_nodes(nodes), m_node(node), m_size(size)
    {
    }

    // If an input of size 64 sits in the buffer, a request for 16 is refused, while a request for
    // 64 or more may take the buffer over. This matters when plan releases first, because
    // otherwise the inputs' buffers are still in use and are not offered.
    bool accept(int32_t buffer) const override
    {
        const PNetworkOptimizeNetwork::Node& served = m_nodes[m_node];
        for (uint32_t i = 0; i < served.inputCount; ++i) {
            const PNetworkOptimizeNetwork::Input& input = served.inputs[i];
            const PNetworkOptimizeNetwork::Output& output =
                m_nodes[uint32_t(input.producer)].outputs[input.output];
            if (output.buffer == buffer && output.size > m_size)
                return false;
        }
        return true;
    }

private:
    const PSmallArray<PNetworkOptimizeNetwork::Node>& m_nodes;
    uint32_t m_node;
    int32_t m_size;
};

} // namespace

PResult PNetworkOptimizeNetwork::create(uint32_t count)
{
    PResult result = m_nodes.resizeZeroed(count);
    if (result == P_OK)
        result = m_order.resizeZeroed(count);
    // m_order starts out as zeros, so each order index points at node 0 until plan runs. The order
    // index of -1 lets nodeAtOrder tell that no node has been ordered yet.
    for (uint32_t i = 0; result == P_OK && i < count; ++i)
        m_nodes[i].orderIndex = -1;
    return result;
}

// Outputs are overwritten by a call, but inputs are appended to those the node already has, so a
// node should be defined once after create.
PResult PNetworkOptimizeNetwork::defineNode(uint32_t index, const char* name, const Input* inputs,
                                            uint32_t inputCount, uint32_t outputCount,
                                            const int32_t* outputSizes)
{
    if (index >= m_nodes.getCount() || outputCount > kMaxLinks)
        return P_OUT_OF_RANGE;
    Node& node = m_nodes[index];
    // Clearing the whole array keeps the name terminated: strncpy writes at most kNameLength
    // characters and the last byte stays zero.
    std::memset(node.name, 0, sizeof node.name);
    if (name)
        std::strncpy(node.name, name, kNameLength);
    node.outputCount = outputCount;
    for (uint32_t j = 0; j < outputCount; ++j)
        node.outputs[j] = Output{outputSizes ? outputSizes[j] : 1, 0, -1};
    for (uint32_t i = 0; i < inputCount; ++i) {
        const Input& input = inputs[i];
        // Producers may be defined after their readers: the output index is
        // checked against the record's bound here and against the producer's
        // outputs when planning.
        if (input.producer < 0 || uint32_t(input.producer) >= m_nodes.getCount() || input.output >= kMaxLinks)
            return P_OUT_OF_RANGE;
        Node& producer = m_nodes[uint32_t(input.producer)];
        // Both lists are tested before either is changed, so the input and consumer records stay
        // in step. A node that reads two outputs of one producer takes two places in that
        // producer's consumer list.
        if (node.inputCount == kMaxLinks || producer.consumerCount == kMaxLinks)
            return P_RESOURCE_UNAVAILABLE;
        node.inputs[node.inputCount++] = input;
        producer.consumers[producer.consumerCount++] = int32_t(index);
    }
    return P_OK;
}

// Works only while plan runs, since m_allocator is set just for that time. When one output fails,
// those before it keep their buffers.
PResult PNetworkOptimizeNetwork::allocateOutputs(uint32_t index)
{
    Node& node = m_nodes[index];
    for (uint32_t j = 0; j < node.outputCount; ++j) {
        Output& output = node.outputs[j];
        const NodeAcceptance acceptance(m_nodes, index, output.size);
        // A negative size asks for a buffer of size 1, as the allocator's sizes are unsigned.
        output.buffer = m_allocator->acquire(output.size < 0 ? 1u : uint32_t(output.size), acceptance);
        if (output.buffer < 0)
            return P_OUT_OF_MEMORY;
        output.state = 1;
    }
    return P_OK;
}

// Looks at the outputs of all nodes each time, because ordering one node can free buffers of
// several producers. An output without consumers passes the test at once and is released in the
// first pass after it was allocated.
void PNetworkOptimizeNetwork::releasePass()
{
    for (uint32_t i = 0; i < m_nodes.getCount(); ++i) {
        Node& node = m_nodes[i];
        for (uint32_t j = 0; j < node.outputCount; ++j) {
            Output& output = node.outputs[j];
            if (output.state != 1)
                continue;
            bool allOrdered = true;
            for (uint32_t c = 0; c < node.consumerCount && allOrdered; ++c) {
                const Node& consumer = m_nodes[uint32_t(node.consumers[c])];
                // The consumer list names nodes, not outputs, so the consumer's inputs are
                // searched for this very output. An unordered reader of output 1 does not hold
                // back output 0.
                for (uint32_t m = 0; m < consumer.inputCount; ++m) {
                    if (consumer.inputs[m].producer == int32_t(i) && consumer.inputs[m].output == j &&
                        consumer.orderIndex < 0) {
                        allOrdered = false;
                        break;
                    }
                }
            }
            // The buffer index stays in the output after release, so the lookups can still report
            // where the output lives.
            if (allOrdered && output.buffer >= 0 && output.size != -1) {
                m_allocator->release(output.buffer);
                output.state = 2;
            }
        }
    }
}

PResult PNetworkOptimizeNetwork::plan(uint32_t flag)
{
    // Checks the links before anything is reset, since defineNode accepts producers whose output
    // count is not known yet.
    for (uint32_t i = 0; i < m_nodes.getCount(); ++i) {
        const Node& node = m_nodes[i];
        for (uint32_t m = 0; m < node.inputCount; ++m) {
            if (node.inputs[m].output >= m_nodes[uint32_t(node.inputs[m].producer)].outputCount)
                return P_OUT_OF_RANGE;
        }
    }
    // The allocator lives only as long as this call, so buffer indices start afresh with each plan
    // and m_allocator is cleared at the end.
    PNetworkOptimizeBufferAllocator allocator;
    m_allocator = &allocator;
    for (uint32_t i = 0; i < m_nodes.getCount(); ++i) {
        Node& node = m_nodes[i];
        node.orderIndex = -1;
        for (uint32_t j = 0; j < node.outputCount; ++j) {
            node.outputs[j].state = 0;
            node.outputs[j].buffer = -1;
        }
    }
    PResult result = P_OK;
    // Each round orders one node, so the loop ends after at most one round per node. Nodes on a
    // cycle, and those that depend on one, never become ready: they keep order index -1 and the
    // result is still P_OK.
    for (uint32_t order = 0; result == P_OK; ++order) {
        int32_t ready = -1;
        for (uint32_t i = 0; i < m_nodes.getCount() && ready < 0; ++i) {
            const Node& node = m_nodes[i];
            if (node.orderIndex >= 0)
                continue;
            bool inputsOrdered = true;
            for (uint32_t m = 0; m < node.inputCount && inputsOrdered; ++m)
                inputsOrdered = m_nodes[uint32_t(node.inputs[m].producer)].orderIndex >= 0;
            if (inputsOrdered)
                ready = int32_t(i);
        }
        if (ready < 0)
            break;
        // The order index must be set before releasePass, which counts a node as a finished reader
        // once it has one.
        m_nodes[uint32_t(ready)].orderIndex = int32_t(order);
        m_order[order] = ready;
        // Take A feeding B, both with one output of size 4. With flag 0, B is allocated while A's
        // buffer is still held and gets another one; with any other flag, A's buffer is released
        // first and B can reuse it.
        if (flag == 0) {
            result = allocateOutputs(uint32_t(ready));
            releasePass();
        } else {
            releasePass();
            result = allocateOutputs(uint32_t(ready));
        }
    }
    m_allocator = nullptr;
    return result;
}

int32_t PNetworkOptimizeNetwork::nodeAtOrder(uint32_t order) const
{
    if (order >= m_order.getCount())
        return -1;
    const int32_t index = m_order[order];
    // plan does not clear m_order, so an entry may be left from an earlier run or from create. It
    // counts only if the node itself carries the same order index.
    return m_nodes[uint32_t(index)].orderIndex == int32_t(order) ? index : -1;
}

int32_t PNetworkOptimizeNetwork::outputBufferAtOrder(uint32_t order, uint32_t output) const
{
    const int32_t index = nodeAtOrder(order);
    if (index < 0 || output >= m_nodes[uint32_t(index)].outputCount)
        return -1;
    return m_nodes[uint32_t(index)].outputs[output].buffer;
}

// The link is followed to the producer, so the answer is the buffer that the producer was given,
// even if it has been released since.
int32_t PNetworkOptimizeNetwork::inputBufferAtOrder(uint32_t order, uint32_t input) const
{
    const int32_t index = nodeAtOrder(order);
    if (index < 0 || input >= m_nodes[uint32_t(index)].inputCount)
        return -1;
    const Input& link = m_nodes[uint32_t(index)].inputs[input];
    return m_nodes[uint32_t(link.producer)].outputs[link.output].buffer;
}

} // namespace Zaviz
