/*
 * Supplies the defaults of a network node, which is its own single output under the name "Output",
 * and a bounded name copy that subclasses share.
 */
#include "engine/animation/data/PAnimationHierarchyNode.h"

#include <cstring>

#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

PAnimationHierarchyNode::PAnimationHierarchyNode(PDatabase* database, const char* name)
    : PObject(database, name)
{
}

PClassDescriptor* PAnimationHierarchyNode::classDescriptor()
{
    return PElementSchema::find("ANIMATIONHIERARCHYNODE");
}

const PClassDescriptor* PAnimationHierarchyNode::getType() const
{
    return classDescriptor();
}

uint32_t PAnimationHierarchyNode::getOutputCount() const
{
    return 1;
}

// The index is ignored, so every index yields the node itself.
PObject* PAnimationHierarchyNode::getOutput(uint32_t)
{
    return this;
}

PResult PAnimationHierarchyNode::getOutputName(uint32_t, char* buffer, uint32_t length) const
{
    return copyName("Output", buffer, length);
}

PResult PAnimationHierarchyNode::copyName(const char* name, char* buffer, uint32_t length)
{
    if (!buffer)
        return P_NULL_POINTER;
    // The terminator counts: "Output" needs 7 bytes. A shorter buffer is refused and left
    // unwritten.
    const size_t size = std::strlen(name) + 1;
    if (length < size)
        return P_INSUFFICIENT_DATA;
    std::memcpy(buffer, name, size);
    return P_OK;
}

} // namespace Zaviz
