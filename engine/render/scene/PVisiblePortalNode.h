// A portal between two cells of a scene (element VISIBLEPORTALNODE): its
// bounding box is the opening; it links the cell behind it ("target") and
// the portal of the same opening seen from that cell ("other"). The visible
// traversal passes through it into the target with the screen rectangle
// narrowed to the part of the screen the opening covers.
#pragma once

#include "engine/core/math/Matrix4.h"
#include "engine/core/math/Vector3.h"
#include "engine/core/scene/PNode.h"

namespace Zaviz {

class PVisiblePortalNode : public PNode {
public:
    PVisiblePortalNode(PDatabase* database, const char* name);
    ~PVisiblePortalNode() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // Optional "target" and "other" links, then the node part.
    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;

    // Pass into the target (unless the traversal came through the pair in
    // this pass), then visit the pair's first child. The context is
    // answered unchanged.
    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    // Records the rectangle the portal is seen through; always 1.
    int32_t cullTest(PTraversalContext* context, PVisibleTraversal* traversal) override;
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;

    // 0 on success, 5 when the target is this node (a cell may not lie
    // behind its own opening: the walk would loop).
    PResult setTarget(PNode* target, PLinkHandler* handler);
    PNode* getTarget() const { return m_target; }
    PResult setOther(PVisiblePortalNode* other, PLinkHandler* handler);
    PVisiblePortalNode* getOther() const { return m_other; }
    uint32_t getPortalStamp() const { return m_portalStamp; }
    const float* getScreenRect() const { return m_screenRect; }

    // The screen box of the node's bounds under projection x model-view:
    // componentwise minimum and maximum of the eight corners divided by
    // their w, clamped to [-1, 1]. Answers the largest 1/w met.
    static float projectPortalBounds(const PNode* node, const Matrix4& projection, const Matrix4& modelView,
                                     Vector3* minimum, Vector3* maximum);
    // Narrows rect (x0, y0, x1, y1) to its overlap with the other; an
    // empty overlap stays as it comes out (x0 above x1).
    static void intersectScreenRect(float rect[4], float x0, float y0, float x1, float y1);
    // Whether the rectangle covers nothing.
    static bool isEmptyRect(const float rect[4]) { return !(rect[0] < rect[2]) || !(rect[1] < rect[3]); }

protected:
    // The traversal's rectangle narrowed by the opening into out; false when
    // the opening gives no rectangle (it reaches the far plane or behind the
    // camera).
    bool portalRect(PVisibleTraversal* traversal, float out[4]) const;
    // Pass into the target through the rectangle (the current one when
    // null). An empty rectangle shows nothing: the target is skipped.
    void enterTarget(PVisibleTraversal* traversal, PTraversalContext* context, const float* rect);
    // The pair's first child, with the current rectangle.
    void visitPairChild(PVisibleTraversal* traversal, PTraversalContext* context);
    // Whether the pair was passed in this pass already.
    bool pairPassed() const;

private:
    PNode* m_target = nullptr;
    PVisiblePortalNode* m_other = nullptr;
    uint32_t m_portalStamp;
    float m_screenRect[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
};

// A portal that first tests its own box against the view: one entirely
// beyond one clip plane is neither passed through nor visible.
class PPortalNode : public PVisiblePortalNode {
public:
    PPortalNode(PDatabase* database, const char* name);

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PTraversalContext* visit(PTraversalContext* context, PVisibleTraversal* traversal) override;
    int32_t cullTest(PTraversalContext* context, PVisibleTraversal* traversal) override;
    PTraversalContext* visitUnculled(PTraversalContext* context, PVisibleTraversal* traversal) override;

private:
    // Tested once per pass: the in-view flag.
    bool testInView(PVisibleTraversal* traversal);
};

} // namespace Zaviz
