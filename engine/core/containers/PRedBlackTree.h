// Intrusive red-black tree. A node is embedded in its key object; each tree
// orders its nodes with its own comparison. The tree owns no node.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

// Left, right, and the parent with the colour in bit 0 (1 red, 0 black);
// nodes are pointer-aligned, so bit 0 of a node address is always free. A
// node in no tree has all three links pointing to itself.
class PRedBlackTreeNode {
public:
    PRedBlackTreeNode() { unlink(); }
    PRedBlackTreeNode(const PRedBlackTreeNode&) = delete;
    PRedBlackTreeNode& operator=(const PRedBlackTreeNode&) = delete;

    PRedBlackTreeNode* left() const { return m_left; }
    PRedBlackTreeNode* right() const { return m_right; }
    PRedBlackTreeNode* parent() const
    {
        return reinterpret_cast<PRedBlackTreeNode*>(m_parent & ~uintptr_t(1));
    }
    bool isRed() const { return (m_parent & 1) != 0; }
    bool isInTree() const { return m_left != this; }

private:
    friend class PRedBlackTree;
    void unlink()
    {
        m_left = m_right = this;
        m_parent = reinterpret_cast<uintptr_t>(this);
    }
    void setParent(PRedBlackTreeNode* parent)
    {
        m_parent = reinterpret_cast<uintptr_t>(parent) | (m_parent & 1);
    }
    void setRed(bool red) { m_parent = (m_parent & ~uintptr_t(1)) | (red ? 1 : 0); }

    PRedBlackTreeNode* m_left;
    PRedBlackTreeNode* m_right;
    uintptr_t m_parent;
};

// Orders two nodes: negative, zero (equal keys) or positive.
using PRedBlackTreeCompare = int (*)(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b);
// Orders a key against a node the same way.
using PRedBlackTreeKeyCompare = int (*)(const void* key, const PRedBlackTreeNode* node);

class PRedBlackTree {
public:
    PRedBlackTree();
    PRedBlackTree(const PRedBlackTree&) = delete;
    PRedBlackTree& operator=(const PRedBlackTree&) = delete;

    // 0, or 18 when a node with an equal key is already in the tree (the tree
    // is then unchanged).
    PResult insert(PRedBlackTreeNode* node, PRedBlackTreeCompare compare);
    // The node whose key equals `key`, or null.
    PRedBlackTreeNode* find(const void* key, PRedBlackTreeKeyCompare compare) const;
    // Removes the node; a node in no tree is left alone.
    void erase(PRedBlackTreeNode* node);
    // Erases every node (nodes are not freed).
    void clear();
    // Fills an empty tree with `count` nodes given in strictly ascending key
    // order, with no comparison and no rebalancing: 0, or 5 when the tree is
    // not empty (it is then unchanged).
    PResult buildSorted(PRedBlackTreeNode* const* nodes, uint32_t count);

    // A node kept aside to enter a tree later: it counts as being in a tree
    // (isInTree), so that it is not entered twice, but belongs to none; it
    // must not be erased. release makes it a node of no tree again.
    static void hold(PRedBlackTreeNode* node);
    static bool isHeld(const PRedBlackTreeNode* node) { return node->m_left == nullptr; }
    static void release(PRedBlackTreeNode* node) { node->unlink(); }
    // Number of nodes, by walking.
    uint32_t count() const;
    bool isEmpty() const { return root() == &m_nil; }

    // Smallest and largest nodes, null when empty.
    PRedBlackTreeNode* first() const;
    PRedBlackTreeNode* last() const;
    // Neighbours in key order, null at either end.
    PRedBlackTreeNode* successor(const PRedBlackTreeNode* node) const;
    PRedBlackTreeNode* predecessor(const PRedBlackTreeNode* node) const;

    PRedBlackTreeNode* root() const { return m_rootHolder.m_left; }
    // The sentinel that stands for every missing child.
    const PRedBlackTreeNode* nil() const { return &m_nil; }
    // The node above the root; the iterator stops when it arrives there.
    const PRedBlackTreeNode* rootHolder() const { return &m_rootHolder; }

private:
    PRedBlackTreeNode* nilNode() const { return const_cast<PRedBlackTreeNode*>(&m_nil); }
    PRedBlackTreeNode* rawSuccessor(const PRedBlackTreeNode* node) const;
    void rotateLeft(PRedBlackTreeNode* x);
    void rotateRight(PRedBlackTreeNode* x);
    void replaceChild(PRedBlackTreeNode* parent, PRedBlackTreeNode* old, PRedBlackTreeNode* replacement);
    void insertFixup(PRedBlackTreeNode* node);
    PRedBlackTreeNode* buildRange(PRedBlackTreeNode* const* nodes, uint32_t count, PRedBlackTreeNode* parent,
                                  uint32_t depth, uint32_t redDepth);
    void eraseFixup(PRedBlackTreeNode* x);

    PRedBlackTreeNode m_nil;
    // Its left link is the root; its other links point to the sentinel.
    PRedBlackTreeNode m_rootHolder;
};

// Visits a tree in ascending key order.
class PRedBlackTreeIterator {
public:
    explicit PRedBlackTreeIterator(const PRedBlackTree& tree);
    bool isValid() const { return m_node != nullptr; }
    PRedBlackTreeNode* get() const { return m_node; }
    void next() { m_node = m_tree.successor(m_node); }

private:
    const PRedBlackTree& m_tree;
    PRedBlackTreeNode* m_node;
};

} // namespace Zaviz
