// Finds a loop in a network walk: each detector takes a new generation and
// marks the nodes on the current path with it; meeting a node that carries
// the mark means the walk came back to a node of its own path. Leaving a
// node marks it with another value, so nodes reached again over a second
// path are no loop.
#pragma once

#include <cstdint>

#include "engine/animation/types/PAnimationHierarchyVisitContext.h"

namespace Zaviz {

class PAnimationHierarchyDetectLoops : public PAnimationHierarchyVisitContext {
public:
    PAnimationHierarchyDetectLoops();

    bool enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode* argument) override;
    void leave(PAnimationHierarchyNode* node, PAnimationHierarchyNode* argument) override;

    bool foundLoop() const { return m_foundLoop; }

private:
    uint32_t m_generation;
    bool m_foundLoop = false;
};

} // namespace Zaviz
