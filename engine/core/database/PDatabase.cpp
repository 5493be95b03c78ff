#include "engine/core/database/PDatabase.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "engine/core/database/PAddressOrder.h"
#include "engine/core/database/PDatabaseEnterObject.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseMonitor.h"
#include "engine/core/database/PDatabaseTree.h"
#include "engine/core/datatypes/PHashName.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PParallelLoad.h"
#include "engine/core/io/PStreamScheme.h"
#include "engine/core/io/PStreamWholeRead.h"
#include "engine/core/io/PSystem.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PStringFreeBatch.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/objects/PUserDataListElement.h"
#include "engine/core/threads/PThread.h"

namespace Zaviz {

const char PDatabase::kInternalDatabaseName[] = "ZavizInternalDatabase";
int32_t PDatabase::s_creatorAttribute = 0;
int32_t PDatabase::s_creationMachineAttribute = 0;
int32_t PDatabase::s_creationDateAttribute = 0;
int32_t PDatabase::s_scaleAttribute = 0;
int32_t PDatabase::s_upAttribute = 0;

namespace {

const PClassAttribute kDatabaseAttributes[] = {
    {"creator", &PDatabase::s_creatorAttribute, P_ATTRIBUTE_STRING},
    {"creationMachine", &PDatabase::s_creationMachineAttribute, P_ATTRIBUTE_STRING},
    {"creationDate", &PDatabase::s_creationDateAttribute, P_ATTRIBUTE_STRING},
    {"scale", &PDatabase::s_scaleAttribute, P_ATTRIBUTE_FLOAT3},
    {"up", &PDatabase::s_upAttribute, P_ATTRIBUTE_FLOAT3},
};

// Names are freed in batches of this many while a database is destroyed.
constexpr uint32_t kNameFreeBatch = 256;
// The destructor's walks fetch the object this many links ahead by the
// distance between the current object and the next, when that distance is
// below the limit (larger: not two blocks of one pool).
constexpr intptr_t kGuessAhead = 8;
constexpr intptr_t kLargestGuessedStep = 4096;
constexpr intptr_t kCacheLine = 64;
// Of a block guessed so, the lines of its start (the pool header and the
// base classes' members) and of its end (the most derived class's own).
constexpr uintptr_t kHeadBytes = 128;
constexpr uintptr_t kTailBytes = 64;
// The walk that leaves objects in their pools reads of a plain node the
// pool header, the object's members and the node's first (its nickname; its
// children only while some object stands in no chain): 96 bytes, which a
// block starting half-way into a line has in two lines, not three.
constexpr uintptr_t kLeavingHeadBytes = kPoolHeaderSize + sizeof(PObject) + sizeof(void*);

std::atomic<PDatabase*> g_internalDatabase{nullptr};
// Held by a database going, that moved objects out or took some in, while
// it cuts the owner links between its objects and other databases'.
std::mutex g_crossingLinks;
std::atomic<uint32_t> g_liveDatabases{0};
std::atomic<uint64_t> g_destroyedDatabases{0};
std::atomic<const PAnimationNetworkHooks*> g_animationHooks{nullptr};
std::atomic<PDatabase::ReleaseMemoryCallback> g_releaseMemory{nullptr};
uint32_t g_nextDatabaseId = 1;
std::atomic<uint64_t> g_runsLeftApart{0};
std::atomic<uint32_t> g_mostThreadsLeavingApart{0};

// Threads kept for destructions that share their objects out (a database
// that took over parts loaded apart): started by the first such destruction,
// asleep between them, stopped and joined at exit. One destruction uses them
// at a time.
//
// The threads sleep on the count of jobs given out and are woken all at
// once; each joins the job in one step with looking whether it is open and
// wanted, and leaves it in one step too, so that none waits for a lock
// another woken thread holds (a thread that sleeps on a lock is woken again
// only a tenth of a millisecond or more later on some machines, a delay that
// added up thread after thread).
class LeavingThreads {
public:
    using Work = uint32_t (*)(void* job);

    ~LeavingThreads()
    {
        // A destruction past the check of s_gone is waited for; m_use stays
        // held, so that one coming later keeps its own walk.
        s_gone.store(true, std::memory_order_release);
        m_use.lock();
        m_stopping.store(true, std::memory_order_relaxed);
        m_generation.fetch_add(1, std::memory_order_release);
        m_generation.notify_all();
        for (uint32_t i = 0; i < m_count; ++i) {
            waitForThread(m_threads[i], nullptr);
            releaseThread(m_threads[i]);
        }
    }

    // Runs work(job) on the calling thread and on up to `helpers` kept
    // threads, which the work shares out itself; returns once every thread
    // that took the job has left it. False (nothing run) while another
    // destruction uses the threads, none can be started, or they were
    // stopped (a database destroyed at exit after them).
    static bool run(uint32_t helpers, Work work, void* job)
    {
        if (s_gone.load(std::memory_order_acquire))
            return false;
        static LeavingThreads threads;
        return threads.share(helpers, work, job);
    }

private:
    bool share(uint32_t helpers, Work work, void* job)
    {
        std::unique_lock<std::mutex> use(m_use, std::try_to_lock);
        if (!use.owns_lock())
            return false;
        helpers = std::min(helpers, uint32_t(kMaxThreads));
        while (m_count < helpers && createThread(&m_threads[m_count], 0, &LeavingThreads::entry, this,
                                                 P_THREAD_PRIORITY_NORMAL, "SceneLeaveRuns") == P_OK)
            ++m_count;
        if (m_count == 0)
            return false;
        // The job is in place before it opens: a thread reads it only after
        // joining.
        const uint32_t generation = m_generation.load(std::memory_order_relaxed) + 1;
        m_jobGeneration.store(generation, std::memory_order_relaxed);
        m_work = work;
        m_job = job;
        m_joined.store(kOpen | std::min(helpers, m_count) << kWantedShift, std::memory_order_release);
        m_generation.store(generation, std::memory_order_release);
        m_generation.notify_all();
        work(job);
        // Closed: a thread that has not taken the job by now finds nothing
        // left and is not waited for; those inside are.
        uint32_t joined = m_joined.fetch_and(~kOpen, std::memory_order_acq_rel) & ~kOpen;
        const uint32_t took = (joined >> kTookShift) & kCountMask;
        while ((joined & kCountMask) != 0) {
            m_joined.wait(joined, std::memory_order_acquire);
            joined = m_joined.load(std::memory_order_acquire);
        }
        uint32_t most = g_mostThreadsLeavingApart.load(std::memory_order_relaxed);
        while (took > most && !g_mostThreadsLeavingApart.compare_exchange_weak(most, took))
            ;
        return true;
    }

    static constexpr uint32_t kMaxThreads = PParallelLoad::kMaxWorkers;

    LeavingThreads() = default;

    // Set once the threads are stopped; never destroyed.
    static inline constinit std::atomic<bool> s_gone{false};

    static uint32_t entry(void* self)
    {
        static_cast<LeavingThreads*>(self)->loop();
        return 0;
    }

    void loop()
    {
        uint32_t seen = 0;
        for (;;) {
            uint32_t generation = m_generation.load(std::memory_order_acquire);
            while (generation == seen) {
                m_generation.wait(seen, std::memory_order_acquire);
                generation = m_generation.load(std::memory_order_acquire);
            }
            if (m_stopping.load(std::memory_order_relaxed))
                return;
            seen = generation;
            // Counted in only while the job is open and wants a thread more.
            uint32_t joined = m_joined.load(std::memory_order_relaxed);
            while (wantsOneMore(joined) &&
                   !m_joined.compare_exchange_weak(joined, joined + kOneInside + kOneTook,
                                                   std::memory_order_acquire, std::memory_order_relaxed))
                ;
            if (!wantsOneMore(joined))
                continue;
            // The job joined, which a thread that woke for an earlier one
            // (and met this one open) must not join again once it has left
            // it: none is given out while a thread is inside.
            seen = m_jobGeneration.load(std::memory_order_relaxed);
            m_work(m_job);
            // The last thread out of a closed job wakes the destruction.
            if (((m_joined.fetch_sub(kOneInside, std::memory_order_acq_rel) - kOneInside) &
                 (kOpen | kCountMask)) == 0)
                m_joined.notify_all();
        }
    }

    // m_joined: kOpen while the job is open; the threads inside it, the
    // threads that took it and the threads it wants, a byte each.
    static constexpr uint32_t kOpen = 1u << 31;
    static constexpr uint32_t kCountMask = 0xff;
    static constexpr uint32_t kTookShift = 8;
    static constexpr uint32_t kWantedShift = 16;
    static constexpr uint32_t kOneInside = 1;
    static constexpr uint32_t kOneTook = 1u << kTookShift;
    static_assert(kMaxThreads < kCountMask, "the thread counts fit their bytes");

    static bool wantsOneMore(uint32_t joined)
    {
        return (joined & kOpen) != 0 &&
               ((joined >> kTookShift) & kCountMask) < ((joined >> kWantedShift) & kCountMask);
    }

