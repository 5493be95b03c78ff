// The selector's line test: the render node whose box the line enters
// first, passing over the nodes of entities that are not visible and the
// nodes marked "ExcludeIntersection" (their children are still tested).
#pragma once

#include "engine/geometry/PTraversalIntersectLine.h"

class CScene;

class PTraversalIntersectLineSelector : public Zaviz::PTraversalIntersectLine {
public:
    // Without a scene no entity is asked about its visibility.
    PTraversalIntersectLineSelector(CScene* scene, const Vector3& lineStart, const Vector3& lineDirection);

    int32_t visitBeforeChildren(Zaviz::PNode* node, Zaviz::PTraversalContext* context) override;

private:
    CScene* m_scene;
};
