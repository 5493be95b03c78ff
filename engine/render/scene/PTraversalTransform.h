// A traversal that brings world matrices up to date top-down: each node's
// world matrix becomes its parent's world x its local transform.
#pragma once

#include "engine/core/scene/PTraversal.h"

namespace Zaviz {

class PTraversalTransform : public PTraversal {
public:
    int32_t visitBeforeChildren(PNode* node, PTraversalContext* context) override;
    int32_t visitAfterChildren(PNode* node, PTraversalContext* context) override;
};

} // namespace Zaviz
