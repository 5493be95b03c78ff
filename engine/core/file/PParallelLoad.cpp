#include "engine/core/file/PParallelLoad.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <new>

#include "engine/core/database/PDatabase.h"
#include "engine/core/file/PXMLParser.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PBlockPool.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/threads/PSpinWait.h"
#include "engine/core/threads/PThreadPool.h"

namespace Zaviz {

namespace {

struct Settings {
    std::atomic<uint32_t> workers;
    std::atomic<uint64_t> minimumInput;
    std::atomic<uint32_t> partBytes;
    // -1: as the machine allows.
    std::atomic<int32_t> touchers;
};

// One worker for every processor thread beside the loading thread, which
// loads parts too while it waits for the oldest: on two threads one worker
// and the loading thread load the big scene in about two thirds of the time
// a load in order takes there, on three two workers in about two thirds as
// well. A sixth gained nothing on an 8-thread machine: parts are cut one at
// a time and taken back by the loading thread alone, and the file's readers
// need threads of their own. On one thread nothing is loaded apart.
uint32_t defaultWorkers()
{
    const unsigned threads = PParallelLoad::getUsableThreadCount();
    if (threads < 2)
        return 0;
    return threads - 1 < 5 ? uint32_t(threads - 1) : 5;
}

// The settings once made, for the inline reading of settings(): every
// load asks for them.
std::atomic<Settings*> g_settings{nullptr};

[[gnu::noinline]] Settings& makeSettings()
{
    static Settings* const made = new Settings{{defaultWorkers()}, {uint64_t(4) << 20}, {512 * 1024}, {-1}};
    g_settings.store(made, std::memory_order_release);
    return *made;
}

inline Settings& settings()
{
    if (Settings* made = g_settings.load(std::memory_order_acquire)) [[likely]]
        return *made;
    return makeSettings();
}

std::atomic<uint64_t> g_partsTaken{0};
std::atomic<uint64_t> g_partsGivenUp{0};
std::atomic<uint64_t> g_partNanoseconds{0};
std::atomic<uint64_t> g_takeBackNanoseconds{0};

// The calling thread's processor time: read where a worker's turn or the
// loading thread's streak starts and ends, thousands of objects apart.
uint64_t threadNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return uint64_t(now.tv_sec) * 1000000000u + uint64_t(now.tv_nsec);
}

// How long a thread asks again for a guard held by another before it sleeps
// on it: about one part's cut. A thread that sleeps on a guard here, woken
// as it is let go, may wait a millisecond or more for a processor (it is
// put behind the thread that woke it), while the others take the guard in
// turn; the scan's guard is taken for each part by every thread that loads
// parts.
constexpr auto kGuardTries = std::chrono::microseconds(30);

bool loadsApart(const PClassDescriptor* type)
{
    return type->create && type->loadsApart();
}

// What a worker's parts allocate besides their objects' room (names, binary
// objects' data, root lists, scratch tables): a few megabytes a worker in a
// scene of a few hundred thousand objects.
constexpr size_t kWorkerHeapRoom = size_t(32) << 20;

// The C library gives each thread a heap of its own, which it grows a few
// pages at a time as blocks are asked of it, each growth changing the
// process's mappings: that stalls every thread taking a page fault meanwhile,
// and a first load, all of whose memory is new, had thousands of them. A
// block of the room asked for and given back at once grows the heap in one
// step (it keeps the room, untouched, for the thread's next blocks); a heap
// that has it already is left as it is. Workers sleep between loads on
// kept threads (PKeptThreads), their heaps with them: a thread grows its
// heap once.
void growThreadHeap()
{
    thread_local bool grown = false;
    if (grown)
        return;
    grown = true;
    void* volatile block = alignedAllocate(kWorkerHeapRoom, 16);
    alignedFree(block);
}

} // namespace

void PParallelLoad::configure(uint32_t workers, uint64_t minimumInput, uint32_t partBytes)
{
    Settings& s = settings();
    s.workers.store(workers < kMaxWorkers ? workers : kMaxWorkers);
    s.minimumInput.store(minimumInput);
    s.partBytes.store(partBytes != 0 ? partBytes : 1);
}

