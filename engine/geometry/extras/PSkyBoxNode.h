// A render node that sits at its parent's position but keeps the world's
// orientation (element SKYBOXNODE): a sky box drawn around a camera it hangs
// under turns with the world, not with the camera.
#pragma once

#include "engine/core/math/Matrix4.h"
#include "engine/render/scene/PRenderNode.h"

namespace Zaviz {
namespace Extra {

class PSkyBoxNode : public PVisibleRenderNode {
public:
    PSkyBoxNode(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    // Binds the element to the class (objects from the heap: the class has
    // no pool of its own).
    static PResult registerClass();

    // Both bring the node's matrices up to date (updateOrientation), then
    // draw as the base does.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;

    // Under a parent: the local 3x3 becomes the inverse of the parent's
    // world 3x3 (the local translation stays), and the world matrix the
    // parent's world x local. A parent whose 3x3 cannot be inverted leaves
    // the identity orientation (said once per run). Without parent nothing
    // changes.
    void updateOrientation();
};

// The inverse of the upper 3x3 of m in the upper 3x3 of out (its rows the
// cross products of m's columns over the determinant); false, out
// untouched, when the determinant is 0 or the inverse does not fit floats.
bool invertMatrix3(Matrix4* out, const Matrix4& m);

} // namespace Extra
} // namespace Zaviz
