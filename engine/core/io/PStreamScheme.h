// A stream scheme: the path prefix ("file:" ...) that selects a stream back
// end, or, without a name, a filter that every stream opened for reading
// passes through. The registered records form one list, newest first.
#pragma once

#include "engine/core/containers/PSimpleListElement.h"

namespace Zaviz {

class PStream;

class PStreamScheme : public PSimpleListElement<PStreamScheme> {
public:
    // Opens `name` along `path` (the whole path, prefix included).
    using OpenCallback = PStream* (*)(const char* name, const char* path, bool forReading);
    // Returns the stream itself, a stream wrapping it, or null on failure.
    using FilterCallback = PStream* (*)(PStream* stream);

    // Longest scheme name kept; the prefix text adds the ':'.
    static constexpr int MaxNameLength = 15;

    // `name` is borrowed and must outlive the record; null makes a filter.
    PStreamScheme(const char* name, OpenCallback open, FilterCallback filter);

    const char* getName() const { return m_name; }
    // The name followed by ':'; empty for a filter.
    const char* getPrefix() const { return m_prefix; }
    OpenCallback getOpenCallback() const { return m_open; }
    FilterCallback getFilterCallback() const { return m_filter; }

    // The head of the registered list (null when empty).
    static PStreamScheme*& listHead();

private:
    const char* m_name;
    OpenCallback m_open;
    FilterCallback m_filter;
    char m_prefix[MaxNameLength + 2];
};

// When *path begins with a registered prefix text ("file:" ...), advances
// *path past it and returns the scheme; otherwise (and for a null path)
// returns null and leaves *path alone.
PStreamScheme* stripSchemePrefix(const char** path);

} // namespace Zaviz
