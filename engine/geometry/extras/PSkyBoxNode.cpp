/*
 * Keeps a node upright in the world while it follows its parent's position. Both visit methods
 * first call updateOrientation, which cancels the parent's rotation and scale through
 * invertMatrix3 and stores new local and world matrices, and then let the base class draw with
 * them. The parent's world matrix must therefore be current before the node is visited.
 */
#include "engine/geometry/extras/PSkyBoxNode.h"

#include <atomic>
#include <cmath>

#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {
namespace Extra {

bool invertMatrix3(Matrix4* out, const Matrix4& m)
{
    // The columns are copied out first and out is written last, so out and m may be the same
    // matrix.
    const Vector3 c0 = m.getCol0().getXYZ();
    const Vector3 c1 = m.getCol1().getXYZ();
    const Vector3 c2 = m.getCol2().getXYZ();
    const Vector3 row0 = crossVector3(c1, c2);
    const Vector3 row1 = crossVector3(c2, c0);
    const Vector3 row2 = crossVector3(c0, c1);
    const float determinant = dotVector3(c0, row0);
    // Columns (2, 0, 0), (0, 4, 0) and (0, 0, 5) give row0 = (20, 0, 0) and the determinant 40, so
    // the inverse starts with 20 / 40 = 0.5.
    if (determinant == 0.0f || !std::isfinite(determinant))
        return false;
    const float scale = 1.0f / determinant;
    // A very small determinant passes the test above, yet its reciprocal can overflow to infinity.
    if (!std::isfinite(scale))
        return false;
    // Column j of the inverse holds component j of each row.
    const Vector4 columns[3] = {
        Vector4::constructXYZW(row0.x * scale, row1.x * scale, row2.x * scale, 0.0f),
        Vector4::constructXYZW(row0.y * scale, row1.y * scale, row2.y * scale, 0.0f),
        Vector4::constructXYZW(row0.z * scale, row1.z * scale, row2.z * scale, 0.0f),
    };
    for (const Vector4& column : columns) {
        if (!std::isfinite(column.x) || !std::isfinite(column.y) || !std::isfinite(column.z))
            return false;
    }
    out->setCol0(columns[0]);
    out->setCol1(columns[1]);
    out->setCol2(columns[2]);
    return true;
}

PSkyBoxNode::PSkyBoxNode(PDatabase* database, const char* name) : PVisibleRenderNode(database, name)
{
}

PClassDescriptor* PSkyBoxNode::classDescriptor()
{
    return PElementSchema::find("SKYBOXNODE");
}

const PClassDescriptor* PSkyBoxNode::getType() const
{
    return classDescriptor();
}

PResult PSkyBoxNode::registerClass()
{
    return PElementSchema::bindClass(classDescriptor(), PObject::createInPool<PSkyBoxNode>, 0);
}

void PSkyBoxNode::updateOrientation()
{
    PNode* parent = getParent();
    if (!parent)
        return;
    const Matrix4& parentWorld = parent->getWorldMatrix();
    // Starting from the present local matrix keeps its translation column, as just the first three
    // columns are replaced below.
    Matrix4 local = getLocalTransform();
    if (!invertMatrix3(&local, parentWorld)) {
        static std::atomic<bool> said{false};
        // exchange lets a single caller see false, so the message comes once even with several
        // threads drawing.
        if (!said.exchange(true))
            Zaviz::printf("PSkyBoxNode::visit : the parent's orientation of \"%s\" cannot be inverted; the "
                          "sky box keeps the world's axes\n",
                          getName() ? getName() : "");
        const Matrix4 identity = Matrix4::constructIdentity();
        local.setCol0(identity.getCol0());
        local.setCol1(identity.getCol1());
        local.setCol2(identity.getCol2());
    }
    setLocalTransform(local);
    setWorldMatrix(Matrix4::multiplyAffine(parentWorld, local));
}

PTraversalContext* PSkyBoxNode::visit(PTraversalContext* context, PVisibleTraversal* traversal)
{
    updateOrientation();
    return PVisibleRenderNode::visit(context, traversal);
}

PTraversalContext* PSkyBoxNode::visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal)
{
    updateOrientation();
    return PVisibleRenderNode::visitUnculled(context, traversal);
}

} // namespace Extra
} // namespace Zaviz
