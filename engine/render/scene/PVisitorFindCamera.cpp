/*
 * Searches a subtree for a camera in pre-order, following the child, sibling and parent links
 * instead of a stack, and stops at the first node visitNode takes.
 */
#include "engine/render/scene/PVisitorFindCamera.h"

#include "engine/core/scene/PNode.h"
#include "engine/render/scene/PCameraNode.h"

namespace Zaviz {

bool PVisitorFindCamera::visitNode(PNode* node)
{
    if (!node->isA(PCameraNode::classDescriptor()) || !node->isEnabled())
        return false;
    PCameraNode* camera = static_cast<PCameraNode*>(node);
    if (!camera->isPerspective() && !m_acceptAny)
        return false;
    m_camera = camera;
    return true;
}

PCameraNode* PVisitorFindCamera::find(PNode* start)
{
    m_camera = nullptr;
    PNode* node = start;
    while (node) {
        if (visitNode(node))
            return m_camera;
        if (node->getFirstChild()) {
            node = node->getFirstChild();
            continue;
        }
        // Climbs to the nearest ancestor with a next sibling, stopping at the start node because
        // its own siblings lie outside the search.
        while (node != start && !node->getNextSibling())
            node = node->getParent();
        node = node == start ? nullptr : node->getNextSibling();
    }
    return nullptr;
}

} // namespace Zaviz
