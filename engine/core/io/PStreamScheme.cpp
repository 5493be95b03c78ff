#include "engine/core/io/PStreamScheme.h"

#include <cstdio>
#include <cstring>

namespace Zaviz {

PStreamScheme::PStreamScheme(const char* name, OpenCallback open, FilterCallback filter)
    : m_name(name), m_open(open), m_filter(filter), m_prefix{}
{
    if (name)
        std::snprintf(m_prefix, sizeof m_prefix, "%.*s:", MaxNameLength, name);
}

PStreamScheme*& PStreamScheme::listHead()
{
    static PStreamScheme* head = nullptr;
    return head;
}

PStreamScheme* stripSchemePrefix(const char** path)
{
    if (!path || !*path)
        return nullptr;
    // Every prefix ends with its ':' within its first MaxNameLength + 1
    // characters: a path without one there (most file paths) has none, and
    // the list is not walked.
    const char* colon = std::strchr(*path, ':');
    if (!colon || colon - *path > PStreamScheme::MaxNameLength)
        return nullptr;
    for (PStreamScheme* scheme = PStreamScheme::listHead(); scheme; scheme = scheme->getNext()) {
        const char* prefix = scheme->getPrefix();
        const std::size_t length = std::strlen(prefix);
        if (length && std::strncmp(*path, prefix, length) == 0) {
            *path += length;
            return scheme;
        }
    }
    return nullptr;
}

} // namespace Zaviz
