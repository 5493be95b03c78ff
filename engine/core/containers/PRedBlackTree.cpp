/*
 * Keeps caller-owned nodes in a red-black tree: no red node has a red child, and all paths from a
 * node down to the sentinel meet the same number of black nodes. m_nil stands for an empty child,
 * and m_rootHolder has the root as its left child, so the root has a parent like other nodes.
 * insert() and erase() change the links first, then call a fix-up that recolours and rotates on
 * the way up. Parent link and colour share m_parent, so writing that field directly also replaces
 * the colour.
 */
#include "engine/core/containers/PRedBlackTree.h"

namespace Zaviz {

PRedBlackTree::PRedBlackTree()
{
    // The sentinel keeps its self-links (black); the root holder points to it.
    m_rootHolder.m_left = &m_nil;
    m_rootHolder.m_right = &m_nil;
    m_rootHolder.m_parent = reinterpret_cast<uintptr_t>(&m_nil);
}

void PRedBlackTree::replaceChild(PRedBlackTreeNode* parent, PRedBlackTreeNode* old,
                                 PRedBlackTreeNode* replacement)
{
    // The root holder's right link is the sentinel, so the root is always
    // found as its left child.
    if (parent->m_right == old)
        parent->m_right = replacement;
    else
        parent->m_left = replacement;
}

// Lifts x's right child y, which must be a real node, into x's place with x as its left child. y's
// old left subtree lies between x and y in order, so it becomes x's right one.
void PRedBlackTree::rotateLeft(PRedBlackTreeNode* x)
{
    PRedBlackTreeNode* y = x->m_right;
    x->m_right = y->m_left;
    // The shared sentinel's parent is left alone, since eraseFixup() may be climbing from it.
    if (y->m_left != &m_nil)
        y->m_left->setParent(x);
    PRedBlackTreeNode* parent = x->parent();
    y->setParent(parent);
    replaceChild(parent, x, y);
    y->m_left = x;
    x->setParent(y);
}

void PRedBlackTree::rotateRight(PRedBlackTreeNode* x)
{
    PRedBlackTreeNode* y = x->m_left;
    x->m_left = y->m_right;
    if (y->m_right != &m_nil)
        y->m_right->setParent(x);
    PRedBlackTreeNode* parent = x->parent();
    y->setParent(parent);
    replaceChild(parent, x, y);
    y->m_right = x;
    x->setParent(y);
}

PResult PRedBlackTree::insert(PRedBlackTreeNode* node, PRedBlackTreeCompare compare)
{
    PRedBlackTreeNode* parent = &m_rootHolder;
    PRedBlackTreeNode* walk = root();
    int order = -1;
    while (walk != &m_nil) {
        order = compare(node, walk);
        // Nothing has been written yet, so a duplicate leaves both tree and node unchanged.
        if (order == 0)
            return P_DUPLICATE_NAME;
        parent = walk;
        walk = order < 0 ? walk->m_left : walk->m_right;
    }
    node->m_left = node->m_right = &m_nil;
    node->m_parent = reinterpret_cast<uintptr_t>(parent);
    // Must follow the write to m_parent, which replaces the colour. A red node adds no black to
    // its path; at worst its parent is red too, which insertFixup() repairs.
    node->setRed(true);
    if (parent == &m_rootHolder || order < 0)
        parent->m_left = node;
    else
        parent->m_right = node;
    insertFixup(node);
    return P_OK;
}

void PRedBlackTree::insertFixup(PRedBlackTreeNode* node)
{
    // The root is black between calls, so a red parent is not the root and the grandparent is a
    // real node.
    while (node->parent()->isRed()) {
        PRedBlackTreeNode* parent = node->parent();
        PRedBlackTreeNode* grand = parent->parent();
        if (parent == grand->m_left) {
            PRedBlackTreeNode* uncle = grand->m_right;
            // With a red uncle recolouring is enough at this level, but the grandparent turns red
            // and may clash with its own parent, so the loop goes on from there.
            if (uncle->isRed()) {
                parent->setRed(false);
                uncle->setRed(false);
                grand->setRed(true);
                node = grand;
                continue;
            }
            // An inner child is first turned into an outer one. Inserting 3, 1, 2 makes 2 the
            // right child of 1: rotating 1 left puts 2 above it, and rotating 3 right then leaves
            // 2 on top of 1 and 3.
            if (node == parent->m_right) {
                node = parent;
                rotateLeft(node);
                parent = node->parent();
            }
            parent->setRed(false);
            grand->setRed(true);
            rotateRight(grand);
        } else {
            // The same steps with left and right exchanged. Inserting 1, 2, 3 comes here: 2 turns
            // black, 1 turns red, and rotating 1 left makes 2 the root.
            PRedBlackTreeNode* uncle = grand->m_left;
            if (uncle->isRed()) {
                parent->setRed(false);
                uncle->setRed(false);
                grand->setRed(true);
                node = grand;
                continue;
            }
            if (node == parent->m_left) {
                node = parent;
                rotateRight(node);
                parent = node->parent();
            }
            parent->setRed(false);
            grand->setRed(true);
            rotateLeft(grand);
        }
    }
    root()->setRed(false);
}

PRedBlackTreeNode* PRedBlackTree::find(const void* key, PRedBlackTreeKeyCompare compare) const
{
    PRedBlackTreeNode* walk = root();
    while (walk != &m_nil) {
        int order = compare(key, walk);
        if (order == 0)
            return walk;
        walk = order < 0 ? walk->m_left : walk->m_right;
    }
    return nullptr;
}

void PRedBlackTree::erase(PRedBlackTreeNode* node)
{
    if (!node->isInTree())
        return;
    // y is the node that leaves its position: the node itself when it has at
    // most one child, else its successor, which then takes the node's place.
    PRedBlackTreeNode* y = node;
    if (node->m_left != &m_nil && node->m_right != &m_nil) {
        y = node->m_right;
        while (y->m_left != &m_nil)
            y = y->m_left;
    }
    PRedBlackTreeNode* x = y->m_left != &m_nil ? y->m_left : y->m_right;
    // Read now, because y takes over node's colour below.
    const bool removedBlack = !y->isRed();

    // Take y out of its position; x (possibly the sentinel) moves up. The
    // sentinel's parent is set on purpose: the fix-up climbs from it.
    PRedBlackTreeNode* yParent = y->parent();
    replaceChild(yParent, y, x);
    x->setParent(yParent);

    if (y != node) {
        // Relink y into the node's place, taking its links and colour.
        PRedBlackTreeNode* parent = node->parent();
        y->m_left = node->m_left;
        y->m_right = node->m_right;
        y->m_parent = node->m_parent;
        replaceChild(parent, node, y);
        if (y->m_left != &m_nil)
            y->m_left->setParent(y);
        if (y->m_right != &m_nil)
            y->m_right->setParent(y);
        // Needed when y was node's right child and x is the sentinel: the check above skips the
        // sentinel, whose parent would still be the erased node.
        if (x->parent() == node)
            x->setParent(y);
    }
    if (removedBlack)
        eraseFixup(x);
    // Waits for the fix-up, which reads the sentinel's parent when x is the sentinel.
    m_nil.unlink();
    node->unlink();
}

void PRedBlackTree::eraseFixup(PRedBlackTreeNode* x)
{
    // Paths through x are one black node short. A round either moves the shortage up to the parent
    // or ends it by rotation; a red x makes up for it by turning black after the loop. The
    // sibling's side has the extra black node, so the sibling is a real node.
    while (x != root() && !x->isRed()) {
        PRedBlackTreeNode* parent = x->parent();
        if (x == parent->m_left) {
            PRedBlackTreeNode* sibling = parent->m_right;
            // The rotation gives x a black sibling, which the cases below rely on. It also changes
            // parent's right child, so sibling is read again.
            if (sibling->isRed()) {
                sibling->setRed(false);
                parent->setRed(true);
                rotateLeft(parent);
                sibling = parent->m_right;
            }
            // A red sibling makes its side equally short, so the shortage moves to the parent.
            // Erasing 1 from a black 2 with black children 1 and 3 turns 3 red and ends at the
            // root.
            if (!sibling->m_left->isRed() && !sibling->m_right->isRed()) {
                sibling->setRed(true);
                x = parent;
            } else {
                // The final rotation needs a red outer nephew, so a red inner one is rotated
                // outwards first.
                if (!sibling->m_right->isRed()) {
                    sibling->m_left->setRed(false);
                    sibling->setRed(true);
                    rotateRight(sibling);
                    sibling = parent->m_right;
                }
                sibling->setRed(parent->isRed());
                parent->setRed(false);
                sibling->m_right->setRed(false);
                rotateLeft(parent);
                x = root();
            }
        } else {
            // Mirror of the branch above.
            PRedBlackTreeNode* sibling = parent->m_left;
            if (sibling->isRed()) {
                sibling->setRed(false);
                parent->setRed(true);
                rotateRight(parent);
                sibling = parent->m_left;
            }
            if (!sibling->m_right->isRed() && !sibling->m_left->isRed()) {
                sibling->setRed(true);
                x = parent;
            } else {
                if (!sibling->m_left->isRed()) {
                    sibling->m_right->setRed(false);
                    sibling->setRed(true);
                    rotateLeft(sibling);
                    sibling = parent->m_left;
                }
                sibling->setRed(parent->isRed());
                parent->setRed(false);
                sibling->m_left->setRed(false);
                rotateRight(parent);
                x = root();
            }
        }
    }
    x->setRed(false);
}

void PRedBlackTree::clear()
{
    // Goes through erase() so that each node is unlinked as well; none is freed.
    while (!isEmpty())
        erase(first());
}

void PRedBlackTree::hold(PRedBlackTreeNode* node)
{
    // A node in the tree has the sentinel, not null, for an empty child and another node as
    // parent, so these links match no node in the tree.
    node->m_left = nullptr;
    node->m_right = nullptr;
    node->m_parent = reinterpret_cast<uintptr_t>(node);
}

PResult PRedBlackTree::buildSorted(PRedBlackTreeNode* const* nodes, uint32_t count)
{
    // The array must already be in ascending order without duplicates, since nothing is compared
    // here.
    if (!isEmpty())
        return P_INVALID_ARGUMENT;
    if (count == 0 || !nodes)
        return P_OK;
    // Halving each range makes every level full but the deepest. Its nodes
    // are red and all others black, so every path down has as many black
    // nodes; a full deepest level needs no red.
    uint32_t levels = 0;
    while (levels < 32 && (uint64_t(1) << levels) <= count)
        ++levels;
    // For 5 nodes levels is 3, which 7 would fill, so depth 2 is red and holds nodes 0 and 3. For
    // 7 nodes no depth is red. The 64-bit shift allows for 32 levels.
    const uint32_t redDepth = (uint64_t(1) << levels) - 1 == count ? UINT32_MAX : levels - 1;
    m_rootHolder.m_left = buildRange(nodes, count, &m_rootHolder, 0, redDepth);
    return P_OK;
}

PRedBlackTreeNode* PRedBlackTree::buildRange(PRedBlackTreeNode* const* nodes, uint32_t count,
                                             PRedBlackTreeNode* parent, uint32_t depth, uint32_t redDepth)
{
    if (count == 0)
        return &m_nil;
    // The right range gets at most one node fewer than the left: 4 nodes split into 2, the middle
    // one and 1.
    const uint32_t middle = count / 2;
    PRedBlackTreeNode* node = nodes[middle];
    node->m_parent = reinterpret_cast<uintptr_t>(parent);
    node->setRed(depth == redDepth);
    node->m_left = buildRange(nodes, middle, node, depth + 1, redDepth);
    node->m_right = buildRange(nodes + middle + 1, count - middle - 1, node, depth + 1, redDepth);
    return node;
}

uint32_t PRedBlackTree::count() const
{
    uint32_t total = 0;
    for (PRedBlackTreeNode* node = first(); node; node = successor(node))
        ++total;
    return total;
}

PRedBlackTreeNode* PRedBlackTree::first() const
{
    PRedBlackTreeNode* node = root();
    if (node == &m_nil)
        return nullptr;
    while (node->m_left != &m_nil)
        node = node->m_left;
    return node;
}

PRedBlackTreeNode* PRedBlackTree::last() const
{
    PRedBlackTreeNode* node = root();
    if (node == &m_nil)
        return nullptr;
    while (node->m_right != &m_nil)
        node = node->m_right;
    return node;
}

PRedBlackTreeNode* PRedBlackTree::rawSuccessor(const PRedBlackTreeNode* node) const
{
    if (node->m_right != &m_nil) {
        PRedBlackTreeNode* walk = node->m_right;
        while (walk->m_left != &m_nil)
            walk = walk->m_left;
        return walk;
    }
    // Climb while coming from a right child; the root is the root holder's
    // left child, so the climb ends at the root holder after the last node.
    PRedBlackTreeNode* child = const_cast<PRedBlackTreeNode*>(node);
    PRedBlackTreeNode* parent = child->parent();
    while (child == parent->m_right) {
        child = parent;
        parent = parent->parent();
    }
    return parent;
}

PRedBlackTreeNode* PRedBlackTree::successor(const PRedBlackTreeNode* node) const
{
    PRedBlackTreeNode* next = rawSuccessor(node);
    // The root holder only marks the end and must not reach callers as a node.
    return next == &m_rootHolder ? nullptr : next;
}

PRedBlackTreeNode* PRedBlackTree::predecessor(const PRedBlackTreeNode* node) const
{
    if (node->m_left != &m_nil) {
        PRedBlackTreeNode* walk = node->m_left;
        while (walk->m_right != &m_nil)
            walk = walk->m_right;
        return walk;
    }
    PRedBlackTreeNode* child = const_cast<PRedBlackTreeNode*>(node);
    PRedBlackTreeNode* parent = child->parent();
    // Unlike rawSuccessor(), this climb must test for the root holder: the root is its left child,
    // so the link test alone would go past it.
    while (parent != &m_rootHolder && child == parent->m_left) {
        child = parent;
        parent = parent->parent();
    }
    return parent == &m_rootHolder ? nullptr : parent;
}

// An empty tree gives a null m_node.
PRedBlackTreeIterator::PRedBlackTreeIterator(const PRedBlackTree& tree) : m_tree(tree), m_node(tree.first())
{
}

} // namespace Zaviz
