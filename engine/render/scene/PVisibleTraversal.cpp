/*
 * Walks a scene graph for one camera and pass, deciding which nodes are in view and letting each
 * visited node act through its visit method. A traverse call takes the camera's matrices, prepares
 * the start node's chain, runs the walk and then finishes the deferred visits. During the walk,
 * portals call back into enterSubtree or enterThroughPortal, which change the shared screen
 * rectangle and projection for the nested walk and restore them afterwards. The pass stamp written
 * to nodes tells a first arrival from a later one. The render classes add the filling of the
 * render queue and a walk that computes world matrices on the way instead of testing bounds.
 */
#include "engine/render/scene/PVisibleTraversal.h"

#include <vector>

#include "engine/core/scene/PNode.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PCompileNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

namespace Zaviz {

// The stamp drawn here identifies the pass: a node carrying another stamp has not been reached
// yet, and its in-view flag is left over from earlier.
PVisibleTraversal::PVisibleTraversal(PCameraNode* camera, uint32_t flags)
    : m_stamp(PTraversal::nextTraversalStamp()), m_camera(camera), m_flags(flags)
{
    if (camera) {
        m_viewProjection = camera->getViewProjection();
        m_projection = camera->getProjection();
    }
}

PVisibleTraversal::~PVisibleTraversal()
{
    // Tables left by a traversal that never finished are still released.
    finishDeferredVisits();
    m_scratch.release();
}

// The plain traversal draws nothing; PVisibleTraversalRender gives this step its content.
void PVisibleTraversal::queueRenderList(PRenderInstance*)
{
}

void PVisibleTraversal::setScreenRect(float x0, float y0, float x1, float y1)
{
    m_screenRect[0] = x0;
    m_screenRect[1] = y0;
    m_screenRect[2] = x1;
    m_screenRect[3] = y1;
}

// --- Culled walk --------------------------------------------------------------------------------

PTraversalContext* PVisibleTraversal::visitCulled(PNode* node, PTraversalContext* context)
{
    // On the first arrival in a pass the old in-view flag is cleared. Later arrivals, for example
    // through a second portal, keep it.
    if (node->getTraversalStamp() != m_stamp) {
        node->setInView(false);
        node->setTraversalStamp(m_stamp);
    }
    // Tested again while the node is out of view, because a node missed through one opening may be
    // seen through another with a different view-projection. Once the flag is up, the test and the
    // two notifications are skipped.
    if (!node->isInView() && boundsOutsideView(m_viewProjection, node->getWorldMatrix(), node->getBoundsMin(),
                                               node->getBoundsMax()) == 0) {
        node->setInView(true);
        node->onInsideView(this, context);
        enteredView(node, context);
    }
    // The visit is made whatever the test gave, so a node that must not act out of view has to
    // look at its own flag.
    return node->visit(context, this);
}

void PVisibleTraversal::walkCulledSiblings(PNode* node, PTraversalContext* context)
{
    // Every node of a sibling chain is visited before the children of any of
    // them; the children's chains then run last sibling first. The pending
    // chains live on a stack that grows with the scene, not on the call
    // stack, so long sibling chains cannot exhaust it.
    struct Pending {
        PNode* node;
        PTraversalContext* context;
    };
    std::vector<Pending> pending;
    pending.push_back({node, context});
    while (!pending.empty()) {
        // Copied, not referenced: the entry is popped at once and the pushes below may move the
        // vector's storage. With siblings A and B having children a and b, the order is A, B, b,
        // a.
        const Pending chain = pending.back();
        pending.pop_back();
        for (PNode* n = chain.node; n; n = n->getNextSibling()) {
            PTraversalContext* childContext = visitCulled(n, chain.context);
            // A node that stops the walk keeps only its own children out;
            // the siblings after it are walked as in every other walk.
            if (n->getFirstChild() && !stopsBelow(n))
                pending.push_back({n->getFirstChild(), childContext});
        }
    }
}

void PVisibleTraversal::walkCulled(PNode* node, PTraversalContext* context)
{
    // Pre-order: a node's children before its next sibling. The siblings
    // waiting for a subtree to end are kept on a stack that grows with the
    // scene, so deep scenes cannot exhaust the call stack.
    struct Pending {
        PNode* sibling;
        PTraversalContext* context;
    };
    std::vector<Pending> pending;
    for (;;) {
        while (node) {
            PTraversalContext* childContext = visitCulled(node, context);
            // The links are read after the visit, so changes the visit makes to them take effect
            // in this walk.
            PNode* sibling = node->getNextSibling();
            PNode* child = node->getFirstChild();
            if (stopsBelow(node) || !child) {
                node = sibling;
                continue;
            }
            // The sibling is stored with the context its parent handed down, not the one the node
            // just produced for its children. A last sibling needs no entry, so a chain of only
            // children does not grow the stack.
            if (sibling)
                pending.push_back({sibling, context});
            node = child;
            context = childContext;
        }
        if (pending.empty())
            return;
        node = pending.back().sibling;
        context = pending.back().context;
        pending.pop_back();
    }
}

void PVisibleTraversal::visitSubtree(PNode* node, PTraversalContext* context)
{
    if (!node)
        return;
    // The start node is entered even when it stops the walk: a walk started
    // at a cell (or entered through a portal) covers the cell's content.
    PTraversalContext* childContext = visitCulled(node, context);
    // The children are walked but not the start node's siblings, unlike in visitSiblings.
    if (node->getFirstChild())
        walkCulled(node->getFirstChild(), childContext);
}

void PVisibleTraversal::visitSiblings(PNode* node, PTraversalContext* context)
{
    if (node)
        walkCulledSiblings(node, context);
}

// --- Transforming walk --------------------------------------------------------------------------

PTraversalContext* PVisibleTraversal::visitRoot(PNode* node, PTraversalContext* context)
{
    if (node->getTraversalStamp() != m_stamp) {
        node->setInView(false);
        node->setTraversalStamp(m_stamp);
        // Without a parent the local transform is the world matrix. It is set on the first arrival
        // in the pass and kept on later ones.
        node->setWorldMatrix(node->getLocalTransform());
    }
    return node->visit(context, this);
}

PTraversalContext* PVisibleTraversal::visitWithParent(PNode* node, PNode* parent, PTraversalContext* context)
{
    if (node->getTraversalStamp() != m_stamp) {
        node->setInView(false);
        node->setTraversalStamp(m_stamp);
        // The parent's world matrix must be current, which holds in walkTransform because a parent
        // is visited before its children. No bounds test follows, so the cleared in-view flag
        // stays down unless the node raises it itself.
        node->setWorldMatrix(Matrix4::multiply(parent->getWorldMatrix(), node->getLocalTransform()));
    }
    return node->visit(context, this);
}

void PVisibleTraversal::transformAndVisit(PNode* node, PTraversalContext* context)
{
    if (!node)
        return;
    // The start node builds on its parent's world matrix as it stands; this function does not
    // recompute the chain above it.
    PNode* parent = node->getParent();
    PTraversalContext* childContext =
        parent ? visitWithParent(node, parent, context) : visitRoot(node, context);
    if (node->getFirstChild())
        walkTransform(node->getFirstChild(), node, childContext);
}

void PVisibleTraversal::walkTransform(PNode* node, PNode* parent, PTraversalContext* context)
{
    struct Pending {
        PNode* sibling;
        PNode* parent;
        PTraversalContext* context;
    };
    Pending stack[kWalkStackSize];
    uint32_t depth = 0;
    for (;;) {
        while (node) {
            // Sibling and child are read before the visit, so a visit that relinks the node does
            // not change where this walk goes next.
            PNode* sibling = node->getNextSibling();
            PNode* child = node->getFirstChild();
            PTraversalContext* childContext = visitWithParent(node, parent, context);
            if (!child || stopsBelow(node)) {
                node = sibling;
            } else if (!sibling) {
                // With no sibling to come back to, the walk descends without using a stack entry,
                // so depth alone does not fill the stack; only levels with siblings still waiting
                // do.
                parent = node;
                context = childContext;
                node = child;
            } else if (depth < kWalkStackSize) {
                stack[depth++] = {sibling, parent, context};
                parent = node;
                context = childContext;
                node = child;
            } else {
                // The stack is full: the children are walked by a nested
                // walk with a stack of its own.
                walkTransform(child, node, childContext);
                // Parent and context are left alone here because the sibling shares them with the
                // node just finished.
                node = sibling;
            }
        }
        if (depth == 0)
            return;
        // The reference stays valid while the three values are copied, since the entry is not
        // overwritten until a later push.
        const Pending& top = stack[--depth];
        node = top.sibling;
        parent = top.parent;
        context = top.context;
    }
}

// --- Starting and re-entering -------------------------------------------------------------------

PTraversalContext* PVisibleTraversal::beginTraversal(PNode* start, PTraversal::ContextFactory factory,
                                                     uint8_t mode)
{
    // Kept so that a portal met during the walk re-enters in the same manner: 0 walks sibling
    // chains, 1 a subtree.
    m_walkMode = mode;
    m_contextFactory = factory;
    if (m_camera) {
        // Taken again from the camera, which may have changed since the constructor copied them.
        m_projection = m_camera->getProjection();
        m_viewProjection = m_camera->getViewProjection();
    }
    PTraversalContext* context = factory ? factory() : nullptr;
    return PTraversal::prepareNodeChain(start, m_stamp, context, m_flags);
}

void PVisibleTraversal::traverseSiblings(PNode* start, PTraversal::ContextFactory factory)
{
    if (start)
        visitSiblings(start, beginTraversal(start, factory, 0));
    // Done even without a start node, so that tables already queued are still worked off.
    finishDeferredVisits();
}

void PVisibleTraversal::traverseSubtree(PNode* start, PTraversal::ContextFactory factory)
{
    if (start)
        visitSubtree(start, beginTraversal(start, factory, 1));
    finishDeferredVisits();
}

void PVisibleTraversal::enterSubtree(PNode* node, PTraversalContext* context)
{
    if (!node)
        return;
    float saved[4];
    // Saved so that whatever rectangle the nested walk leaves behind does not reach the rest of
    // the outer walk.
    for (int i = 0; i < 4; ++i)
        saved[i] = m_screenRect[i];
    PTraversalContext* start = PTraversal::prepareNodeChain(node, m_stamp, context, m_flags);
    // In mode 0 the base class also walks the siblings after the entered node; in mode 1 it stays
    // with the node and what lies below it.
    if (m_walkMode == 0)
        visitSiblings(node, start);
    else
        visitSubtree(node, start);
    setScreenRect(saved[0], saved[1], saved[2], saved[3]);
}

void PVisibleTraversal::enterThroughPortal(PNode* node, PTraversalContext* context, const float rect[4])
{
    if (!node)
        return;
    float savedRect[4];
    for (int i = 0; i < 4; ++i)
        savedRect[i] = m_screenRect[i];
    // All three are saved because the nodes after the portal are seen through the outer opening
    // again; without the restore at the end they would be culled against the narrowed view.
    const Matrix4 savedViewProjection = m_viewProjection;
    const Matrix4 savedProjection = m_projection;
    setScreenRect(rect[0], rect[1], rect[2], rect[3]);
    if (m_camera) {
        // Built from the camera and the rectangle alone, not from the current projection. That
        // works for nested portals because the rectangle has already been cut with the outer one.
        // visitCulled then tests against the narrowed view.
        m_camera->getSubRectProjection(&m_projection, rect[0], rect[1], rect[2], rect[3]);
        m_viewProjection = multiplyMatrix4ByAffine(m_projection, m_camera->getView());
    }
    PTraversalContext* start = PTraversal::prepareNodeChain(node, m_stamp, context, m_flags);
    if (m_walkMode == 0)
        visitSiblings(node, start);
    else
        visitSubtree(node, start);
    setScreenRect(savedRect[0], savedRect[1], savedRect[2], savedRect[3]);
    m_viewProjection = savedViewProjection;
    m_projection = savedProjection;
}

// --- Deferred visits ----------------------------------------------------------------------------

void PVisibleTraversal::addDeferredVisits(PDeferredVisitTable* table)
{
    if (!table)
        return;
    // Tables are linked through their own next field and handled in the order added. A table may
    // be queued just once at a time, as linking it again would cut the chain or close it on
    // itself.
    table->next = nullptr;
    if (m_deferredTail)
        m_deferredTail->next = table;
    else
        m_deferredVisits = table;
    m_deferredTail = table;
}

void PVisibleTraversal::finishDeferredVisits()
{
    // Compile-node jobs fill the entries of their tables.
    finishCompileJobs();
    PDeferredVisitTable* table = m_deferredVisits;
    // The list is detached before the loop, so a table queued by one of the visits below starts a
    // new list instead of altering the one being worked on.
    m_deferredVisits = nullptr;
    m_deferredTail = nullptr;
    while (table) {
        PDeferredVisitTable* next = table->next;
        if (PDeferredVisitEntry* entries = table->entries) {
            // Entry 0 is not visited; its result is the starting context for entries whose index
            // is 0. The list ends at the first entry from 1 on with a null node, so that end mark
            // must be present.
            for (uint32_t i = 1; entries[i].node; ++i) {
                PDeferredVisitEntry& entry = entries[i];
                // An index at or after the entry itself names no result yet.
                PTraversalContext* context =
                    entry.contextIndex < i ? entries[entry.contextIndex].result : nullptr;
                entry.node->setInView(false);
                // The node gets this pass's stamp before the visit because visitUnculled may rely
                // on it: a portal compares it with its own stamp to see whether it was already
                // passed.
                entry.node->setTraversalStamp(m_stamp);
                // The result is stored in the entry so that later entries can use it as their
                // context: entry 3 with index 1 receives what entry 1 returned. Parents therefore
                // have to stand before their children.
                entry.result = entry.node->visitUnculled(context, this);
            }
        }
        if (table->owned) {
            delete[] table->entries;
            delete table;
        } else {
            // A table that is not owned stays with its owner; it is just emptied and unlinked, and
            // its entries are not freed here.
            table->entries = nullptr;
            table->next = nullptr;
        }
        table = next;
    }
}

// --- Bounds test --------------------------------------------------------------------------------

uint32_t PVisibleTraversal::boundsOutsideView(const Matrix4& viewProjection, const Matrix4& world,
                                              const Vector3& minimum, const Vector3& maximum)
{
    const Matrix4 m = multiplyMatrix4ByAffine(viewProjection, world);
    // One corner is transformed in full and the other seven are reached by adding the box's edges,
    // which are matrix columns scaled by its extents. This works because the matrix is linear, and
    // it holds for w as well.
    const Vector4 c0 = m.multiplyVector4(Vector4::constructXYZW(minimum.x, minimum.y, minimum.z, 1.0f));
    auto scaled = [](const Vector4& v, float s) {
        return Vector4::constructXYZW(v.x * s, v.y * s, v.z * s, v.w * s);
    };
    auto sum = [](const Vector4& a, const Vector4& b) {
        return Vector4::constructXYZW(a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w);
    };
    const Vector4 ex = scaled(m.col[0], maximum.x - minimum.x);
    const Vector4 ey = scaled(m.col[1], maximum.y - minimum.y);
    const Vector4 ez = scaled(m.col[2], maximum.z - minimum.z);
    const Vector4 c1 = sum(c0, ex);
    const Vector4 c2 = sum(c0, ey);
    const Vector4 c3 = sum(c1, ey);
    const Vector4 corners[8] = {c0, c1, c2, c3, sum(c0, ez), sum(c1, ez), sum(c2, ez), sum(c3, ez)};
    // Starts with all six plane bits set, and each corner removes the planes it is not beyond. A
    // bit survives if all eight corners lie outside that plane.
    uint32_t outside = 0x3F;
    for (const Vector4& c : corners) {
        uint32_t code = 0;
        // Compared with w before any division, so corners behind the camera need no special case.
        // If one corner has code 1 and another code 2, the result is 0: a box outside the view but
        // not beyond any single plane still counts as visible.
        code |= c.x > c.w ? 1u : 0u;
        code |= c.y > c.w ? 2u : 0u;
        code |= c.z > c.w ? 4u : 0u;
        code |= c.x < -c.w ? 8u : 0u;
        code |= c.y < -c.w ? 16u : 0u;
        code |= c.z < -c.w ? 32u : 0u;
        outside &= code;
    }
    return outside;
}

// --- Render traversals --------------------------------------------------------------------------

PVisibleTraversalRender::PVisibleTraversalRender(PCameraNode* camera, uint32_t passMask)
    : PVisibleTraversal(camera, 0), m_passMask(passMask)
{
}

void PVisibleTraversalRender::enteredView(PNode*, PTraversalContext*)
{
}

void PVisibleTraversalRender::queueRenderList(PRenderInstance* first)
{
    for (PRenderInstance* instance = first; instance;) {
        // Read first, so the loop does not depend on the instance's links after it has been
        // prepared and queued.
        PRenderInstance* next = instance->getNextInstance();
        PShaderInstance* shader = instance->getShaderInstance();
        PShaderGroup* group = shader ? shader->getShaderGroup() : nullptr;
        // One common bit is enough: a group mask of 6 matches a pass mask of 4, while a group mask
        // of 1 does not. Instances without a shader or group are passed over.
        if (group && (group->getPassMask() & m_passMask) != 0) {
            instance->prepare(getStamp(), getCamera());
            const PVisibleRenderNode* owner = instance->getOwnerNode();
            // Instances of a prepare-only node have been prepared by now but are kept out of the
            // queue; an instance without an owner is queued.
            if (!owner || (owner->getNodeMask() & kNodeMaskPrepareOnly) == 0)
                addToRenderQueue(instance);
        }
        instance = next;
    }
}

PVisibleTraversalTransformAndRender::PVisibleTraversalTransformAndRender(PCameraNode* camera,
                                                                         uint32_t passMask)
    : PVisibleTraversalRender(camera, passMask)
{
}

void PVisibleTraversalTransformAndRender::visitSubtree(PNode* node, PTraversalContext* context)
{
    // World matrices are computed on the way down, so this walk does not need them to be current
    // below the start node.
    transformAndVisit(node, context);
}

void PVisibleTraversalTransformAndRender::visitSiblings(PNode* node, PTraversalContext* context)
{
    // Covers the start node and what lies below it; its siblings are not walked in this class.
    visitSubtree(node, context);
}

void PVisibleTraversalTransformAndRender::traverseSiblings(PNode* start, PTraversal::ContextFactory factory)
{
    traverseSubtree(start, factory);
}

void PVisibleTraversalTransformAndRender::traverseSubtree(PNode* start, PTraversal::ContextFactory factory)
{
    // The rectangle is put back to the whole screen before each run, so one left from earlier
    // cannot narrow the portals met in this one.
    setScreenRect(-1.0f, -1.0f, 1.0f, 1.0f);
    PVisibleTraversal::traverseSubtree(start, factory);
}

} // namespace Zaviz