    // Held by the destruction that uses the threads.
    std::mutex m_use;
    PThreadHandle* m_threads[kMaxThreads] = {};
    uint32_t m_count = 0;
    // The job, written before it opens.
    Work m_work = nullptr;
    void* m_job = nullptr;
    std::atomic<uint32_t> m_joined{0};
    // Counts the jobs given out (and the stop); the threads sleep on it.
    std::atomic<uint32_t> m_generation{0};
    // m_generation of the open job, written before it opens.
    std::atomic<uint32_t> m_jobGeneration{0};
    std::atomic<bool> m_stopping{false};
};

// The names a destruction thread takes from the objects leaving, a part at a
// time: each run's names, put in address order, are merged with those of the
// part's runs before it; a full array, or a part's end, gives them back to the string
// heap under one lock. The array holds a whole part's names as a rule (a
// part of a big scene holds one or two thousand objects): a part given back
// in several batches leaves free blocks between names not given back yet,
// which the heap enters in its tree one by one and merges again with the
// next batch; that work was about half of the threads' time, against the
// few blocks a part's names fill when they go back at once.
constexpr uint32_t kLeftNamesBatch = 8192;
// Without memory for that array, one this long on the thread's stack.
constexpr uint32_t kLeftNamesOnStack = 256;

} // namespace

struct PDatabase::PLeftNames {
    const char** names;
    // The names before the run being taken, while they are merged.
    const char** merging;
    uint32_t capacity;
    uint32_t count = 0;
    uint32_t runStart = 0;

    void add(const char* name)
    {
        if (count == capacity)
            flush();
        names[count++] = name;
    }

    void endRun()
    {
        // A run's names in address order, then merged with the runs' before
        // (turned whole, a run was out of order wherever it rose, and the
        // heap, sorting in pieces, gave a part's names back as seven times
        // as many blocks, each a search and an insertion in its tree under
        // its lock).
        const char** const begin = names + runStart;
        const char** const end = names + count;
        putInAddressOrder(begin, end, merging);
        if (runStart != 0 && runStart != count)
            mergeInAddressOrder(names, begin, end, merging);
        runStart = count;
    }

    void flush()
    {
        endRun();
        PStringHeap::freeBatch(names, count);
        count = 0;
        runStart = 0;
    }
};

namespace {

char* copyToStringHeap(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = PStringHeap::allocate(length + 1);
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

uint32_t countLinkEntries(const PDatabaseLinkEntry* list)
{
    uint32_t count = 0;
    for (; list; list = list->next)
        ++count;
    return count;
}

} // namespace

// Stands, in the header of an object that left for another database, for the
// pool of the database it was made in: the block is never given back to the
// pool (the object may be deleted on another database's thread) nor handed
// out again, only counted. The database holds one count itself; going, it
// gives its class table and adopted pools here and drops its count, and the
// last count frees them.
class PDatabase::PLentBlocks final : public PBlockPool {
public:
    PLentBlocks() : PBlockPool(kBlockGranularity, 1, "lentBlocks") {}
    void* allocate() override { return nullptr; }
    void free(void* block) override
    {
        if (block)
            release();
    }
    void compact() override {}
    void lend() { m_counts.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_counts.fetch_sub(1, std::memory_order_acq_rel) != 1)
            return;
        PClassDescriptor::destroyClassTable(m_classTable);
        for (uint32_t i = 0; i < m_adoptedPoolCount; ++i)
            m_adoptedPools[i]->destroyAndFree(1);
        alignedFree(m_adoptedPools);
        delete this;
    }

