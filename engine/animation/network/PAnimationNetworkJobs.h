// The frame's evaluation of animation network instances, batch by batch:
// reset the scratch use, begin the batch's instances (each evaluated inline,
// or joined to a job of the batch pool, several small instances to a job;
// the jobs of a large batch are kicked as they fill while the workers keep
// up), kick the jobs, end the instances.
// Where threading cannot pay, the engine stays on the calling thread: a
// batch whose jobs add up to less work than a hand-over costs runs there
// when kicked, and the thread that ends a batch runs the batch's jobs not
// yet taken by a worker while it waits.
// The scratch block of inline evaluation belongs to the application; the
// job pool's workers each have their own scratch.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/animation/network/PAnimationNetworkInstance.h"
#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PBlockPool;
class PThreadPoolQueued;
struct PAnimationNetworkHooks;

struct PAnimationNetworkScratch {
    uint8_t* base;
    // In slots of 32 bytes.
    uint32_t capacity;
    uint32_t useCount;
};

// The largest scratch need of any network instance of any database: the
// capacity the application gives its scratch block.
uint32_t getLargestAnimationNetworkScratchNeed();
// Base and capacity in slots (the block holds capacity x 32 bytes); use 0.
PResult setAnimationNetworkScratch(void* base, uint32_t capacity);
void resetAnimationNetworkScratch();
inline const PAnimationNetworkScratch& getAnimationNetworkScratch();

// Engine start: the batch pool when the engine has one (else every
// instance is evaluated inline) and the job block pool "ANIThreadPoolJobs".
// 0, or 13 when the block pool cannot be made.
PResult initAnimationNetworkJobs();
// The same on a given pool (null: inline evaluation).
PResult initAnimationNetworkJobsOn(PThreadPoolQueued* pool);
// Forgets the pool and destroys the block pool: 0.
PResult shutdownAnimationNetworkJobs();
// Starts the submitted jobs of the batch (nothing without a pool): on the
// workers, or on this thread when the batch is too small to pay for them;
// first waits for jobs of the batch kicked before its end.
void kickAnimationNetworkJobs();
// The open job of the batch being filled that can take an instance of this
// much work, or a new one submitted to the pool: null when the pool refuses
// it (the batch is full) or there is no memory for it. `buildsInJob`: the
// instance's blocks are built by the job, not yet.
PAnimationNetworkInstance::PANIThreadPoolJob* joinAnimationNetworkJob(uint32_t work, bool buildsInJob);
// Whether an instance of this much work is evaluated as it is begun
// because the batches before were too small to pay for the workers; its work
// then counts towards deciding the next batch.
inline bool animationNetworkBatchRunsInline(uint32_t work);
// The same question, counting nothing.
inline bool animationNetworkBatchesRunInline();
// Waits for jobs kicked before their batch's end, then kicks and waits for
// the batch being filled when it holds instances whose blocks their jobs
// build: a build that may call out (raise events) then sees every network
// begun before it evaluated, as it would inline, and runs while no worker
// does. Nothing otherwise.
void runBegunAnimationNetworkJobs();
// Waits for the job's batch, running its jobs meanwhile where this thread
// can, and frees the job once every member has ended.
void endAnimationNetworkJobMember(PAnimationNetworkInstance::PANIThreadPoolJob* job,
                                  PAnimationNetworkInstance* member);

inline PThreadPoolQueued* getAnimationNetworkJobPool();
// Told by an instance as it joins a job (true) and as it leaves it at its
// end (false): while no instance is in a job, ending a batch reads none of
// its instances (a large batch's first ones have left the caches by then).
void noteAnimationNetworkJobMember(bool joined);

