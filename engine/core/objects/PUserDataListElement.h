// One entry of an object's user-data list: the next entry and a link to the
// user-data object. Entries come from one locked pool,
// "PUserDataListElement", since objects get user data on loading threads
// and the main thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PObject;

struct PUserDataListElement {
    static constexpr uint32_t kBlocksPerChunk = 20;

    PUserDataListElement* next;
    // Set only through the link resolver (a PObject link).
    PObject* object;

    // Engine start: 0, 13 when the pool cannot be made; nothing when it
    // exists.
    static PResult createPool();
    // An entry with both fields null, or null when out of memory (or before
    // createPool).
    static PUserDataListElement* allocate();
    static void free(PUserDataListElement* entry);
    // Gives empty chunks back (when a database is destroyed).
    static void compactPool();
    // Engine stop.
    static void destroyPool();
    static uint32_t getPoolChunkCount();
};

} // namespace Zaviz
