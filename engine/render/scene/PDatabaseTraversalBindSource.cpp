/*
 * Tests the type of a visited object before casting it; a source without indices goes straight to
 * bind, and null or other objects are passed over without ending the traversal.
 */
#include "engine/render/scene/PDatabaseTraversalBindSource.h"

#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderIndexSource.h"

namespace Zaviz::Extra {

bool PDatabaseTraversalBindSource::visit(PObject* object)
{
    if (!object || !object->isA(PRenderDataSource::classDescriptor()))
        return true;
    PRenderDataSource* source = static_cast<PRenderDataSource*>(object);
    if (PRenderIndexSource* indices = source->getIndexSource())
        indices->computeIndexRange();
    source->bind(m_renderInterface);
    return true;
}

} // namespace Zaviz::Extra
