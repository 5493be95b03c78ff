/*
 * Walks a node and its subtree depth first, calling the virtual visits before and after each
 * node's children. traverse() first refreshes world matrices along the parent chain with
 * prepareNodeChain(), then gives the resulting context to walkChain(), which recurses into
 * children and loops over siblings. Both use the stamp drawn at construction.
 */
#include "engine/core/scene/PTraversal.h"

#include <atomic>

#include "engine/core/scene/PNode.h"

namespace Zaviz {

namespace {

// A function-local static is made at first use, so traversals constructed during the static
// initialisation of other files find it ready.
std::atomic<uint32_t>& traversalCounter()
{
    static std::atomic<uint32_t> counter{0};
    return counter;
}

} // namespace

uint32_t PTraversal::nextTraversalStamp()
{
    return traversalCounter().fetch_add(1);
}

PTraversal::PTraversal(uint32_t flags) : m_stamp(nextTraversalStamp()), m_flags(flags)
{
}

PTraversal::~PTraversal() = default;

int32_t PTraversal::visitBeforeChildren(PNode*, PTraversalContext*)
{
    return kContinue;
}

int32_t PTraversal::visitAfterChildren(PNode*, PTraversalContext*)
{
    return kContinue;
}

PTraversalContext* PTraversal::prepareNodeChain(PNode* node, uint32_t stamp, PTraversalContext* context,
                                                uint32_t flag)
{
    PNode* parent = node->getParent();
    // With a chain root, A, start the recursion sets root's matrix, then A's, then start's, and
    // passes the context down in that order.
    if (parent) {
        if (parent->getTraversalStamp() != stamp)
            context = prepareNodeChain(parent, stamp, context, flag);
        node->setWorldMatrix(Matrix4::multiplyAffine(parent->getWorldMatrix(), node->getLocalTransform()));
    } else {
        node->setWorldMatrix(node->getLocalTransform());
    }
    return node->makeChildContext(context, flag);
}

bool PTraversal::traverse(PNode* start, ContextFactory factory)
{
    if (!start)
        return true;
    PTraversalContext* context = factory ? factory() : nullptr;
    context = prepareNodeChain(start, m_stamp, context, m_flags);
    m_depth = 0;
    return walkChain(start, context, 0);
}

bool PTraversal::walkChain(PNode* node, PTraversalContext* context, uint32_t depth)
{
    // The next sibling is read after the node's visits, so a visit must not delete its own node.
    for (; node; node = depth == 0 ? nullptr : node->getNextSibling()) {
        m_depth = depth;
        // Visited nodes carry the stamp, so that chains prepared during the
        // walk stop at them.
        node->setTraversalStamp(m_stamp);
        const int32_t answer = visitBeforeChildren(node, context);
        if (answer == kAbort)
            return false;
        node->onTraversalVisit(this, context);
        if (answer != kSkipChildren && node->getFirstChild()) {
            PTraversalContext* childContext = node->makeChildContext(context, m_flags);
            if (!walkChain(node->getFirstChild(), childContext, depth + 1))
                return false;
            m_depth = depth;
        }
        // kStopAfterNode still gives the node its children and its after visit before the walk
        // ends.
        if (visitAfterChildren(node, context) == kAbort || answer == kStopAfterNode)
            return false;
    }
    return true;
}

// Deleting from the parent's visit keeps sibling links intact while walkChain() follows them; the
// start node itself survives.
int32_t PTraversalDelete::visitAfterChildren(PNode* node, PTraversalContext*)
{
    // Each child's own children are gone already; its destructor unlinks it
    // from this node.
    while (PNode* child = node->getFirstChild())
        delete child;
    return kContinue;
}

} // namespace Zaviz
