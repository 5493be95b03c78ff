// Line picking by bounding boxes: a traversal that finds the visible render
// node whose bounding box a world-space line enters first, and the node-box
// test it runs (the line taken into the node's space through the inverse of
// its world matrix). Picking callers derive their own traversals from it.
#pragma once

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/PTraversal.h"

namespace Zaviz {

class PNode;

// The segment start..end against the node's bounding box in node space
// (through the affine inverse of the node's world matrix, as it stands):
// true with the entry distance, in units of end - start (the exit when the
// start lies inside the box).
bool intersectNodeBounds(const Vector3& start, const Vector3& end, const PNode* node, float* distance);

class PTraversalIntersectLine : public PTraversal {
public:
    // The line start + t * direction; hits at or beyond the start distance
    // are not taken.
    PTraversalIntersectLine(const Vector3& lineStart, const Vector3& lineDirection,
                            float nearestDistance = 3.4028235e38f);

    // Visible render nodes only: the world matrix is brought up to date and
    // the line tested against the node's box; a hit nearer than the nearest
    // so far becomes the nearest. Always goes on.
    int32_t visitBeforeChildren(PNode* node, PTraversalContext* context) override;

    PNode* nearestNode = nullptr;
    float nearestDistance;
    Vector3 lineStart;
    Vector3 lineDirection;
};

} // namespace Zaviz
