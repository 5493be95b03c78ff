// Fills an instance's time-controller array and node-record array in walk
// order. A node met again moves to the end, so every node ends up after each
// node that reaches it: evaluated from the end, a node's inputs come first.
// The arrays are sized beforehand from the counting walk; a walk that would
// pass them stops.
#pragma once

#include <cstdint>

#include "engine/animation/types/PAnimationHierarchyVisitContext.h"

namespace Zaviz {

class PTimeController;
struct PAnimationNodeRecord;

class PAnimationHierarchyPopulateArrays : public PAnimationHierarchyVisitContext {
public:
    PAnimationHierarchyPopulateArrays(PTimeController** timeControllers, uint32_t timeControllerCapacity,
                                      PAnimationNodeRecord* nodes, uint32_t nodeCapacity)
        : m_timeControllers(timeControllers), m_timeControllerCapacity(timeControllerCapacity),
          m_nodes(nodes), m_nodeCapacity(nodeCapacity)
    {
    }

    bool enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode* argument) override;

    uint32_t getTimeControllerCount() const { return m_timeControllerCount; }
    uint32_t getNodeCount() const { return m_nodeCount; }

private:
    PTimeController** m_timeControllers;
    uint32_t m_timeControllerCapacity;
    PAnimationNodeRecord* m_nodes;
    uint32_t m_nodeCapacity;
    uint32_t m_timeControllerCount = 0;
    uint32_t m_nodeCount = 0;
};

} // namespace Zaviz
