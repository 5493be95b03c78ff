/*
 * Loads, releases and saves whole databases and builds the folder names they are found under. A
 * load goes through loadDatabaseFromFile, which hands the stream to PDatabase and, when asked,
 * passes on to waitForDatabaseLoads to drain the link requests held by PLinkResolver, either by
 * blocking on its loading threads or by resolving on the calling thread. Release works the other
 * way round: releaseOnce walks from a database to its dependencies with a list of visited IDs. The
 * folder helpers compose "file:" strings, sharing appendVariable for the part that comes from the
 * environment.
 */
#include "engine/geometry/PDatabaseLoading.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PSearchPath.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/io/PStream.h"
#include "engine/core/io/PSystem.h"
#include "engine/core/links/PLinkRequest.h"
#include "engine/core/links/PLinkResolver.h"

namespace Zaviz {

namespace {

// Started by waitForDatabaseLoads only when threads are asked for and none is running yet.
constexpr uint32_t kLoadingThreads = 2;
constexpr uint32_t kVariableCapacity = 1024;
constexpr char kExampleFolder[] = "/Scenes/Examples";
constexpr char kDataVariable[] = "ZAVIZ_DATA";

// "file:" followed by the variable's value without one trailing separator:
// 0, or 7 when it is not set or does not fit.
PResult appendVariable(std::string& folder, const char* variable)
{
    char value[kVariableCapacity];
    if (getEnvironmentVariable(variable, value, sizeof value) != P_OK)
        return P_INSUFFICIENT_INFORMATION;
    size_t length = std::strlen(value);
    // The callers put their own '/' after the value, so one kept here would be doubled. The value
    // "/data/" has length 6 and is appended as the 5 characters "/data"; "/data//" still keeps one
    // separator.
    if (length > 0 && (value[length - 1] == '/' || value[length - 1] == '\\'))
        --length;
    folder.append(value, length);
    return P_OK;
}

// Releases the database and then its former dependencies, each database at
// most once per release: two databases that link into each other would
// otherwise send the walk round for ever, neither being destroyable.
PResult releaseOnce(uint32_t id, std::vector<uint32_t>& visited)
{
    for (uint32_t seen : visited) {
        if (seen == id)
            return P_OK;
    }
    // Recorded before the dependencies are visited: with A and B linking into each other, the walk
    // from B back to A finds A in the list and returns, which ends the recursion.
    visited.push_back(id);
    uint32_t* dependencies = nullptr;
    uint32_t count = 0;
    bool internal = false;
    {
        // The lock lives only in this block, so it is given up before destroyDatabase is called on
        // the same ID. What is needed later, the internal flag and the dependency IDs, is copied
        // out here because the database may be gone afterwards.
        PDatabaseWriteLock lock(id, false);
        PDatabase* database = lock.get();
        if (!database)
            return P_RESOURCE_UNAVAILABLE;
        internal =
            database->getName() && std::strcmp(database->getName(), PDatabase::kInternalDatabaseName) == 0;
        count = database->getDependencyCount();
        if (count > 0) {
            dependencies = new (std::nothrow) uint32_t[count];
            if (!dependencies)
                return P_OUT_OF_MEMORY;
            // With the count at 0 the loop below reads nothing from an array that was not filled.
            if (database->getDependencies(dependencies, count) != P_OK)
                count = 0;
        }
    }
    // Refused while something still links into it or holds it: it goes
    // with its last user's release.
    if (!internal)
        PDatabase::destroyDatabase(id);
    // Runs after the parent's own destruction, since a dependency is refused while the parent
    // still links into it. The results are dropped: a dependency that is already gone does not
    // change the answer for this ID.
    for (uint32_t i = 0; i < count; ++i)
        releaseOnce(dependencies[i], visited);
    delete[] dependencies;
    return P_OK;
}

} // namespace

PResult loadDatabaseFromFile(const char* name, uint32_t* id, bool useThreads, bool wait)
{
    if (!name || !*name || !id)
        return P_NULL_POINTER;
    *id = 0;
    PStream* stream = openFileStreamByName(name);
    if (!stream)
        return P_FILE_NOT_FOUND;
    // The stream is owned here, so it is closed and deleted before the result is looked at, on
    // success and failure alike.
    const PResult loaded = PDatabase::loadFromStream(id, stream);
    stream->close();
    delete stream;
    if (loaded != P_OK || !wait)
        return loaded;
    bool failed = false;
    return waitForDatabaseLoads(&failed, useThreads, nullptr);
}

PResult waitForDatabaseLoads(bool* failed, bool useThreads, PDatabaseLoadProgress* progress)
{
    if (!failed)
        return P_NULL_POINTER;
    *failed = false;
    // Threads that are already running are used even without useThreads.
    if (useThreads || PLinkResolver::getLoadingThreadCount() > 0) {
        // A start that reports an error still counts when it left a thread running, hence the
        // second look at the count. The fallback passes useThreads as false and has just seen a
        // count of 0, so it takes the other branch rather than coming back here.
        if (PLinkResolver::getLoadingThreadCount() == 0 &&
            PLinkResolver::startLoadingThreads(kLoadingThreads) != P_OK &&
            PLinkResolver::getLoadingThreadCount() == 0) {
            // No thread to wait for: the requests are resolved here.
            return waitForDatabaseLoads(failed, false, progress);
        }
        // Both trees: a request taken from the pending tree is still being
        // resolved while it sits in the in-progress one.
        PLinkResolver::waitUntilIdle();
        *failed = PLinkResolver::getTreeCount(PLinkResolver::kFailed) != 0;
    } else {
        for (;;) {
            // A 1 ends the loop and 0 is a unit that went well. Another value marks the wait as
            // failed but does not stop it, so the remaining requests still get their turn.
            const int32_t step = PLinkResolver::resolveOne(false);
            if (step == 1)
                break;
            if (step != 0)
                *failed = true;
            if (progress) {
                progress->progress(PLinkResolver::getTreeCount(PLinkResolver::kPending),
                                   PLinkResolver::getTreeCount(PLinkResolver::kFailed),
                                   PLinkResolver::getTreeCount(PLinkResolver::kInProgress),
                                   PLinkResolver::getTreeCount(PLinkResolver::kResolved));
            }
        }
    }
    PLinkRequestBase::compactPool();
    return *failed ? P_SYSTEM_ERROR : P_OK;
}

namespace Extra {

PResult releaseDatabase(uint32_t id)
{
    std::vector<uint32_t> visited;
    return releaseOnce(id, visited);
}

PResult saveDatabaseToFile(uint32_t id, bool binary)
{
    PDatabaseLock lock(id, false);
    PDatabase* database = lock.get();
    if (!database)
        return P_RESOURCE_UNAVAILABLE;
    // An empty string counts as missing, just like a null pointer.
    const bool named = database->getName() && *database->getName();
    const bool placed = database->getPath() && *database->getPath();
    if (!named || !placed) {
        printString(!named && !placed ? "Zaviz::Extra::saveDatabaseToFile: Database has no name or directory"
                    : !named          ? "Zaviz::Extra::saveDatabaseToFile: Database has no name"
                                      : "Zaviz::Extra::saveDatabaseToFile: Database has no directory");
        return P_INSUFFICIENT_INFORMATION;
    }
    const std::string folder = std::string("file:") + database->getPath();
    PStream* stream = PStream::openByPrefix(database->getName(), folder.c_str(), false);
    if (!stream)
        return P_ACCESS_DENIED;
    // A stream can be handed back already carrying an error; it still has to be closed and deleted
    // here.
    if (stream->getResult() != P_OK) {
        const PResult result = stream->getResult();
        stream->close();
        delete stream;
        return result;
    }
    PResult result = database->save(stream, binary);
    // The file replaces the old one only at a close after a whole save.
    if (result != P_OK)
        stream->abandonWrite();
    // close is the left operand so that it runs after a failed save too. Its own failure is
    // reported only when the save succeeded, which keeps the earlier error.
    if (!stream->close() && result == P_OK)
        result = P_SYSTEM_ERROR;
    delete stream;
    return result;
}

PResult addSearchPath(const char* variable, const char* path, bool before)
{
    if (!path)
        return P_NULL_POINTER;
    std::string folder = "file:";
    if (variable) {
        const PResult appended = appendVariable(folder, variable);
        if (appended != P_OK)
            return appended;
    }
    // With the variable's value "/data/" and the path "/maps" the folder becomes
    // "file:/data/maps". Without a variable, "maps" and "/maps" both give "file:/maps".
    if (*path == '/' || *path == '\\')
        ++path;
    folder += '/';
    folder += path;
    // The qualification is needed: inside Extra the three-argument function of the same name hides
    // the one in Zaviz.
    return Zaviz::addSearchPath(folder.c_str(), before);
}

uint32_t loadExampleDatabase(const char* name, PResult* result)
{
    PResult local = P_OK;
    // Lets the rest of the function write one outcome whether or not the caller passed a place for
    // it.
    PResult& outcome = result ? *result : local;
    if (!name) {
        outcome = P_NULL_POINTER;
        return 0;
    }
    std::string folder = "file:";
    outcome = appendVariable(folder, kDataVariable);
    if (outcome != P_OK)
        return 0;
    folder += kExampleFolder;
    return PDatabase::createDatabase(name, folder.c_str(), &outcome);
}

} // namespace Extra

} // namespace Zaviz
