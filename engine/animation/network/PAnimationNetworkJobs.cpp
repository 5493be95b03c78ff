#include "engine/animation/network/PAnimationNetworkJobs.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "engine/animation/network/PAnimationNetworkInstance.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PBlockPool.h"
#include "engine/core/threads/PThread.h"
#include "engine/core/threads/PThreadPoolQueued.h"

namespace Zaviz {

namespace {

// Written and read by the thread that runs the frame only; the first ones
// are kept where every instance's beginning reads them.
PAnimationNetworkScratch& g_scratch = PAnimationNetworkFrame::g_state.scratch;
PThreadPoolQueued*& g_pool = PAnimationNetworkFrame::g_state.pool;
uint32_t& g_inlineWork = PAnimationNetworkFrame::g_state.inlineWork;
PBlockPool* g_jobBlocks = nullptr;
uint32_t g_jobWork = kDefaultAnimationNetworkJobWork;
uint32_t g_batchInlineWork = kDefaultAnimationNetworkBatchInlineWork;
uint32_t g_prefetchDistance = kDefaultAnimationNetworkPrefetchDistance;
// The hooks handed to the databases (see animationNetworkHooks).
PAnimationNetworkHooks g_hooks = {};
// The job instances join until it is full or its batch is kicked, and what
// the batch being filled holds: its jobs and their work.
PAnimationNetworkInstance::PANIThreadPoolJob* g_openJob = nullptr;
uint64_t g_batchKick = 0;
uint32_t g_batchJobs = 0;
uint64_t g_batchWork = 0;
// Instances of the batch being filled whose jobs build their blocks.
uint32_t g_batchBuildsInJob = 0;
// Work of the jobs submitted since this module's last kick, the setting for
// kicking them before the batch ends, and whether a batch so kicked may still
// run: the workers evaluate the first jobs of a large batch while this thread
// begins the rest.
uint64_t g_fillWork = 0;
uint32_t g_earlyKickWork = kDefaultAnimationNetworkEarlyKickWork;
bool g_earlyRunning = false;
// The kick count of the last batch made of this module's jobs alone, which
// the thread that ends it may help run.
uint64_t g_ownBatchKick = 0;
// Set once the last few batches in a row were too small to pay for the
// workers (one large batch clears it): the next batch is evaluated as it is
// begun, as without a pool, and its work counted to decide the one after.
// A frame's last batch, small whatever the scene, does not turn a large
// scene's next frame inline.
constexpr uint32_t kSmallBatchesBeforeInline = 4;
uint32_t g_smallBatches = 0;
bool& g_batchesInline = PAnimationNetworkFrame::g_state.batchesInline;

constexpr uint32_t kJobsPerChunk = 128;

// The application's scratch block in bytes as a job run on the calling
// thread is given it: no more than a worker's, so that an evaluation a
// worker's scratch cannot hold is skipped whichever thread takes it.
uint32_t scratchBytes()
{
    const uint64_t bytes = uint64_t(g_scratch.capacity) * 32u;
    const uint64_t worker = g_pool ? g_pool->getScratchSize() : bytes;
    return uint32_t(std::min<uint64_t>({bytes, worker, UINT32_MAX}));
}

PResult beginHook(PObject* instance)
{
    return static_cast<PAnimationNetworkInstance*>(instance)->beginUpdate();
}

void kickHook(PObject* const*, uint32_t)
{
    kickAnimationNetworkJobs();
}

// Instances in a job whose end is still to come (any thread may end one).
std::atomic<uint32_t> g_jobMembers{0};

void endHook(PObject* instance)
{
    if (g_jobMembers.load(std::memory_order_acquire) == 0)
        return;
    static_cast<PAnimationNetworkInstance*>(instance)->endUpdate();
}

// The instances the far walk told of in the last frame, by place: the walk
// learns each instance from the one before it, a fetch it waits for unless
// the instance a few places on was fetched already. The addresses are only
// fetched, never read through: an instance gone since costs a vain fetch.
// Kept for one database's walk (another's starts it anew); without memory
// to grow it, the rest of the walk is not kept.
struct WalkOrder {
    const void** places = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    const PDatabase* database = nullptr;