    PClassTable* m_classTable = nullptr;
    PBlockPool** m_adoptedPools = nullptr;
    uint32_t m_adoptedPoolCount = 0;

private:
    std::atomic<uint32_t> m_counts{1};
};

PClassDescriptor* PDatabase::classDescriptor()
{
    static PClassDescriptor descriptor("ZAVZDATABASE", nullptr, PBase::classDescriptor(), kDatabaseAttributes,
                                       5, 0);
    return &descriptor;
}

const PClassDescriptor* PDatabase::getType() const
{
    return classDescriptor();
}

PResult PDatabase::registerClasses()
{
    return PClassDescriptor::registerClass(classDescriptor());
}

void PDatabase::unregisterClasses()
{
    PClassDescriptor::unregister(classDescriptor());
}

void* PDatabase::operator new(std::size_t size) noexcept
{
    return alignedAllocate(size, 16);
}

void PDatabase::operator delete(void* block) noexcept
{
    alignedFree(block);
}

PResult PDatabase::initialiseLocks()
{
    PResult result = PDatabaseTree::linkCountMutex().initialise();
    if (result == P_OK)
        result = PDatabaseTree::dependencyMutex().initialise();
    if (result == P_OK)
        result = PDatabaseTree::idMutex().initialise();
    if (result == P_OK)
        result = PDatabaseTree::lockBitsMutex().initialise();
    return result;
}

void PDatabase::terminateLocks()
{
    PDatabaseTree::linkCountMutex().terminate();
    PDatabaseTree::dependencyMutex().terminate();
    PDatabaseTree::idMutex().terminate();
    PDatabaseTree::lockBitsMutex().terminate();
}

bool PDatabase::isInternal(const PDatabase* database)
{
    return database && g_internalDatabase.load() == database;
}

// --- Life and identity ---------------------------------------------------

PDatabase::PDatabase(const char*, const char*)
{
}

uint32_t PDatabase::createDatabase(const char* name, const char* path, PResult* result)
{
    PResult code = P_OK;
    uint32_t id = 0;
    if (!name) {
        code = P_NULL_POINTER;
    } else {
        PDatabaseTree::WriteGuard guard;
        PDatabase* existing = findByNameLocked(name, std::strlen(name));
        if (existing) {
            id = existing->getID();
            code = P_DUPLICATE_NAME;
        } else {
            PDatabase* database = new PDatabase(name, path);
            code = database ? database->construct(name, path) : P_OUT_OF_MEMORY;
            if (code == P_OK) {
                id = database->getID();
            } else {
                delete database;
            }
        }
    }
    if (result)
        *result = code;
    return id;
}

PResult PDatabase::construct(const char* name, const char* path)
{
    ++g_liveDatabases;
    m_name = copyToStringHeap(name);
    if (!m_name)
        return P_OUT_OF_MEMORY;
    {
        PMutexLock lock(&PDatabaseTree::idMutex());
        m_treeNode.id = g_nextDatabaseId++;
    }
    {
        PDatabaseTree::WriteGuard guard;
        const PResult entered = PDatabaseTree::insert(this);
        if (entered != P_OK)
            return entered;
    }
    if (path && setPath(path) != P_OK)
        return P_OUT_OF_MEMORY;
    uint32_t size = kTextFieldSize;
    if (getUserName(m_creator, &size) != P_OK)
        m_creator[0] = '\0';
    size = kTextFieldSize;
    if (getComputerName(m_creationMachine, &size) != P_OK)
        m_creationMachine[0] = '\0';
    formatTimeStamp(m_creationDate, kTextFieldSize);
    m_classTable = PClassDescriptor::createClassTable();
    return m_classTable ? P_OK : P_OUT_OF_MEMORY;
}

PDatabase* PDatabase::createLoadScratch()
{
    PDatabase* database = new PDatabase("", nullptr);
    if (!database)
        return nullptr;
    ++g_liveDatabases;
    database->m_loadingApart = true;
    database->m_name = copyToStringHeap("loading apart");
    database->m_classTable = PClassDescriptor::createClassTable();
    if (!database->m_name || !database->m_classTable) {
        delete database;
        return nullptr;
    }
    return database;
}

PResult PDatabase::adoptLoadedApart(PDatabase* scratch)
{
    if (!scratch || scratch == this || !scratch->m_loadingApart)
        return P_NULL_POINTER;
    const PResult result = adoptLoadedApartUnchecked(scratch);
    // The objects stay where they were made: those handed over point back.
    if (result != P_OK)
        scratch->withdrawHandOver();
    scratch->m_handedOverTo = nullptr;
    scratch->m_handedOverAsMade = 0;
    return result;
}

PResult PDatabase::adoptLoadedApartUnchecked(PDatabase* scratch)
{
    // Anything that ties the scratch database to others stays behind: its
    // part is loaded again, in order.
    // So does a part where a file named an object as the placeholder: the
    // placeholder is shared by the objects being loaded, and only loading in
    // order tells it apart from them.
    if (scratch->m_apartRefused || scratch->m_pendingLinkCount != 0 || scratch->m_incomingLinkCount != 0 ||
        scratch->m_dependants || scratch->m_dependencies || scratch->m_hasMonitors.load() ||
        scratch->m_placeholderNames != 0 || m_placeholderNames != 0)
        return P_INSUFFICIENT_INFORMATION;
    PClassTable* from = scratch->m_classTable;
    PClassTable* to = m_classTable;
    if (!from || !to || from->entryCount != to->entryCount)
        return P_INSUFFICIENT_INFORMATION;
    uint32_t pools = 0;
    for (uint32_t i = 0; i < from->entryCount; ++i) {
        if (from->entries[i].classDescriptor != to->entries[i].classDescriptor)
            return P_INSUFFICIENT_INFORMATION;
        if (from->entries[i].pool)
            ++pools;
    }

    // Everything that can fail is had first: room for the names, the root
    // list's nodes and the pool records.
    if (m_names.reserve(m_names.getCount() + scratch->m_entryOrder.getCount()) != P_OK)
        return P_OUT_OF_MEMORY;
    if (!m_rootNodePool.prepareToAdopt(scratch->m_rootNodePool))
        return P_OUT_OF_MEMORY;
    if (m_adoptedPoolCount + pools > m_adoptedPoolCapacity) {
        const uint32_t capacity = (m_adoptedPoolCount + pools) * 2;
        auto** grown = static_cast<PBlockPool**>(alignedAllocate(sizeof(PBlockPool*) * capacity, 16));
        if (!grown)
            return P_OUT_OF_MEMORY;
        if (m_adoptedPoolCount != 0)
            std::memcpy(grown, m_adoptedPools, sizeof(PBlockPool*) * m_adoptedPoolCount);
        alignedFree(m_adoptedPools);
        m_adoptedPools = grown;
        m_adoptedPoolCapacity = capacity;
    }

    const PResult named = adoptNamesLoadedApart(scratch);
    if (named != P_OK)
        return named;
    m_placeholderNames += scratch->m_placeholderNames;
    scratch->m_placeholderNames = 0;

    // Each class's objects stand between its entry and the next one, newest
    // first: the scratch database's, all newer, go in front of this one's.
    for (uint32_t i = 0; i + 1 < from->entryCount; ++i) {
        PClassTableEntry& source = from->entries[i];
        PClassTableEntry& target = to->entries[i];
        if (source.next != &from->entries[i + 1]) {
            PClassChainLink* first = source.next;
            PClassChainLink* last = from->entries[i + 1].previous;
            first->previous = &target;
            last->next = target.next;
            target.next->previous = last;
            target.next = first;
            source.next = &from->entries[i + 1];
            from->entries[i + 1].previous = &source;
            ++m_chainChanges;
            ++scratch->m_chainChanges;
            recordLoadedRun(first, last, i);
        }
        // The pools are kept aside: this database's own go on making its
        // objects (and lending room to parts still loading).
        if (PBlockPool* pool = source.pool) {
            m_adoptedPools[m_adoptedPoolCount++] = pool;
            source.pool = nullptr;
        }
    }

    // The root list's nodes move with the pool they came from.
    m_rootNodePool.adoptChunks(scratch->m_rootNodePool);
    m_rootNodes.spliceBack(scratch->m_rootNodes);
    return P_OK;
}

PResult PDatabase::adoptNamesLoadedApart(PDatabase* scratch)
{
    // In the order the objects entered the scratch database, the file's,
    // so that the index takes them as a load in order gives them: this is
    // where they are entered by name, once. The slots are fetched well
    // ahead of their turn, and the record (written on the thread that
    // loaded the part) twice as far ahead, a line at a time; objects
    // handed over already are not written.
    const PEnteredObject* entered = scratch->m_entryOrder.getEntries();
    const uint32_t count = scratch->m_entryOrder.getCount();
    const bool handedOver = scratch->m_handedOverTo == this;
    constexpr uint32_t kSlotsAhead = 32;
    constexpr uint32_t kEntriesPerLine = 64 / sizeof(PEnteredObject);
    for (uint32_t i = 0; i < count && i < 2 * kSlotsAhead; i += kEntriesPerLine)
        __builtin_prefetch(&entered[i]);
    for (uint32_t i = 0; i < count && i < kSlotsAhead; ++i)
        m_names.prefetch(entered[i].hash);
    for (uint32_t i = 0; i < count; ++i) {
        if (i % kEntriesPerLine == 0 && i + 2 * kSlotsAhead < count)
            __builtin_prefetch(&entered[i + 2 * kSlotsAhead]);
        if (i + kSlotsAhead < count)
            m_names.prefetch(entered[i + kSlotsAhead].hash);
        const PResult entering = m_names.insertInline(entered[i].object, entered[i].hash);
        if (entering != P_OK) {
            for (uint32_t back = 0; back < i; ++back)
                m_names.erase(entered[back].object);
            if (!handedOver) {
                for (uint32_t back = 0; back < i; ++back)
                    entered[back].object->m_database = scratch;
            }
            return entering;
        }
        if (!handedOver)
            entered[i].object->m_database = this;
    }
    if (m_hasMonitors.load(std::memory_order_acquire)) {
        for (uint32_t i = 0; i < count; ++i)
            notifyMonitors(entered[i].object, true);
    }
    return P_OK;
}

void PDatabase::handOverLoadedApart(PDatabase* adopter)
{
    const uint32_t count = m_entryOrder.getCount();
    const PEnteredObject* entered = m_entryOrder.getEntries();
    // A refused part is never adopted; its objects may have asked for links,
    // whose records other threads read (their owners' databases) while this
    // one would write them.
    if (!m_loadingApart || m_apartRefused || !adopter)
        return;
    // The part's oldest objects have left this thread's nearest caches by
    // now: each is fetched a few objects ahead of its write.
    // Objects handed over as they were made are neither fetched nor written;
    // a part of plain root nodes alone has none left.
    constexpr uint32_t kFetchAhead = 16;
    if (m_handedOverAsMade != 0 && m_handOverAsMade == adopter) {
        for (uint32_t i = 0; i < count && m_handedOverAsMade != count; ++i) {
            if (i + kFetchAhead < count && !entered[i + kFetchAhead].handedOver)
                __builtin_prefetch(&entered[i + kFetchAhead].object->m_database, 1);
            if (!entered[i].handedOver)
                entered[i].object->m_database = adopter;
        }
    } else {
        for (uint32_t i = 0; i < count; ++i) {
            if (i + kFetchAhead < count)
                __builtin_prefetch(&entered[i + kFetchAhead].object->m_database, 1);
            entered[i].object->m_database = adopter;
        }
    }
    m_handedOverTo = adopter;
}

void PDatabase::withdrawHandOver()
{
    if (!m_handedOverTo && m_handedOverAsMade == 0)
        return;
    // Without a hand-over of the whole part (a refused one has none) only
    // the objects handed over as they were made are written: the others may
    // have asked for links that other threads read.
    const PEnteredObject* entered = m_entryOrder.getEntries();
    for (uint32_t i = 0; i < m_entryOrder.getCount(); ++i) {
        if (m_handedOverTo || entered[i].handedOver)
            entered[i].object->m_database = this;
    }
    m_handedOverTo = nullptr;
    m_handedOverAsMade = 0;
}

PDatabase::PEntryOrder::~PEntryOrder()
{
    alignedFree(m_entries);
}

bool PDatabase::PEntryOrder::reserve(uint32_t count)
{
    if (count <= m_capacity)
        return true;
    auto* grown = static_cast<PEnteredObject*>(alignedAllocate(sizeof(PEnteredObject) * size_t(count), 16));
    if (!grown)
        return false;
    if (m_count != 0)
        std::memcpy(grown, m_entries, sizeof(PEnteredObject) * m_count);
    alignedFree(m_entries);
    m_entries = grown;
    m_capacity = count;
    return true;
}

uint32_t PDatabase::getInternalDatabase()
{
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    PDatabase* internal = g_internalDatabase.load();
    if (internal)
        return internal->getID();
    PResult result = P_OK;
    const uint32_t id = createDatabase(kInternalDatabaseName, nullptr, &result);
    if (result != P_OK && result != P_DUPLICATE_NAME)
        return 0;
    PDatabase* database = lookupDatabase(id);
    if (!database)
        return 0;
    g_internalDatabase.store(database);
    database->setLoaded();
    return id;
}

PDatabase::~PDatabase()
{
    // An owner link crosses into another database only where a move left it
    // (a node's parent or child, an owner of user data, on either side):
    // cut first, so that below no object of this database has an owner, a
    // child or an owned object elsewhere, and this destruction reads, frees
    // or deletes nothing of another database. Both databases of such a link
    // moved an object, and cut under one lock: two of them going at once on
    // two threads never both reach one link, and once cut neither reads the
    // other's objects. A database that never moved one pays this test.
    if (m_movedOut || m_movedIn)
        cutLinksAcrossDatabases();
    // Requests that never resolved would keep the addresses of members of
    // the objects deleted here.
    PLinkResolver::dropRequestsOf(this);
    // Links go first, while every object is whole: a link between two
    // objects must not outlive either of them. Owners delete the objects
    // they own; every other object is deleted below, but for those that
    // leave in their pools. The walk over the links also takes the names
    // of the entered objects, in batches, so that the deletions free none
    // (an object keeps its name hash, by which it leaves the index) and the
    // objects are met once for both: they are taken from the class chains,
    // where objects stand newest first, and names made one after the other
    // lie side by side in the string heap, which gives a batch's
    // neighbouring blocks back as one.
    //
    // An object made in a pool of this database whose destructor would only
    // give back its block, a few strings and the objects it deletes with it
    // (leavesInItsPool: a plain node or root, whatever its place in a
    // hierarchy) leaves here and now, as the walk meets it: out of its
    // chain, listeners told, still in the index if entered, its name and
    // strings taken, its block left to the pool, which goes with the
    // database. The objects it would have deleted are met by the walk too,
    // as every object of the database stands in a chain; while some do not,
    // only objects that delete no other leave. Links within the database
    // need no unlinking one by one. Whatever does not leave is deleted after
    // the walk: an object whose owner left is deleted by the walk where the
    // owner's destructor would have deleted it (a node of another class
    // below a plain one), one whose owner stays is deleted by it, and one
    // that left but is deleted by an owner that stays is not told again.
    const bool leaveWhole = !m_loadingApart;
    const bool alone = m_unchainedObjects != 0;
    {
        const char* batchArray[kNameFreeBatch];
        PStringFreeBatch batch(batchArray, kNameFreeBatch);
        const auto takeName = [&batch](PObject* object) {
            if (object->m_name != PObject::kObjectBeingLoaded) {
                // The batch reads the name's block when it is freed.
                if (object->m_name)
                    __builtin_prefetch(object->m_name - 1);
                batch.add(object->m_name);
            }
            object->m_name = PObject::kObjectBeingLoaded;
        };
        uint32_t taken = 0;
        // A database that took over parts loaded apart leaves the objects of
        // their runs on several threads first, as their load made them: the
        // walk then meets those that stay.
        if (leaveWhole && !alone && m_loadedRunCount > 1 && !m_loadedRunsBroken &&
            !m_hasMonitors.load(std::memory_order_acquire))
            leaveLoadedRunsApart(&taken);
        PDatabaseListableIteratorBase it(this, PObject::classDescriptor(),
                                         PDatabaseListableIteratorBase::Unwatched{});
        m_ownWalk = &it;
        const PBlockPool* ownPool = nullptr;
        while (it.isValid()) {
            PObject* object = it.current();
            prefetchChainAhead(object, false);
            if (object->m_entered) {
                takeName(object);
                ++taken;
            }
            object->releaseLinks();
            // Of the objects not entered, only those with an owner (that
            // would have deleted them) are told of.
            if (leaveWhole && (object->m_entered || object->m_owner) && isBlockOfOwnPool(object, &ownPool) &&
                object->leavesInItsPool(batch, alone)) {
                takeName(object);
                // A loaded subtree's names lie one after the other, its
                // top's first, and the walk meets its nodes class by class:
                // the owner's name (a parent's) goes with its children's, so
                // that a batch frees the names of whole subtrees, which the
                // string heap takes back as one block (else the top's name
                // would stay between free blocks until the walk reaches its
                // class). The walk still counts the owner where it meets it.
                // Only an object that leaves asks, a plain node, whose owner
                // the walk has not deleted (an owner deletes what it owns as
                // it goes): its fields are read without asking its class.
                if (PObject* owner = object->m_owner; owner && owner->m_entered)
                    takeName(owner);
                leaveWithBlock(object);
            } else {
                it.preIncrement();
            }
        }
        m_ownWalk = nullptr;
        // An entered object of a class the class order does not hold is in
        // no chain. (An object deleted by another's links may have been
        // counted: its name is then freed with the batch, and the walk
        // below only looks further.)
        for (uint32_t slot = 0; taken != m_names.getCount() && slot < m_names.getSlotCount(); ++slot) {
            PObject* object = m_names.getObjectAt(slot);
            if (object && object->m_name != PObject::kObjectBeingLoaded) {
                takeName(object);
                ++taken;
            }
        }
    }
    {
        PMutexLock lock(&PDatabaseTree::dependencyMutex());
        freeLinkEntries(&m_dependants);
        freeLinkEntries(&m_dependencies);
        m_incomingLinkCount = 0;
    }
    // The root list goes first: each root node would otherwise look itself
    // up in it as it goes, a walk of the whole list per node. Its nodes go
    // with their pool.
    m_rootNodes.abandonNodes();
    // Then the objects go in the order of the class chains, which is near
    // the order of their memory (the walk is stepped over each object as it
    // leaves). An owned object only leaves the index: its owner deletes it,
    // unless the owner left in its pool.
    const auto deletedHere = [](const PObject* object) {
        const PObject* owner = object->m_owner;
        // Only a node's parent is read: an owner that merely held the object
        // as user data may be gone already.
        return !owner || (object->isDeletedByItsOwner() && owner->m_leftInPool);
    };
    PDatabaseListableIteratorBase it(this, PObject::classDescriptor(),
                                     PDatabaseListableIteratorBase::Unwatched{});
    m_ownWalk = &it;
    while (it.isValid()) {
        PObject* object = it.current();
        prefetchChainAhead(object, true);
        if (object->m_owner && deletedHere(object)) {
            delete object;
        } else if (!object->m_entered) {
            it.preIncrement();
        } else if (object->m_owner) {
            m_names.erase(object);
            object->m_entered = 0;
            it.preIncrement();
        } else {
            delete object;
        }
    }
    m_ownWalk = nullptr;
    // Entered objects of classes the class order does not hold, and any a
    // destructor entered: leaving the index moves no slot, so one walk
    // meets every object that is still in. Those left with their blocks
    // stay in the index, which then goes whole.
    while (m_names.getCount() > m_leftWithBlocks) {
        for (uint32_t slot = 0; slot < m_names.getSlotCount(); ++slot) {
            PObject* object = m_names.getObjectAt(slot);
            if (!object || object->m_entered == PObject::kLeftWithBlock)
                continue;
            if (deletedHere(object)) {
                delete object;
            } else {
                m_names.erase(object);
                object->m_entered = 0;
            }
        }
    }
    m_names.forgetAll();
    m_leftWithBlocks = 0;
    alignedFree(m_loadedRuns);
    m_loadedRuns = nullptr;
    m_loadedRunCount = 0;
    m_loadedRunCapacity = 0;

    // Pools that lent blocks to objects now elsewhere go once those have.
    if (m_lentBlocks) {
        m_lentBlocks->m_classTable = m_classTable;
        m_lentBlocks->m_adoptedPools = m_adoptedPools;
        m_lentBlocks->m_adoptedPoolCount = m_adoptedPoolCount;
        m_classTable = nullptr;
        m_adoptedPools = nullptr;
        m_adoptedPoolCount = 0;
        m_lentBlocks->release();
        m_lentBlocks = nullptr;
    }
    PClassDescriptor::destroyClassTable(m_classTable);
    m_classTable = nullptr;
    for (uint32_t i = 0; i < m_adoptedPoolCount; ++i)
        m_adoptedPools[i]->destroyAndFree(1);
    alignedFree(m_adoptedPools);
    m_adoptedPools = nullptr;
    m_adoptedPoolCount = 0;
    PDatabase* self = this;
    g_internalDatabase.compare_exchange_strong(self, nullptr);
    PStringHeap::free(m_name);
    m_name = nullptr;
    PStringHeap::free(m_path);
    m_path = nullptr;
    --g_liveDatabases;
    g_destroyedDatabases.fetch_add(1, std::memory_order_relaxed);
    // A scratch database of a load goes while the load runs on: the memory
    // is given back once the load's own database goes, and the tree never
    // held it.
    if (m_loadingApart)
        return;

    PStringHeap::releaseFreePages();
    PUserDataListElement::compactPool();
    if (ReleaseMemoryCallback release = g_releaseMemory.load())
        release();

    {
        PMutexLock lock(&m_monitorMutex);
        for (PDatabaseMonitor* monitor = m_monitors; monitor; monitor = monitor->getNext())
            monitor->m_database = nullptr;
        m_monitors = nullptr;
        m_hasMonitors.store(false, std::memory_order_release);
    }
    {
        PDatabaseTree::WriteGuard guard;
        if (PDatabaseTree::contains(this))
            PDatabaseTree::remove(this);
    }
    PDatabaseTree::notifyLoadedChange();
}

PResult PDatabase::setName(const char* name)
{
    if (!name)
        return P_NULL_POINTER;
    if (m_name && std::strcmp(m_name, name) == 0)
        return P_OK;
    PDatabaseTree::WriteGuard guard;
    if (findByNameLocked(name, std::strlen(name)))
        return P_DUPLICATE_NAME;
    char* copy = copyToStringHeap(name);
    if (!copy)
        return P_OUT_OF_MEMORY;
    PStringHeap::free(m_name);
    m_name = copy;
    return P_OK;
}

PResult PDatabase::setPath(const char* path)
{
    if (!path)
        return P_NULL_POINTER;
    stripSchemePrefix(&path);
    char* copy = copyToStringHeap(path);
    if (!copy)
        return P_OUT_OF_MEMORY;
    PStringHeap::free(m_path);
    m_path = copy;
    return P_OK;
}

// --- Objects -------------------------------------------------------------

PClassTableEntry* PDatabase::findChainEntry(const PClassDescriptor* type) const
{
    for (; type; type = type->parent) {
        if (PClassTableEntry* entry = PClassDescriptor::getTableEntry(m_classTable, type))
            return entry;
    }
    return nullptr;
}

void PDatabase::chainObject(PObject* object)
{
    chainObjectAt(object, findChainEntry(object->getType()));
}

void PDatabase::chainObjectAt(PObject* object, PClassTableEntry* entry)
{
    if (!entry)
        return;
    PClassChainLink* link = &object->m_classLink;
    link->previous = entry;
    link->next = entry->next;
    if (entry->next)
        entry->next->previous = link;
    entry->next = link;
    --m_unchainedObjects;
    ++m_chainChanges;
}

PResult PDatabase::rebuildClassTables()
{
    PResult result = P_OK;
    PDatabaseTree::WriteGuard guard;
    for (PDatabase* database = PDatabaseTree::first(); database; database = PDatabaseTree::next(database)) {
        const PResult rebuilt = database->rebuildClassTable();
        if (result == P_OK)
            result = rebuilt;
    }
    return result;
}

PResult PDatabase::rebuildClassTable()
{
    PClassTable* old = m_classTable;
    if (!old)
        return P_OK;
    PClassTable* table = PClassDescriptor::createClassTable();
    if (!table)
        return P_OUT_OF_MEMORY;

    // Each pool goes to the entry of the first class of its size in the new
    // order, where creation looks for it; its objects stay where they are.
    for (uint32_t i = 0; i < old->entryCount; ++i) {
        PBlockPool* pool = old->entries[i].pool;
        if (!pool)
            continue;
        const PClassDescriptor* owner = old->entries[i].classDescriptor;
        const int32_t index = owner && owner->classIndex >= 0 ? owner->poolIndex : -1;
        const bool placed = index >= 0 && uint32_t(index) + 1 < table->entryCount &&
                            owner->objectSize + uint32_t(kPoolHeaderSize) == pool->getElementSize() &&
                            !table->entries[index].pool;
        if (!placed) {
            printf(
                "PDatabase::rebuildClassTable: %s keeps its class table: pool %s has no place in the class "
                "order\n",
                m_name ? m_name : "", pool->getName() ? pool->getName() : "");
            for (uint32_t k = 0; k < table->entryCount; ++k)
                table->entries[k].pool = nullptr;
            PClassDescriptor::destroyClassTable(table);
            return P_OK;
        }
        table->entries[index].pool = pool;
    }
    for (uint32_t i = 0; i < old->entryCount; ++i)
        old->entries[i].pool = nullptr;

    // Walking the old chain backwards and putting each object right after
    // its entry keeps the newest-first order of every class. Only the
    // object's own link changes, so the walk goes on from the saved one.
    PClassChainLink* last = &old->entries[0];
    while (last->next)
        last = last->next;
    m_classTable = table;
    m_loadedRunsBroken = true;
    for (PClassChainLink* link = last; link;) {
        PClassChainLink* previous = link->previous;
        if (PObject* object = link->object) {
            object->m_classLink.next = nullptr;
            object->m_classLink.previous = nullptr;
            ++m_unchainedObjects;
            chainObject(object);
        }
        link = previous;
    }
    PClassDescriptor::destroyClassTable(old);
    return P_OK;
}

void PDatabase::notifyMonitors(PObject* object, bool added)
{
    if (!m_hasMonitors.load(std::memory_order_acquire))
        return;
    PMutexLock lock(&m_monitorMutex);
    for (PDatabaseMonitor* monitor = m_monitors; monitor;) {
        // A monitor may remove itself while it is told.
        PDatabaseMonitor* next = monitor->getNext();
        if (added)
            monitor->objectAdded(object);
        else
            monitor->objectRemoved(object);
        monitor = next;
    }
}

PResult PDatabase::addObject(PObject* object)
{
    if (!object)
        return P_NULL_POINTER;
    if (!object->getName() || object->m_database != this)
        return P_INVALID_ARGUMENT;
    if (object->m_entered)
        return P_OK;
    return enterObject(object, object->m_classLink.previous ? nullptr : findChainEntry(object->getType()));
}

bool PDatabase::isBlockOfOwnPool(const PObject* object, const PBlockPool** known) const
{
    const PBlockPool* pool =
        *reinterpret_cast<PBlockPool* const*>(reinterpret_cast<const uint8_t*>(object) - kPoolHeaderSize);
    if (!pool)
        return false;
    if (pool == *known)
        return true;
    bool own = false;
    for (uint32_t i = 0; !own && m_classTable && i < m_classTable->entryCount; ++i)
        own = m_classTable->entries[i].pool == pool;
    for (uint32_t i = 0; !own && i < m_adoptedPoolCount; ++i)
        own = m_adoptedPools[i] == pool;
    if (own)
        *known = pool;
    return own;
}

void PDatabase::cutLinksAcrossDatabases()
{
    std::lock_guard<std::mutex> lock(g_crossingLinks);
    // Every object stands in a chain or, of a class the class order does
    // not hold, in the index alone; cutting links moves neither.
    for (PDatabaseListableIteratorBase it(this, PObject::classDescriptor(),
                                          PDatabaseListableIteratorBase::Unwatched{});
         it.isValid(); it.preIncrement())
        it.current()->cutLinksAcrossDatabases();
    for (uint32_t slot = 0; slot < m_names.getSlotCount(); ++slot) {
        PObject* object = m_names.getObjectAt(slot);
        if (object && !object->m_classLink.previous)
            object->cutLinksAcrossDatabases();
    }
}

PResult PDatabase::lendBlock(PObject* object)
{
    m_movedOut = true;
    const PBlockPool* pool = nullptr;
    if (!isBlockOfOwnPool(object, &pool))
        return P_OK;
    if (!m_lentBlocks) {
        m_lentBlocks = new PLentBlocks();
        if (!m_lentBlocks)
            return P_OUT_OF_MEMORY;
    }
    m_lentBlocks->lend();
    *reinterpret_cast<PBlockPool**>(reinterpret_cast<uint8_t*>(object) - kPoolHeaderSize) = m_lentBlocks;
    return P_OK;
}

void PDatabase::leaveWithBlock(PObject* object)
{
    // As removeObject would, run by the destructor; an object still in the
    // index stays there, marked.
    PClassChainLink* link = &object->m_classLink;
    const bool entered = object->m_entered == PObject::kEntered;
    const bool chained = link->previous != nullptr;
    if (!entered && !chained)
        return;
    notifyMonitors(object, false);
    if (chained) {
        noteChainEndLeaving(object);
        m_ownWalk->PDatabaseListableIteratorBase::objectRemoved(object);
        link->previous->next = link->next;
        if (link->next)
            link->next->previous = link->previous;
        link->next = nullptr;
        link->previous = nullptr;
        ++m_unchainedObjects;
        ++m_chainChanges;
    }
    object->m_leftInPool = 1;
    if (entered) {
        object->m_entered = PObject::kLeftWithBlock;
        ++m_leftWithBlocks;
    }
}

// --- Runs taken over from parts loaded apart -----------------------------

struct PDatabase::PLoadedRun {
    PClassChainLink* first;
    PClassChainLink* last;
    uint32_t classIndex;
};

struct PDatabase::PRunLeft {
    // The links on either side of the run as it stood, and the run's
    // objects that stay, chained to each other in their order.
    PClassChainLink* before = nullptr;
    PClassChainLink* after = nullptr;
    PClassChainLink* firstStaying = nullptr;
    PClassChainLink* lastStaying = nullptr;
    // Objects out of the chain, those of them entered in the index, and the
    // names of entered objects taken.
    uint32_t left = 0;
    uint32_t leftEntered = 0;
    uint32_t taken = 0;
};

struct PDatabase::PRunsApart {
    const PDatabase* database;
    PRunLeft* left;
    // The runs of each part taken over, from partStarts[i] to
    // partStarts[i + 1]: a thread takes a part at a time.
    const uint32_t* partStarts;
    uint32_t partCount;
    std::atomic<uint32_t> next{0};
};

void PDatabase::recordLoadedRun(PClassChainLink* first, PClassChainLink* last, uint32_t classIndex)
{
    if (m_loadedRunsBroken)
        return;
    if (m_loadedRunCount == m_loadedRunCapacity) {
        const uint32_t capacity = m_loadedRunCapacity ? m_loadedRunCapacity * 2 : 64;
        auto* grown = static_cast<PLoadedRun*>(alignedAllocate(sizeof(PLoadedRun) * size_t(capacity), 16));
        if (!grown) {
            m_loadedRunsBroken = true;
            return;
        }
        if (m_loadedRunCount != 0)
            std::memcpy(grown, m_loadedRuns, sizeof(PLoadedRun) * m_loadedRunCount);
        alignedFree(m_loadedRuns);
        m_loadedRuns = grown;
        m_loadedRunCapacity = capacity;
    }
    m_loadedRuns[m_loadedRunCount++] = PLoadedRun{first, last, classIndex};
    first->object->m_endsLoadedRun = 1;
    last->object->m_endsLoadedRun = 1;
}

void PDatabase::noteChainEndLeaving(PObject* object)
{
    // Objects are chained only in front of their class's chain, never
    // inside a run: a run whose ends stay in the chain is whole, whatever
    // left between them.
    if (!object->m_endsLoadedRun)
        return;
    object->m_endsLoadedRun = 0;
    m_loadedRunsBroken = true;
}

void PDatabase::leaveRunApart(const PLoadedRun& run, PRunLeft* left, PLeftNames* names) const
{
    const char* batchArray[kNameFreeBatch];
    PStringFreeBatch batch(batchArray, kNameFreeBatch);
    const PBlockPool* ownPool = nullptr;
    // The record is written once, at the end: neighbouring runs' records,
    // side by side, are written by other threads.
    PRunLeft record;
    record.before = run.first->previous;
    record.after = run.last->next;
    PClassChainLink* lastStaying = nullptr;
    for (PClassChainLink* link = run.first;;) {
        // Read before the link changes; the run's last link ends the walk.
        PClassChainLink* next = link == run.last ? nullptr : link->next;
        PObject* object = link->object;
        if (next)
            prefetchChainAhead(object, false);
        // As the destructor's walk would have it leave: of the objects not
        // entered only those with an owner; no user data, so that releasing
        // its links would do nothing. An owner's name is taken where the
        // owner is met (it may stand in another thread's run).
        const bool leaves = (object->m_entered || object->m_owner) && !object->m_userData &&
                            isBlockOfOwnPool(object, &ownPool) && object->leavesInItsPoolOnAnyThread(batch);
        if (leaves) {
            if (object->m_name != PObject::kObjectBeingLoaded && object->m_name) {
                // The heap reads the name's block when the part's names go
                // back, after the walk: fetched now, it is met in the cache.
                __builtin_prefetch(object->m_name - 1);
                names->add(object->m_name);
            }
            object->m_name = PObject::kObjectBeingLoaded;
            link->next = nullptr;
            link->previous = nullptr;
            object->m_endsLoadedRun = 0;
            object->m_leftInPool = 1;
            if (object->m_entered == PObject::kEntered) {
                object->m_entered = PObject::kLeftWithBlock;
                ++record.leftEntered;
                ++record.taken;
            }
            ++record.left;
        } else {
            link->previous = lastStaying;
            if (lastStaying)
                lastStaying->next = link;
            else
                record.firstStaying = link;
            lastStaying = link;
        }
        if (!next)
            break;
        link = next;
    }
    if (lastStaying)
        lastStaying->next = nullptr;
    record.lastStaying = lastStaying;
    *left = record;
}

void PDatabase::leaveRunsTaken(PRunsApart* runs) const
{
    // A part's names were made one after the other, a tree's top's beside
    // its children's, while its runs (a class each) hold them newest first:
    // each run's names, put in address order, are merged with the runs'
    // before, so that the string heap takes back neighbouring names as one
    // block, under one lock a part (or a full array). The arrays come from the heap, being
    // too large for every thread's stack; without memory, smaller ones on the
    // stack do.
    const char* onStack[2 * kLeftNamesOnStack];
    auto* arrays = static_cast<const char**>(
        alignedAllocate(sizeof(const char*) * 2 * kLeftNamesBatch, alignof(const char*)));
    PLeftNames names = arrays ? PLeftNames{arrays, arrays + kLeftNamesBatch, kLeftNamesBatch}
                              : PLeftNames{onStack, onStack + kLeftNamesOnStack, kLeftNamesOnStack};
    for (;;) {
        const uint32_t part = runs->next.fetch_add(1, std::memory_order_relaxed);
        if (part >= runs->partCount)
            break;
        for (uint32_t index = runs->partStarts[part]; index < runs->partStarts[part + 1]; ++index) {
            leaveRunApart(m_loadedRuns[index], &runs->left[index], &names);
            names.endRun();
        }
        names.flush();
    }
    alignedFree(arrays);
}

uint64_t PDatabase::getRunsLeftApartInAll()
{
    return g_runsLeftApart.load(std::memory_order_relaxed);
}

uint32_t PDatabase::getMostThreadsLeavingApart()
{
    return g_mostThreadsLeavingApart.load(std::memory_order_relaxed);
}

uint32_t PDatabase::leaveRunsEntry(void* argument)
{
    auto* runs = static_cast<PRunsApart*>(argument);
    runs->database->leaveRunsTaken(runs);
    return 0;
}

void PDatabase::leaveLoadedRunsApart(uint32_t* taken)
{
    // As many threads as a load keeps busy (its workers, the threads reading
    // the file whole and the loading thread), no more than there are runs,
    // nor than the processor threads this one may run on. The walk waits on
    // memory, object after object, and goes the faster the more threads walk
    // (the big scene's 200,000 nodes in about 1.55 ms on eight threads, 1.75
    // on the six a load's workers alone would give).
    const uint32_t usable = PParallelLoad::getUsableThreadCount();
    const uint32_t helpers = std::min({PParallelLoad::getWorkerCount() + PStreamWholeRead::kAheadReaders,
                                       m_loadedRunCount - 1, usable > 1 ? usable - 1 : 0});
    if (helpers == 0)
        return;
    auto* left = static_cast<PRunLeft*>(alignedAllocate(sizeof(PRunLeft) * size_t(m_loadedRunCount), 16));
    if (!left)
        return;
    for (uint32_t i = 0; i < m_loadedRunCount; ++i)
        new (&left[i]) PRunLeft;
    // The runs of one part were recorded together, by class.
    auto* partStarts =
        static_cast<uint32_t*>(alignedAllocate(sizeof(uint32_t) * (size_t(m_loadedRunCount) + 1), 16));
    if (!partStarts) {
        alignedFree(left);
        return;
    }
    uint32_t partCount = 0;
    for (uint32_t i = 0; i < m_loadedRunCount; ++i) {
        if (i == 0 || m_loadedRuns[i].classIndex <= m_loadedRuns[i - 1].classIndex)
            partStarts[partCount++] = i;
    }
    partStarts[partCount] = m_loadedRunCount;
    PRunsApart runs{this, left, partStarts, partCount};
    const bool shared = partCount > 1 && LeavingThreads::run(std::min(helpers, partCount - 1),
                                                             &PDatabase::leaveRunsEntry, &runs);
    alignedFree(partStarts);
    if (!shared) {
        alignedFree(left);
        return;
    }

    // Each run's staying objects take its place in the chain. A class's runs
    // stand newest first; a run that follows the one before it directly
    // follows what stays of that one (or what stood before it).
    uint32_t leftCount = 0;
    for (uint32_t i = 0; i < m_loadedRunCount; ++i) {
        leftCount += left[i].left;
        m_leftWithBlocks += left[i].leftEntered;
        *taken += left[i].taken;
    }
    const auto close = [](PClassChainLink* tail, PClassChainLink* after) {
        tail->next = after;
        if (after)
            after->previous = tail;
    };
    for (uint32_t newest = m_loadedRunCount; newest-- > 0;) {
        const uint32_t classIndex = m_loadedRuns[newest].classIndex;
        // Each class once, from its newest run.
        bool seen = false;
        for (uint32_t later = newest + 1; !seen && later < m_loadedRunCount; ++later)
            seen = m_loadedRuns[later].classIndex == classIndex;
        if (seen)
            continue;
        PClassChainLink* tail = nullptr;
        PClassChainLink* tailAfter = nullptr;
        const PClassChainLink* previousLast = nullptr;
        for (uint32_t i = newest + 1; i-- > 0;) {
            if (m_loadedRuns[i].classIndex != classIndex)
                continue;
            const PRunLeft& run = left[i];
            PClassChainLink* at = run.before;
            if (tail && run.before == previousLast) {
                at = tail;
            } else if (tail) {
                close(tail, tailAfter);
            }
            if (run.firstStaying) {
                at->next = run.firstStaying;
                run.firstStaying->previous = at;
                at = run.lastStaying;
            }
            tail = at;
            tailAfter = run.after;
            previousLast = m_loadedRuns[i].last;
        }
        if (tail)
            close(tail, tailAfter);
    }
    m_unchainedObjects += leftCount;
    m_chainChanges += leftCount;
    g_runsLeftApart.fetch_add(m_loadedRunCount, std::memory_order_relaxed);
    m_loadedRunCount = 0;
    alignedFree(left);
}

uint64_t PDatabase::getDestroyedDatabases()
{
    return g_destroyedDatabases.load(std::memory_order_relaxed);
}

PResult PDatabase::removeObject(PObject* object)
{
    if (!object)
        return P_NULL_POINTER;
    const bool entered = object->m_entered != 0;
    PClassChainLink* link = &object->m_classLink;
    const bool chained = link->previous != nullptr;
    if (!entered && !chained)
        return P_OK;
    // One left in its pool was told then: an owner deleting it now only
    // takes it out of the index.
    if (!object->m_leftInPool)
        notifyMonitors(object, false);
    if (m_ownWalk)
        m_ownWalk->PDatabaseListableIteratorBase::objectRemoved(object);
    if (chained) {
        noteChainEndLeaving(object);
        link->previous->next = link->next;
        if (link->next)
            link->next->previous = link->previous;
        link->next = nullptr;
        link->previous = nullptr;
        ++m_unchainedObjects;
        ++m_chainChanges;
    }
    // An object leaving a scratch database stays in its record of entries:
    // the part is loaded again in order.
    if (entered && m_loadingApart) {
        refuseLoadingApart();
        object->m_entered = 0;
    }
    if (entered && m_names.erase(object)) {
        if (object->m_entered == PObject::kLeftWithBlock)
            --m_leftWithBlocks;
        object->m_entered = 0;
        if (object->getName() == PObject::kObjectBeingLoaded && m_placeholderNames > 0)
            --m_placeholderNames;
    }
    return P_OK;
}

// Inlined where it is used: a call to it, which only fetches, may be dropped
// as having no effect.
[[gnu::always_inline]] inline void PDatabase::prefetchChainAhead(const PObject* object, bool withSlot) const
{
    // Objects made one after the other lie side by side in their pool, and
    // a chain holds them newest first: the object a few links on most
    // likely lies as many blocks further along. Its block is fetched on
    // that guess (a wrong guess only fetches in vain), so that the walk,
    // which learns each object's address only from the one before it,
    // mostly finds it in the cache.
    const PClassChainLink* next = object->m_classLink.next;
    if (!next)
        return;
    const intptr_t step =
        reinterpret_cast<const char*>(next) - reinterpret_cast<const char*>(&object->m_classLink);
    if (step > -kLargestGuessedStep && step < kLargestGuessedStep) {
        const uintptr_t block =
            reinterpret_cast<uintptr_t>(object) + uintptr_t(kGuessAhead * step) - kPoolHeaderSize;
        const uintptr_t end = block + uintptr_t(step < 0 ? -step : step);
        const uintptr_t headEnd = std::min(end, block + (withSlot ? kHeadBytes : kLeavingHeadBytes));
        uintptr_t line = block & ~uintptr_t(kCacheLine - 1);
        for (; line < headEnd; line += kCacheLine)
            __builtin_prefetch(reinterpret_cast<const void*>(line));
        // The walk that leaves objects reads only their heads (a root's
        // lights only while any root lists one).
        for (line = std::max(line, (end - kTailBytes) & ~uintptr_t(kCacheLine - 1)); withSlot && line < end;
             line += kCacheLine)
            __builtin_prefetch(reinterpret_cast<const void*>(line));
    }
    // Two links ahead exactly: the next object is on its way already,
    // fetched when this one was current.
    const PClassChainLink* after = next && next->object ? next->next : nullptr;
    if (!after || !after->object)
        return;
    __builtin_prefetch(after->object);
    if (withSlot)
        m_names.prefetch(after->object->getNameHash());
}

PResult PDatabase::reserveObjectNames(uint32_t count)
{
    // A scratch database records the order of entry in place of an index
    // (without the room, the record grows as objects come).
    if (m_loadingApart) {
        const uint64_t total = uint64_t(m_entryOrder.getCount()) + count;
        return total < UINT32_MAX && m_entryOrder.reserve(uint32_t(total)) ? P_OK : P_OUT_OF_MEMORY;
    }
    const uint64_t total = uint64_t(m_names.getCount()) + count;
    return m_names.reserve(total < UINT32_MAX ? uint32_t(total) : UINT32_MAX);
}

PObject* PDatabase::findObject(const char* name) const
{
    return name ? m_names.find(hashName(name, 0), name) : nullptr;
}

bool PDatabase::hasObjectNamed(const char* name) const
{
    return name && isNameTaken(name, hashName(name, 0));
}

bool PDatabase::isNameTaken(const char* name, uint32_t hash) const
{
    // Every object being loaded is made under the placeholder, which an
    // entered object holds only when a file named one so.
    if (name == PObject::kObjectBeingLoaded && m_placeholderNames == 0)
        return false;
    return m_names.find(hash, name) != nullptr;
}

uint32_t PDatabase::takeLoadingIdHash(const PObject* object, const char* id)
{
    if (!id || object != m_loading.object || id != m_loading.id)
        return hashName(id, 0);
    const uint32_t hash = m_loading.hash;
    m_loading = PLoadingName{};
    return hash;
}

PObject* PDatabase::getFirstObject() const
{
    for (uint32_t slot = 0; slot < m_names.getSlotCount(); ++slot) {
        if (PObject* object = m_names.getObjectAt(slot))
            return object;
    }
    return nullptr;
}

void PDatabase::prefetchBlocksAhead(const PClassDescriptor* descriptor) const
{
    if (!m_classTable || !descriptor || descriptor->poolIndex < 0 ||
        uint32_t(descriptor->poolIndex) + 1 >= m_classTable->entryCount)
        return;
    const PBlockPool* pool = m_classTable->entries[descriptor->poolIndex].pool;
    if (!pool)
        return;
    uint8_t* next = nullptr;
    const size_t left = pool->getUncarved(&next);
    const size_t size = pool->getElementSize();
    if (left < kBlocksAhead * size + size)
        return;
    const uint8_t* block = next + kBlocksAhead * size;
    for (size_t line = 0; line < size; line += 64)
        __builtin_prefetch(block + line, 1);
}

PObject* PDatabase::createObject(const PClassDescriptor* descriptor, const char* name, PResult* result)
{
    PResult code = P_OK;
    PObject* object = nullptr;
    if (!name) {
        code = P_NULL_POINTER;
    } else {
        object = PClassDescriptor::createObject(descriptor, this, name, &code);
        if (object && !object->getName()) {
            delete object;
            object = nullptr;
            code = P_OUT_OF_MEMORY;
        }
    }
    if (result)
        *result = code;
    return object;
}

PResult PDatabase::makeUniqueName(char* buffer, const char* baseName, uint32_t size, int32_t attempts) const
{
    if (!buffer || !baseName)
        return P_NULL_POINTER;
    // Eight letters carry any 32-bit counter.
    const size_t length = std::strlen(baseName);
    if (size == 0 || size_t(size) - 1 < length + 8)
        return P_INSUFFICIENT_DATA;
    std::memcpy(buffer, baseName, length + 1);
    if (!hasObjectNamed(buffer))
        return P_OK;
    const uint32_t baseHash = hashName(baseName, 0);
    for (int32_t attempt = 0; attempts < 0 || attempt < attempts; ++attempt) {
        uint32_t counter = m_uniqueNameCounter.load();
        char* suffix = buffer + length;
        for (uint32_t rest = counter; rest != 0; rest >>= 4)
            *suffix++ = char('A' + (rest & 0xF));
        *suffix = '\0';
        if (!m_names.find(hashNameWithSeed(buffer + length, baseHash, 0), buffer))
            return P_OK;
        // Another thread may have moved the counter on already; either way
        // the next try uses a newer value.
        m_uniqueNameCounter.compare_exchange_strong(counter, counter + 1);
    }
    return P_RESOURCE_UNAVAILABLE;
}

PResult PDatabase::addRootNode(PObject* object)
{
    return addRootNode(object, PClassDescriptor::findByElementName("ROOTNODE"));
}

PResult PDatabase::addRootNode(PObject* object, const PClassDescriptor* rootClass)
{
    if (!object || !rootClass || !object->isA(rootClass))
        return P_INVALID_ARGUMENT;
    return m_rootNodes.append(object) ? P_OK : P_OUT_OF_MEMORY;
}

PResult PDatabase::removeRootNode(PObject* object)
{
    // A database being destroyed has emptied its list first: each root node
    // it deletes comes here without a class look-up.
    if (m_rootNodes.isEmpty())
        return P_INVALID_ARGUMENT;
    const PClassDescriptor* rootClass = PClassDescriptor::findByElementName("ROOTNODE");
    if (!object || !object->isA(rootClass))
        return P_INVALID_ARGUMENT;
    for (PListIterator it(m_rootNodes); it.isValid(); it.next()) {
        if (it.get() == object) {
            m_rootNodes.removeNode(it.getNode());
            return P_OK;
        }
    }
    return P_INVALID_ARGUMENT;
}

bool PDatabase::listsRootNode(const PObject* object) const
{
    if (m_rootNodes.isEmpty() || !object || !object->isA(PClassDescriptor::findByElementName("ROOTNODE")))
        return false;
    for (PListIterator it(m_rootNodes); it.isValid(); it.next()) {
        if (it.get() == object)
            return true;
    }
    return false;
}

PClassTableEntry* PDatabase::getClassEntry(int32_t index) const
{
    if (!m_classTable || index < 0 || uint32_t(index) >= m_classTable->entryCount)
        return nullptr;
    return &m_classTable->entries[index];
}

void PDatabase::addMonitor(PDatabaseMonitor* monitor)
{
    if (!monitor)
        return;
    PMutexLock lock(&m_monitorMutex);
    monitor->m_database = this;
    PDatabaseMonitor::insertAtHead(monitor, &m_monitors);
    m_hasMonitors.store(true, std::memory_order_release);
}

void PDatabase::removeMonitor(PDatabaseMonitor* monitor)
{
    if (!monitor)
        return;
    PMutexLock lock(&m_monitorMutex);
    if (PDatabaseMonitor::removeFromList(monitor, &m_monitors))
        monitor->m_database = nullptr;
    m_hasMonitors.store(m_monitors != nullptr, std::memory_order_release);
}

PResult PDatabase::releaseAllLinks()
{
    for (PDatabaseListableIteratorBase it(this, PObject::classDescriptor()); it.isValid(); it.preIncrement())
        it.current()->releaseLinks();
    return P_OK;
}

PResult PDatabase::postCloneAll()
{
    if (!PClassDescriptor::anyNeedsPostClone())
        return P_OK;
    // Class by class in class-chain order; a class whose objects keep the
    // base's postClone (which does nothing) is passed over whole.
    for (uint32_t i = 0; m_classTable && i < m_classTable->entryCount; ++i) {
        const PClassTableEntry& entry = m_classTable->entries[i];
        // Next to its entry stands the class's newest object, or the entry
        // of the next class when it has none.
        if (!entry.next || !entry.next->object || !PClassDescriptor::needsPostClone(entry.classDescriptor))
            continue;
        const PClassDescriptor* type = entry.classDescriptor;
        for (PDatabaseListableIteratorBase it(this, type, true); it.isValid(); it.preIncrement()) {
            const PResult result = it.current()->postClone();
            if (result != P_OK)
                return result;
        }
    }
    return P_OK;
}

void PDatabase::setAnimationNetworkHooks(const PAnimationNetworkHooks* hooks)
{
    g_animationHooks.store(hooks);
}

void PDatabase::updateAnimationNetworksBatched()
{
    const PAnimationNetworkHooks* hooks = g_animationHooks.load();
    if (!hooks || !hooks->instanceClass || !hooks->beginUpdate)
        return;
    if (hooks->walkOnThreads && hooks->walkOnThreads(this))
        return;
    PObject* batch[kMaxAnimationBatch];
    PDatabaseListableIteratorBase it(this, hooks->instanceClass);
    // Two more walks run ahead of the one that begins the instances (the
    // far one twice as far), each telling the hooks of the instance it
    // stands on, so that what their frame reads is on its way to the caches
    // when they are begun. They are monitors too: an instance taken out
    // meanwhile is never told of again.
    const uint32_t distance = hooks->prefetch ? hooks->prefetchDistance : 0;
    PDatabaseListableIteratorBase nearAhead(distance ? this : nullptr, hooks->instanceClass);
    PDatabaseListableIteratorBase farAhead(distance ? this : nullptr, hooks->instanceClass);
    // Places of the far walk's instances.
    uint32_t farPlace = 0;
    auto startAhead = [hooks, &farPlace](PDatabaseListableIteratorBase& ahead, uint32_t stage,
                                         uint32_t places) {
        for (uint32_t i = 0; ahead.isValid(); ++i) {
            hooks->prefetch(ahead.current(), stage, stage == 0 ? farPlace++ : 0);
            if (i == places || !ahead.preIncrement())
                break;
        }
    };
    auto stepAhead = [hooks, &farPlace](PDatabaseListableIteratorBase& ahead, uint32_t stage) {
        if (ahead.isValid() && ahead.preIncrement())
            hooks->prefetch(ahead.current(), stage, stage == 0 ? farPlace++ : 0);
    };
    startAhead(farAhead, 0, 2 * distance);
    startAhead(nearAhead, 1, distance);
    while (it.isValid()) {
        if (hooks->resetScratch)
            hooks->resetScratch();
        uint32_t count = 0;
        while (it.isValid() && count < kMaxAnimationBatch) {
            PObject* instance = it.current();
            const PResult prepared = hooks->beginUpdate(instance);
            if (prepared == P_OK) {
                batch[count++] = instance;
            } else if (prepared == P_OUT_OF_MEMORY) {
                if (count > 0)
                    break;
                // Not even an empty batch has room for it: trying it again
                // would never end.
                printf("PDatabase::updateAnimationNetworksBatched: %s cannot be prepared, skipped\n",
                       instance->getName() ? instance->getName() : "(unnamed)");
            }
            it.preIncrement();
            if (distance) {
                stepAhead(nearAhead, 1);
                stepAhead(farAhead, 0);
            }
        }
        if (count == 0)
            continue;
        if (hooks->kickJobs)
            hooks->kickJobs(batch, count);
        if (hooks->endUpdate) {
            for (uint32_t i = 0; i < count; ++i)
                hooks->endUpdate(batch[i]);
        }
    }
    if (hooks->resetScratch)
        hooks->resetScratch();
}

// --- Links between databases ---------------------------------------------

PResult PDatabase::addLinkEntry(PDatabaseLinkEntry** list, uint32_t id, bool* created)
{
    *created = false;
    for (PDatabaseLinkEntry* entry = *list; entry; entry = entry->next) {
        if (entry->databaseId == id) {
            ++entry->referenceCount;
            return P_OK;
        }
    }
    PDatabaseLinkEntry* entry =
        static_cast<PDatabaseLinkEntry*>(alignedAllocate(sizeof(PDatabaseLinkEntry), 16));
    if (!entry)
        return P_OUT_OF_MEMORY;
    *entry = PDatabaseLinkEntry{*list, 1, id};
    *list = entry;
    *created = true;
    return P_OK;
}

PResult PDatabase::removeLinkEntry(PDatabaseLinkEntry** list, uint32_t id, bool* removed)
{
    *removed = false;
    for (PDatabaseLinkEntry** link = list; *link; link = &(*link)->next) {
        PDatabaseLinkEntry* entry = *link;
        if (entry->databaseId != id)
            continue;
        if (--entry->referenceCount == 0) {
            *link = entry->next;
            alignedFree(entry);
            *removed = true;
        }
        return P_OK;
    }
    return P_SYSTEM_ERROR;
}

PResult PDatabase::copyLinkIds(const PDatabaseLinkEntry* list, uint32_t* ids, uint32_t capacity)
{
    if (!ids)
        return P_NULL_POINTER;
    uint32_t count = 0;
    for (; list; list = list->next, ++count) {
        if (count < capacity)
            ids[count] = list->databaseId;
    }
    return count > capacity ? P_INSUFFICIENT_DATA : P_OK;
}

void PDatabase::freeLinkEntries(PDatabaseLinkEntry** list)
{
    while (PDatabaseLinkEntry* entry = *list) {
        *list = entry->next;
        alignedFree(entry);
    }
}

PResult PDatabase::addDependant(PDatabase* database)
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    bool created = false;
    const PResult result = addLinkEntry(&m_dependants, database ? database->getID() : 0, &created);
    if (result == P_OK)
        ++m_incomingLinkCount;
    return result;
}

