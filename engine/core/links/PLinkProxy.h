// Typed proxies on a `T*` link member, and the typed request records they
// make. T is a subclass of PObject with a static classDescriptor().
//
//   PTypedLinkProxy<T>  knows the target class
//   PLinkProxy<T>       reads, writes and makes requests
//   PConstLinkProxy<T>  reads only (what writers receive): setting changes
//                       nothing and it makes no request
#pragma once

#include "engine/core/links/PCloneLinkRequest.h"
#include "engine/core/links/PLinkProxyBase.h"
#include "engine/core/links/PLinkRequest.h"
#include "engine/core/links/PLinkResolver.h"

namespace Zaviz {

template <class T> class PTypedLinkProxy : public PLinkProxyBase {
public:
    explicit PTypedLinkProxy(T** member) : PLinkProxyBase(member) {}
    PTypedLinkProxy(const PTypedLinkProxy& other) : PLinkProxyBase(other) {}

    const PClassDescriptor* getTargetClass() const override { return T::classDescriptor(); }

protected:
    T** member() const { return static_cast<T**>(getMember()); }
};

template <class T> class PLinkProxy : public PTypedLinkProxy<T> {
public:
    explicit PLinkProxy(T** member) : PTypedLinkProxy<T>(member) {}
    PLinkProxy(const PLinkProxy& other) : PTypedLinkProxy<T>(other) {}

    // The target must be a T (the resolver checks targets found by name).
    void setTarget(PObject* target) const override { *this->member() = static_cast<T*>(target); }
    PObject* getTarget() const override { return *this->member(); }

    PLinkRequestBase* makeLinkRequest(PObject* owner, const char* text) const override
    {
        static_assert(sizeof(PLinkRequest<T>) == sizeof(PLinkRequestBase),
                      "one block size for every request");
        PLinkRequest<T>* request = new PLinkRequest<T>(this->member(), owner, text);
        if (request && request->hasLostText()) {
            delete request;
            request = nullptr;
        }
        return request;
    }

    PCloneLinkRequestBase* makeCloneLinkRequest(PObject* owner, PObject* sourceTarget) const override
    {
        static_assert(sizeof(PCloneLinkRequest<T>) <= PCloneLinkRequestBase::kBlockSize,
                      "clone request block");
        return new PCloneLinkRequest<T>(*this, owner, sourceTarget);
    }
};

template <class T> class PConstLinkProxy : public PTypedLinkProxy<T> {
public:
    explicit PConstLinkProxy(T* const* member) : PTypedLinkProxy<T>(const_cast<T**>(member)) {}
    PConstLinkProxy(const PConstLinkProxy& other) : PTypedLinkProxy<T>(other) {}

    void setTarget(PObject*) const override {}
    PObject* getTarget() const override { return *this->member(); }
};

template <class T> PObject* PLinkRequest<T>::getTarget() const
{
    return *member();
}

template <class T> PResult PLinkRequest<T>::linkTo(PObject* target)
{
    return PLinkResolver::setLink(getOwner(), PLinkProxy<T>(member()), target);
}

template <class T> PResult PLinkRequest<T>::resolve(bool recordText)
{
    return PLinkResolver::resolveLink(getOwner(), getText(), PLinkProxy<T>(member()), recordText);
}

template <class T>
PResult PLinkRequest<T>::linkByName(PDatabase* database, const char* name, PObject** target)
{
    return PLinkResolver::linkToObjectByName(database, name, getOwner(), PLinkProxy<T>(member()), target);
}

} // namespace Zaviz
