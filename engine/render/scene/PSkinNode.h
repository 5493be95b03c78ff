// A skinned mesh (element SKINNODE): a render node whose render instances
// are deformed by joints. It lists its joints in skinning order, links the
// skeleton that holds their inverse bind matrices and, on every visit and
// cull test, brings the joints' world matrices up to date, fills its matrix
// palette (joint space into the skin node's space) and recomputes its
// bounds, from the joints' boxes or from a fixed box given in a pivot
// node's space. It keeps itself last among its siblings so that the joints
// beside it are visited first.
#pragma once

#include <cstdint>

#include "engine/core/math/Matrix4.h"
#include "engine/core/math/Vector3.h"
#include "engine/render/scene/PRenderNode.h"

namespace Zaviz {

class PJointNode;
class PLinkHandler;
class PSkeleton;

class PSkinNode : public PRenderNode {
public:
    PSkinNode(PDatabase* database, const char* name);
    // Releases the links, then frees the palette and the joint array.
    ~PSkinNode() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* skinJointClass();

    // jointCount and skeleton required (6); with updateBounds 0 the pivot
    // and both corners are required too; then the render-node part, then
    // one SKINJOINT per joint.
    PResult load(PParser* parser) override;
    // updateBounds and the fixed box are written only for fixed bounds.
    PResult save(PParser* parser) override;
    // Results of the skin steps are not passed on.
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    // 22 when the joint count differs from the skeleton's matrix count.
    PResult postClone() override;
    // Stores the parent, then moves to the back of its children: 17 when
    // the parent does not list it.
    PResult setParent(PNode* parent) override;
    // The skin is brought up to date first.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    int32_t cullTest(PTraversalContext* context, PVisibleTraversal* traversal) override;
    // The render-node form alone.
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;
    // The SKINJOINT elements follow the render instances.
    const PClassDescriptor* secondTrailingElementClass() const override { return skinJointClass(); }

    // Resizes the joint links (kept ones move, dropped ones are released)
    // and replaces the palette by identities: 13 without storage.
    PResult setJointCount(uint32_t count);
    uint32_t getJointCount() const { return m_jointCount; }
    // 3 for an index at or past the count; else the handler's result (null:
    // the default handler).
    PResult setJoint(uint32_t index, PJointNode* joint, PLinkHandler* handler);
    PJointNode* getJoint(uint32_t index) const { return index < m_jointCount ? m_joints[index] : nullptr; }
    // 5 when a skeleton is given whose matrix count differs from the joint
    // count (the old skeleton kept); else the handler's result.
    PResult setSkeleton(PSkeleton* skeleton, PLinkHandler* handler);
    PSkeleton* getSkeleton() const { return m_skeleton; }
    // Stores the corners and links the pivot; updateBounds is not changed.
    PResult setFixedBounds(PNode* pivot, const Vector3& minimum, const Vector3& maximum,
                           PLinkHandler* handler);
    PNode* getFixedBoundsPivot() const { return m_fixedBoundsPivot; }
    const Vector3& getFixedBoundsMin() const { return m_fixedBoundsMin; }
    const Vector3& getFixedBoundsMax() const { return m_fixedBoundsMax; }
    uint8_t getUpdateBounds() const { return m_updateBounds; }
    void setUpdateBounds(uint8_t update) { m_updateBounds = update; }
    // Null past the count.
    const Matrix4* getPaletteMatrix(uint32_t index) const
    {
        return index < m_jointCount ? &m_palette[index] : nullptr;
    }

    // Refreshes the inverse world matrix, the stale joints' world matrices
    // (through their parent chains), the palette and the bounds. Nothing
    // happens without joints; joints not linked are skipped.
    void updateSkin();

private:
    PJointNode** m_joints = nullptr;
    uint32_t m_jointCount = 0;
    Matrix4* m_palette = nullptr;
    PSkeleton* m_skeleton = nullptr;
    Vector3 m_fixedBoundsMin = Vector3::constructXYZ(0.0f, 0.0f, 0.0f);
    Vector3 m_fixedBoundsMax = Vector3::constructXYZ(0.0f, 0.0f, 0.0f);
    PNode* m_fixedBoundsPivot = nullptr;
    uint8_t m_updateBounds = 1;
};

} // namespace Zaviz