    void keep(uint32_t place, const void* instance)
    {
        if (place > count)
            return;
        if (place == capacity) {
            const uint32_t grown = capacity ? capacity * 2 : 1024;
            auto* more = static_cast<const void**>(alignedAllocate(sizeof(const void*) * grown, 16));
            if (!more)
                return;
            if (count)
                std::memcpy(static_cast<void*>(more), places, sizeof(const void*) * count);
            alignedFree(places);
            places = more;
            capacity = grown;
        }
        places[place] = instance;
        count = place + 1;
    }
    void release()
    {
        alignedFree(places);
        *this = WalkOrder{};
    }
};
WalkOrder g_lastOrder;
// The orders of the databases walked before the last one, most recent
// first, with the length of each one's last walk: a frame that walks a few
// databases (a scene and its interface, say) keeps each one's order and
// fetches ahead in each from its first instance on.
constexpr uint32_t kKeptOrders = 3;
WalkOrder g_keptOrders[kKeptOrders];
uint32_t g_lastOrderWalkLength = 0;
uint32_t g_keptWalkLengths[kKeptOrders] = {};
constexpr uint32_t kOrderAhead = 16;
// Instances are fetched ahead only in walks as long as this: a shorter
// walk's networks stay in the caches from frame to frame, and fetching
// would only cost. Decided as each walk starts from the last walk's length
// (of the same database when it was the last one kept).
constexpr uint32_t kFetchAheadFromInstances = 256;
uint32_t g_walkLength = 0;
uint32_t g_lastWalkLength = 0;
// Read by the workers too.
std::atomic<bool>& g_fetchAhead = PAnimationNetworkFrame::g_fetchAhead;

// Makes the database's order the last one, the last one the most recent
// kept one; a database none is kept for starts an empty order (in the
// memory of the least recent one, which is given up) and takes the last
// walk's length, whatever database it walked, as its own.
void bringOrderOf(const PDatabase* database, uint32_t lastWalkLength)
{
    if (database == g_lastOrder.database)
        return;
    uint32_t found = kKeptOrders - 1;
    for (uint32_t i = 0; i < kKeptOrders; ++i) {
        if (g_keptOrders[i].database == database) {
            found = i;
            break;
        }
    }
    WalkOrder order = g_keptOrders[found];
    uint32_t length = g_keptWalkLengths[found];
    if (order.database != database) {
        order.database = database;
        order.count = 0;
        length = lastWalkLength;
    }
    for (uint32_t i = found; i > 0; --i) {
        g_keptOrders[i] = g_keptOrders[i - 1];
        g_keptWalkLengths[i] = g_keptWalkLengths[i - 1];
    }
    g_keptOrders[0] = g_lastOrder;
    g_keptWalkLengths[0] = lastWalkLength;
    g_lastOrder = order;
    g_lastOrderWalkLength = length;
}

// Keeps the instance at its place of the walk's order: true when it stood
// there in the last frame's walk too.
bool keepOrder(const PAnimationNetworkInstance* network, uint32_t place)
{
    if (place == 0 && network->getDatabase() != g_lastOrder.database)
        bringOrderOf(network->getDatabase(), g_walkLength);
    if (place < g_lastOrder.count && g_lastOrder.places[place] == network)
        return true;
    // A new order from here on (an instance came or went).
    g_lastOrder.keep(place, network);
    return false;
}

// An instance a few places ahead of the one being begun: its fields, and
// nearer what its frame reads where this thread evaluates it (a job's
// worker fetches its members itself).
void prefetchHook(PObject* instance, uint32_t stage, uint32_t place)
{
    const PAnimationNetworkInstance* network = static_cast<const PAnimationNetworkInstance*>(instance);
    if (stage == 0 && place == 0) {
        g_lastWalkLength = g_walkLength;
        // The length of this database's last walk, from its own kept order
        // when another database was walked since.
        if (network->getDatabase() == g_lastOrder.database)
            g_lastOrderWalkLength = g_lastWalkLength;
        else
            bringOrderOf(network->getDatabase(), g_lastWalkLength);
        const uint32_t known = std::max(g_lastOrder.count, g_lastOrderWalkLength);
        g_fetchAhead.store(known >= kFetchAheadFromInstances, std::memory_order_relaxed);
    }
    if (stage == 0)
        g_walkLength = place + 1;
    const bool fetch = g_fetchAhead.load(std::memory_order_relaxed);
    const bool handsOver = g_pool && !g_batchesInline;
    if (!fetch) {
        if (stage == 0)
            keepOrder(network, place);
        return;
    }
    if (stage != 0) {
        if (!handsOver)
            network->prefetchFrame(PAnimationNetworkInstance::kPrefetchFrame);
        return;
    }
    network->prefetchFrame(handsOver ? PAnimationNetworkInstance::kPrefetchHandOver
                                     : PAnimationNetworkInstance::kPrefetchFields);
    if (keepOrder(network, place) && place + kOrderAhead < g_lastOrder.count)
        PAnimationNetworkInstance::prefetchWalkLines(g_lastOrder.places[place + kOrderAhead]);
}

// Waits, helping, for the batch kicked before its end: before the next
// kick, and before a build that may call out.
void settleEarlyBatch()
{
    if (!g_earlyRunning)
        return;
    g_earlyRunning = false;
    g_pool->waitRunningBatchHelping(g_scratch.base, scratchBytes());
}

// Kicks the jobs filled so far when they hold the early-kick work, are this
// module's alone and the pool's last batch is over (a kick waits for none).
void kickEarly()
{
    if (g_earlyKickWork == 0 || g_fillWork < g_earlyKickWork || !g_scratch.base ||
        g_pool->getEnabledWorkerCount() == 0)
        return;
    const bool own =
        g_batchKick == g_pool->getKickCount() && g_batchJobs > 0 && g_pool->getFilledCount() == g_batchJobs;
    if (!own || !g_pool->isRunningBatchDone())
        return;
    settleEarlyBatch();
    if (g_pool->kick() != P_OK)
        return;
    g_earlyRunning = true;
    g_batchKick = g_pool->getKickCount();
    g_ownBatchKick = g_batchKick;
    g_batchJobs = 0;
    g_fillWork = 0;
    g_batchBuildsInJob = 0;
}

// --- The walk handed to the workers in ranges -------------------------------
//
// This thread walks the database's instances into a list while the workers
// (one range job each) and then this thread too take runs of the list as it
// grows and give each instance its whole frame (beginning, evaluation,
// ending) where they stand: the only hand-over is the run taken, the only
// ending the count of instances done. An instance whose build may call out,
// or that only this thread's scratch can hold, ends the list: once every
// instance before it is done it runs here, alone, and the walk goes on
// after it with a new list, so that what it raises sees the networks before
// it evaluated and may take out instances not walked yet, as inline.
// A walk kept on this thread (the workers not paying, or no pool) is listed
// the same way, each stretch run here once listed, so that its list serves
// the next walk whichever way that goes.

uint32_t g_rangeWalkFrom = kDefaultAnimationNetworkRangeWalkFrom;
uint32_t g_rangeRun = kDefaultAnimationNetworkRangeRun;
uint64_t g_rangeWalks = 0;
uint64_t g_listedWalks = 0;
constexpr uint32_t kMaxRangeJobs = 64;
// Instances walked between two tellings of the list's length.
constexpr uint32_t kPublishEvery = 8;
// The workers are woken once the list holds this many runs.
constexpr uint32_t kKickAfterRuns = 4;
// How far ahead a run fetches the instances' fields, and what their frames
// read as last noted (in walks long enough to fetch ahead).
constexpr uint32_t kRunFieldsAhead = 8;
constexpr uint32_t kRunFrameAhead = 4;
std::atomic<bool> g_rangeFetchesFrames{false};
// Whether the workers pay is measured, not guessed: the time per instance
// of the walks handed to them and of those the database walks inline (the
// pool set aside), each a running mean; now and then the way not taken is
// tried again, as the load and the scene change.
bool g_rangeAdapts = true;
constexpr uint32_t kTryOtherWayEvery = 16;
// The way not taken is tried again after about this many walks per unit of
// its extra cost (its time over the better way's, in the better way's
// walks): a try then costs about half a per cent of the time, however much
// slower that way is. A try is a few walks in a row (walksATry), so the
// worse way is still tried at least once in that many times 4,096 walks.
constexpr double kWalksPerExtraCost = 200.0;
constexpr double kMostWalksBetweenTries = 4096.0;
// Each way is taken this many times before the means are compared: a
// first walk finds its memory and the workers cold.
constexpr uint32_t kWalksBeforeComparing = 3;
// A running mean of a way's time per instance (walks) or per unit of work
// (batches). Until the ways are compared it is the least time taken: the
// first walks find the memory and the workers cold (and a walk handed over
// first walks the database, where the next ones hand over the list it
// made), and a walk whose thread was kept off its processor takes longer;
// either would weigh on the first comparison, which decides the way taken
// for the next hundreds of walks.
struct WalkCost {
    double nanosecondsPerUnit = 0.0;
    uint32_t walks = 0;
    // The walks whose least is taken before comparing.
    uint32_t firstWalks = kWalksBeforeComparing;
    bool comparable() const { return walks >= firstWalks; }
    void add(double sample)
    {
        if (walks == 0)
            nanosecondsPerUnit = sample;
        else if (walks < firstWalks)
            nanosecondsPerUnit = std::min(nanosecondsPerUnit, sample);
        else
            nanosecondsPerUnit =
                nanosecondsPerUnit * 0.75 + std::min(sample, 2.0 * nanosecondsPerUnit) * 0.25;
        ++walks;
    }
};
// Walks handed over are first taken a few more times than inline ones: a
// walk of a hundred instances handed over takes three or four walks in a
// row before the workers hold their slices' lines (each worker's lines come
// to its caches only once it runs its own slice, which it barely reaches in
// the first walk, waking late), where an inline walk finds its lines after
// one.
constexpr uint32_t kFirstHandedOverWalks = 5;
WalkCost handedOverCostAnew()
{
    WalkCost cost;
    cost.firstWalks = kFirstHandedOverWalks;
    return cost;
}
WalkCost g_handedOverCost = handedOverCostAnew();
WalkCost g_inlineWalkCost;
uint32_t g_walksSinceTry = 0;
// The way not taken is tried this many walks in a row: the first walk
// handed over after a while finds the workers asleep and its memory in
// another processor's caches, the next ones find them as a walk after a
// walk the same way would, which is what taking that way would give (for
// walks handed over, after a few walks: see kFirstHandedOverWalks; an
// inline walk after one).
uint32_t walksATry(bool handsOver)
{
    return handsOver ? kFirstHandedOverWalks : kWalksBeforeComparing;
}
// A try ends after a walk other than its first that took this many times
// the way taken's mean per instance: no later walk of it would make that
// way the better one. The first walk, finding the workers asleep and the
// lines elsewhere, tells nothing of the next ones.
constexpr double kTryGivenUpRatio = 4.0;
// The try's walks left after this one, its way, whether this walk is one of
// them, and the least time per instance of its walks so far.
uint32_t g_tryWalksLeft = 0;
bool g_tryHandsOver = false;
bool g_walkIsTry = false;
double g_tryLeast = 0.0;
// The sum and count of the try's walks' times, and the mean time of the
// last try's walks with its way.
double g_trySum = 0.0;
uint32_t g_tryCount = 0;
double g_lastTryMean = 0.0;
bool g_lastTryHandedOver = false;
uint32_t g_inlineWalksUntimed = 0;
// The pool the walks were measured on, by its serial (a later pool may be
// made at a freed one's address).
uint64_t g_measuredPool = 0;

// The walk length the means were measured at: the fixed costs of a walk
// (waking the workers, waiting for the last) weigh on each instance the
// more the shorter it is, so a walk of another size measures anew.
uint32_t g_measuredLength = 0;
// The length of the last walk of the database being walked.
uint32_t g_expectedLength = 0;

// Plans of instances made anew or freed so far (any thread may tell).
std::atomic<uint64_t> g_planChanges{0};
// The list of the last walk taken over (handed to the workers, or kept on
// this thread with or without a pool) when it was whole (one stretch, no
// instance run alone, nothing taken out), with what it was made from: while
// the database's class chains, the instances' plans and the application's
// scratch stay as they were, and the workers' scratch (none without a pool)
// holds every listed instance, the next walk would list the same instances
// in the same order, and the list is run as it stands, walking nothing.
// (A list is whole only when no instance the application's scratch holds
// was left to run alone for want of a worker's scratch: which instances it
// lists does not depend on the workers' scratch beyond that.) Anything else
// walks anew.
struct ListedWalk {
    bool valid = false;
    const PDatabase* database = nullptr;
    uint32_t databaseId = 0;
    uint64_t chainChanges = 0;
    uint64_t planChanges = 0;
    uint32_t appSlots = 0;
    // The largest scratch need of the instances listed.
    uint32_t largestNeed = 0;
    // Places listed, and instances the walk met (listed or not).
    uint32_t length = 0;
    uint32_t walked = 0;
};
ListedWalk g_listedWalk;
// Whether the memory the kept list's frames read was noted to be backed by
// large pages (see noteLargePageRegions).
bool g_listAdvised = false;
// Whether the list was last run from its end. A walk of more instances than
// the caches hold, run in the same order every frame, finds none of their
// lines there: each instance's were pushed out by those run after it. The
// list the last walk made is therefore run the other way each time, so that
// a walk starts with the instances the last one ended with, whose lines the
// caches still hold. Every listed instance builds on any thread and is
// given its frame in whatever order the threads take them: the order is
// nothing its values depend on. A list is made running forwards.
bool g_listBackwards = false;

// How many walks (or batches) the better way is taken before the other is
// tried again, the other being `ratio` times as slow.
uint32_t walksBetweenTries(double ratio)
{
    const double walks = std::max(ratio - 1.0, 0.0) * kWalksPerExtraCost;
    return uint32_t(std::clamp(walks, double(kTryOtherWayEvery), kMostWalksBetweenTries));
}

// The better way as measured and the walks between tries of the other,
// worked out as a walk is counted rather than at every walk.
bool g_handOverBetter = true;
uint32_t g_walksBetweenTries = walksATry(false) * kTryOtherWayEvery;

void decideWalkWays()
{
    const double handedOver = g_handedOverCost.nanosecondsPerUnit;
    const double inlineWalk = g_inlineWalkCost.nanosecondsPerUnit;
    const bool better = handedOver <= inlineWalk;
    // The worse way is tried the less often the worse it is, a few walks
    // in a row: as much less often as the last try of it cost, all its
    // walks counted (the first of them, finding the workers asleep, may
    // cost several times what the others do).
    const double betterMean = std::max(better ? handedOver : inlineWalk, 1.0);
    double ratio = (better ? inlineWalk : handedOver) / betterMean;
    if (g_lastTryHandedOver == !better)
        ratio = std::max(ratio, g_lastTryMean / betterMean);
    g_handOverBetter = better;
    g_walksBetweenTries = walksATry(!better) * walksBetweenTries(ratio);
}

// Whether this walk is handed to the workers.
bool handOverThisWalk()
{
    if (!g_rangeAdapts)
        return true;
    if (g_expectedLength > 2 * uint64_t(g_measuredLength) ||
        2 * uint64_t(g_expectedLength) < g_measuredLength) {
        g_measuredLength = g_expectedLength;
        g_handedOverCost = handedOverCostAnew();
        g_inlineWalkCost = WalkCost{};
        g_walksSinceTry = 0;
        g_lastTryMean = 0.0;
        decideWalkWays();
    }
    g_walkIsTry = false;
    // The first walks of each way in a row, handed over first: the least of
    // them is a walk after a walk the same way, as in a try.
    if (!g_handedOverCost.comparable() || !g_inlineWalkCost.comparable()) {
        g_tryWalksLeft = 0;
        return !g_handedOverCost.comparable();
    }
    if (g_tryWalksLeft > 0) {
        --g_tryWalksLeft;
        g_walkIsTry = true;
        return g_tryHandsOver;
    }
    const bool better = g_handOverBetter;
    const uint32_t every = g_walksBetweenTries;
    if (++g_walksSinceTry >= every) {
        g_walksSinceTry = 0;
        g_tryWalksLeft = walksATry(!better) - 1;
        g_tryHandsOver = !better;
        g_walkIsTry = true;
        g_tryLeast = std::numeric_limits<double>::infinity();
        g_trySum = 0.0;
        g_tryCount = 0;
        return !better;
    }
    return better;
}

// Counts a walk's time per instance in its way's mean; a try's walks count
// once it is over, as the least of them.
void noteWalk(WalkCost& cost, double sample)
{
    if (!g_walkIsTry) {
        cost.add(sample);
        decideWalkWays();
        return;
    }
    g_tryLeast = std::min(g_tryLeast, sample);
    g_trySum += sample;
    ++g_tryCount;
    // A walk of the try this much slower than the way taken ends the try:
    // its next walks wake the workers again (they sleep between walks) and
    // find no more of their lines in the caches than this one did, so they
    // would only cost, and the walks after the try pay for fetching back
    // what each of them moved.
    const WalkCost& taken = &cost == &g_handedOverCost ? g_inlineWalkCost : g_handedOverCost;
    if (g_tryWalksLeft > 0 && g_tryCount > 1 && sample > kTryGivenUpRatio * taken.nanosecondsPerUnit)
        g_tryWalksLeft = 0;
    if (g_tryWalksLeft == 0) {
        // The try is the way's only news since its last one, hundreds of
        // walks ago: its least walk stands for the way, rather than a
        // quarter of it mixed into the older mean.
        if (cost.comparable()) {
            cost.nanosecondsPerUnit = g_tryLeast;
            ++cost.walks;
        } else {
            cost.add(g_tryLeast);
        }
        g_lastTryMean = g_trySum / g_tryCount;
        g_lastTryHandedOver = g_tryHandsOver;
        decideWalkWays();
    }
}

// Batches are measured the same way, per unit of work: from a batch's first
// instance begun to its kick when it runs on this thread as it is begun,
// to its last instance ended when the workers run it.
struct BatchTiming {
    bool running = false;
    bool inlineMode = false;
    // Whether the clock was read at the batch's start (see noteBatchBegins).
    bool timed = false;
    // The pool's kick counts while the batch was filled (its jobs may be
    // kicked in parts as it fills); the last is set once it is kicked.
    uint64_t firstKick = 0;
    uint64_t lastKick = 0;
    uint32_t members = 0;
    uint64_t work = 0;
    std::chrono::steady_clock::time_point start;
};
BatchTiming g_batchTiming;
WalkCost g_inlineBatchCost;
WalkCost g_pooledBatchCost;
uint32_t g_batchesSinceTry = 0;
// Whether the batch being filled runs the other way than measured the
// better one, and inline batches not timed since the last timed one.
bool g_batchIsTry = false;
uint32_t g_inlineBatchesUntimed = 0;

// Whether batches are measured at all: not where every batch is to go to
// the workers whatever its size.
bool batchesMeasured()
{
    return g_rangeAdapts && g_batchInlineWork != 0;
}

void noteBatchBegins()
{
    // A kicked batch whose members did not all end (one ended before the
    // kick) is not measured.
    if ((g_batchTiming.running && g_batchTiming.lastKick == 0) || !batchesMeasured())
        return;
    // A batch kept on this thread is timed as a walk kept here is: always
    // while its way is new, tried again or not known to be the better one,
    // and otherwise one batch in eight (a frame of a few small networks is
    // one batch of about a microsecond, of which two clock readings would
    // be several per cent). Batches handed to the workers are always timed.
    const bool timed = !g_batchesInline || g_batchIsTry || g_inlineBatchCost.walks < kWalksBeforeComparing ||
                       (g_pooledBatchCost.walks >= kWalksBeforeComparing &&
                        g_pooledBatchCost.nanosecondsPerUnit <= g_inlineBatchCost.nanosecondsPerUnit) ||
                       (++g_inlineBatchesUntimed & 7u) == 0;
    g_batchTiming = BatchTiming{};
    g_batchTiming.running = true;
    g_batchTiming.inlineMode = g_batchesInline;
    g_batchTiming.timed = timed;
    g_batchTiming.firstKick = g_pool->getKickCount();
    if (timed)
        g_batchTiming.start = std::chrono::steady_clock::now();
}

void noteBatchDone(WalkCost& cost)
{
    if (!g_batchTiming.timed) {
        g_batchTiming.running = false;
        return;
    }
    const double nanoseconds =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - g_batchTiming.start)
            .count();
    cost.add(nanoseconds / double(std::max<uint64_t>(g_batchTiming.work, 1)));
    g_batchTiming.running = false;
}

// Whether the next batch runs on this thread as measured.
bool batchInlineAsMeasured()
{
    if (!batchesMeasured())
        return false;
    g_batchIsTry = false;
    if (g_pooledBatchCost.walks < kWalksBeforeComparing || g_inlineBatchCost.walks < kWalksBeforeComparing)
        return g_pooledBatchCost.walks > g_inlineBatchCost.walks;
    const double pooled = g_pooledBatchCost.nanosecondsPerUnit;
    const double here = g_inlineBatchCost.nanosecondsPerUnit;
    const bool inlineBetter = here < pooled;
    const double ratio = inlineBetter ? pooled / std::max(here, 1e-3) : here / std::max(pooled, 1e-3);
    const uint32_t every = walksBetweenTries(ratio);
    g_batchIsTry = ++g_batchesSinceTry >= every;
    if (g_batchIsTry) {
        g_batchesSinceTry = 0;
        return !inlineBetter;
    }
    return inlineBetter;
}

// The list of the walk's current stretch: written by this thread only, read
// by the workers up to the length told.
PObject** g_rangeList = nullptr;
uint32_t g_rangeCapacity = 0;
struct alignas(64) RangeListState {
    std::atomic<uint32_t> length{0};
    // Set once the stretch grows no more.
    std::atomic<bool> closed{false};
    // Threads taking runs of the stretch: the runs shrink towards its end,
    // so that every thread finishes about together.
    uint32_t threads = 1;
};
RangeListState g_rangeState;
// The next place of the list not yet taken.
struct alignas(64) RangeCursor {
    std::atomic<uint32_t> next{0};
};
RangeCursor g_rangeCursor;
// Instances of the stretch whose frame is over.
struct alignas(64) RangeDone {
    std::atomic<uint32_t> count{0};
};
RangeDone g_rangeDone;

// A turn of a thread waiting for others: a pause, and every 64th turn its
// processor offered instead (which matters when threads outnumber
// processors: the thread waited for may be the one kept off).
inline void idleTurn(uint32_t& turns)
{
    if (++turns % 64 == 0) {
        std::this_thread::yield();
        return;
    }
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// The run a thread holds: its next place and its end, in one word. The
// holder takes its places one by one from it, and so may any thread that
// is out of runs: a holder kept off its processor (more threads than
// processors) holds nobody up but for the one instance it is running.
struct alignas(64) HeldRun {
    std::atomic<uint64_t> places{0};
};
// One for each range job, and the last for the frame's thread.
HeldRun g_heldRuns[kMaxRangeJobs + 1];

inline uint64_t heldPlaces(uint32_t first, uint32_t end)
{
    return uint64_t(end) << 32 | first;
}

// The places a thread is likely to run after its held run: fetched ahead
// as the run nears its end, so that the first instances of the next run do
// not wait on memory one read after another. Only a guess: another thread
// may take them first (the fetches are then in vain, nothing more).
struct NextPlaces {
    uint32_t first = 0;
    uint32_t end = 0;
};

// The list's place `ahead` places on from `place` of a run ending at `end`,
// counted on into `next` past the run's end; UINT32_MAX when there is none.
inline uint32_t placeAhead(uint32_t place, uint32_t ahead, uint32_t end, NextPlaces next)
{
    if (place + ahead < end)
        return place + ahead;
    const uint32_t beyond = next.first + (place + ahead - end);
    return beyond < next.end ? beyond : UINT32_MAX;
}

// Gives the instances of a held run their frame, one place at a time,
// until it is out of places (its holder or another took them): how many
// this thread ran.
uint32_t runHeld(HeldRun& held, uint8_t* base, uint32_t slots, NextPlaces next = {})
{
    const bool fetch = g_rangeFetchesFrames.load(std::memory_order_relaxed);
    uint32_t ran = 0;
    for (;;) {
        const uint64_t taken = held.places.fetch_add(1, std::memory_order_acq_rel);
        const uint32_t place = uint32_t(taken);
        const uint32_t end = uint32_t(taken >> 32);
        if (place >= end)
            return ran;
        // The fields of an instance a few places on (only its address is
        // read, wherever it is run) and, nearer, what its frame reads; in
        // the run, then in the places likely this thread's next.
        const uint32_t fieldsPlace = placeAhead(place, kRunFieldsAhead, end, next);
        if (fieldsPlace != UINT32_MAX)
            static_cast<const PAnimationNetworkInstance*>(g_rangeList[fieldsPlace])
                ->prefetchFrame(PAnimationNetworkInstance::kPrefetchFields);
        const uint32_t framePlace = fetch ? placeAhead(place, kRunFrameAhead, end, next) : UINT32_MAX;
        if (framePlace != UINT32_MAX)
            static_cast<const PAnimationNetworkInstance*>(g_rangeList[framePlace])
                ->prefetchFrame(PAnimationNetworkInstance::kPrefetchFrame);
        static_cast<PAnimationNetworkInstance*>(g_rangeList[place])->updateHere(base, slots);
        ++ran;
    }
}

// A list handed over whole is cut into slices, one for each thread (the
// frame's thread has the last): each thread takes runs from the front of
// its own and, once out, from the back of the others' (the other way round
// when the list runs backwards). A worker keeps its
// slice from frame to frame, so that it evaluates mostly the instances it
// evaluated in the last frame, whose lines its caches still hold, rather
// than fetching them from another processor's. A slice's next place and
// end, in one word.
struct alignas(64) Slice {
    std::atomic<uint64_t> places{0};
};
Slice g_slices[kMaxRangeJobs + 1];
// Whether the stretch is cut into slices (set before its kick).
std::atomic<bool> g_sliced{false};
// Whether each slice's owner takes its runs from the back this time (and
// the others from its front): see g_listBackwards.
std::atomic<bool> g_slicesBackwards{false};
// The worker threads that ran a range job so far, each numbered once: a
// worker's slice follows its number.
std::atomic<uint32_t> g_rangeThreadCount{0};
thread_local uint32_t t_rangeThread = UINT32_MAX;

// The slice of the thread holding `holder`, out of `threads`.
uint32_t sliceOf(uint32_t holder, uint32_t threads)
{
    if (holder == kMaxRangeJobs || threads <= 1)
        return threads - 1;
    if (t_rangeThread == UINT32_MAX)
        t_rangeThread = g_rangeThreadCount.fetch_add(1, std::memory_order_relaxed);
    return t_rangeThread % (threads - 1);
}

// Takes a run of up to `run` places from the slice's front (or back):
// false once it is empty.
bool takeFromSlice(Slice& slice, uint32_t run, bool back, uint32_t* first, uint32_t* end)
{
    uint64_t places = slice.places.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t next = uint32_t(places);
        const uint32_t last = uint32_t(places >> 32);
        if (next >= last)
            return false;
        const uint32_t taken = std::min(run, last - next);
        const uint64_t left = back ? heldPlaces(next, last - taken) : heldPlaces(next + taken, last);
        if (slice.places.compare_exchange_weak(places, left, std::memory_order_relaxed)) {
            *first = back ? last - taken : next;
            *end = back ? last : next + taken;
            return true;
        }
    }
}

// The run a thread would take next after one from the slice `k` places on
// from its own (its own from one end, the others from the other), as the
// slices stand now: the places its current run fetches ahead into.
NextPlaces nextRunOf(uint32_t own, uint32_t k, uint32_t threads, uint32_t run, bool backwards)
{
    for (; k < threads; ++k) {
        const uint64_t places = g_slices[(own + k) % threads].places.load(std::memory_order_relaxed);
        const uint32_t next = uint32_t(places);
        const uint32_t last = uint32_t(places >> 32);
        if (next >= last)
            continue;
        const uint32_t taken = std::min(run, last - next);
        return (k == 0) != backwards ? NextPlaces{next, next + taken} : NextPlaces{last - taken, last};
    }
    return {};
}

// Cuts a list of `length` places into `threads` slices.
void cutSlices(uint32_t length, uint32_t threads, bool backwards)
{
    g_slicesBackwards.store(backwards, std::memory_order_relaxed);
    for (uint32_t i = 0; i < threads; ++i)
        g_slices[i].places.store(heldPlaces(uint32_t(uint64_t(length) * i / threads),
                                            uint32_t(uint64_t(length) * (i + 1) / threads)),
                                 std::memory_order_relaxed);
    g_sliced.store(true, std::memory_order_relaxed);
}

// What each holder of a kicked stretch did, written by the thread running
// it (a worker, or the frame's thread for its own holder and for range jobs
// left to it) and summed by the frame's thread once the stretch's jobs are
// waited for. Each on lines of its own: the workers write them as they go.
struct alignas(64) HolderNote {
    // Nanoseconds from the kick to the job's start; whether a worker ran it.
    std::atomic<int64_t> joinNanoseconds{0};
    std::atomic<bool> onWorker{false};
    std::atomic<bool> ran{false};
    std::atomic<uint32_t> instances{0};
    std::atomic<uint32_t> fromOwnSlice{0};
    // Nanoseconds from the kick to the end of the holder's runs.
    std::atomic<int64_t> endNanoseconds{0};
};
HolderNote g_holderNotes[kMaxRangeJobs + 1];
// The kick of the stretch being run (steady-clock nanoseconds), set by the
// frame's thread before it kicks.
std::atomic<int64_t> g_kickNanoseconds{0};
// Set on the frame's thread while it runs range jobs no worker took.
thread_local bool t_helpingStretch = false;
PAnimationRangeWalkStats g_rangeStats = {};

// Calls `use` with the notes of the first `jobs` range jobs and the frame
// thread's own.
template <class Use> void forEachNote(uint32_t jobs, Use use)
{
    for (uint32_t i = 0; i < jobs && i < kMaxRangeJobs; ++i)
        use(i, g_holderNotes[i]);
    use(kMaxRangeJobs, g_holderNotes[kMaxRangeJobs]);
}

int64_t steadyNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Takes runs of the stretch's list and gives their instances their frame,
// until the list is closed and every place taken; then takes what other
// threads' runs have left. `holder` is the thread's held run.
void runRanges(void* scratch, uint32_t scratchSize, uint32_t holder)
{
    uint32_t instances = 0;
    uint32_t fromOwnSlice = 0;
    uint8_t* base = static_cast<uint8_t*>(scratch);
    const uint32_t slots = scratchSize / 32u;
    const uint32_t run = g_rangeRun ? g_rangeRun : 1;
    HeldRun& held = g_heldRuns[holder];
    uint32_t turns = 0;
    if (g_sliced.load(std::memory_order_relaxed)) {
        const uint32_t threads = g_rangeState.threads;
        const uint32_t own = sliceOf(holder, threads);
        const bool backwards = g_slicesBackwards.load(std::memory_order_relaxed);
        for (uint32_t k = 0; k < threads; ++k) {
            Slice& slice = g_slices[(own + k) % threads];
            uint32_t first = 0;
            uint32_t end = 0;
            while (takeFromSlice(slice, run, (k != 0) != backwards, &first, &end)) {
                held.places.store(heldPlaces(first, end), std::memory_order_release);
                // A run fetches ahead into the one this thread would take
                // next: the next of its own slice, or of another's other end.
                const uint32_t ran = runHeld(held, base, slots, nextRunOf(own, k, threads, run, backwards));
                instances += ran;
                fromOwnSlice += k == 0 ? ran : 0;
                g_rangeDone.count.fetch_add(ran, std::memory_order_release);
            }
        }
    }
    for (;;) {
        uint32_t first = g_rangeCursor.next.load(std::memory_order_relaxed);
        const bool closed = g_rangeState.closed.load(std::memory_order_acquire);
        const uint32_t length = g_rangeState.length.load(std::memory_order_acquire);
        if (first >= length) {
            if (closed)
                break;
            // Caught up with the walk.
            idleTurn(turns);
            continue;
        }
        const uint32_t left = length - first;
        const uint32_t share = std::max(left / (2 * g_rangeState.threads), 1u);
        const uint32_t taken = std::min(closed ? std::min(share, run) : run, left);
        if (!g_rangeCursor.next.compare_exchange_weak(first, first + taken, std::memory_order_relaxed))
            continue;
        // The last run held is out of places: a thread taking from it now
        // finds nothing, whether before or after this.
        held.places.store(heldPlaces(first, first + taken), std::memory_order_release);
        const uint32_t ran = runHeld(held, base, slots);
        instances += ran;
        g_rangeDone.count.fetch_add(ran, std::memory_order_release);
    }
    // What the others' runs have left.
    uint32_t ran = 0;
    for (uint32_t i = 0; i <= kMaxRangeJobs; ++i) {
        if (i != holder && (i < g_rangeState.threads - 1 || i == kMaxRangeJobs))
            ran += runHeld(g_heldRuns[i], base, slots);
    }
    if (ran)
        g_rangeDone.count.fetch_add(ran, std::memory_order_release);
    HolderNote& note = g_holderNotes[holder];
    note.instances.fetch_add(instances + ran, std::memory_order_relaxed);
    note.fromOwnSlice.fetch_add(fromOwnSlice, std::memory_order_relaxed);
    note.endNanoseconds.store(steadyNanoseconds() - g_kickNanoseconds.load(std::memory_order_relaxed),
                              std::memory_order_relaxed);
}

class RangeJob;
extern RangeJob g_rangeJobs[kMaxRangeJobs];
class RangeJob : public PThreadPoolJob {
public:
    PResult run(void* scratch, uint32_t scratchSize) override
    {
        const uint32_t holder = uint32_t(this - g_rangeJobs);
        HolderNote& note = g_holderNotes[holder];
        note.ran.store(true, std::memory_order_relaxed);
        if (!t_helpingStretch) {
            note.onWorker.store(true, std::memory_order_relaxed);
            note.joinNanoseconds.store(steadyNanoseconds() -
                                           g_kickNanoseconds.load(std::memory_order_relaxed),
                                       std::memory_order_relaxed);
        }
        runRanges(scratch, scratchSize, holder);
        return P_OK;
    }
};
RangeJob g_rangeJobs[kMaxRangeJobs];

// The list holds at least this many places (grown only between walks).
bool reserveRangeList(uint32_t places)
{
    if (places <= g_rangeCapacity)
        return true;
    const uint32_t grown = std::max(places, g_rangeCapacity * 2);
    auto* list = static_cast<PObject**>(alignedAllocate(sizeof(PObject*) * size_t(grown), 64));
    if (!list)
        return false;
    alignedFree(g_rangeList);
    g_rangeList = list;
    g_rangeCapacity = grown;
    g_listedWalk.valid = false;
    return true;
}

void releaseRangeList()
{
    alignedFree(g_rangeList);
    g_rangeList = nullptr;
    g_rangeCapacity = 0;
    g_listedWalk.valid = false;
}

// Starts a stretch's list, empty.
void openStretch()
{
    g_rangeState.length.store(0, std::memory_order_relaxed);
    g_rangeState.closed.store(false, std::memory_order_relaxed);
    g_rangeState.threads = 1;
    g_rangeCursor.next.store(0, std::memory_order_relaxed);
    g_rangeDone.count.store(0, std::memory_order_relaxed);
    for (HeldRun& held : g_heldRuns)
        held.places.store(0, std::memory_order_relaxed);
    g_sliced.store(false, std::memory_order_relaxed);
}

// Hands the stretch to the workers, the list as long as it is: false when
// the pool takes no range job (this thread then runs the whole list).
bool kickStretch(uint32_t length)
{
    g_rangeState.length.store(length, std::memory_order_release);
    // As many range jobs as the last walk had pairs of runs for, up to a
    // worker each: each job wakes a worker.
    const uint32_t pairs = std::max<uint32_t>(g_expectedLength / (2 * std::max(g_rangeRun, 1u)), 1);
    const uint32_t jobs = std::min<uint32_t>({g_pool->getEnabledWorkerCount(), kMaxRangeJobs, pairs});
    // The notes of the jobs to be submitted and of this thread's runs.
    forEachNote(jobs, [](uint32_t, HolderNote& note) {
        note.joinNanoseconds.store(0, std::memory_order_relaxed);
        note.onWorker.store(false, std::memory_order_relaxed);
        note.ran.store(false, std::memory_order_relaxed);
        note.instances.store(0, std::memory_order_relaxed);
        note.fromOwnSlice.store(0, std::memory_order_relaxed);
        note.endNanoseconds.store(0, std::memory_order_relaxed);
    });
    g_kickNanoseconds.store(steadyNanoseconds(), std::memory_order_relaxed);
    uint32_t submitted = 0;
    while (submitted < jobs && g_pool->submit(&g_rangeJobs[submitted]) == P_OK)
        ++submitted;
    g_rangeState.threads = submitted + 1;
    // A list whole from the start is cut into slices, one a thread; the
    // shared cursor then has nothing left to hand out.
    if (g_rangeState.closed.load(std::memory_order_relaxed)) {
        cutSlices(length, submitted + 1, g_listBackwards);
        g_rangeCursor.next.store(length, std::memory_order_relaxed);
    }
    // A kick is never refused here: the pool's last batch was waited for.
    if (submitted == 0 || g_pool->kick() != P_OK)
        return false;
    g_ownBatchKick = 0;
    return true;
}

// Closes the stretch at its length, takes runs here too, waits until every
// instance is done and then for the range jobs, if kicked.
void closeStretch(uint32_t length, bool kicked)
{
    g_rangeState.length.store(length, std::memory_order_release);
    g_rangeState.closed.store(true, std::memory_order_release);
    if (kicked)
        g_holderNotes[kMaxRangeJobs].joinNanoseconds.store(
            steadyNanoseconds() - g_kickNanoseconds.load(std::memory_order_relaxed),
            std::memory_order_relaxed);
    runRanges(g_scratch.base, uint32_t(std::min<uint64_t>(uint64_t(g_scratch.capacity) * 32u, UINT32_MAX)),
              kMaxRangeJobs);
    // The runs others hold are being run: no sleep for them.
    for (uint32_t turns = 0; g_rangeDone.count.load(std::memory_order_acquire) < length;)
        idleTurn(turns);
    // Range jobs no worker took yet run here and find nothing left.
    if (!kicked)
        return;
    const int64_t doneNanoseconds = steadyNanoseconds() - g_kickNanoseconds.load(std::memory_order_relaxed);
    t_helpingStretch = true;
    g_pool->waitRunningBatchHelping(g_scratch.base, scratchBytes());
    t_helpingStretch = false;
    // Every job has run: what each did is summed.
    PAnimationRangeWalkStats& stats = g_rangeStats;
    ++stats.kicks;
    stats.listed += length;
    stats.doneMicroseconds += double(doneNanoseconds) / 1000.0;
    forEachNote(g_rangeState.threads - 1, [&stats](uint32_t i, const HolderNote& note) {
        const uint32_t instances = note.instances.load(std::memory_order_relaxed);
        const double end = double(note.endNanoseconds.load(std::memory_order_relaxed)) / 1000.0;
        stats.fromOwnSlice += note.fromOwnSlice.load(std::memory_order_relaxed);
        if (i == kMaxRangeJobs) {
            const double start = double(note.joinNanoseconds.load(std::memory_order_relaxed)) / 1000.0;
            stats.frameThreadStartMicroseconds += start;
            stats.frameThreadEndMicroseconds += end;
            stats.frameThreadBusyMicroseconds += end - start;
        }
        if (i == kMaxRangeJobs || !note.ran.load(std::memory_order_relaxed)) {
            stats.onFrameThread += instances;
            return;
        }
        ++stats.jobs;
        if (!note.onWorker.load(std::memory_order_relaxed)) {
            stats.onFrameThread += instances;
            return;
        }
        ++stats.jobsOnWorkers;
        stats.onWorkers += instances;
        const double join = double(note.joinNanoseconds.load(std::memory_order_relaxed)) / 1000.0;
        stats.joinMicroseconds += join;
        stats.latestJoinMicroseconds = std::max(stats.latestJoinMicroseconds, join);
        stats.workerEndMicroseconds += end;
        stats.workerBusyMicroseconds += end - join;
    });
}

// Gives the first `length` instances of the list their frame on this thread
// alone, in the list's order or, `backwards`, from its end, fetching ahead
// as a run does (what the frames read a step at a time as the instances
// before them are evaluated): no worker reads the list or the instances
// meanwhile, so the frame lines are noted here as an inline walk notes
// them.
void runListHere(uint32_t length, uint32_t slots, bool fetch, bool backwards)
{
    g_fetchAhead.store(fetch, std::memory_order_relaxed);
    uint8_t* base = g_scratch.base;
    // The list's place of the `step`th instance run.
    auto placeOf = [length, backwards](uint32_t step) { return backwards ? length - 1 - step : step; };
    for (uint32_t step = 0; step < length; ++step) {
        if (step + kRunFieldsAhead < length)
            static_cast<const PAnimationNetworkInstance*>(g_rangeList[placeOf(step + kRunFieldsAhead)])
                ->prefetchFrame(PAnimationNetworkInstance::kPrefetchFields);
        if (fetch && step + kRunFrameAhead < length)
            PAnimationNetworkInstance::fetchFrameLinesInSteps(
                static_cast<const PAnimationNetworkInstance*>(g_rangeList[placeOf(step + kRunFrameAhead)]));
        static_cast<PAnimationNetworkInstance*>(g_rangeList[placeOf(step)])->updateHere(base, slots);
    }
    PAnimationNetworkInstance::fetchFrameLinesInSteps(nullptr);
}

// Walks the database, listing its instances a stretch at a time, and gives
// each its frame: handed to the workers as the stretch fills
// (`handsOver`), or on this thread alone once the stretch is listed. Either
// way an instance whose build may call out, or that the workers' scratch
// cannot hold, ends the stretch and runs here once the instances before it
// are done. The list is kept for the next walk when it was whole. Returns
// the instances met.
uint32_t listingWalk(PDatabase* database, const ListedWalk& made, uint32_t workerSlots, bool handsOver,
                     bool fetch)
{
    const uint32_t appSlots = made.appSlots;
    const uint32_t kickAt = std::max(kKickAfterRuns * g_rangeRun, kPublishEvery);
    g_listedWalk.valid = false;
    g_listBackwards = false;
    uint32_t stretches = 0;
    uint32_t largestNeed = 0;
    bool whole = true;
    // The walk fetches the instances ahead, and the runs what their frames
    // read as last noted; whichever thread gives an instance its frame notes
    // what it read, as inline, handed over or not (a thread fetching ahead
    // in a run reads an instance's list while another may be noting it
    // anew: the list is read and written as atomics).
    g_fetchAhead.store(fetch, std::memory_order_relaxed);
    g_rangeFetchesFrames.store(fetch, std::memory_order_relaxed);
    PDatabaseListableIteratorBase it(database, PAnimationNetworkInstance::classDescriptor());
    ++g_rangeWalks;
    uint32_t place = 0;
    while (it.isValid()) {
        if (handsOver)
            openStretch();
        ++stretches;
        bool kicked = false;
        uint32_t length = 0;
        PAnimationNetworkInstance* alone = nullptr;
        while (it.isValid() && length < g_rangeCapacity) {
            auto* network = static_cast<PAnimationNetworkInstance*>(it.current());
            if (fetch && keepOrder(network, place) && place + kOrderAhead < g_lastOrder.count)
                PAnimationNetworkInstance::prefetchWalkLines(g_lastOrder.places[place + kOrderAhead]);
            ++place;
            // As inline: a network never prepared does nothing, one that
            // needs more than the application's scratch is skipped.
            const uint32_t need = network->getScratchNeed();
            if (network->getJobRecord() && network->getNodeCount() > 0 && need <= appSlots) {
                if (!network->buildsOnAnyThread() || need > workerSlots) {
                    alone = network;
                    break;
                }
                largestNeed = std::max(largestNeed, need);
                g_rangeList[length++] = network;
                if (handsOver && length % kPublishEvery == 0) {
                    if (kicked)
                        g_rangeState.length.store(length, std::memory_order_release);
                    else if (length >= kickAt)
                        kicked = kickStretch(length);
                }
            }
            it.preIncrement();
        }
        if (handsOver) {
            // The workers are woken for a list of a few runs at least; a
            // shorter one is run here alone.
            if (!kicked && length >= kickAt) {
                g_rangeState.closed.store(true, std::memory_order_release);
                kicked = kickStretch(length);
            }
            closeStretch(length, kicked);
        } else {
            runListHere(length, appSlots, fetch, false);
        }
        if (!alone) {
            if (stretches == 1 && !it.isValid()) {
                g_listAdvised = false;
                g_listedWalk = made;
                g_listedWalk.largestNeed = largestNeed;
                g_listedWalk.length = length;
                g_listedWalk.walked = place;
            }
            continue;
        }
        whole = false;
        alone->updateHere(g_scratch.base, appSlots);
        it.preIncrement();
        // What it raised may have stopped the jobs (the range list went with
        // them), left the pool a batch of its own or given the application
        // another scratch: the rest of the walk then runs here, each
        // instance as it is met, as inline.
        const bool listsOn =
            g_rangeCapacity != 0 && g_scratch.base && g_scratch.capacity == appSlots &&
            (!handsOver || (g_pool && g_pool->getFilledCount() == 0 && g_pool->isRunningBatchDone()));
        if (!listsOn) {
            for (; it.isValid(); it.preIncrement(), ++place)
                static_cast<PAnimationNetworkInstance*>(it.current())
                    ->updateHere(g_scratch.base, g_scratch.capacity);
        }
    }
    if (!whole)
        g_listedWalk.valid = false;
    return place;
}

// The 2 MB regions of memory that the long walks read and that were asked
// to be backed by large pages, in ascending order: each is asked once.
struct LargePageRegions {
    uintptr_t* regions = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
};
LargePageRegions g_largePageRegions;
constexpr uint32_t kLargePageShift = 21;
static_assert((size_t(1) << kLargePageShift) == kHugePageBytes, "a region is a huge page");

// Keeps a region as asked; false without memory for it.
bool keepLargePageRegion(uintptr_t region)
{
    LargePageRegions& kept = g_largePageRegions;
    if (kept.count == kept.capacity) {
        const uint32_t grown = kept.capacity ? kept.capacity * 2 : 1024;
        auto* more = static_cast<uintptr_t*>(alignedAllocate(sizeof(uintptr_t) * grown, 16));
        if (!more)
            return false;
        if (kept.count)
            std::memcpy(more, kept.regions, sizeof(uintptr_t) * kept.count);
        alignedFree(kept.regions);
        kept.regions = more;
        kept.capacity = grown;
    }
    uintptr_t* at = std::upper_bound(kept.regions, kept.regions + kept.count, region);
    std::memmove(at + 1, at, sizeof(uintptr_t) * size_t(kept.regions + kept.count - at));
    *at = region;
    ++kept.count;
    return true;
}

// The regions a thread of its own asks for, how many, and whether it has
// asked for them all.
struct LargePageWork {
    uintptr_t* regions = nullptr;
    uint32_t count = 0;
    std::atomic<bool> done{false};
};
// The thread asking and its work, from its start until the next request or
// the engine's stop waits for it.
PThreadHandle* g_largePageThread = nullptr;
LargePageWork* g_largePageWork = nullptr;

// Asks for each region to be backed by a large page now. Moving a region
// onto a large page copies its 2 MB (about two milliseconds here): the
// forty regions of 10,000 networks would stall the frame that asked by tens
// of milliseconds, so a thread of its own asks while the frames go on (the
// system keeps the memory as it was to every thread meanwhile). A region
// the system refuses stays as it is.
uint32_t askForLargePages(void* argument)
{
    auto* work = static_cast<LargePageWork*>(argument);
    for (uint32_t i = 0; i < work->count; ++i)
        backWithHugePageNow(reinterpret_cast<void*>(work->regions[i] << kLargePageShift));
    work->done.store(true, std::memory_order_release);
    return 0;
}

// Waits for the thread asking for large pages, if any, and frees its work.
void endLargePageRequest()
{
    if (!g_largePageThread)
        return;
    waitForThread(g_largePageThread, nullptr);
    releaseThread(g_largePageThread);
    g_largePageThread = nullptr;
    alignedFree(g_largePageWork->regions);
    g_largePageWork->~LargePageWork();
    alignedFree(g_largePageWork);
    g_largePageWork = nullptr;
}

// Asks for the 2 MB regions that the frames of the first `length` listed
// instances read (the instances and their frame lines as last noted), and
// that were not asked for yet, to be backed by large pages: a walk long
// enough to fetch ahead reads a few dozen lines an instance all over tens
// of megabytes, and on small pages nearly each of its fetches first waits
// for its page's translation. Only addresses are taken, nothing is read
// through them. False while an earlier request is still under way (a later
// walk asks again); true once asked, or when nothing is to be asked or
// nothing can be.
bool noteLargePageRegions(uint32_t length)
{
    if (g_largePageWork && !g_largePageWork->done.load(std::memory_order_acquire))
        return false;
    endLargePageRequest();
    uint32_t capacity = 4096;
    auto* found = static_cast<uintptr_t*>(alignedAllocate(sizeof(uintptr_t) * capacity, 16));
    void* workBlock = alignedAllocate(sizeof(LargePageWork), alignof(LargePageWork));
    if (!found || !workBlock) {
        alignedFree(found);
        alignedFree(workBlock);
        return true;
    }
    uint32_t count = 0;
    auto add = [&](const void* address) {
        const uintptr_t region = reinterpret_cast<uintptr_t>(address) >> kLargePageShift;
        if (count > 0 && found[count - 1] == region)
            return;
        if (count == capacity) {
            std::sort(found, found + count);
            count = uint32_t(std::unique(found, found + count) - found);
        }
        if (count < capacity)
            found[count++] = region;
    };
    for (uint32_t place = 0; place < length; ++place) {
        const auto* network = static_cast<const PAnimationNetworkInstance*>(g_rangeList[place]);
        add(network);
        network->getFrameLines().forEachLine(network, add);
    }
    std::sort(found, found + count);
    count = uint32_t(std::unique(found, found + count) - found);
    uint32_t asked = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const LargePageRegions& kept = g_largePageRegions;
        if (std::binary_search(kept.regions, kept.regions + kept.count, found[i]))
            continue;
        if (!keepLargePageRegion(found[i]))
            break;
        found[asked++] = found[i];
    }
    auto* work = new (workBlock) LargePageWork;
    work->regions = found;
    work->count = asked;
    if (asked == 0 || createThread(&g_largePageThread, 0, askForLargePages, work,
                                   P_THREAD_PRIORITY_BELOW_NORMAL, "AnimLargePages") != P_OK) {
        g_largePageThread = nullptr;
        alignedFree(found);
        work->~LargePageWork();
        alignedFree(workBlock);
        return true;
    }
    g_largePageWork = work;
    return true;
}

