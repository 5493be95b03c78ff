// The strategy that decides how a link is made while objects are linked,
// loaded into a clone or cloned. The engine-wide default links at once
// through the resolver; the cloners (which add a class filter) record
// links into the database being cloned and fix them up at the end of the
// pass.
#pragma once

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/links/PLinkProxy.h"

namespace Zaviz {

class PDatabase;
class PObject;

class PLinkHandler {
public:
    PLinkHandler() = default;
    PLinkHandler(const PLinkHandler&) = delete;
    PLinkHandler& operator=(const PLinkHandler&) = delete;
    virtual ~PLinkHandler() = default;

    virtual PResult link(PObject* owner, PObject* target, const PLinkProxyBase& proxy) = 0;
    // Told of every object cloned with this handler: 0.
    virtual PResult recordClone(PObject* source, PObject* clone);
    // The copy of an object that a clone owns: the source cloned with this
    // handler into the database.
    virtual PObject* cloneObject(PObject* source, PDatabase* database, PResult* result);

    // Links one `T*` member of the owner through this handler.
    template <class T> PResult linkField(PObject* owner, T* target, T** member)
    {
        return link(owner, target, PLinkProxy<T>(member));
    }
};

// The default handler: links through PLinkResolver::setLinkRecorded. One
// engine-wide instance, never destroyed.
class PLinkHandlerLinkResolver : public PLinkHandler {
public:
    PResult link(PObject* owner, PObject* target, const PLinkProxyBase& proxy) override;

    static PLinkHandlerLinkResolver* instance();
};

} // namespace Zaviz
