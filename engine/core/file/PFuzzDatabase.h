// What every scene-file fuzz target of the engine does around its own work:
// the engine started as the program starts it, a fresh database for each
// input loaded from the input's bytes (binary or XML, as they begin) and
// destroyed with its objects afterwards, and the engine's messages silenced.
// Only fuzz targets include this header; being inline, it adds nothing to
// the libraries the program links.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

// Drops every message: damaged inputs print their problems by the thousand.
class PFuzzQuietPrint : public PPrintfCallback {
public:
    void print(const char*) override {}
};

// Readies the engine on a target's first call (`*prepared` false; it is set).
// A fuzzing process starts the engine as the program does, after `addHooks`
// (null for the core classes alone) added the target's classes; a failure
// there ends the process. The tests have started the engine with their own
// classes before their first call: only the string heap is made again if it
// is not active.
inline void prepareFuzzEngine(bool* prepared, bool (*addHooks)())
{
    if (*prepared)
        return;
    *prepared = true;
    if (PClassDescriptor::getClassOrderCount() == 0) {
        if ((addHooks && !addHooks()) || initialise() != 0)
            std::abort();
        return;
    }
    if (!PStringHeap::isActive())
        PStringHeap::initialise(10240);
}

// A database of its own for one input: get() is null when it could not be
// made. close() (or the end of its scope) releases the application's hold
// and destroys it with everything it holds.
class PFuzzDatabase {
public:
    explicit PFuzzDatabase(const char* name)
    {
        PResult result = 0;
        m_id = PDatabase::createDatabase(name, nullptr, &result);
        PDatabase* database = PDatabase::lookupDatabase(m_id);
        if (result == 0)
            m_database = database;
    }
    ~PFuzzDatabase() { close(); }
    PFuzzDatabase(const PFuzzDatabase&) = delete;
    PFuzzDatabase& operator=(const PFuzzDatabase&) = delete;

    PDatabase* get() const { return m_database; }

    // Loads the bytes as a scene file; the load's result.
    PResult load(const void* data, size_t size)
    {
        PMemoryStream stream(data, uint32_t(size));
        return m_database->load(&stream);
    }

    // Loads the bytes, marks the database loaded and resolves the links the
    // load left, as the game's loads do (in a bounded number of steps).
    void loadAndResolve(const void* data, size_t size)
    {
        load(data, size);
        m_database->setLoaded();
        for (int steps = 0; steps < 100000 && PLinkResolver::resolveOne(false) != 1; ++steps) {
        }
    }

    void close()
    {
        if (!m_database)
            return;
        m_database->setApplicationHold(false);
        PDatabase::destroyDatabase(m_id);
        m_database = nullptr;
    }

private:
    uint32_t m_id = 0;
    PDatabase* m_database = nullptr;
};

// True when a loaded database holds an object under the placeholder that
// its input did not give: an object left half loaded. An input may name an
// object so itself, plainly or (in XML) through character references, and
// then the object is its own.
inline bool holdsStrayPlaceholder(PDatabase* database, const uint8_t* data, size_t size, bool references)
{
    if (!database->findObject(PObject::kObjectBeingLoaded))
        return false;
    const char* text = reinterpret_cast<const char*>(data);
    const size_t length = std::strlen(PObject::kObjectBeingLoaded);
    for (size_t at = 0; at < size; ++at) {
        if (references && text[at] == '&')
            return false;
        if (size - at >= length && std::memcmp(text + at, PObject::kObjectBeingLoaded, length) == 0)
            return false;
    }
    return true;
}

} // namespace Zaviz
