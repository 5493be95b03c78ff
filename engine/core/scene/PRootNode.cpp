#include "engine/core/scene/PRootNode.h"

namespace Zaviz {

PClassDescriptor* PRootNode::classDescriptor()
{
    static PClassDescriptor descriptor("ROOTNODE", PObject::createInPool<PRootNode>, PNode::classDescriptor(),
                                       nullptr, 0, 0);
    return &descriptor;
}

const PClassDescriptor* PRootNode::getType() const
{
    return classDescriptor();
}

PResult PRootNode::registerClasses()
{
    return PClassDescriptor::registerWithSize(classDescriptor(), sizeof(PRootNode));
}

void PRootNode::unregisterClasses()
{
    PClassDescriptor::unregister(classDescriptor());
}

PRootNode::PRootNode(PDatabase* database, const char* name) : PNode(database, name) {}

} // namespace Zaviz
