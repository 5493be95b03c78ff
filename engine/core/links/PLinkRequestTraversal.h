// Visitor over the records of the link resolver's request trees.
#pragma once

#include <cstdint>

namespace Zaviz {

class PLinkRequestBase;

class PLinkRequestTraversal {
public:
    virtual ~PLinkRequestTraversal() = default;
    // The tree index: 0 pending, 1 failed, 2 in progress, 3 resolved. The
    // next record is taken before the call, so the visit may remove the
    // current one (through the resolver). False stops the current tree.
    virtual bool visit(PLinkRequestBase* request, uint32_t treeIndex) = 0;
};

} // namespace Zaviz
