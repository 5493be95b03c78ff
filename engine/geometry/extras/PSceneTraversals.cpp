/*
 * Walks a node tree in two ways: one widens a box by the world-space corners of skin nodes, the
 * other gives a light to light-influence nodes. In both, the visitor passes over nodes of other
 * types but lets the walk go on to their children, and a free function sets up the traversal and
 * reads the outcome from it afterwards.
 */
#include "engine/geometry/extras/PSceneTraversals.h"

#include "engine/core/math/Matrix4.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/scene/PNode.h"
#include "engine/render/scene/PLightInfluenceNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PSkinNode.h"
#include "engine/render/scene/PTraversalTransform.h"

namespace Zaviz {
namespace Extra {

void PTraversalGetSceneBounds::addPoint(const Vector3& point)
{
    if (!hasBounds) {
        maximum = point;
        minimum = point;
        hasBounds = true;
        return;
    }
    maximum = maxPerElement(maximum, point);
    minimum = minPerElement(minimum, point);
}

int32_t PTraversalGetSceneBounds::visitBeforeChildren(PNode* node, PTraversalContext*)
{
    if (!PClassDescriptor::isA(node->getType(), PSkinNode::classDescriptor()))
        return kContinue;
    const Matrix4& world = node->getWorldMatrix();
    const Vector3& low = node->getBoundsMin();
    const Vector3& high = node->getBoundsMax();
    addPoint(world.transformPoint(Point3::constructXYZ(low.x, low.y, low.z)));
    addPoint(world.transformPoint(Point3::constructXYZ(high.x, high.y, high.z)));
    return kContinue;
}

PResult getSceneBounds(PNode* node, Vector3* maximum, Vector3* minimum)
{
    if (!node || !maximum || !minimum)
        return P_NULL_POINTER;
    // This walk has to come first: the bounds visitor reads world matrices and does not compute
    // them.
    PTraversalTransform transform;
    transform.traverse(node);
    PTraversalGetSceneBounds bounds;
    bounds.traverse(node);
    *maximum = bounds.maximum;
    *minimum = bounds.minimum;
    return P_OK;
}

} // namespace Extra

int32_t PTraversalAddLight::visitBeforeChildren(PNode* node, PTraversalContext*)
{
    if (!PClassDescriptor::isA(node->getType(), PLightInfluenceNode::classDescriptor()))
        return kContinue;
    m_result = static_cast<PLightInfluenceNode*>(node)->addInfluence(m_light, nullptr);
    // kAbort ends the whole walk, so the failing code stays in m_result and no later node
    // overwrites it.
    return m_result == P_OK ? kContinue : kAbort;
}

namespace Extra {

PResult addLightToScene(PLightNode* light, PNode* root)
{
    if (!light)
        return P_NULL_POINTER;
    if (!root)
        root = PNode::getTopAncestor(light);
    PTraversalAddLight traversal(light);
    traversal.traverse(root);
    // The result starts at 0, so a tree without light-influence nodes counts as success.
    return traversal.getResult();
}

} // namespace Extra
} // namespace Zaviz