PResult PDatabase::removeDependant(PDatabase* database)
{
    bool removed = false;
    {
        PMutexLock lock(&PDatabaseTree::dependencyMutex());
        const PResult result = removeLinkEntry(&m_dependants, database ? database->getID() : 0, &removed);
        if (result != P_OK)
            return result;
        --m_incomingLinkCount;
    }
    if (removed)
        PDatabaseTree::releaseUnjustifiedHolds(this);
    return P_OK;
}

PResult PDatabase::addDependency(PDatabase* database)
{
    if (!database)
        return P_NULL_POINTER;
    bool created = false;
    {
        PMutexLock lock(&PDatabaseTree::dependencyMutex());
        const PResult result = addLinkEntry(&m_dependencies, database->getID(), &created);
        if (result != P_OK)
            return result;
    }
    // A held database keeps what it now links into.
    if (created && !isInternal(this)) {
        const uint32_t holders = m_lock.sharedHolders();
        if (holders)
            PDatabaseTree::lockClosure(database, holders);
    }
    return P_OK;
}

PResult PDatabase::removeDependency(PDatabase* database)
{
    if (!database)
        return P_NULL_POINTER;
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    bool removed = false;
    return removeLinkEntry(&m_dependencies, database->getID(), &removed);
}

uint32_t PDatabase::getDependencyCount() const
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    return countLinkEntries(m_dependencies);
}

