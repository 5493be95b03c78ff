// The visible traversals: a walk from a camera that stamps the nodes it
// visits, brings world matrices up to date, tests bounds against the view and
// hands the render-instance lists of visible render nodes on to be queued.
// Portals re-enter the walk through enterSubtree and enterThroughPortal with a
// narrowed screen rectangle.
#pragma once

#include <cstdint>

#include "engine/core/math/Matrix4.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/memory/PScratchHeap.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/scene/PTraversal.h"

namespace Zaviz {

class PCameraNode;
class PRenderInstance;
class PTraversalContext;

// One entry of a deferred visit table: the node, and the index of the entry
// whose result is its context (entry 0, the header, holds the context the
// table was made with). After the visit the result is kept in the entry.
struct PDeferredVisitEntry {
    PNode* node = nullptr;
    uint32_t contextIndex = 0;
    PTraversalContext* result = nullptr;
};

// A table of nodes whose visit waits for the end of the walk. The entries
// after the header run up to one with a null node.
struct PDeferredVisitTable {
    PDeferredVisitTable* next = nullptr;
    // Owned tables were made with new and are deleted (entries with them,
    // made with new[]) once processed; other tables only lose their entries.
    bool owned = false;
    PDeferredVisitEntry* entries = nullptr;
};

class PVisibleTraversal {
public:
    // Takes the next traversal stamp; the matrices come from the camera
    // (identity without one).
    PVisibleTraversal(PCameraNode* camera, uint32_t flags);
    virtual ~PVisibleTraversal();
    PVisibleTraversal(const PVisibleTraversal&) = delete;
    PVisibleTraversal& operator=(const PVisibleTraversal&) = delete;

    // Culled visit of the node, then a walk over its children.
    virtual void visitSubtree(PNode* node, PTraversalContext* context);
    // The node, its following siblings and all their descendants.
    virtual void visitSiblings(PNode* node, PTraversalContext* context);
    // Told when a node is found inside the view.
    virtual void enteredView(PNode* node, PTraversalContext* context) = 0;
    // Walk the start node (and its following siblings / its subtree only),
    // with the camera's matrices, then process the deferred visits.
    virtual void traverseSiblings(PNode* start, PTraversal::ContextFactory factory);
    virtual void traverseSubtree(PNode* start, PTraversal::ContextFactory factory);
    // Receives the render-instance list of a visible render node; the base
    // queues nothing.
    virtual void queueRenderList(PRenderInstance* first);

    // Re-enters the walk at a node (for portals), in the mode the walk was
    // started with; the screen rectangle is kept across the call.
    void enterSubtree(PNode* node, PTraversalContext* context);
    // As enterSubtree, seen through a rectangle of the screen: the
    // projection and view-projection of that rectangle are in force during
    // the call. rect: minimum x, minimum y, maximum x, maximum y.
    void enterThroughPortal(PNode* node, PTraversalContext* context, const float rect[4]);

    // Appends a table to the chain processed at the end of the traversal.
    void addDeferredVisits(PDeferredVisitTable* table);
    // Runs the deferred visits in chain order and empties the chain.
    void finishDeferredVisits();

    void setPortalCulling(bool culling) { m_portalCulling = culling ? 1 : 0; }
    bool getPortalCulling() const { return m_portalCulling != 0; }
    uint32_t getStamp() const { return m_stamp; }
    PCameraNode* getCamera() const { return m_camera; }
    uint32_t getFlags() const { return m_flags; }
    // 0 when started with traverseSiblings, 1 with traverseSubtree.
    uint8_t getWalkMode() const { return m_walkMode; }
    const float* getScreenRect() const { return m_screenRect; }
    const Matrix4& getViewProjection() const { return m_viewProjection; }
    const Matrix4& getProjection() const { return m_projection; }
    void setViewProjection(const Matrix4& viewProjection) { m_viewProjection = viewProjection; }
    PScratchHeap& getScratch() { return m_scratch; }

    // Non-zero when the box (node space, carried by the world matrix) lies
    // wholly beyond one clip plane of the view-projection; 0 when it may be
    // seen. Conservative: a box crossing several planes outside counts as
    // visible.
    static uint32_t boundsOutsideView(const Matrix4& viewProjection, const Matrix4& world,
                                      const Vector3& minimum, const Vector3& maximum);

protected:
    // Stamps the node (clearing inView on a new stamp), tests it against the
    // view once per traversal and visits it: the context for its children.
    PTraversalContext* visitCulled(PNode* node, PTraversalContext* context);
    void walkCulledSiblings(PNode* node, PTraversalContext* context);
    void walkCulled(PNode* node, PTraversalContext* context);
    // Visits without view test, computing world matrices top-down.
    void transformAndVisit(PNode* node, PTraversalContext* context);
    PTraversalContext* visitRoot(PNode* node, PTraversalContext* context);
    PTraversalContext* visitWithParent(PNode* node, PNode* parent, PTraversalContext* context);
    void walkTransform(PNode* node, PNode* parent, PTraversalContext* context);
    // Whether the walk stops below the node.
    bool stopsBelow(const PNode* node) const { return m_portalCulling && node->getStopTraversal(); }
    void setScreenRect(float x0, float y0, float x1, float y1);
    // Common start of both traversals.
    PTraversalContext* beginTraversal(PNode* start, PTraversal::ContextFactory factory, uint8_t mode);

    // Records the walk may keep pending before it recurses.
    static constexpr uint32_t kWalkStackSize = 15;

private:
    uint32_t m_stamp;
    float m_screenRect[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    PCameraNode* m_camera;
    uint32_t m_flags;
    Matrix4 m_viewProjection = Matrix4::constructIdentity();
    Matrix4 m_projection = Matrix4::constructIdentity();
    PTraversal::ContextFactory m_contextFactory = nullptr;
    uint8_t m_walkMode = 0;
    uint8_t m_portalCulling = 1;
    PDeferredVisitTable* m_deferredVisits = nullptr;
    PDeferredVisitTable* m_deferredTail = nullptr;
    PScratchHeap m_scratch{4096, 16};
};

// A visible traversal that queues the render instances of one or more
// passes: an instance is taken when its shader group's pass mask shares a
// bit with the traversal's.
class PVisibleTraversalRender : public PVisibleTraversal {
public:
    // Node mask bit of nodes whose instances are prepared but never queued.
    static constexpr uint32_t kNodeMaskPrepareOnly = 0x40000;

    PVisibleTraversalRender(PCameraNode* camera, uint32_t passMask);

    void enteredView(PNode* node, PTraversalContext* context) override;
    void queueRenderList(PRenderInstance* first) override;
    uint32_t getPassMask() const { return m_passMask; }

protected:
    // Puts a prepared instance into the render queue.
    virtual void addToRenderQueue(PRenderInstance* instance) = 0;

private:
    uint32_t m_passMask;
};

// Walks without view tests in the walk itself, computing world matrices
// top-down as it goes; the render nodes cull themselves.
class PVisibleTraversalTransformAndRender : public PVisibleTraversalRender {
public:
    PVisibleTraversalTransformAndRender(PCameraNode* camera, uint32_t passMask);

    void visitSubtree(PNode* node, PTraversalContext* context) override;
    void visitSiblings(PNode* node, PTraversalContext* context) override;
    void traverseSiblings(PNode* start, PTraversal::ContextFactory factory) override;
    void traverseSubtree(PNode* start, PTraversal::ContextFactory factory) override;
};

} // namespace Zaviz
