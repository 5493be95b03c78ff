// The engine-wide tree of databases by ID, its read and write guards, the
// global database mutexes and the hold bookkeeping of the database locks.
// Used by PDatabase and the lock classes; other code goes through PDatabase.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PDatabase;
class PMutex;

class PDatabaseTree {
public:
    // Read access to the tree under a bit of the tree-reader allocator; not
    // valid (and holding nothing) when all 31 bits are taken. Must not be
    // taken by a thread that holds the write guard.
    class ReadGuard {
    public:
        ReadGuard();
        ~ReadGuard();
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;
        bool isValid() const { return m_bit != 0; }

    private:
        uint32_t m_bit = 0;
    };

    // Exclusive access; the holder may take it again.
    class WriteGuard {
    public:
        WriteGuard();
        ~WriteGuard();
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;
    };

    // Under a guard.
    static PDatabase* find(uint32_t id);
    static PDatabase* first();
    static PDatabase* next(const PDatabase* database);
    static uint32_t count();

    // Under the write guard: 18 when the ID is present.
    static PResult insert(PDatabase* database);
    static void remove(PDatabase* database);
    static bool contains(const PDatabase* database);

    // The four database mutexes.
    static PMutex& linkCountMutex();
    static PMutex& dependencyMutex();
    static PMutex& idMutex();
    static PMutex& lockBitsMutex();

    // Wakes the threads waiting for a database to be loaded or to go.
    static void notifyLoadedChange();
    // Waits until the database of the ID is loaded (true) or is gone (false).
    static bool waitUntilLoaded(uint32_t id);

    // Read-locks the bits on the database and everything it links into.
    static void lockClosure(PDatabase* database, uint32_t bits);
    // After a dependant entry of the database went away: every database of
    // its closure drops the reader bits that neither its own lock mask nor
    // the lock mask of a database linking into it justifies.
    static void releaseUnjustifiedHolds(PDatabase* database);
    // The reader bits held on the tree's lock (for diagnostics and tests).
    static uint32_t getTreeReaderBits();
};

} // namespace Zaviz
