// The visitor of an animation network walk: a node calls enter before its
// inputs are visited and leave after them. enter answers false to stop the
// walk; the argument is the node the walk came from (null at the root).
#pragma once

namespace Zaviz {

class PAnimationHierarchyNode;

class PAnimationHierarchyVisitContext {
public:
    PAnimationHierarchyVisitContext() = default;
    PAnimationHierarchyVisitContext(const PAnimationHierarchyVisitContext&) = delete;
    PAnimationHierarchyVisitContext& operator=(const PAnimationHierarchyVisitContext&) = delete;
    virtual ~PAnimationHierarchyVisitContext() = default;

    virtual bool enter(PAnimationHierarchyNode* node, PAnimationHierarchyNode* argument) = 0;
    virtual void leave(PAnimationHierarchyNode*, PAnimationHierarchyNode*) {}
};

} // namespace Zaviz