uint32_t PDatabase::getDependantCount() const
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    return countLinkEntries(m_dependants);
}

bool PDatabase::isLinkedWithNoOther() const
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    return !m_dependencies && !m_dependants;
}

PResult PDatabase::getDependencies(uint32_t* ids, uint32_t capacity) const
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    return copyLinkIds(m_dependencies, ids, capacity);
}

PResult PDatabase::getDependants(uint32_t* ids, uint32_t capacity) const
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    return copyLinkIds(m_dependants, ids, capacity);
}

uint32_t PDatabase::getIncomingLinkCount() const
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    return m_incomingLinkCount;
}

PResult PDatabase::addPendingLink()
{
    PMutexLock lock(&PDatabaseTree::linkCountMutex());
    ++m_pendingLinkCount;
    return P_OK;
}

PResult PDatabase::removePendingLink()
{
    {
        PMutexLock lock(&PDatabaseTree::linkCountMutex());
        if (m_pendingLinkCount == 0)
            return P_INSUFFICIENT_DATA;
        if (--m_pendingLinkCount != 0)
            return P_OK;
    }
    return PLinkResolver::completeDatabase(this);
}

PResult PDatabase::completeLinksWhenResolved()
{
    // Completing runs postClone over complete databases and nothing else.
    if (!PClassDescriptor::anyNeedsPostClone())
        return P_OK;
    {
        PMutexLock lock(&PDatabaseTree::linkCountMutex());
        if (m_pendingLinkCount != 0)
            return P_OK;
    }
    return PLinkResolver::completeDatabase(this);
}