// Instances whose evaluation is smaller than this much work (slots times
// nodes plus one, the target blender's writing) are evaluated inline as they
// are begun even when there is a pool. 0 (the default) hands every instance
// to the pool's jobs, which group small ones.
constexpr uint32_t kDefaultAnimationNetworkInlineWork = 0;
void setAnimationNetworkInlineWork(uint32_t work);
inline uint32_t getAnimationNetworkInlineWork();
// A job takes instances until it holds this much work (an instance larger
// than that has a job of its own).
constexpr uint32_t kDefaultAnimationNetworkJobWork = 128;
void setAnimationNetworkJobWork(uint32_t work);
uint32_t getAnimationNetworkJobWork();
// A batch whose jobs hold less work than this in all runs on the kicking
// thread: waking the workers and waiting for them would cost more; after
// four such batches in a row the batches are evaluated as they are begun
// until one holds this much. 0 wakes the workers for any batch.
constexpr uint32_t kDefaultAnimationNetworkBatchInlineWork = 1024;
void setAnimationNetworkBatchInlineWork(uint32_t work);
uint32_t getAnimationNetworkBatchInlineWork();
// The jobs of a batch being filled are kicked before the batch ends once
// they hold this much work and the workers are done with the batch before:
// the workers evaluate them while this thread begins the rest. 0 kicks only
// when the batch ends. Never without the application's scratch (this thread
// helps finish such a batch) or without running workers.
constexpr uint32_t kDefaultAnimationNetworkEarlyKickWork = 1024;
void setAnimationNetworkEarlyKickWork(uint32_t work);
uint32_t getAnimationNetworkEarlyKickWork();
// The frame's walk tells the instance this many places ahead of the one it
// begins to fetch what its frame reads, and the one twice as far its own
// fields: a frame of many networks then waits on memory once for several of
// them rather than at each. 0 fetches nothing ahead.
constexpr uint32_t kDefaultAnimationNetworkPrefetchDistance = 4;
void setAnimationNetworkPrefetchDistance(uint32_t distance);
uint32_t getAnimationNetworkPrefetchDistance();
// A database's walk of at least this many instances (as many as the last
// walk held) is taken over from the batches: the instances are listed in
// the walk's order and the list kept for the next walk while nothing it
// was made from changed (see noteAnimationNetworkPlanChanged). With a pool
// the list may be handed to the workers in ranges: each worker takes runs
// of it and begins, evaluates and ends their instances itself; the frame's
// thread only walks them and takes runs too once the walk is over. Whether
// it is, is measured (see below); a walk not handed over, and every such
// walk without a pool, gives each listed instance its frame on the calling
// thread, in the list's order. A kept list is run the other way each time
// it serves a walk again (from its end, then from its start; handed over,
// the threads' shares go the same way), so that a walk of more networks
// than the caches hold starts with those the last walk ended with, whose
// lines are still there: a listed instance's values do not depend on the
// order the instances are given their frames in. Shorter walks go batch by
// batch as above, where the engine keeps them on the calling thread when
// they are too small to pay for the workers. 0 leaves every walk to the
// batches.
constexpr uint32_t kDefaultAnimationNetworkRangeWalkFrom = 64;
void setAnimationNetworkRangeWalkFrom(uint32_t instances);
uint32_t getAnimationNetworkRangeWalkFrom();
// Whether such a walk goes to the workers as measured (the default): each
// way's time per instance is kept, the faster taken and the other tried
// again now and then; the frame's thread otherwise runs the list alone,
// waking nobody. false always hands it over.
void setAnimationNetworkRangeWalkAdapts(bool adapts);
// Walks taken over from the databases so far (handed over or not).
uint64_t getAnimationNetworkRangeWalkCount();
// Of those, the walks that ran the list the last one made, walking nothing
// (see noteAnimationNetworkPlanChanged): handed over again, or run on this
// thread alone where the workers do not pay or there are none.
uint64_t getAnimationNetworkListedWalkCount();
// Told by an instance whose prepared plan is made anew or freed (what a
// walk reads of it to list it may change): a database's walk taken over is
// reused as the next one's list only while no plan changed and the
// database's class chains did not. Any thread.
void noteAnimationNetworkPlanChanged();
// How the walks handed to the workers went, summed over the walks since the
// last reset (the frame's thread keeps them; read them between frames).
struct PAnimationRangeWalkStats {
    // Stretches kicked to the workers, and the range jobs they were given.
    uint64_t kicks;
    uint64_t jobs;
    // Of those jobs, the ones a worker took (the others were run by the
    // frame's thread once the stretch was done, finding nothing left).
    uint64_t jobsOnWorkers;
    // Microseconds from each kick to the start of each job a worker took,
    // summed, and the longest of them.
    double joinMicroseconds;
    double latestJoinMicroseconds;
    // Instances the kicked stretches listed, those the workers and the
    // frame's thread gave their frame (every listed instance is run once:
    // the two add up to the listed ones) and, of both, those taken from
    // the runner's own slice of a list handed over whole.
    uint64_t listed;
    uint64_t onWorkers;
    uint64_t onFrameThread;
    uint64_t fromOwnSlice;
    // Microseconds from each kick to the frame's thread's first run (the
    // kick's own system calls included) and to the end of its runs, to the
    // end of each range job a worker took, and to the stretch's last
    // instance done, each summed; and the microseconds the workers' range
    // jobs and the frame thread's runs took from start to end, summed (over
    // the instances each side ran: its time an instance).
    double frameThreadStartMicroseconds;
    double frameThreadEndMicroseconds;
    double workerEndMicroseconds;
    double doneMicroseconds;
    double workerBusyMicroseconds;
    double frameThreadBusyMicroseconds;
};
PAnimationRangeWalkStats getAnimationNetworkRangeWalkStats();
void resetAnimationNetworkRangeWalkStats();
// Instances a worker takes at a time from the walk's ranges.
constexpr uint32_t kDefaultAnimationNetworkRangeRun = 16;
void setAnimationNetworkRangeRun(uint32_t instances);
uint32_t getAnimationNetworkRangeRun();
// Whether this frame's walk fetches ahead: only a walk of a few hundred
// instances or more (decided from the last walk's length), whose networks
// no longer stay in the caches from frame to frame. Any thread may ask.
inline bool animationNetworksFetchedAhead();
PBlockPool* getAnimationNetworkJobBlocks();

