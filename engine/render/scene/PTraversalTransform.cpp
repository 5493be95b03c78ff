/*
 * Computes world matrices top-down: visitBeforeChildren reads the parent's world matrix, so a
 * parent must be visited before its children, and a node without parent takes its local transform.
 */
#include "engine/render/scene/PTraversalTransform.h"

#include "engine/core/scene/PNode.h"

namespace Zaviz {

int32_t PTraversalTransform::visitBeforeChildren(PNode* node, PTraversalContext*)
{
    PNode* parent = node->getParent();
    node->setWorldMatrix(parent ? Matrix4::multiply(parent->getWorldMatrix(), node->getLocalTransform())
                                : node->getLocalTransform());
    return kContinue;
}

int32_t PTraversalTransform::visitAfterChildren(PNode*, PTraversalContext*)
{
    return kContinue;
}

} // namespace Zaviz
