/*
 * Adds one step to a change of parent: once the base has accepted a non-null parent, the joint
 * moves to the front, so the later of two attached joints comes first.
 */
#include "engine/render/scene/PJointNode.h"

#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

PJointNode::PJointNode(PDatabase* database, const char* name) : PNode(database, name)
{
}

PClassDescriptor* PJointNode::classDescriptor()
{
    return PElementSchema::find("JOINTNODE");
}

const PClassDescriptor* PJointNode::getType() const
{
    return classDescriptor();
}

PResult PJointNode::setParent(PNode* parent)
{
    const PResult result = PNode::setParent(parent);
    if (result != P_OK || !parent)
        return result;
    return moveToFront();
}

} // namespace Zaviz
