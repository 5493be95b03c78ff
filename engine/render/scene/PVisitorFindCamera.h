// Finds the first enabled camera node of a subtree in pre-order: a
// perspective one, or any camera when asked.
#pragma once

namespace Zaviz {

class PCameraNode;
class PNode;

class PVisitorFindCamera {
public:
    explicit PVisitorFindCamera(bool acceptAnyCamera = false) : m_acceptAny(acceptAnyCamera) {}

    // The camera found under the start node (the node included), or null.
    PCameraNode* find(PNode* start);
    // True when the node is taken.
    bool visitNode(PNode* node);
    PCameraNode* getCamera() const { return m_camera; }

private:
    bool m_acceptAny;
    PCameraNode* m_camera = nullptr;
};

} // namespace Zaviz
