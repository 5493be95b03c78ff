/*
 * Keeps the nearest node whose bounds the line meets, as the traversal calls visitBeforeChildren
 * on one node after another.
 */
#include "game/exploration/selector/PTraversalIntersectLineSelector.h"

#include "engine/core/scene/PNode.h"
#include "game/scene/entities/CSceneEntity.h"
#include "game/scene/scene/CScene.h"

PTraversalIntersectLineSelector::PTraversalIntersectLineSelector(CScene* scene, const Vector3& lineStart,
                                                                 const Vector3& lineDirection)
    : PTraversalIntersectLine(lineStart, lineDirection), m_scene(scene)
{
}

int32_t PTraversalIntersectLineSelector::visitBeforeChildren(Zaviz::PNode* node, Zaviz::PTraversalContext*)
{
    if (!node->isVisibleRenderNode())
        return kContinue;
    // Refreshed first, so that the bounds are tested at the node's present place.
    node->updateWorldMatrix();
    if (m_scene) {
        const int32_t owner = m_scene->FindEntityByNode(node);
        // A negative index means that no entity owns the node; such a node is still tested.
        CSceneEntity* entity = owner >= 0 ? m_scene->GetEntity(owner) : nullptr;
        if (entity && !entity->IsVisible())
            return kContinue;
    }
    if (CSceneEntity::NodeHasTemplate(node, "ExcludeIntersection"))
        return kContinue;
    float distance = 0.0f;
    if (Zaviz::intersectNodeBounds(lineStart, Vector3::add(lineStart, lineDirection), node, &distance) &&
        distance < nearestDistance) {
        nearestDistance = distance;
        nearestNode = node;
    }
    return kContinue;
}
