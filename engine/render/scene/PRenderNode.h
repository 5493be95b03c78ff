// Render nodes: scene-graph nodes that carry drawables. A visible render
// node holds a singly linked list of render instances, owned by the node;
// loading and cloning put each instance first, so a loaded list is in the
// reverse of the file's order. A render node adds culling of its bounds.
#pragma once

#include <cstdint>

#include "engine/core/scene/PNode.h"

namespace Zaviz {

class PRenderInstance;

class PVisibleRenderNode : public PNode {
public:
    PVisibleRenderNode(PDatabase* database, const char* name);
    // Deletes the render instances, then the node part.
    ~PVisibleRenderNode() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // The node part, then the render instances.
    PResult load(PParser* parser) override;
    // Render instances follow the child nodes.
    const PClassDescriptor* trailingElementClass() const override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    bool isVisibleRenderNode() const override { return true; }

    // An enabled node refreshes its inverse world matrix and hands its list
    // to the traversal once per traversal stamp, keeping the context.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    // 0 for a disabled node; else 1 after refreshing the inverse.
    int32_t cullTest(PTraversalContext* context, PVisibleTraversal* traversal) override;
    // As visit, without refreshing the inverse.
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;

    // 5 when the instance is owned by another object; else owned by this
    // node and put first.
    PResult addRenderInstance(PRenderInstance* instance);
    // 19 when it is not in the list; else unlinked and no longer owned.
    PResult removeRenderInstance(PRenderInstance* instance);
    PResult detachRenderInstances();
    void deleteRenderInstances();
    // Hands the whole list to the other node when both live in the same
    // database; nothing otherwise.
    void moveRenderInstancesTo(PVisibleRenderNode* other);
    void setFirstRenderInstance(PRenderInstance* instance) { m_firstRenderInstance = instance; }
    PRenderInstance* getFirstRenderInstance() const { return m_firstRenderInstance; }
    uint32_t getRenderInstanceCount() const;

    // While the current element is a render instance, loads it into the
    // node's database and adds it; anything else is reported and skipped.
    PResult loadRenderInstanceList(PParser* parser);
    PResult cloneRenderInstancesInto(PVisibleRenderNode* clone, PLinkHandler* handler);

    // The context of the last traversal that queued the list.
    PTraversalContext* getTraversalContext() const { return m_traversalContext; }
    void setTraversalContext(PTraversalContext* context) { m_traversalContext = context; }
    uint32_t getLastQueuedStamp() const { return m_lastQueuedStamp; }
    void setLastQueuedStamp(uint32_t stamp) { m_lastQueuedStamp = stamp; }
    const Matrix4& getInverseWorldMatrix() const { return m_inverseWorldMatrix; }
    void refreshInverseWorldMatrix();

private:
    void queueOnce(PTraversalContext* context, PVisibleTraversal* traversal);

    PRenderInstance* m_firstRenderInstance = nullptr;
    PTraversalContext* m_traversalContext = nullptr;
    uint32_t m_lastQueuedStamp;
    Matrix4 m_inverseWorldMatrix = Matrix4::constructIdentity();
};

class PRenderNode : public PVisibleRenderNode {
public:
    PRenderNode(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // The bounds are tested against the view until found inside it during
    // a traversal; a node outside is neither queued nor counted.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    int32_t cullTest(PTraversalContext* context, PVisibleTraversal* traversal) override;
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;

private:
    bool testInView(PVisibleTraversal* traversal);
};

} // namespace Zaviz
