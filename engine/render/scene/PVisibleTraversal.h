// The base of the visible traversals: a walk from a camera that stamps the
// nodes it visits, tests their bounds against the view and hands the
// render-instance lists of visible render nodes to the render queue. This
// holds what render nodes rely on when they are visited: the stamp, the
// matrices of the view and the queueing of a list.
#pragma once

#include <cstdint>

#include "engine/core/math/Matrix4.h"
#include "engine/core/math/Vector3.h"

namespace Zaviz {

class PCameraNode;
class PNode;
class PRenderInstance;
class PTraversalContext;

class PVisibleTraversal {
public:
    // Takes the next traversal stamp; the matrices come from the camera
    // (identity without one).
    PVisibleTraversal(PCameraNode* camera, uint32_t flags);
    virtual ~PVisibleTraversal();
    PVisibleTraversal(const PVisibleTraversal&) = delete;
    PVisibleTraversal& operator=(const PVisibleTraversal&) = delete;

    // Told when a node is found inside the view.
    virtual void enteredView(PNode* node, PTraversalContext* context) = 0;
    // Receives the render-instance list of a visible render node; the base
    // queues nothing.
    virtual void queueRenderList(PRenderInstance* first);

    uint32_t getStamp() const { return m_stamp; }
    PCameraNode* getCamera() const { return m_camera; }
    uint32_t getFlags() const { return m_flags; }
    const Matrix4& getViewProjection() const { return m_viewProjection; }
    const Matrix4& getProjection() const { return m_projection; }
    void setViewProjection(const Matrix4& viewProjection) { m_viewProjection = viewProjection; }

    // Non-zero when the box (node space, carried by the world matrix) lies
    // wholly beyond one clip plane of the view-projection; 0 when it may be
    // seen. Conservative: a box crossing several planes outside counts as
    // visible.
    static uint32_t boundsOutsideView(const Matrix4& viewProjection, const Matrix4& world, const Vector3& minimum,
                                      const Vector3& maximum);

private:
    uint32_t m_stamp;
    float m_screenRect[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    PCameraNode* m_camera;
    uint32_t m_flags;
    Matrix4 m_viewProjection = Matrix4::constructIdentity();
    Matrix4 m_projection = Matrix4::constructIdentity();
};

} // namespace Zaviz
