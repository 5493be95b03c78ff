// The link-member functions every engine class uses on its `T*` members:
// each builds a proxy on the member, makes one resolver call and returns its
// result unchanged. Loading requests links, releasing unlinks them, array
// resizes move them; cloning and setters link through a handler
// (PLinkHandler::linkField) or set them keeping their recorded text; savers
// write them through PParser::writeLinkAttribute.
#pragma once

#include "engine/core/links/PLinkProxy.h"

namespace Zaviz {

template <class T> PResult unlinkField(PObject* owner, T** member)
{
    return PLinkResolver::removeLink(owner, PLinkProxy<T>(member));
}

template <class T> PResult requestFieldLink(PObject* owner, const char* text, T** member)
{
    return PLinkResolver::requestLink(owner, text, PLinkProxy<T>(member));
}

// Sets the member to the target, keeping its resolved record (and so its
// link text) in step while link texts are recorded.
template <class T> PResult setFieldLinkRecorded(PObject* owner, T* target, T** member)
{
    return PLinkResolver::setLinkRecorded(PLinkProxy<T>(member), owner, target);
}

template <class T> PResult moveFieldLink(T** source, T** destination)
{
    return PLinkResolver::moveLink(PLinkProxy<T>(source), PLinkProxy<T>(destination));
}

} // namespace Zaviz
