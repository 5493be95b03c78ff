/*
 * Finds the visible render node whose bounding box a line enters nearest to its start. The
 * traversal hands over each node in turn, and the running nearest distance narrows what later
 * nodes can win.
 */
#include "engine/geometry/PTraversalIntersectLine.h"

#include "engine/core/scene/PNode.h"
#include "engine/geometry/PABTriangleTree.h"

namespace Zaviz {

bool intersectNodeBounds(const Vector3& start, const Vector3& end, const PNode* node, float* distance)
{
    if (!node)
        return false;
    return intersectRayBox(affineInverse(node->getWorldMatrix()), node->getBoundsMin(), node->getBoundsMax(),
                           start, Vector3::sub(end, start), distance);
}

PTraversalIntersectLine::PTraversalIntersectLine(const Vector3& lineStart, const Vector3& lineDirection,
                                                 float nearestDistance)
    : nearestDistance(nearestDistance), lineStart(lineStart), lineDirection(lineDirection)
{
}

int32_t PTraversalIntersectLine::visitBeforeChildren(PNode* node, PTraversalContext*)
{
    if (!node->isVisibleRenderNode())
        return kContinue;
    // Must come before the test, which takes the world matrix as it stands.
    node->updateWorldMatrix();
    float distance = 0.0f;
    // The comparison is strict, so of two equally distant boxes the first visited is kept.
    if (intersectNodeBounds(lineStart, Vector3::add(lineStart, lineDirection), node, &distance) &&
        distance < nearestDistance) {
        nearestDistance = distance;
        nearestNode = node;
    }
    return kContinue;
}

} // namespace Zaviz
