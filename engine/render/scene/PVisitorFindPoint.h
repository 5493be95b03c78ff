// Finds the cells holding a world-space point: nodes that stop the visible
// walk (the cells portals lead into) whose bounding box, in node space,
// holds the point, faces included.
#pragma once

#include "engine/core/containers/PList.h"
#include "engine/core/diagnostics/PResult.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/scene/PTraversal.h"

namespace Zaviz {

class PNode;

class PVisitorFindPoint : public PTraversal {
public:
    // Found nodes are appended to the list (not owned).
    PVisitorFindPoint(const Vector3& point, PList* output);

    // Walks the start node and its descendants in pre-order, using the
    // nodes' current world matrices: 0, or 13 when the list failed to grow.
    PResult find(PNode* start);
    // True when the walk is to stop.
    bool visitNode(PNode* node);
    PResult getResult() const { return m_result; }

    // Whether the world point lies inside the node's box (bounds included).
    static bool contains(const PNode* node, const Vector3& point);

private:
    Vector3 m_point;
    PList* m_output;
    PResult m_result = P_OK;
};

} // namespace Zaviz
