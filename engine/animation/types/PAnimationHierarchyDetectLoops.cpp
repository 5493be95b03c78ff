/*
 * Finds loops by comparing a mark on the node with the detector's own number, drawn from a shared
 * atomic counter, so marks left by earlier walks need no clearing.
 */
#include "engine/animation/types/PAnimationHierarchyDetectLoops.h"

#include <atomic>

#include "engine/animation/data/PAnimationHierarchyNode.h"

namespace Zaviz {

namespace {

std::atomic<uint32_t> g_detectorCount{0};

} // namespace

PAnimationHierarchyDetectLoops::PAnimationHierarchyDetectLoops()
    : m_generation(g_detectorCount.fetch_add(1, std::memory_order_relaxed) + 1)
{
    // Nodes start with mark 0: a generation of 0 would see a loop at once.
    if (m_generation == 0)
        m_generation = g_detectorCount.fetch_add(1, std::memory_order_relaxed) + 1;
}

bool PAnimationHierarchyDetectLoops::enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode*)
{
    // Visits 1 to 1048576 pass this test; the next one ends the walk.
    if (++m_visits > kMaxVisits) {
        m_tooLarge = true;
        return false;
    }
    if (node->getVisitMark() == m_generation) {
        m_foundLoop = true;
        return false;
    }
    node->setVisitMark(m_generation);
    return true;
}

void PAnimationHierarchyDetectLoops::leave(PAnimationHierarchyNode* node, PAnimationHierarchyNode*)
{
    // With generation 5 the mark becomes 4, which no longer matches, so a second path may enter
    // the node.
    node->setVisitMark(m_generation - 1);
}

} // namespace Zaviz
