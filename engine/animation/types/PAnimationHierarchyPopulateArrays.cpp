/*
 * Collects the distinct time controllers and data sources of a walk into two caller-owned arrays.
 * Each visit searches the array for the node first, then either moves the entry to the end or
 * appends a new one.
 */
#include "engine/animation/types/PAnimationHierarchyPopulateArrays.h"

#include <cstring>

#include "engine/animation/network/PAnimationDataSource.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/animation/types/PAnimationNodeRecord.h"

namespace Zaviz {

namespace {

// Moves the entry at `index` to the end of the first `count` entries.
template <class T> void moveToEnd(T* entries, uint32_t index, uint32_t count)
{
    // With entries A B C D, index 1 and count 4, B is set aside, C and D move down one place and B
    // goes last: A C D B.
    T moved;
    std::memcpy(static_cast<void*>(&moved), &entries[index], sizeof(T));
    std::memmove(static_cast<void*>(&entries[index]), &entries[index + 1], sizeof(T) * (count - 1 - index));
    std::memcpy(static_cast<void*>(&entries[count - 1]), &moved, sizeof(T));
}

} // namespace

bool PAnimationHierarchyPopulateArrays::enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode*)
{
    if (node->isA(PTimeController::classDescriptor())) {
        PTimeController* controller = static_cast<PTimeController*>(node);
        for (uint32_t i = 0; i < m_timeControllerCount; ++i) {
            if (m_timeControllers[i] == controller) {
                moveToEnd(m_timeControllers, i, m_timeControllerCount);
                // The walk must go on below a repeated node, so that its inputs are met again too
                // and move behind it.
                return true;
            }
        }
        if (m_timeControllerCount == m_timeControllerCapacity)
            return false;
        m_timeControllers[m_timeControllerCount++] = controller;
        return true;
    }
    PAnimationDataSource* source = asAnimationDataSource(node);
    if (!source)
        return true;
    for (uint32_t i = 0; i < m_nodeCount; ++i) {
        if (m_nodes[i].node == source) {
            moveToEnd(m_nodes, i, m_nodeCount);
            return true;
        }
    }
    // Tested after the search for a repeat, so a full array still accepts nodes it already holds.
    if (m_nodeCount == m_nodeCapacity)
        return false;
    std::memset(static_cast<void*>(&m_nodes[m_nodeCount]), 0, sizeof(PAnimationNodeRecord));
    m_nodes[m_nodeCount++].node = source;
    return true;
}

} // namespace Zaviz
