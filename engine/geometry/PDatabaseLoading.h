// The engine's convenience layer for whole databases: open a database file by
// name (with "file:" fallbacks when the name alone cannot be opened) and wait
// until the links its load started are resolved; release a database together
// with the databases it depended on; save a database under its own name and
// folder; add a search folder made from an environment variable.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

// Told the request-tree counts after every unit of link resolution while a
// wait resolves on the calling thread.
class PDatabaseLoadProgress {
public:
    virtual ~PDatabaseLoadProgress() = default;
    virtual void progress(uint32_t pending, uint32_t failed, uint32_t inProgress, uint32_t completed) = 0;
};

// Opens the name through the search folders; when that fails, once more as
// "file:" followed by the name (a name with a '/' or '\'), or as
// "file:<working folder>/<name>". Loads the database (its ID into *id) and,
// with wait, waits for its links (waitForDatabaseLoads). 0; 1 no name or no
// out ID; 10 nothing opens; 9 a link failed while waiting; the error of the
// load otherwise (18 when a database of that name is loaded already: *id is
// then that database's ID).
PResult loadDatabaseFromFile(const char* name, uint32_t* id, bool useThreads, bool wait);

// Resolves every pending link. With loading threads running, or useThreads
// (two are started then), blocks until neither a pending nor an in-progress
// request is left; otherwise resolves on the calling thread, telling
// progress (when given) the counts after each unit. *failed tells whether
// any request failed: 0, or 9 when one did (1 for a null failed).
PResult waitForDatabaseLoads(bool* failed, bool useThreads, PDatabaseLoadProgress* progress);

namespace Extra {

// Destroys the database (never the engine's internal one) and then, depth
// first, every database it depended on; a database that something still
// links into stays. 0; 14 no such database; 13 out of memory.
PResult releaseDatabase(uint32_t id);

// Saves the database as "<its folder>/<its name>", binary or XML; the file
// is replaced only once the whole save is written. 0; 14 no such database;
// 7 no name or folder (printed); 11 no stream; 9 a failed write or close.
PResult saveDatabaseToFile(uint32_t id, bool binary);

// Adds the search folder "file:" + the variable's value (one trailing
// separator dropped; nothing without a variable name) + "/" + the path (one
// leading separator dropped), tried before a requesting database's own
// folder when before is set. 1 no path; 7 the variable is not set or too
// long; else the result of Zaviz::addSearchPath.
PResult addSearchPath(const char* variable, const char* path, bool before);

// An empty database of the name in the folder "file:$ZAVIZ_DATA/Scenes/Examples":
// its ID, 0 with *result 1 (no name), 7 (no variable) or the error of
// making it.
uint32_t loadExampleDatabase(const char* name, PResult* result);

} // namespace Extra

} // namespace Zaviz
