// Readers of external image files that applications plug in: each turns an
// opened file into a texture object of a database. loadTexture tries them
// in ascending priority (equal priorities newest first). The engine
// registers none of its own.
#pragma once

#include <cstdint>

#include "engine/core/containers/PNamedEntry.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PDatabase;
class PObject;
class PStream;

class PTextureLoader : public PNamedEntry<PTextureLoader> {
public:
    using LoadOperation = PObject* (*)(PStream* stream, PDatabase* database);

    // The priority is clamped to 255 as an unsigned number (-1 gives 255).
    PTextureLoader(const char* name, LoadOperation load, int32_t priority);

    uint32_t getPriority() const { return m_priority; }

    // Before the first loader whose priority is not lower: 0.
    static PResult registerLoader(PTextureLoader* loader);
    static PResult unregisterLoader(PTextureLoader* loader);
    // Whether a registered loader has the name, ignoring case.
    static bool isRegistered(const char* name);
    static PTextureLoader* first();

    // Runs this loader on an opened stream: 7 for no object; otherwise the
    // object takes the stream's name (made unique) and 0 is stored.
    PObject* loadFromStream(PStream* stream, PDatabase* database, PResult* result);

private:
    LoadOperation m_load;
    uint32_t m_priority;
};

// Opens the name (then "file:" + name) for each loader in turn: the first
// object made; null with 1 (null name), 21 (no loader), 10 (no file), 11
// (not open) or 7 (no loader made one).
PObject* loadTexture(const char* name, PDatabase* database, PResult* result);

} // namespace Zaviz