uint32_t PParallelLoad::getUsableThreadCount()
{
    return getUsableHardwareThreads();
}

uint32_t PParallelLoad::getDefaultWorkerCount()
{
    return defaultWorkers();
}

uint32_t PParallelLoad::getWorkerCount()
{
    return settings().workers.load();
}

void PParallelLoad::setToucherCount(int32_t touchers)
{
    settings().touchers.store(touchers < 0 ? -1 : touchers);
}

int32_t PParallelLoad::getToucherCount()
{
    return settings().touchers.load();
}

uint64_t PParallelLoad::getMinimumInput()
{
    return settings().minimumInput.load();
}

uint32_t PParallelLoad::getPartBytes()
{
    return settings().partBytes.load();
}

uint64_t PParallelLoad::getPartsTakenInAll()
{
    return g_partsTaken.load();
}

uint64_t PParallelLoad::getPartsGivenUpInAll()
{
    return g_partsGivenUp.load();
}

uint64_t PParallelLoad::getPartNanosecondsInAll()
{
    return g_partNanoseconds.load();
}

uint64_t PParallelLoad::getTakeBackNanosecondsInAll()
{
    return g_takeBackNanoseconds.load();
}

PParallelLoad::PParallelLoad(PDatabase* database, PBinaryParser* parser)
    : m_database(database), m_parser(parser), m_xml(nullptr)
{
}

PParallelLoad::PParallelLoad(PDatabase* database, PXMLParser* parser)
    : m_database(database), m_parser(nullptr), m_xml(parser)
{
}

bool PParallelLoad::beginRunScan()
{
    return m_xml ? m_xml->beginRunScan(&m_scan) : m_parser->beginRunScan(&m_scan);
}

void PParallelLoad::scanRun(uint32_t bytes, PElementRun* run)
{
    if (m_xml)
        m_xml->scanRun(&m_scan, bytes, loadsApart, run);
    else
        m_parser->scanRun(&m_scan, bytes, loadsApart, run);
}

PParallelLoad::~PParallelLoad()
{
    {
        std::lock_guard<std::mutex> lock(m_guard);
        m_stopping = true;
    }
    m_changed.notify_all();
    for (uint32_t i = 0; i < m_threadCount; ++i)
        waitForKeptThread(m_threads[i], nullptr);
    for (uint32_t i = 0; i < m_toucherCount; ++i)
        waitForKeptThread(m_touchers[i], nullptr);
    alignedFree(m_slices);
}

bool PParallelLoad::findRun()
{
    std::lock_guard<std::mutex> scan(m_scanGuard);
    if (m_disabled || !beginRunScan())
        return false;
    if (m_scan.at < m_shortRunEnd)
        return false;
    m_depth = m_parser ? m_parser->getDepth() : 0;
    const uint32_t partBytes = getPartBytes();
    scanRun(partBytes, &m_found);
    if (m_found.count == 0)
        return false;
    // A run that does not fill one part is loaded in order: a thread would
    // cost more than it saves.
    if (m_found.size < partBytes) {
        m_shortRunEnd = m_found.start + m_found.size;
        return false;
    }
    return true;
}

