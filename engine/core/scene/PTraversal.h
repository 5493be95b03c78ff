// Base of the engine's scene-graph traversals: a walk over a node and its
// subtree that asks the traversal before and after each node's children.
// Every traversal takes a stamp from one engine-wide counter when it is made;
// the visible traversals mark the nodes they test with it.
#pragma once

#include <cstdint>

namespace Zaviz {

class PNode;
class PTraversalContext;

class PTraversal {
public:
    // Answers of visitBeforeChildren.
    enum VisitResult : int32_t {
        kAbort = 0,
        kContinue = 1,
        kSkipChildren = 2,
        kStopAfterNode = 3,
    };

    // Makes the context handed to the start node; null gives none.
    using ContextFactory = PTraversalContext* (*)();

    explicit PTraversal(uint32_t flags = 0);
    virtual ~PTraversal();
    PTraversal(const PTraversal&) = delete;
    PTraversal& operator=(const PTraversal&) = delete;

    // One of VisitResult; the base goes on.
    virtual int32_t visitBeforeChildren(PNode* node, PTraversalContext* context);
    // 0 stops the walk; the base goes on.
    virtual int32_t visitAfterChildren(PNode* node, PTraversalContext* context);

    // Brings the start node's world matrices up to date along its parent
    // chain, then walks it and its subtree (never its siblings), stamping
    // each node before its visit. True when the walk ran to its end, false
    // when a visit stopped it.
    bool traverse(PNode* start, ContextFactory factory = nullptr);

    uint32_t getStamp() const { return m_stamp; }
    uint32_t getFlags() const { return m_flags; }
    // Depth of the node being visited below the start node (0).
    uint32_t getDepth() const { return m_depth; }

    // The engine-wide traversal counter's value, which is then raised.
    static uint32_t nextTraversalStamp();

    // Updates the world matrix of the node from its parent chain, parents
    // first (world = parent's world x local; local without parent); a
    // parent that carries the stamp is taken as up to date. Answers the
    // node's child context for the context handed down the chain. Nodes are
    // not stamped.
    static PTraversalContext* prepareNodeChain(PNode* node, uint32_t stamp, PTraversalContext* context,
                                               uint32_t flag);

private:
    // Walks the node and, below the start level, its following siblings:
    // false when a visit stopped the walk.
    bool walkChain(PNode* node, PTraversalContext* context, uint32_t depth);

    uint32_t m_stamp;
    uint32_t m_depth = 0;
    uint32_t m_flags;
};

// Deletes a subtree bottom-up: after a node's children have been handled,
// each of them is deleted. Used by a node's destructor.
class PTraversalDelete : public PTraversal {
public:
    int32_t visitAfterChildren(PNode* node, PTraversalContext* context) override;
};

} // namespace Zaviz
