// Steps through a node and its subtree depth first, each node before its
// children: the first child, else the next sibling, else the next sibling of
// the nearest ancestor that has one. The walk ends when it climbs back to the
// start node, so the start node's own siblings are never visited.
#pragma once

namespace Zaviz {

class PNode;

class PPreOrderWalk {
public:
    explicit PPreOrderWalk(PNode* root) : m_root(root), m_current(root) {}

    bool isValid() const { return m_current != nullptr; }
    PNode* get() const { return m_current; }
    void next();

private:
    PNode* m_root;
    PNode* m_current;
};

} // namespace Zaviz
