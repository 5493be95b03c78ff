/*
 * Holds the process-wide tree of databases, ordered by ID, and builds on it the finding, loading,
 * destroying and locking of databases. The tree functions take no lock themselves; callers bracket
 * them with a ReadGuard or a WriteGuard. Walks along links go through walkClosure, which collects
 * the linked databases under the dependency mutex and then runs a visitor on them with the tree
 * guard still held. PDatabaseLock uses such a walk to set one holder bit on a database and what it
 * links to, and a second walk to clear it. A database is destroyed by removing it from the tree
 * under the write guard, waking those who wait for it to load, and deleting it after the guard has
 * ended.
 */
#include "engine/core/database/PDatabaseTree.h"

#include <atomic>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/io/PStream.h"
#include "engine/core/links/PLinkText.h"
#include "engine/core/threads/PMutex.h"
#include "engine/core/threads/PReadWriteLock.h"

namespace Zaviz {

namespace {

// The state shared by the whole process. `lock` guards the tree and its count, the reader bits
// tell concurrent readers apart, and the mutexes below cover narrower data.
struct TreeState {
    PRedBlackTree tree;
    uint32_t count = 0;
    PReadWriteLock lock;
    // Tree readers wait for a free bit rather than fail, so that releasing
    // a hold never finds the tree unavailable.
    PHolderBitAllocator readerBits;
    std::mutex readerBitsGuard;
    std::condition_variable readerBitFreed;
    PMutex linkCountMutex;
    PMutex dependencyMutex;
    PMutex idMutex;
    PMutex lockBitsMutex;
    std::mutex loadedGuard;
    std::condition_variable loadedChanged;
    // Moves on with each loading change, so that a waiter can tell whether something happened
    // since it last looked.
    uint64_t loadedGeneration = 0;
    // Suffix counter of unique database names.
    std::mutex uniqueNameGuard;
    // Kept between calls, so that a search for a free name goes on where the last one stopped.
    int32_t uniqueNameCounter = 0;
};

TreeState& state()
{
    // Never destroyed: databases may be released during program exit.
    static TreeState* const instance = new TreeState;
    return *instance;
}

const PDatabaseTreeNode* treeNodeOf(const PRedBlackTreeNode* node)
{
    return static_cast<const PDatabaseTreeNode*>(node);
}

int compareIds(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b)
{
    const uint32_t left = treeNodeOf(a)->id;
    const uint32_t right = treeNodeOf(b)->id;
    // Compared rather than subtracted: for IDs 1 and 3000000000 the unsigned difference is
    // 1294967297, which would sort 1 after the larger ID.
    return left < right ? -1 : (left > right ? 1 : 0);
}

int compareIdKey(const void* key, const PRedBlackTreeNode* node)
{
    const uint32_t left = *static_cast<const uint32_t*>(key);
    const uint32_t right = treeNodeOf(node)->id;
    return left < right ? -1 : (left > right ? 1 : 0);
}

PDatabase* databaseOf(const PRedBlackTreeNode* node)
{
    return node ? treeNodeOf(node)->database : nullptr;
}

// `bits` points to the uint32_t holder mask. Returning true lets the walk go on to the next
// database.
bool lockVisitor(PDatabase* database, void* bits)
{
    database->getLock().lockShared(*static_cast<uint32_t*>(bits));
    return true;
}

bool unlockVisitor(PDatabase* database, void* bits)
{
    database->getLock().unlockShared(*static_cast<uint32_t*>(bits));
    return true;
}

bool collectVisitor(PDatabase* database, void* list)
{
    static_cast<std::vector<PDatabase*>*>(list)->push_back(database);
    return true;
}

bool lockMaskVisitor(PDatabase* database, void* mask)
{
    *static_cast<uint32_t*>(mask) |= database->getLockBits();
    return true;
}

// True for a hold of either kind, shared or exclusive. The destroying functions ask this under the
// write guard.
bool isHeld(PDatabase* database)
{
    return database->getLock().sharedHolders() != 0 || database->getLock().isHeldExclusively();
}

} // namespace

// --- Guards ------------------------------------------------------------------

PDatabaseTree::ReadGuard::ReadGuard()
{
    // Every guard needs a holder bit of its own, so one is allocated before the shared lock is
    // taken. The wait's condition itself performs the allocation and fills m_bit once it succeeds.
    TreeState& s = state();
    {
        std::unique_lock<std::mutex> lock(s.readerBitsGuard);
        s.readerBitFreed.wait(lock, [&] { return s.readerBits.allocate(&m_bit) == P_OK; });
    }
    s.lock.lockShared(m_bit);
}

PDatabaseTree::ReadGuard::~ReadGuard()
{
    TreeState& s = state();
    // The lock is let go before the bit is given back; in the other order a second reader could
    // receive the bit while it was still set in the lock.
    s.lock.unlockShared(m_bit);
    {
        std::lock_guard<std::mutex> lock(s.readerBitsGuard);
        s.readerBits.release(m_bit);
    }
    // One freed bit can serve one waiter, so waking a single thread is enough.
    s.readerBitFreed.notify_one();
}

PDatabaseTree::WriteGuard::WriteGuard()
{
    state().lock.lockExclusive();
}

PDatabaseTree::WriteGuard::~WriteGuard()
{
    state().lock.unlockExclusive();
}

uint32_t PDatabaseTree::getTreeReaderBits()
{
    return state().lock.sharedHolders();
}

// --- The tree ----------------------------------------------------------------

PDatabase* PDatabaseTree::find(uint32_t id)
{
    return databaseOf(state().tree.find(&id, compareIdKey));
}

PDatabase* PDatabaseTree::first()
{
    return databaseOf(state().tree.first());
}

PDatabase* PDatabaseTree::next(const PDatabase* database)
{
    // Steps in ascending ID order. The database must still be in the tree, so a loop that removes
    // one cannot go on from it.
    return databaseOf(state().tree.successor(&database->m_treeNode));
}

uint32_t PDatabaseTree::count()
{
    return state().count;
}

PResult PDatabaseTree::insert(PDatabase* database)
{
    const PResult result = state().tree.insert(&database->m_treeNode, compareIds);
    // The count changes only along with the tree, so a refused insertion leaves it alone.
    if (result == P_OK)
        ++state().count;
    return result;
}

void PDatabaseTree::remove(PDatabase* database)
{
    // Removing a database that is not in the tree does nothing, which keeps the count from being
    // lowered twice.
    if (!database->m_treeNode.isInTree())
        return;
    state().tree.erase(&database->m_treeNode);
    --state().count;
}

bool PDatabaseTree::contains(const PDatabase* database)
{
    // Reads the node inside the database, so the pointer has to name an existing object. The
    // search by ID then confirms that this very object is the one entered.
    return database && database->m_treeNode.isInTree() && find(database->getID()) == database;
}

PMutex& PDatabaseTree::linkCountMutex()
{
    return state().linkCountMutex;
}

PMutex& PDatabaseTree::dependencyMutex()
{
    return state().dependencyMutex;
}

PMutex& PDatabaseTree::idMutex()
{
    return state().idMutex;
}

PMutex& PDatabaseTree::lockBitsMutex()
{
    return state().lockBitsMutex;
}

// Called after a database leaves the tree as well, so that those waiting for it look again and
// learn that it is gone.
void PDatabaseTree::notifyLoadedChange()
{
    TreeState& s = state();
    {
        std::lock_guard<std::mutex> lock(s.loadedGuard);
        ++s.loadedGeneration;
    }
    s.loadedChanged.notify_all();
}

// False when the database is not in the tree, be it at the start or after a wake-up.
bool PDatabaseTree::waitUntilLoaded(uint32_t id)
{
    TreeState& s = state();
    for (;;) {
        uint64_t generation;
        {
            // The generation is read before the database is looked at. If it is 7 here and loading
            // finishes just after the test below, it is 8 by the time of the wait, which then ends
            // at once.
            std::lock_guard<std::mutex> lock(s.loadedGuard);
            generation = s.loadedGeneration;
        }
        {
            // The guard lasts for the test only: sleeping with it would keep out the writers that
            // enter and remove databases.
            ReadGuard guard;
            PDatabase* database = find(id);
            if (!database)
                return false;
            if (database->isLoaded())
                return true;
        }
        std::unique_lock<std::mutex> lock(s.loadedGuard);
        s.loadedChanged.wait(lock, [&] { return s.loadedGeneration != generation; });
    }
}

void PDatabaseTree::lockClosure(PDatabase* database, uint32_t bits)
{
    // The walk visits the database itself first, so it is locked together with everything it links
    // to.
    PDatabase::forEachDependency(database, 0, lockVisitor, &bits, false);
}

// Clears holder bits that no longer belong where they are. A bit is justified on a database if a
// hold with that bit started there or at something that depends on it, directly or through others.
void PDatabaseTree::releaseUnjustifiedHolds(PDatabase* database)
{
    std::vector<PDatabase*> closure;
    {
        ReadGuard guard;
        PDatabase::forEachDependency(database, 0, collectVisitor, &closure, false);
        for (PDatabase* member : closure) {
            uint32_t justified = 0;
            PDatabase::forEachDependant(member, 0, lockMaskVisitor, &justified, false);
            // If bits 4 and 8 are set here (mask 12) and only 4 is justified, 12 & ~4 leaves 8,
            // which is then released.
            const uint32_t unjustified = member->getLock().sharedHolders() & ~justified;
            if (unjustified)
                member->getLock().unlockShared(unjustified);
        }
    }
}

// --- Finding, walking and destroying databases ---------------------------------

PDatabase* PDatabase::findByNameLocked(const char* name, size_t length)
{
    // The tree is ordered by ID, so a name takes a walk over all databases. Lengths are compared
    // first, because `name` may be part of a longer text without a terminator of its own.
    for (PDatabase* database = PDatabaseTree::first(); database; database = PDatabaseTree::next(database)) {
        const char* own = database->getName();
        if (own && std::strlen(own) == length && std::memcmp(own, name, length) == 0)
            return database;
    }
    return nullptr;
}

PResult PDatabase::findDatabase(uint32_t* id, const char* text, PDatabase* requesting, bool load)
{
    if (!id)
        return P_NULL_POINTER;
    *id = 0;
    if (!text)
        return P_NULL_POINTER;
    const char* name;
    size_t length;
    PLinkText::fileNamePart(text, &name, &length);
    {
        // The guard ends with this block: a load that fails calls destroyDatabase, which needs the
        // write guard and would wait for this thread's own read guard.
        PDatabaseTree::ReadGuard guard;
        if (PDatabase* database = findByNameLocked(name, length)) {
            *id = database->getID();
            return P_OK;
        }
    }
    if (!load)
        return P_NOT_FOUND;
    // A link text names its object after "#": the file is the part before.
    const char* cut = std::strchr(text, '#');
    // For "scenes/a.x#Box" the mark is at offset 10, so the path is the first ten characters,
    // "scenes/a.x".
    const size_t pathLength = cut ? size_t(cut - text) : std::strlen(text);
    std::string path(text, pathLength);
    PStream* stream = PStream::open(path.c_str(), PStream::kOpenForReading, requesting);
    if (!stream)
        return P_FILE_NOT_FOUND;
    const PResult result = loadFromStream(id, stream);
    stream->close();
    delete stream;
    return result;
}

PResult PDatabase::loadFromStream(uint32_t* id, PStream* stream)
{
    if (!id || !stream)
        return P_NULL_POINTER;
    *id = 0;
    PResult result = P_OK;
    const uint32_t created = createDatabase(stream->getName(), stream->getPath(), &result);
    // The ID from createDatabase is passed on together with the error; PDatabaseRequest::serve
    // turns that pair into success.
    if (result == P_DUPLICATE_NAME) {
        *id = created;
        return result;
    }
    if (result != P_OK)
        return result;
    // Exclusive access keeps readers out until the content is complete. The wait flag has to be
    // false, since this same thread marks the database loaded further down and would wait for
    // itself.
    PDatabaseWriteLock hold(created, false);
    PDatabase* database = hold.get();
    if (!database) {
        destroyDatabase(created);
        return P_RESOURCE_UNAVAILABLE;
    }
    result = database->load(stream);
    if (result != P_OK) {
        // Let go first, because destroyDatabase refuses a database that is held and the
        // half-loaded one would stay in the tree.
        hold.release();
        destroyDatabase(created);
        return result;
    }
    database->setLoaded();
    hold.release();
    *id = created;
    return P_OK;
}

PDatabase* PDatabase::lookupDatabase(uint32_t id)
{
    // The guard covers the search alone. To keep the database in place while using it, a caller
    // needs a hold on it.
    PDatabaseTree::ReadGuard guard;
    return PDatabaseTree::find(id);
}

// Finds the smallest ID above the given one, so 0 both starts and ends a walk: with 3, 7 and 9 in
// the tree, 0 gives 3, 3 gives 7 and 9 gives 0. The walk also survives the removal of the database
// it stands on.
uint32_t PDatabase::getNextDatabaseID(uint32_t id)
{
    PDatabaseTree::ReadGuard guard;
    for (PDatabase* database = PDatabaseTree::first(); database; database = PDatabaseTree::next(database)) {
        if (database->getID() > id)
            return database->getID();
    }
    return 0;
}

uint32_t PDatabase::getDatabaseCount()
{
    PDatabaseTree::ReadGuard guard;
    return PDatabaseTree::count();
}

PResult PDatabase::destroyDatabase(uint32_t id)
{
    PDatabase* victim = nullptr;
    {
        PDatabaseTree::WriteGuard guard;
        PDatabase* database = PDatabaseTree::find(id);
        if (!database)
            return P_NOT_FOUND;
        // The application's hold is taken off for the test and put back if the database turns out
        // to be in use, so a refused call changes nothing.
        const bool hold = database->m_applicationHold.exchange(false);
        // A database under a hold is in use as well: deleting it would leave
        // the holder with a freed database.
        if (!database->isUnreferenced() || isHeld(database)) {
            database->m_applicationHold.store(hold);
            return P_INSUFFICIENT_INFORMATION;
        }
        // Out of the tree, the database can no longer be found. It is deleted only after the guard
        // has ended, which leaves its destructor free to take the guard.
        PDatabaseTree::remove(database);
        victim = database;
    }
    // Wakes waitUntilLoaded, which then finds the ID missing and returns false.
    PDatabaseTree::notifyLoadedChange();
    delete victim;
    return P_OK;
}

// Destroys at most one database per call, the first in ID order that qualifies, and returns false
// when there is none. Unlike destroyDatabase it leaves the application's hold as it is.
bool PDatabase::destroyOneUnreferenced()
{
    PDatabase* victim = nullptr;
    {
        PDatabaseTree::WriteGuard guard;
        for (PDatabase* database = PDatabaseTree::first(); database;
             database = PDatabaseTree::next(database)) {
            if (database->isUnreferenced() && !isInternal(database) && !isHeld(database)) {
                victim = database;
                break;
            }
        }
        if (!victim)
            return false;
        PDatabaseTree::remove(victim);
    }
    PDatabaseTree::notifyLoadedChange();
    delete victim;
    return true;
}

void PDatabase::releaseAllApplicationHolds()
{
    PDatabaseTree::WriteGuard guard;
    for (PDatabase* database = PDatabaseTree::first(); database; database = PDatabaseTree::next(database))
        database->setApplicationHold(false);
}

void PDatabase::terminateRemainingDatabases()
{
    // IDs are kept rather than pointers, because a database may be gone by the time its turn
    // comes; it is then simply not found.
    std::vector<uint32_t> ids;
    {
        PDatabaseTree::ReadGuard guard;
        for (PDatabase* database = PDatabaseTree::first(); database; database = PDatabaseTree::next(database))
            ids.push_back(database->getID());
    }
    // Released one database at a time without the tree guard: releasing a
    // link takes the guard itself.
    for (uint32_t id : ids) {
        if (PDatabase* database = lookupDatabase(id))
            database->releaseAllLinks();
    }
    // Starts again from the first database each round, since the guard is let go between rounds
    // and the tree may have changed.
    for (;;) {
        PDatabase* victim;
        {
            PDatabaseTree::WriteGuard guard;
            victim = PDatabaseTree::first();
            if (!victim)
                break;
            PDatabaseTree::remove(victim);
            // The address in hex after "0x": "%p" would write its own prefix.
            printf("PLinkResolver::terminate: Database %s (%d 0x%" PRIxPTR
                   ") not unloaded by application (from "
                   "database tree)\n",
                   victim->getName() ? victim->getName() : "", int(victim->getID()),
                   reinterpret_cast<uintptr_t>(victim));
            // The dependant lists have a mutex of their own, taken after the tree guard.
            // collectClosure uses the same order, and reversing it in one place could deadlock.
            PMutexLock lock(&PDatabaseTree::dependencyMutex());
            for (const PDatabaseLinkEntry* entry = victim->m_dependants; entry; entry = entry->next) {
                if (entry->databaseId == 0)
                    printf("\tDependant: Application (%d references)\n", int(entry->referenceCount));
                else
                    printf("\tDependant: %d (%d references)\n", int(entry->databaseId),
                           int(entry->referenceCount));
            }
        }
        PDatabaseTree::notifyLoadedChange();
        delete victim;
    }
}

// Leaves `baseName` in the buffer if it is free and otherwise appends a number. A negative `tries`
// sets no limit; on failure the buffer holds the bare name, provided it fitted.
PResult PDatabase::makeUniqueDatabaseName(char* buffer, const char* baseName, uint32_t size, int32_t tries)
{
    if (!buffer || !baseName)
        return P_NULL_POINTER;
    const size_t length = std::strlen(baseName);
    // Room for the terminator is needed: a name of 5 characters takes a size of at least 6. Zero
    // is tested first because size - 1 would wrap round.
    if (size == 0 || size_t(size) - 1 < length)
        return P_INSUFFICIENT_DATA;
    std::memcpy(buffer, baseName, length + 1);
    // Held through all attempts, so that they are checked against the same set of databases.
    PDatabaseTree::ReadGuard guard;
    if (!findByNameLocked(buffer, length))
        return P_OK;
    TreeState& s = state();
    std::lock_guard<std::mutex> lock(s.uniqueNameGuard);
    for (int32_t attempt = 0; tries < 0 || attempt < tries; ++attempt) {
        const size_t room = size - length;
        const int written = std::snprintf(buffer + length, room, "%d", s.uniqueNameCounter);
        // The room includes the terminator. With size 8 and length 5 it is 3, so 99 still fits,
        // while 100 gives 3 written characters and fails.
        if (written < 0 || size_t(written) >= room) {
            buffer[length] = '\0';
            return P_INSUFFICIENT_DATA;
        }
        if (!findByNameLocked(buffer, length + size_t(written)))
            return P_OK;
        // Only a taken number is stepped past. One that was free is tried again by the next call
        // and skipped if it has been used by then.
        ++s.uniqueNameCounter;
    }
    buffer[length] = '\0';
    return P_RESOURCE_UNAVAILABLE;
}

namespace {

// Collects the closure of `start` along one kind of link list, depth first,
// under the dependency-lists mutex; the caller holds a tree read guard. The
// visitors run after the mutex is released, so that a visitor that waits for
// a database's lock never blocks the loader of that database on the mutex.
std::vector<PDatabase*> collectClosure(PDatabase* start, bool dependencies)
{
    std::vector<PDatabase*> collected;
    std::vector<PDatabase*> pending{start};
    // An ID is noted when it is first met, so cycles and shared links yield a database once. If 1
    // links to 2 and 3, and both link to 4, the order is 1, 3, 4, 2.
    std::vector<uint32_t> seen{start->getID()};
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    while (!pending.empty()) {
        PDatabase* database = pending.back();
        pending.pop_back();
        collected.push_back(database);
        // The count and the IDs are read under the same hold of the mutex, so the array fits the
        // list.
        const uint32_t count = dependencies ? database->getDependencyCount() : database->getDependantCount();
        std::vector<uint32_t> ids(count);
        if (count > 0) {
            if (dependencies)
                database->getDependencies(ids.data(), count);
            else
                database->getDependants(ids.data(), count);
        }
        for (uint32_t id : ids) {
            bool known = false;
            for (uint32_t other : seen)
                known = known || other == id;
            // ID 0 stands for the application among the dependants and has no database to visit.
            if (known || id == 0)
                continue;
            seen.push_back(id);
            // A linked database that has already left the tree is passed over.
            if (PDatabase* next = PDatabaseTree::find(id))
                pending.push_back(next);
        }
    }
    return collected;
}

// The start is given by pointer or, when that is null, by ID. P_OK means that the walk took place,
// even if the visitor ended it early.
PResult walkClosure(PDatabase* database, uint32_t id, PDatabase::DependencyVisitor visitor, void* userData,
                    bool wait, bool dependencies)
{
    if (!visitor)
        return P_NULL_POINTER;
    if (!database && id == 0)
        return P_INVALID_ARGUMENT;
    // Waits before taking the guard below, as a sleeper holding it would block the writer it may
    // be waiting for.
    if (wait && !PDatabaseTree::waitUntilLoaded(database ? database->getID() : id))
        return P_NOT_FOUND;
    PDatabaseTree::ReadGuard guard;
    if (!guard.isValid())
        return P_RESOURCE_UNAVAILABLE;
    // A given pointer must be in the tree; otherwise the ID is looked up and `database` is set
    // from it.
    if (database ? !PDatabaseTree::contains(database) : !(database = PDatabaseTree::find(id)))
        return P_NOT_FOUND;
    // The tree guard is still held here, so none of the collected databases can be removed while
    // the visitors run. The start comes first, which lockHoldVisitor relies on.
    for (PDatabase* member : collectClosure(database, dependencies)) {
        if (!visitor(member, userData))
            break;
    }
    return P_OK;
}

struct DependsOnSearch {
    PDatabase* start;
    uint32_t id;
    bool found;
};

bool dependsOnVisitor(PDatabase* database, void* search)
{
    DependsOnSearch* s = static_cast<DependsOnSearch*>(search);
    // The start is left out, so a database does not depend on itself even when its links lead back
    // to it.
    if (database != s->start && database->getID() == s->id)
        s->found = true;
    return !s->found;
}

} // namespace

PResult PDatabase::forEachDependency(PDatabase* database, uint32_t id, DependencyVisitor visitor,
                                     void* userData, bool wait)
{
    return walkClosure(database, id, visitor, userData, wait, true);
}

PResult PDatabase::forEachDependant(PDatabase* database, uint32_t id, DependencyVisitor visitor,
                                    void* userData, bool wait)
{
    return walkClosure(database, id, visitor, userData, wait, false);
}

bool PDatabase::dependsOn(PDatabase* database, uint32_t id)
{
    DependsOnSearch search{database, id, false};
    // The walk's result is not looked at: a database outside the tree answers false.
    forEachDependency(database, 0, dependsOnVisitor, &search, false);
    return search.found;
}

// --- Holds -------------------------------------------------------------------

namespace {

struct LockStart {
    uint32_t bit;
    PDatabase* start;
};

bool lockHoldVisitor(PDatabase* database, void* context)
{
    LockStart* hold = static_cast<LockStart*>(context);
    // The first database visited is the one asked for; those after it are its dependencies.
    if (!hold->start)
        hold->start = database;
    database->getLock().lockShared(hold->bit);
    return true;
}

} // namespace

PDatabaseLock::PDatabaseLock(uint32_t id, bool wait)
{
    m_result = PReadWriteLock::allocateHolderBit(&m_bit);
    if (m_result != P_OK)
        return;
    LockStart hold{m_bit, nullptr};
    // Looking up the ID and locking happen in one walk under the tree guard, so the database
    // cannot be destroyed in between.
    m_result = PDatabase::forEachDependency(nullptr, id, lockHoldVisitor, &hold, wait);
    // Stays null when the walk found no database. The allocated bit is then still owned and goes
    // back in release.
    m_database = hold.start;
    if (m_database) {
        PMutexLock lock(&PDatabaseTree::lockBitsMutex());
        // Records the bit on the start alone, not on the dependencies, which carry it only in
        // their locks.
        m_database->m_lockBits |= m_bit;
    }
}

PDatabaseLock::~PDatabaseLock()
{
    release();
}

void PDatabaseLock::release()
{
    if (m_database) {
        uint32_t bit = m_bit;
        // Follows the links as they are now, so dependencies added since the hold began are
        // unlocked too.
        PDatabase::forEachDependency(m_database, 0, unlockVisitor, &bit, false);
        PMutexLock lock(&PDatabaseTree::lockBitsMutex());
        m_database->m_lockBits &= ~m_bit;
        m_database = nullptr;
    }
    // Outside the test above, because a lock that found no database still owns a bit. It is given
    // back last, so that no new holder gets it while databases still carry it. Zeroing it makes a
    // second release harmless.
    if (m_bit) {
        PReadWriteLock::releaseHolderBit(m_bit);
        m_bit = 0;
    }
}

PDatabaseWriteLock::PDatabaseWriteLock(uint32_t id, bool wait)
{
    // A database that goes away during the wait leaves the lock empty, and get then returns null.
    if (wait && !PDatabaseTree::waitUntilLoaded(id))
        return;
    // The tree guard keeps the database from being destroyed until it is
    // held.
    PDatabaseTree::ReadGuard guard;
    PDatabase* database = PDatabaseTree::find(id);
    if (!database)
        return;
    // From here on isHeld is true for the database and destroyDatabase refuses it, so the tree
    // guard may end.
    database->getLock().lockExclusive();
    m_database = database;
}

PDatabaseWriteLock::~PDatabaseWriteLock()
{
    release();
}

void PDatabaseWriteLock::release()
{
    // Clearing the pointer lets a caller release early; the destructor then finds nothing left to
    // do.
    if (m_database) {
        m_database->getLock().unlockExclusive();
        m_database = nullptr;
    }
}

} // namespace Zaviz