// Keeps the length of a walk taken over that met `walked` instances.
void endWalk(uint32_t walked)
{
    g_walkLength = walked;
    g_lastWalkLength = walked;
    g_lastOrderWalkLength = walked;
    resetAnimationNetworkScratch();
}

// Measures a walk handed over that met `walked` instances, and keeps its
// length.
void endHandedOverWalk(std::chrono::steady_clock::time_point start, uint32_t walked)
{
    if (walked > 0) {
        const double nanoseconds =
            std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
        noteWalk(g_handedOverCost, nanoseconds / walked);
    }
    endWalk(walked);
}

// A walk long enough to be taken over goes the same way on this thread with
// or without a pool (the workers not paying, or none): it runs the list the
// last walk made while that holds, and otherwise walks the database into a
// new list, each stretch run as it is listed.
bool walkOnThreadsHook(PDatabase* database)
{
    const bool pooled = g_pool != nullptr;
    if (!g_scratch.base || g_rangeWalkFrom == 0 || (pooled && g_pool->getEnabledWorkerCount() == 0))
        return false;
    // This database's order and the length of its last walk, as the
    // batches' walk takes them.
    if (database != g_lastOrder.database)
        bringOrderOf(database, g_walkLength);
    else
        g_lastOrderWalkLength = g_walkLength;
    g_expectedLength = g_lastOrderWalkLength;
    // A walk left to the batches finds this database's order brought and
    // takes the last walk's length as this database's own: it is made so.
    auto leaveToBatches = [] {
        g_walkLength = g_lastOrderWalkLength;
        return false;
    };
    if (g_expectedLength < g_rangeWalkFrom)
        return leaveToBatches();
    if (pooled) {
        // The pool must be this walk's alone: nothing filled, no batch
        // running.
        settleEarlyBatch();
        g_openJob = nullptr;
        if (g_pool->getFilledCount() != 0 || !g_pool->isRunningBatchDone())
            return leaveToBatches();
        g_pool->waitRunningBatchHelping(nullptr, 0);
    }
    if (!reserveRangeList(std::max<uint32_t>(g_expectedLength + g_expectedLength / 8, 1024)))
        return leaveToBatches();
    const uint32_t appSlots = g_scratch.capacity;
    // Without a pool no worker's scratch bounds what is listed.
    const uint32_t workerSlots = pooled ? g_pool->getScratchSize() / 32u : appSlots;
    const bool fetch = g_prefetchDistance != 0 && g_expectedLength >= kFetchAheadFromInstances;
    // What this walk is made from, read before it: anything that changes
    // meanwhile makes the next walk walk anew.
    const ListedWalk made = {true,
                             database,
                             database->getID(),
                             database->getChainChanges(),
                             g_planChanges.load(std::memory_order_acquire),
                             appSlots,
                             0,
                             0,
                             0};
    const ListedWalk& listed = g_listedWalk;
    const bool listHolds = listed.valid && listed.database == made.database &&
                           listed.databaseId == made.databaseId && listed.chainChanges == made.chainChanges &&
                           listed.planChanges == made.planChanges && listed.appSlots == appSlots &&
                           listed.largestNeed <= workerSlots && listed.length <= g_rangeCapacity;
    // The list's memory, once its frame lines are noted (by the walk that
    // made it).
    if (listHolds && fetch && !g_listAdvised)
        g_listAdvised = noteLargePageRegions(listed.length);
    if (!pooled || !handOverThisWalk()) {
        // Once inline is known to be the better way, one inline walk in
        // eight is timed (the clock's two readings are about 1 % of a walk
        // of 100 instances); a walk trying inline again is always timed.
        // Without a pool there is nothing to decide.
        const bool timed =
            pooled && (!g_inlineWalkCost.comparable() || !g_handedOverCost.comparable() ||
                       g_handedOverCost.nanosecondsPerUnit <= g_inlineWalkCost.nanosecondsPerUnit ||
                       (++g_inlineWalksUntimed & 7u) == 0);
        const auto start = timed ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        if (listHolds) {
            // The list the last walk made would be this walk's: it runs
            // here, in its order, without walking the database.
            ++g_rangeWalks;
            ++g_listedWalks;
            g_listBackwards = !g_listBackwards;
            runListHere(listed.length, appSlots, fetch, g_listBackwards);
            endWalk(listed.walked);
        } else {
            endWalk(listingWalk(database, made, workerSlots, false, fetch));
        }
        if (timed) {
            const double nanoseconds =
                std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
            noteWalk(g_inlineWalkCost, nanoseconds / std::max(g_walkLength, 1u));
        }
        return true;
    }
    const auto start = std::chrono::steady_clock::now();
    resetAnimationNetworkScratch();
    const uint32_t kickAt = std::max(kKickAfterRuns * g_rangeRun, kPublishEvery);
    if (listHolds) {
        ++g_rangeWalks;
        ++g_listedWalks;
        g_fetchAhead.store(fetch, std::memory_order_relaxed);
        g_rangeFetchesFrames.store(fetch, std::memory_order_relaxed);
        const uint32_t length = listed.length;
        g_listBackwards = !g_listBackwards;
        openStretch();
        g_rangeState.closed.store(true, std::memory_order_release);
        closeStretch(length, length >= kickAt && kickStretch(length));
        endHandedOverWalk(start, listed.walked);
        return true;
    }
    endHandedOverWalk(start, listingWalk(database, made, workerSlots, true, fetch));
    return true;
}