void PParallelLoad::loadRun()
{
    if (m_found.count == 0)
        return;
    // The workers cut the run from its start: the scan goes back over the
    // part findRun took.
    {
        std::lock_guard<std::mutex> scan(m_scanGuard);
        m_scan.at = m_found.start;
        m_scan.remaining += m_found.size;
    }
    startTouchers();
    planTouching();
    {
        std::lock_guard<std::mutex> lock(m_guard);
        m_runOpen = true;
    }
    m_found = PElementRun{};
    // The workers start on the open run and leave as it closes, so that none
    // sleeps waiting for it to open or for the load to end: on a machine
    // where waking a thread costs about a tenth of a millisecond of
    // processor time, each such sleep weighs on a load of a few megabytes.
    // Without a worker this thread loads every part itself, and later runs
    // load in order.
    if (!startWorkers())
        m_disabled = true;
    // The processor time of this thread is read where it changes what it
    // does (reading it is a system call of about 2 us here): a part loaded
    // counts from the last reading, and a streak of parts taken back one
    // after another (a dozen or more) counts as one, from where it starts to
    // where this thread helps, waits or leaves the run.
    uint64_t stamp = threadNanoseconds();
    bool taking = false;
    for (;;) {
        // While the oldest part is still loading and the run has parts left
        // to cut, this thread loads one too rather than wait: it takes back
        // whatever is done first, so the parts it loads hold up no other.
        bool helping = false;
        bool waited = false;
        {
            std::unique_lock<std::mutex> lock(m_guard);
            const auto oldestDone = [this] {
                return (m_taken != m_dispatched && m_parts[m_taken % kRing].done) ||
                       (!m_runOpen && m_taken == m_dispatched);
            };
            if (!oldestDone()) {
                helping = m_runOpen && !m_givingUp && m_dispatched - m_taken < kRing;
                if (!helping) {
                    // The clock is not read under the guard the workers
                    // take to hand in their parts.
                    if (taking) {
                        lock.unlock();
                        g_takeBackNanoseconds.fetch_add(threadNanoseconds() - stamp,
                                                        std::memory_order_relaxed);
                        taking = false;
                        lock.lock();
                    }
                    m_changed.wait(lock, oldestDone);
                    waited = true;
                }
            }
            if (!helping && m_taken == m_dispatched)
                break;
        }
        if (helping) {
            if (taking) {
                const uint64_t now = threadNanoseconds();
                g_takeBackNanoseconds.fetch_add(now - stamp, std::memory_order_relaxed);
                stamp = now;
                taking = false;
            }
            loadNextPart(&stamp);
            continue;
        }
        if (waited)
            stamp = threadNanoseconds();
        taking = true;
        if (!takeBack())
            break;
    }
    if (taking)
        g_takeBackNanoseconds.fetch_add(threadNanoseconds() - stamp, std::memory_order_relaxed);
    // Every part is taken back or given up and the run is closed: the
    // workers are leaving it.
    stopWorkers();
    // What follows the run may be made in order in the room left.
    stopTouching();
}

void PParallelLoad::planTouching()
{
    if (m_toucherCount == 0)
        return;
    struct Range {
        uint8_t* start;
        size_t size;
    };
    Range ranges[16];
    uint32_t rangeCount = 0;
    uint64_t slices = 0;
    const PClassTable* table = m_database->getClassTable();
    for (uint32_t i = 0; table && i < table->entryCount && rangeCount < 16; ++i) {
        const PClassTableEntry& entry = table->entries[i];
        if (!entry.pool || !entry.classDescriptor || !entry.classDescriptor->loadsApart())
            continue;
        uint8_t* start = nullptr;
        const size_t size = entry.pool->getUncarved(&start);
        if (size < kTouchSlice)
            continue;
        // In address order, so that lent room finds its slices by search.
        uint32_t at = rangeCount++;
        for (; at > 0 && ranges[at - 1].start > start; --at)
            ranges[at] = ranges[at - 1];
        ranges[at] = Range{start, size};
        slices += (size + kTouchSlice - 1) / kTouchSlice;
    }
    if (slices == 0 || slices > UINT32_MAX)
        return;
    if (slices > m_sliceCapacity) {
        alignedFree(m_slices);
        m_sliceCapacity = 0;
        m_slices = static_cast<TouchSlice*>(alignedAllocate(sizeof(TouchSlice) * size_t(slices), 64));
        if (!m_slices)
            return;
        m_sliceCapacity = uint32_t(slices);
    }
    m_sliceCount = 0;
    for (uint32_t r = 0; r < rangeCount; ++r) {
        for (size_t offset = 0; offset < ranges[r].size; offset += kTouchSlice) {
            const size_t left = ranges[r].size - offset;
            TouchSlice* slice = new (&m_slices[m_sliceCount++]) TouchSlice;
            slice->start = ranges[r].start + offset;
            slice->size = left < kTouchSlice ? left : kTouchSlice;
            slice->state.store(0, std::memory_order_relaxed);
        }
    }
    m_nextSlice.store(0, std::memory_order_relaxed);
    {
        std::lock_guard<std::mutex> lock(m_guard);
        m_touchOpen = true;
    }
    m_changed.notify_all();
}