PResult PDatabase::getPendingLinkCount(uint32_t* count) const
{
    if (!count)
        return P_NULL_POINTER;
    PMutexLock lock(&PDatabaseTree::linkCountMutex());
    *count = m_pendingLinkCount;
    return P_OK;
}

bool PDatabase::isUsingPools()
{
    return PClassDescriptor::isPooling();
}

void PDatabase::setReleaseMemoryCallback(ReleaseMemoryCallback callback)
{
    g_releaseMemory.store(callback);
}

void PDatabase::setLoaded()
{
    {
        std::lock_guard<std::mutex> lock(m_loadedGuard);
        m_loaded.store(true);
    }
    m_loadedEvent.notify_all();
    PDatabaseTree::notifyLoadedChange();
}

bool PDatabase::isLoaded() const
{
    return m_loaded.load();
}

void PDatabase::waitLoaded()
{
    std::unique_lock<std::mutex> lock(m_loadedGuard);
    m_loadedEvent.wait(lock, [this] { return m_loaded.load(); });
}

void PDatabase::setApplicationHold(bool hold)
{
    m_applicationHold.store(hold);
}

bool PDatabase::hasApplicationHold() const
{
    return m_applicationHold.load();
}

bool PDatabase::isUnreferenced() const
{
    return !hasApplicationHold() && getIncomingLinkCount() == 0;
}

uint32_t PDatabase::getLockBits() const
{
    PMutexLock lock(&PDatabaseTree::lockBitsMutex());
    return m_lockBits;
}

} // namespace Zaviz