// Forgets the pool and destroys the job blocks; the walks' orders are kept
// unless `forgetOrders` (the engine stops): a pool set up anew or set aside
// walks the same databases, whose orders still tell what to fetch ahead.
void releaseAnimationNetworkJobs(bool forgetOrders)
{
    if (g_pool)
        settleEarlyBatch();
    g_earlyRunning = false;
    g_fillWork = 0;
    g_pool = nullptr;
    g_openJob = nullptr;
    g_batchJobs = 0;
    g_batchWork = 0;
    g_batchBuildsInJob = 0;
    g_ownBatchKick = 0;
    // The list of the last walk taken over stays with its memory too: what
    // it was made from decides whether it is still the walk.
    if (forgetOrders) {
        for (WalkOrder& order : g_keptOrders)
            order.release();
        g_lastOrder.release();
        releaseRangeList();
        endLargePageRequest();
        alignedFree(g_largePageRegions.regions);
        g_largePageRegions = LargePageRegions{};
    }
    g_smallBatches = 0;
    g_batchesInline = false;
    g_batchTiming = BatchTiming{};
    if (g_jobBlocks) {
        g_jobBlocks->destroyAndFree(1);
        g_jobBlocks = nullptr;
    }
}

} // namespace

PAnimationNetworkFrame::State PAnimationNetworkFrame::g_state = {
    {nullptr, 0, 0}, nullptr, kDefaultAnimationNetworkInlineWork, false};