void PParallelLoad::stopTouching()
{
    std::unique_lock<std::mutex> lock(m_guard);
    m_touchOpen = false;
    m_changed.wait(lock, [this] { return m_touching == 0; });
    m_sliceCount = 0;
}

void PParallelLoad::claimLentRoom(const PClassDescriptor* type, const uint8_t* start, uint32_t count)
{
    if (m_sliceCount == 0 || !start)
        return;
    const PClassTable* table = m_database->getClassTable();
    const PBlockPool* pool = table->entries[type->poolIndex].pool;
    const uint8_t* end = start + size_t(count) * pool->getElementSize();
    // The first slice that ends past the start.
    uint32_t low = 0;
    uint32_t high = m_sliceCount;
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        if (m_slices[middle].start + m_slices[middle].size <= start)
            low = middle + 1;
        else
            high = middle;
    }
    for (uint32_t i = low; i < m_sliceCount && m_slices[i].start < end; ++i) {
        uint8_t expected = 0;
        if (m_slices[i].state.compare_exchange_strong(expected, 2, std::memory_order_acq_rel))
            continue;
        // Being touched: a few hundred microseconds at most, slept through
        // until its toucher says it is done.
        for (uint8_t seen = expected; seen != 2; seen = m_slices[i].state.load(std::memory_order_acquire))
            m_slices[i].state.wait(seen, std::memory_order_acquire);
    }
}

uint32_t PParallelLoad::toucherEntry(void* argument)
{
    static_cast<PParallelLoad*>(argument)->touch();
    return 0;
}

void PParallelLoad::touch()
{
    for (;;) {
        uint32_t index = 0;
        {
            std::unique_lock<std::mutex> lock(m_guard);
            m_changed.wait(lock, [this] {
                return m_stopping ||
                       (m_touchOpen && m_nextSlice.load(std::memory_order_relaxed) < m_sliceCount);
            });
            if (m_stopping)
                return;
            index = m_nextSlice.fetch_add(1, std::memory_order_relaxed);
            if (index >= m_sliceCount)
                continue;
            ++m_touching;
        }
        TouchSlice& slice = m_slices[index];
        uint8_t expected = 0;
        if (slice.state.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
            // One byte of every page the slice reaches into, inside the
            // slice: the room holds nothing yet.
            volatile uint8_t* bytes = slice.start;
            const uintptr_t first = reinterpret_cast<uintptr_t>(slice.start);
            for (size_t offset = 0; offset < slice.size; offset = ((first + offset) | 4095) + 1 - first)
                bytes[offset] = 0;
            slice.state.store(2, std::memory_order_release);
            slice.state.notify_all();
        }
        {
            std::lock_guard<std::mutex> lock(m_guard);
            --m_touching;
        }
        m_changed.notify_all();
    }
}

bool PParallelLoad::startWorkers()
{
    const uint32_t wanted = getWorkerCount();
    while (m_threadCount < wanted) {
        PKeptThread* handle = nullptr;
        if (startKeptThread(&handle, PDatabase::kLoadStackSize, &PParallelLoad::workerEntry, this,
                            "SceneLoadPart") != P_OK)
            break;
        m_threads[m_threadCount++] = handle;
    }
    return m_threadCount != 0;
}

void PParallelLoad::stopWorkers()
{
    // The run is closed; a worker waiting for room in a full ring when the
    // run was given up has heard nothing since, so it is told here.
    {
        std::lock_guard<std::mutex> lock(m_guard);
    }
    m_changed.notify_all();
    // A worker that has not begun its turn yet would find the run closed:
    // it is not waited for. Woken for the run, it may not have had a
    // processor since (a millisecond or more here, behind busy threads).
    for (uint32_t i = 0; i < m_threadCount; ++i) {
        if (!withdrawKeptThread(m_threads[i]))
            waitForKeptThread(m_threads[i], nullptr);
        m_threads[i] = nullptr;
    }
    m_threadCount = 0;
}

