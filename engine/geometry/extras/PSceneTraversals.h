// Traversals of the convenience layer: the world-space box of a scene's skin
// nodes, and one light added to every light-influence node of a scene.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/scene/PTraversal.h"

namespace Zaviz {

class PLightNode;

namespace Extra {

// Gathers both world corners of each skin node's bounding box (the world
// matrices must be up to date).
class PTraversalGetSceneBounds : public PTraversal {
public:
    int32_t visitBeforeChildren(PNode* node, PTraversalContext* context) override;
    // The first point sets both corners; later ones widen them.
    void addPoint(const Vector3& point);

    Vector3 maximum = Vector3::constructXYZ(0.0f, 0.0f, 0.0f);
    Vector3 minimum = Vector3::constructXYZ(0.0f, 0.0f, 0.0f);
    bool hasBounds = false;
};

// The world box of the skin nodes under the node (its world matrices
// brought up to date first): 0, 1 for a null argument. A scene without skin
// nodes gives (0, 0, 0) for both corners.
PResult getSceneBounds(PNode* node, Vector3* maximum, Vector3* minimum);

} // namespace Extra

// Adds its light to every light-influence node it visits, stopping at the
// first addition that does not give 0.
class PTraversalAddLight : public PTraversal {
public:
    explicit PTraversalAddLight(PLightNode* light) : m_light(light) {}
    int32_t visitBeforeChildren(PNode* node, PTraversalContext* context) override;
    PResult getResult() const { return m_result; }

private:
    PLightNode* m_light;
    PResult m_result = 0;
};

namespace Extra {

// Adds the light to every light-influence node under the root (the light's
// topmost ancestor when null): 0; 23 when a node holds the light already
// (the walk stops there), 13 out of memory, 1 without light.
PResult addLightToScene(PLightNode* light, PNode* root);

} // namespace Extra
} // namespace Zaviz
