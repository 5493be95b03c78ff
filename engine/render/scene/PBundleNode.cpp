/*
 * Defines a node that adds only its own type to PNode, found in the schema by its element name.
 */
#include "engine/render/scene/PBundleNode.h"

#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

PBundleNode::PBundleNode(PDatabase* database, const char* name) : PNode(database, name)
{
}

PClassDescriptor* PBundleNode::classDescriptor()
{
    return PElementSchema::find("BUNDLENODE");
}

const PClassDescriptor* PBundleNode::getType() const
{
    return classDescriptor();
}

} // namespace Zaviz