void PParallelLoad::startTouchers()
{
    // Touchers only where the machine has threads to spare beside the
    // workers, this thread and the input's reader (unless set). They stay
    // for the load's later runs.
    const uint32_t workers = getWorkerCount();
    const unsigned threads = getUsableThreadCount();
    const int32_t set = settings().touchers.load();
    const uint32_t touchers = set >= 0 ? uint32_t(set < int32_t(kMaxTouchers) ? set : int32_t(kMaxTouchers))
                                       : (threads >= workers + 4 ? kMaxTouchers : 0);
    while (workers != 0 && m_toucherCount < touchers) {
        PKeptThread* handle = nullptr;
        if (startKeptThread(&handle, 0, &PParallelLoad::toucherEntry, this, "SceneLoadTouch") != P_OK)
            break;
        m_touchers[m_toucherCount++] = handle;
    }
}

bool PParallelLoad::takeBack()
{
    Part& part = m_parts[m_taken % kRing];
    PResult result = part.result;
    if (result == P_OK)
        result = m_database->adoptLoadedApart(part.scratch);
    if (result != P_OK) {
        giveUpFromOldest();
        return false;
    }
    if (m_xml)
        m_xml->passRun(part.run);
    else
        m_parser->passRun(part.run);
    delete part.scratch;
    part.scratch = nullptr;
    ++m_partsTaken;
    g_partsTaken.fetch_add(1, std::memory_order_relaxed);
    bool ringWasFull = false;
    {
        std::lock_guard<std::mutex> lock(m_guard);
        ringWasFull = m_dispatched - m_taken >= kRing;
        ++m_taken;
    }
    // Only workers waiting for room in the ring wait on a part taken back.
    if (ringWasFull)
        m_changed.notify_all();
    return true;
}

// The reader stands on the oldest part's start: the run is closed, every
// part handed out is waited for and dropped with its objects, and loading
// apart ends.
void PParallelLoad::giveUpFromOldest()
{
    uint64_t end = 0;
    {
        std::unique_lock<std::mutex> lock(m_guard);
        m_givingUp = true;
        m_runOpen = false;
        // A worker cutting a part hands it out or closes the run under the
        // scan's guard; once that guard is free no part can come.
        lock.unlock();
        {
            std::lock_guard<std::mutex> scan(m_scanGuard);
        }
        lock.lock();
        end = m_dispatched;
        for (uint64_t i = m_taken; i < end; ++i) {
            Part& part = m_parts[i % kRing];
            m_changed.wait(lock, [&part] { return part.done; });
        }
    }
    for (uint64_t i = m_taken; i < end; ++i) {
        Part& part = m_parts[i % kRing];
        if (part.scratch)
            part.scratch->withdrawHandOver();
        delete part.scratch;
        part.scratch = nullptr;
        ++m_partsGivenUp;
        g_partsGivenUp.fetch_add(1, std::memory_order_relaxed);
    }
    {
        std::lock_guard<std::mutex> lock(m_guard);
        m_dispatched = m_taken;
        m_givingUp = false;
    }
    m_disabled = true;
}

uint32_t PParallelLoad::workerEntry(void* argument)
{
    static_cast<PParallelLoad*>(argument)->work();
    return 0;
}

void PParallelLoad::work()
{
    growThreadHeap();
    // A worker's turn counts as a whole: its processor time is read where
    // the turn starts and where it ends rather than after each part (a
    // reading is a system call of about 2 us here, and a turn holds a dozen
    // parts or more).
    const uint64_t start = threadNanoseconds();
    for (;;) {
        {
            // Only a full ring is waited for; the run's close (or giving up)
            // ends the worker's turn.
            std::unique_lock<std::mutex> lock(m_guard);
            m_changed.wait(lock, [this] {
                return m_stopping || !m_runOpen || m_givingUp || m_dispatched - m_taken < kRing;
            });
            if (m_stopping || !m_runOpen || m_givingUp)
                break;
        }
        loadNextPart(nullptr);
    }
    g_partNanoseconds.fetch_add(threadNanoseconds() - start, std::memory_order_relaxed);
    // The thread sleeps until another run: what its parts kept on it (the
    // headers it mapped, the names it cached) goes back as a thread's end
    // would give it back.
    PBinaryParser::forgetHeaders();
    PStringHeap::giveBackThreadBlocks();
}

