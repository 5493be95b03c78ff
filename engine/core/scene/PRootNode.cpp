#include "engine/core/scene/PRootNode.h"

namespace Zaviz {

PClassDescriptor* PRootNode::classDescriptor()
{
    static PClassDescriptor descriptor("ROOTNODE", PObject::createInPool<PRootNode>, PObject::classDescriptor(),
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

PRootNode::PRootNode(PDatabase* database, const char* name) : PObject(database, name) {}

PResult PRootNode::load(PParser* parser)
{
    return PObject::load(parser);
}

PResult PRootNode::save(PParser* parser)
{
    return PObject::save(parser);
}

} // namespace Zaviz
