/*
 * Supplies the shared behaviour of link handlers: a clone is made by the source object itself with
 * this handler passed along, and the default handler hands each link to the resolver, which sets
 * it at once.
 */
#include "engine/core/links/PLinkHandler.h"

#include "engine/core/objects/PObject.h"

namespace Zaviz {

PResult PLinkHandler::recordClone(PObject*, PObject*)
{
    return P_OK;
}

PObject* PLinkHandler::cloneObject(PObject* source, PDatabase* database, PResult* result)
{
    // Nothing is cloned without a source.
    if (!source) {
        if (result)
            *result = P_NULL_POINTER;
        return nullptr;
    }
    return source->cloneWithHandler(database, this, result);
}

PResult PLinkHandlerLinkResolver::link(PObject* owner, PObject* target, const PLinkProxyBase& proxy)
{
    return PLinkResolver::setLinkRecorded(proxy, owner, target);
}

PLinkHandlerLinkResolver* PLinkHandlerLinkResolver::instance()
{
    // Never destroyed: objects may be cloned or linked during program exit.
    static PLinkHandlerLinkResolver* const handler = new PLinkHandlerLinkResolver;
    return handler;
}

} // namespace Zaviz
