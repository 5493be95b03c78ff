// The picking controller (kind 10, "ControllerPicking"): finds the pickable
// render nodes under a picker node as the camera sees it. A ray starts at
// the picker and runs away from the camera through the picker's point on
// the screen; every node below a root whose triangles the ray crosses is
// recorded with its distance, triangle and hit point, nearest first, eight
// at most. At each scene load the nodes that the "PickableNode" templates
// name get a picking mesh and a triangle tree, one per node for all the
// controller sets of the scene.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "engine/core/scene/PTraversal.h"
#include "framework/core/KdStateGraph.h"
#include "game/common/controllers/CController.h"

namespace Zaviz {
class PNode;
} // namespace Zaviz

// One node the ray crossed.
struct CPickHit {
    Zaviz::PNode* node = nullptr;
    // World distance from the ray's origin to the hit point.
    float distance = 0.0f;
    // The triangle's index in the node's picking mesh.
    uint32_t triangle = 0;
    Vector3 position = Vector3::constructSplat(0.0f);
    bool valid = false;
};

// The ray's walk over a subtree: each visible render node whose box the ray
// enters is tested against its triangle tree; the nearest eight hits are kept.
class CTriangleIntersectLineTraversal : public Zaviz::PTraversal {
public:
    static constexpr int32_t kMaxHits = 8;

    // The ray in world space; end is its far point.
    void SetRay(const Vector3& origin, const Vector3& direction, const Vector3& end);
    void ResetHits();
    // Valid hits first, nearest first; equal distances in no set order.
    void SortHits();
    int32_t GetHitCount() const { return m_hitCount; }
    // Null outside 0..hit count - 1.
    const CPickHit* GetHit(int32_t index) const;

    // Always goes on into the children, so nested pickable nodes are tested too.
    int32_t visitBeforeChildren(Zaviz::PNode* node, Zaviz::PTraversalContext* context) override;

private:
    // A full table keeps the nearest: the farthest record gives way to a nearer hit.
    void Record(const CPickHit& hit);

    Vector3 m_origin = Vector3::constructSplat(0.0f);
    Vector3 m_direction = Vector3::constructSplat(0.0f);
    Vector3 m_end = Vector3::constructSplat(0.0f);
    CPickHit m_hits[kMaxHits];
    int32_t m_hitCount = 0;
};

class CControllerPicking : public CController, public KdStateGraph {
public:
    // The screen the picker is projected onto, in pixels.
    static constexpr int32_t kScreenWidth = 1280;
    static constexpr int32_t kScreenHeight = 720;

    // The base's Init, then the scene's pickable meshes.
    void Init(IControllerScene* scene, KdLSVirtualMachineQORV* machine) override;
    void Stop() override { m_started = false; }
    // Picks every frame while started.
    void Update() override;
    bool IsIdle() override { return true; }
    int GetIndex() const override { return ControllerKindPicking; }

    void StartPicking(Zaviz::PNode* root, Zaviz::PNode* picker);
    // One pick from the picker over the root's subtree; false (logged, the
    // last hits forgotten) without a root, a picker or a camera.
    bool Pick(Zaviz::PNode* root, Zaviz::PNode* picker);
    // Every render node that a "PickableNode" template of the scene names
    // gets its picking mesh and triangle tree, unless it has them already
    // (from another set's controller, or from a mini-game scene's load);
    // a template naming no visible render node is skipped, logged.
    void PreparePickableMeshes();

    const CTriangleIntersectLineTraversal& GetTraversal() const { return m_traversal; }
    Zaviz::PNode* GetRoot() const { return m_root; }
    Zaviz::PNode* GetPicker() const { return m_picker; }

    // Fills the kind table's slot: the factory and "ControllerPicking"'s natives.
    static void Install();

private:
    Zaviz::PNode* m_root = nullptr;
    Zaviz::PNode* m_picker = nullptr;
    CTriangleIntersectLineTraversal m_traversal;
};

// Registers the natives of "ControllerPicking".
void ControllerPickingNatives(KdLSVirtualMachineQORV* vm);