std::atomic<bool> PAnimationNetworkFrame::g_fetchAhead{false};

uint32_t getLargestAnimationNetworkScratchNeed()
{
    uint32_t largest = 0;
    for (uint32_t id = PDatabase::getNextDatabaseID(0); id != 0; id = PDatabase::getNextDatabaseID(id)) {
        PDatabase* database = PDatabase::lookupDatabase(id);
        if (!database)
            continue;
        for (PDatabaseListableIteratorBase it(database, PAnimationNetworkInstance::classDescriptor());
             it.isValid(); it.preIncrement()) {
            const uint32_t need = static_cast<PAnimationNetworkInstance*>(it.current())->getScratchNeed();
            largest = need > largest ? need : largest;
        }
    }
    return largest;
}

PResult setAnimationNetworkScratch(void* base, uint32_t capacity)
{
    g_scratch = PAnimationNetworkScratch{static_cast<uint8_t*>(base), base ? capacity : 0, 0};
    return P_OK;
}

void resetAnimationNetworkScratch()
{
    g_scratch.useCount = 0;
}

PResult initAnimationNetworkJobs()
{
    return initAnimationNetworkJobsOn(PThreadPoolQueued::getInstance());
}

PResult initAnimationNetworkJobsOn(PThreadPoolQueued* pool)
{
    releaseAnimationNetworkJobs(false);
    if (!pool)
        return P_OK;
    // What was measured of the walks holds for the same pool only.
    if (pool->getSerial() != g_measuredPool) {
        g_measuredPool = pool->getSerial();
        g_handedOverCost = handedOverCostAnew();
        g_inlineWalkCost = WalkCost{};
        g_walksSinceTry = 0;
        g_tryWalksLeft = 0;
        g_lastTryMean = 0.0;
        decideWalkWays();
        g_inlineBatchCost = WalkCost{};
        g_pooledBatchCost = WalkCost{};
        g_batchesSinceTry = 0;
        g_batchIsTry = false;
        g_inlineBatchesUntimed = 0;
    }
    g_jobBlocks = new PBlockPool(uint32_t(sizeof(PAnimationNetworkInstance::PANIThreadPoolJob)),
                                 kJobsPerChunk, "ANIThreadPoolJobs");
    if (!g_jobBlocks)
        return P_OUT_OF_MEMORY;
    g_pool = pool;
    return P_OK;
}

