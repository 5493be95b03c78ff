/*
 * Gathers the cells that hold a world point by walking a subtree in pre-order along the node
 * links. The walk goes on below and beside a match, so nested or overlapping cells are reported
 * together; it breaks off early when an append fails.
 */
#include "engine/render/scene/PVisitorFindPoint.h"

#include "engine/core/scene/PNode.h"

namespace Zaviz {

PVisitorFindPoint::PVisitorFindPoint(const Vector3& point, PList* output) : m_point(point), m_output(output)
{
}

bool PVisitorFindPoint::contains(const PNode* node, const Vector3& point)
{
    const Matrix4 inverse = affineInverse(node->getWorldMatrix());
    // Moving the point into node space keeps the box axis-aligned, so six comparisons decide even
    // for a rotated node.
    const Vector4 local = inverse.multiplyVector4(Vector4::constructXYZW(point.x, point.y, point.z, 1.0f));
    const Vector3& minimum = node->getBoundsMin();
    const Vector3& maximum = node->getBoundsMax();
    return minimum.x <= local.x && local.x <= maximum.x && minimum.y <= local.y && local.y <= maximum.y &&
           minimum.z <= local.z && local.z <= maximum.z;
}

bool PVisitorFindPoint::visitNode(PNode* node)
{
    if (!node->getStopTraversal() || !contains(node, m_point))
        return false;
    // A missing list is reported as out of memory too, and true ends the walk in find.
    if (!m_output || !m_output->append(node)) {
        m_result = P_OUT_OF_MEMORY;
        return true;
    }
    return false;
}

PResult PVisitorFindPoint::find(PNode* start)
{
    m_result = P_OK;
    PNode* node = start;
    while (node) {
        if (visitNode(node))
            break;
        if (node->getFirstChild()) {
            node = node->getFirstChild();
            continue;
        }
        // The next sibling of the node or of its nearest ancestor below the
        // start node.
        while (node != start && !node->getNextSibling())
            node = node->getParent();
        node = node == start ? nullptr : node->getNextSibling();
    }
    return m_result;
}

} // namespace Zaviz
