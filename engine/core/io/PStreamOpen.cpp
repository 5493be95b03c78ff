// The search-folder order of PStream::open. It lives apart from the stream
// class because it reads the search lists and the requesting database.
#include "engine/core/io/PStream.h"

#include <cstdio>
#include <cstring>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PSearchPath.h"
#include "engine/core/io/PPathName.h"
#include "engine/core/io/PStreamScheme.h"
#include "engine/core/io/PSystem.h"

namespace Zaviz {

namespace {

constexpr char kDefaultScheme[] = "file:";

struct OpenTry {
    const char* fileName;
    // The path's folder part (may be empty).
    const char* folderPart;
    uint32_t flags;
    PStream* stream = nullptr;
};

bool hasScheme(const char* folder)
{
    return stripSchemePrefix(&folder) != nullptr;
}

// Opens the file in the folder; the stream when it is open, else null.
PStream* openIn(const char* folder, const char* fileName, uint32_t flags)
{
    const bool forReading = (flags & PStream::kOpenForReading) != 0;
    PStream* stream = (flags & PStream::kOpenByPrefixOnly)
                          ? PStream::openByPrefix(fileName, folder, forReading)
                          : PStream::applyFilters(fileName, folder, forReading);
    if (stream && stream->isOpen())
        return stream;
    if (stream) {
        stream->close();
        delete stream;
    }
    return nullptr;
}

// Tries the file under base joined with the path's folder part: "%s/%s",
// or directly after a ":"; the default scheme goes in front of a base that
// has none. A composed folder too long for the limit is not tried.
PStream* tryUnder(const char* base, OpenTry* attempt)
{
    char folder[kSearchPathCapacity];
    const char* scheme = hasScheme(base) ? "" : kDefaultScheme;
    int written;
    const size_t baseLength = std::strlen(base);
    if (attempt->folderPart[0] == '\0')
        written = std::snprintf(folder, sizeof folder, "%s%s", scheme, base);
    else if (baseLength > 0 && base[baseLength - 1] == ':')
        written = std::snprintf(folder, sizeof folder, "%s%s%s", scheme, base, attempt->folderPart);
    else
        written = std::snprintf(folder, sizeof folder, "%s%s%c%s", scheme, base, getPathSeparator(),
                                attempt->folderPart);
    if (written < 0 || size_t(written) >= sizeof folder)
        return nullptr;
    return openIn(folder, attempt->fileName, attempt->flags);
}

bool tryFolder(const char* folder, void* userData)
{
    OpenTry* attempt = static_cast<OpenTry*>(userData);
    attempt->stream = tryUnder(folder, attempt);
    return attempt->stream == nullptr;
}

} // namespace

PStream* PStream::open(const char* path, uint32_t flags, PDatabase* requesting)
{
    if (!path)
        return nullptr;
    const char* separator = findLastPathSeparator(path);
    char folderPart[kSearchPathCapacity];
    const char* fileName = path;
    folderPart[0] = '\0';
    if (separator) {
        const size_t length = size_t(separator - path);
        if (length >= sizeof folderPart)
            return nullptr;
        std::memcpy(folderPart, path, length);
        folderPart[length] = '\0';
        fileName = separator + 1;
    }
    if (separator && std::strchr(path, ':')) {
        if (PStream* stream = openIn(folderPart, fileName, flags))
            return stream;
    }
    OpenTry attempt{fileName, folderPart, flags};
    forEachSearchPath(true, tryFolder, &attempt);
    if (attempt.stream)
        return attempt.stream;
    if (requesting && requesting->getPath()) {
        if (PStream* stream = tryUnder(requesting->getPath(), &attempt))
            return stream;
    }
    forEachSearchPath(false, tryFolder, &attempt);
    return attempt.stream;
}

PStream* openFileStreamByName(const char* name)
{
    if (!name)
        return nullptr;
    if (PStream* stream = PStream::open(name, PStream::kOpenForReading, nullptr))
        return stream;
    char path[kSearchPathCapacity];
    int written;
    if (!findLastPathSeparator(name)) {
        char directory[kSearchPathCapacity];
        if (getCurrentDirectory(directory, sizeof directory) != P_OK)
            return nullptr;
        written = std::snprintf(path, sizeof path, "%s%s/%s", kDefaultScheme, directory, name);
    } else {
        written = std::snprintf(path, sizeof path, "%s%s", kDefaultScheme, name);
    }
    if (written < 0 || size_t(written) >= sizeof path)
        return nullptr;
    return PStream::open(path, PStream::kOpenForReading, nullptr);
}

} // namespace Zaviz