void PParallelLoad::loadNextPart(uint64_t* stamp)
{
    Part* part = nullptr;
    {
        lockSoon(m_scanGuard, kGuardTries);
        std::lock_guard<std::mutex> scan(m_scanGuard, std::adopt_lock);
        if (!cutPart(&part))
            return;
    }
    loadPart(part);
    if (stamp) {
        const uint64_t now = threadNanoseconds();
        g_partNanoseconds.fetch_add(now - *stamp, std::memory_order_relaxed);
        *stamp = now;
    }
    bool told = false;
    {
        std::lock_guard<std::mutex> lock(m_guard);
        part->done = true;
        // Only the oldest part's end lets the parts be taken back; giving
        // up waits for every part.
        told = part == &m_parts[m_taken % kRing] || m_givingUp;
    }
    if (told)
        m_changed.notify_all();
}

// Parts are handed out only here, under the scan's guard: the room seen
// before the scan is still there after it, as parts are only taken back.
bool PParallelLoad::cutPart(Part** part)
{
    {
        std::lock_guard<std::mutex> lock(m_guard);
        if (!m_runOpen || m_givingUp || m_dispatched - m_taken >= kRing)
            return false;
    }
    PElementRun run;
    scanRun(getPartBytes(), &run);
    // Parts are cut one at a time: the loading database's pool is asked by
    // no one else meanwhile.
    uint8_t* lent = nullptr;
    if (run.count != 0 && run.firstType) {
        lent = PClassDescriptor::lendObjects(run.firstType, m_database, run.count);
        claimLentRoom(run.firstType, lent, run.count);
    }
    bool cut = false;
    {
        std::lock_guard<std::mutex> lock(m_guard);
        if (run.count != 0 && m_runOpen && !m_givingUp) {
            Part& next = m_parts[m_dispatched % kRing];
            next = Part{run, m_depth, lent, nullptr, P_OK, false};
            ++m_dispatched;
            *part = &next;
            cut = true;
        } else {
            m_runOpen = false;
        }
    }
    // A part handed out changes no one's wait; the run's end does.
    if (!cut)
        m_changed.notify_all();
    return cut;
}

void PParallelLoad::loadPart(Part* part)
{
    PDatabase* scratch = PDatabase::createLoadScratch();
    part->scratch = scratch;
    if (!scratch) {
        part->result = P_OUT_OF_MEMORY;
        return;
    }
    // Runs mostly hold objects of one class: room for the part's count,
    // lent by the loading database when it had reserved it.
    const PClassDescriptor* type = part->run.firstType;
    if (type && !(part->lent && PClassDescriptor::borrowObjects(type, scratch, part->lent, part->run.count)))
        PClassDescriptor::reserveObjects(type, scratch, part->run.count);
    scratch->reserveObjectNames(part->run.count);
    scratch->handOverAsMade(m_database);
    const PResult result = readPart(part, scratch);
    // The objects are pointed at the loading database here, while they are
    // in this thread's caches, rather than one by one as they are taken back.
    if (result == P_OK)
        scratch->handOverLoadedApart(m_database);
    part->result = result;
}

namespace {

// `binary` is the reader when it reads a binary file: plain root nodes are
// then read and made a run at a time.
PResult readListedObjects(PDatabase* scratch, PParser* reader, PBinaryParser* binary)
{
    PListedClasses classes;
    for (;;) {
        if (binary) {
            const PResult plain = scratch->loadPlainRootNodes(binary);
            if (plain != P_OK)
                return plain;
        }
        if (!reader->nextElement(false))
            return reader->getReadResult();
        const PResult result = loadListedObject(scratch, reader, &classes);
        if (result != P_OK)
            return result;
    }
}

} // namespace

PResult PParallelLoad::readPart(Part* part, PDatabase* scratch)
{
    if (m_xml) {
        PXMLParser reader(nullptr, scratch);
        PResult result = reader.getConstructionResult();
        if (result == P_OK)
            result = reader.openPart(*m_xml, part->run.start, part->run.size);
        return result == P_OK ? readListedObjects(scratch, &reader, nullptr) : result;
    }
    PBinaryParser reader(nullptr, scratch);
    PResult result = reader.getConstructionResult();
    if (result == P_OK)
        result = reader.openPart(*m_parser, part->run.start, part->run.size, part->depth);
    return result == P_OK ? readListedObjects(scratch, &reader, &reader) : result;
}

} // namespace Zaviz
