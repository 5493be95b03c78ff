// Finds a loop in a network walk: each detector takes a new generation and
// marks the nodes on the current path with it; meeting a node that carries
// the mark means the walk came back to a node of its own path. Leaving a
// node marks it with another value, so nodes reached again over a second
// path are no loop. A walk visits a node once per path that reaches it, so
// a file can make a small graph with an enormous number of paths: a walk
// past kMaxVisits stops and reports the network as too large.
#pragma once

#include <cstdint>

#include "engine/animation/types/PAnimationHierarchyVisitContext.h"

namespace Zaviz {

class PAnimationHierarchyDetectLoops : public PAnimationHierarchyVisitContext {
public:
    PAnimationHierarchyDetectLoops();

    bool enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode* argument) override;
    void leave(PAnimationHierarchyNode* node, PAnimationHierarchyNode* argument) override;

    static constexpr uint32_t kMaxVisits = 1u << 20;

    bool foundLoop() const { return m_foundLoop; }
    bool isTooLarge() const { return m_tooLarge; }

private:
    uint32_t m_generation;
    uint32_t m_visits = 0;
    bool m_foundLoop = false;
    bool m_tooLarge = false;
};

} // namespace Zaviz