PResult shutdownAnimationNetworkJobs()
{
    releaseAnimationNetworkJobs(true);
    return P_OK;
}

void kickAnimationNetworkJobs()
{
    g_openJob = nullptr;
    if (!g_pool)
        return;
    settleEarlyBatch();
    // Only a batch of these jobs alone may run in the application's scratch:
    // another user's jobs may need a worker's.
    const bool own =
        g_batchKick == g_pool->getKickCount() && g_batchJobs > 0 && g_pool->getFilledCount() == g_batchJobs;
    const bool small = g_batchWork < g_batchInlineWork;
    if (g_batchTiming.running) {
        g_batchTiming.work = g_batchWork;
        if (g_batchTiming.inlineMode)
            noteBatchDone(g_inlineBatchCost);
        else if (small || g_batchTiming.members == 0)
            g_batchTiming.running = false;
        else
            g_batchTiming.lastKick = g_pool->getKickCount();
    }
    g_smallBatches = small ? g_smallBatches + 1 : 0;
    g_batchIsTry = false;
    g_batchesInline = g_smallBatches >= kSmallBatchesBeforeInline || (!small && batchInlineAsMeasured());
    g_batchJobs = 0;
    g_batchWork = 0;
    g_batchBuildsInJob = 0;
    g_fillWork = 0;
    if (own && small && g_scratch.base) {
        g_pool->kickOnCallingThread(g_scratch.base, scratchBytes());
        return;
    }
    g_pool->kick();
    if (own)
        g_ownBatchKick = g_pool->getKickCount();
}