// The database's batched update calls these.
const PAnimationNetworkHooks* animationNetworkHooks();

// What every instance's beginning reads of the frame's evaluation, kept
// as it changes where the module changes it, so that an instance reads it
// without calling into the module.
namespace PAnimationNetworkFrame {

struct State {
    // The application's scratch block.
    PAnimationNetworkScratch scratch;
    // The batch pool, null for inline evaluation.
    PThreadPoolQueued* pool;
    // See setAnimationNetworkInlineWork.
    uint32_t inlineWork;
    // Set while the batches are evaluated as they are begun (see
    // animationNetworkBatchRunsInline); read only with a pool.
    bool batchesInline;
};
// Written and read by the thread that runs the frame only.
extern State g_state;
// Whether this frame's walk fetches ahead; read by the workers too.
extern std::atomic<bool> g_fetchAhead;

// The counting part of animationNetworkBatchRunsInline, with a pool whose
// batches run inline: true.
bool countInlineBatchMember(uint32_t work);

} // namespace PAnimationNetworkFrame

inline const PAnimationNetworkScratch& getAnimationNetworkScratch()
{
    return PAnimationNetworkFrame::g_state.scratch;
}

inline bool animationNetworkBatchesRunInline()
{
    return PAnimationNetworkFrame::g_state.pool && PAnimationNetworkFrame::g_state.batchesInline;
}

inline bool animationNetworkBatchRunsInline(uint32_t work)
{
    return animationNetworkBatchesRunInline() && PAnimationNetworkFrame::countInlineBatchMember(work);
}

inline PThreadPoolQueued* getAnimationNetworkJobPool()
{
    return PAnimationNetworkFrame::g_state.pool;
}

inline uint32_t getAnimationNetworkInlineWork()
{
    return PAnimationNetworkFrame::g_state.inlineWork;
}

inline bool animationNetworksFetchedAhead()
{
    return PAnimationNetworkFrame::g_fetchAhead.load(std::memory_order_relaxed);
}

} // namespace Zaviz