PAnimationNetworkInstance::PANIThreadPoolJob* joinAnimationNetworkJob(uint32_t work, bool buildsInJob)
{
    using Job = PAnimationNetworkInstance::PANIThreadPoolJob;
    if (!g_pool || !g_jobBlocks)
        return nullptr;
    const uint64_t kick = g_pool->getKickCount();
    if (kick != g_batchKick) {
        // The pool was kicked by another of its users meanwhile: what was
        // counted of the batch went with it.
        if (g_batchTiming.running && g_batchTiming.lastKick == 0)
            g_batchTiming.running = false;
        g_batchKick = kick;
        g_batchJobs = 0;
        g_batchWork = 0;
        g_batchBuildsInJob = 0;
        g_fillWork = 0;
    }
    if (!g_openJob || !g_openJob->canTake(kick, work, g_jobWork)) {
        g_openJob = nullptr;
        kickEarly();
        Job* job = new (g_jobBlocks) Job(g_pool->getKickCount());
        if (!job)
            return nullptr;
        if (g_pool->submit(job) != P_OK) {
            job->~Job();
            g_jobBlocks->free(job);
            return nullptr;
        }
        g_openJob = job;
        ++g_batchJobs;
    }
    noteBatchBegins();
    if (g_batchTiming.running && !g_batchTiming.inlineMode && g_batchTiming.lastKick == 0)
        ++g_batchTiming.members;
    g_batchWork += work;
    g_fillWork += work;
    if (buildsInJob)
        ++g_batchBuildsInJob;
    return g_openJob;
}

bool PAnimationNetworkFrame::countInlineBatchMember(uint32_t work)
{
    const uint64_t kick = g_pool->getKickCount();
    if (kick != g_batchKick) {
        g_batchKick = kick;
        g_batchJobs = 0;
        g_batchWork = 0;
        g_batchBuildsInJob = 0;
    }
    noteBatchBegins();
    g_batchWork += work;
    return true;
}

void runBegunAnimationNetworkJobs()
{
    if (!g_pool)
        return;
    settleEarlyBatch();
    if (g_batchBuildsInJob == 0 || g_batchKick != g_pool->getKickCount() || !g_openJob)
        return;
    PAnimationNetworkInstance::PANIThreadPoolJob* job = g_openJob;
    const uint64_t kick = g_pool->getKickCount();
    kickAnimationNetworkJobs();
    if (g_pool->getKickCount() == kick)
        return;
    if (g_ownBatchKick == kick + 1 && g_scratch.base)
        g_pool->waitHelping(job, g_scratch.base, scratchBytes());
    else
        g_pool->wait(job);
}

void endAnimationNetworkJobMember(PAnimationNetworkInstance::PANIThreadPoolJob* job,
                                  PAnimationNetworkInstance* member)
{
    if (!job)
        return;
    const bool kicked = !g_pool || g_pool->getKickCount() != job->getFillKick();
    if (g_pool && kicked) {
        if (g_ownBatchKick == job->getFillKick() + 1 && g_scratch.base)
            g_pool->waitHelping(job, g_scratch.base, scratchBytes());
        else
            g_pool->wait(job);
    }
    if (g_batchTiming.running && !g_batchTiming.inlineMode) {
        if (!kicked)
            g_batchTiming.running = false;
        else if (job->getFillKick() >= g_batchTiming.firstKick &&
                 job->getFillKick() <= g_batchTiming.lastKick && --g_batchTiming.members == 0)
            noteBatchDone(g_pooledBatchCost);
    }
    if (!job->endMember(member, !kicked))
        return;
    // A job left empty before its kick stays in the pool's buffer, which
    // runs it (doing nothing): it is never freed under the pool.
    if (!kicked)
        return;
    if (g_openJob == job)
        g_openJob = nullptr;
    job->~PANIThreadPoolJob();
    g_jobBlocks->free(job);
}

void noteAnimationNetworkPlanChanged()
{
    g_planChanges.fetch_add(1, std::memory_order_acq_rel);
}

void noteAnimationNetworkJobMember(bool joined)
{
    if (joined)
        g_jobMembers.fetch_add(1, std::memory_order_relaxed);
    else
        g_jobMembers.fetch_sub(1, std::memory_order_release);
}

void setAnimationNetworkInlineWork(uint32_t work)
{
    g_inlineWork = work;
}

void setAnimationNetworkJobWork(uint32_t work)
{
    g_jobWork = work;
}

uint32_t getAnimationNetworkJobWork()
{
    return g_jobWork;
}

void setAnimationNetworkBatchInlineWork(uint32_t work)
{
    g_batchInlineWork = work;
}

uint32_t getAnimationNetworkBatchInlineWork()
{
    return g_batchInlineWork;
}

void setAnimationNetworkEarlyKickWork(uint32_t work)
{
    g_earlyKickWork = work;
}

uint32_t getAnimationNetworkEarlyKickWork()
{
    return g_earlyKickWork;
}

void setAnimationNetworkPrefetchDistance(uint32_t distance)
{
    g_prefetchDistance = distance;
    // The database's walk reads the distance from the hooks it was given.
    g_hooks.prefetchDistance = distance;
    // The walk tells nothing then, and nothing is fetched ahead.
    if (distance == 0)
        g_fetchAhead.store(false, std::memory_order_relaxed);
}

uint32_t getAnimationNetworkPrefetchDistance()
{
    return g_prefetchDistance;
}

void setAnimationNetworkRangeWalkFrom(uint32_t instances)
{
    g_rangeWalkFrom = instances;
}

uint32_t getAnimationNetworkRangeWalkFrom()
{
    return g_rangeWalkFrom;
}

void setAnimationNetworkRangeWalkAdapts(bool adapts)
{
    g_rangeAdapts = adapts;
}

uint64_t getAnimationNetworkRangeWalkCount()
{
    return g_rangeWalks;
}

uint64_t getAnimationNetworkListedWalkCount()
{
    return g_listedWalks;
}

PAnimationRangeWalkStats getAnimationNetworkRangeWalkStats()
{
    return g_rangeStats;
}

void resetAnimationNetworkRangeWalkStats()
{
    g_rangeStats = PAnimationRangeWalkStats{};
}

void setAnimationNetworkRangeRun(uint32_t instances)
{
    g_rangeRun = instances;
}

uint32_t getAnimationNetworkRangeRun()
{
    return g_rangeRun;
}

PBlockPool* getAnimationNetworkJobBlocks()
{
    return g_jobBlocks;
}

const PAnimationNetworkHooks* animationNetworkHooks()
{
    // The class is looked up each time: the schema is made anew when the
    // engine starts again.
    g_hooks = PAnimationNetworkHooks{PAnimationNetworkInstance::classDescriptor(),
                                     resetAnimationNetworkScratch,
                                     beginHook,
                                     kickHook,
                                     endHook,
                                     prefetchHook,
                                     g_prefetchDistance,
                                     walkOnThreadsHook};
    return &g_hooks;
}

} // namespace Zaviz
