#include "engine/core/threads/PThreadPoolQueued.h"

#include <chrono>
#include <memory>
#include <new>

#include "engine/core/threads/PSpinWait.h"

namespace Zaviz {

namespace {

std::atomic<uint64_t> g_poolSerials{0};

} // namespace

PThreadPoolQueued::PThreadPoolQueued(uint32_t workerCount, uint32_t capacity)
    : PThreadPoolBase(workerCount, capacity),
      m_serial(g_poolSerials.fetch_add(1, std::memory_order_relaxed) + 1)
{
    m_jobs = new (std::nothrow) PThreadPoolJob*[m_capacity ? m_capacity : 1]();
    m_jobs1 = new (std::nothrow) PThreadPoolJob*[m_capacity ? m_capacity : 1]();
    createSemaphore(&m_done, 0, static_cast<int32_t>(m_workerCount > 0 ? m_workerCount : 1));
}

PThreadPoolQueued::~PThreadPoolQueued()
{
    waitForRunningBatch();
    stopWorkers();
    destroySemaphore(m_done);
    delete[] m_jobs;
    delete[] m_jobs1;
}

void PThreadPoolQueued::wakeWorkersToStop()
{
    m_wakeWord.fetch_add(1, std::memory_order_seq_cst);
    m_wakeWord.notify_all();
}

PResult PThreadPoolQueued::submit(PThreadPoolJob* job)
{
    if (!job)
        return P_NULL_POINTER;
    if (!m_jobs || !m_jobs1)
        return P_OUT_OF_MEMORY;
    job->m_bufferIndex = m_fillIndex;
    if (m_fillCount >= m_capacity)
        return P_RESOURCE_UNAVAILABLE;
    (m_fillIndex == 0 ? m_jobs : m_jobs1)[m_fillCount++] = job;
    return P_OK;
}

bool PThreadPoolQueued::startBatch()
{
    if (!m_batchWaited[1 - m_fillIndex])
        return false;
    m_runningIndex = m_fillIndex;
    m_unfinished.store(m_fillCount, std::memory_order_relaxed);
    // Published with the jobs filled in before: a taker that sees the word
    // sees them.
    m_untaken.store(uint64_t(m_fillIndex) << 63 | uint64_t(m_fillCount) << 32, std::memory_order_release);
    m_batchWaited[m_fillIndex] = 0;
    m_fillIndex = 1 - m_fillIndex;
    m_fillCount = 0;
    ++m_kickCount;
    m_startedBatches.fetch_add(1, std::memory_order_seq_cst);
    return true;
}

PResult PThreadPoolQueued::kick()
{
    if (m_fillCount == 0)
        return P_OK;
    if (m_enabledCount == 0) {
        // No worker to hand the batch to: the caller does the work itself.
        return kickOnCallingThread(nullptr, 0);
    }
    const uint32_t jobs = m_fillCount;
    if (!startBatch())
        return P_RESOURCE_UNAVAILABLE;
    // A worker that goes to sleep after the batch was started saw it started
    // and does not sleep: the two orders are total (seq_cst), so no wake is
    // lost. Workers awake take jobs until none is left; of those asleep, no
    // more are woken than the batch has jobs the awake ones do not take (a
    // wake is a system call here and a wait for the scheduler there).
    const uint32_t sleeping = m_sleeping.load(std::memory_order_seq_cst);
    const uint32_t awake = m_enabledCount > sleeping ? m_enabledCount - sleeping : 0;
    const uint32_t wanted = jobs < m_enabledCount ? jobs : m_enabledCount;
    uint32_t wakes = wanted > awake ? wanted - awake : 0;
    wakes = wakes < sleeping ? wakes : sleeping;
    if (wakes == 0)
        return P_OK;
    // All of them at once, on the one word: each wake here is the scheduler
    // putting a sleeping processor back to work, which takes the longer the
    // longer it slept (milliseconds after a few), so that a wake passed on
    // by a woken worker would wait for two of those in a row. The kernel
    // keeps this thread for a few tens of microseconds a worker meanwhile.
    m_wakeWord.fetch_add(1, std::memory_order_seq_cst);
    wakeAsleep(wakes);
    return P_OK;
}

void PThreadPoolQueued::wakeAsleep(uint32_t count)
{
    if (count >= m_sleeping.load(std::memory_order_seq_cst)) {
        m_wakeWord.notify_all();
        return;
    }
    for (uint32_t i = 0; i < count; ++i)
        m_wakeWord.notify_one();
}

PResult PThreadPoolQueued::kickOnCallingThread(void* scratch, uint32_t scratchSize)
{
    if (m_fillCount == 0)
        return P_OK;
    if (!startBatch())
        return P_RESOURCE_UNAVAILABLE;
    // A worker still awake from an earlier wake may take a job too: the
    // batch is over when its last job is, whoever ran it.
    while (PThreadPoolJob* job = takeRunningJob()) {
        job->run(scratch, scratchSize);
        finishJob();
    }
    waitForRunningBatch();
    return P_OK;
}

PThreadPoolJob* PThreadPoolQueued::takeRunningJob()
{
    return takeJob(false);
}

PThreadPoolJob* PThreadPoolQueued::takeLastRunningJob()
{
    return takeJob(true);
}

PThreadPoolJob* PThreadPoolQueued::takeJob(bool last)
{
    constexpr uint64_t kEndMask = 0x7FFFFFFFu;
    uint64_t untaken = m_untaken.load(std::memory_order_acquire);
    for (;;) {
        const uint32_t next = uint32_t(untaken);
        const uint32_t end = uint32_t((untaken >> 32) & kEndMask);
        if (next >= end)
            return nullptr;
        const uint64_t buffer = untaken >> 63;
        const uint32_t place = last ? end - 1 : next;
        const uint64_t left = buffer << 63 | uint64_t(last ? end - 1 : end) << 32 | (last ? next : next + 1);
        // The word as it was read is the running batch with that job not
        // taken, whichever batch it was read in.
        if (m_untaken.compare_exchange_weak(untaken, left, std::memory_order_acq_rel,
                                            std::memory_order_acquire))
            return (buffer == 0 ? m_jobs : m_jobs1)[place];
    }
}

void PThreadPoolQueued::finishJob()
{
    if (m_unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1)
        signalSemaphore(m_done);
}

void PThreadPoolQueued::workerLoop(PWorker* worker)
{
    uint64_t seen = m_startedBatches.load(std::memory_order_seq_cst);
    // A kick before this worker first looked counted it awake and may have
    // woken no one: whatever that batch has left is taken before the first
    // sleep.
    while (PThreadPoolJob* job = takeRunningJob()) {
        job->run(worker->scratch, m_scratchSize);
        finishJob();
    }
    for (;;) {
        // In one order with the kicker's start of a batch and its count of
        // the sleeping: either the kick counts this worker asleep and moves
        // the word on after it was read here (the wait then returns), or
        // this worker sees the batch started and does not sleep.
        const uint32_t word = m_wakeWord.load(std::memory_order_seq_cst);
        m_sleeping.fetch_add(1, std::memory_order_seq_cst);
        if (m_startedBatches.load(std::memory_order_seq_cst) == seen && !isStopRequested())
            m_wakeWord.wait(word, std::memory_order_seq_cst);
        m_sleeping.fetch_sub(1, std::memory_order_seq_cst);
        for (;;) {
            if (isStopRequested())
                return;
            seen = m_startedBatches.load(std::memory_order_acquire);
            // A wake that comes after its batch was done finds no job, or
            // jobs of a later batch, which are as good to run.
            while (PThreadPoolJob* job = takeRunningJob()) {
                job->run(worker->scratch, m_scratchSize);
                finishJob();
            }
            // The next batch, if it comes soon, is taken without a wake.
            const bool started = spinUntil(
                [this, seen] {
                    return m_startedBatches.load(std::memory_order_acquire) != seen || isStopRequested();
                },
                std::chrono::microseconds(m_spinMicroseconds.load()));
            if (!started)
                break;
        }
    }
}

void PThreadPoolQueued::waitForRunningBatch()
{
    if (m_batchWaited[m_runningIndex])
        return;
    // Jobs being run end soon: a short look saves sleeping and being woken,
    // each a system call and a wait for the scheduler.
    spinUntil([this] { return m_unfinished.load(std::memory_order_acquire) == 0; },
              std::chrono::microseconds(kWaitSpinMicroseconds));
    // The batch's last job signals once.
    waitSemaphore(m_done);
    m_batchWaited[m_runningIndex] = 1;
}

void PThreadPoolQueued::wait(PThreadPoolJob* job)
{
    if (!job || m_batchWaited[job->m_bufferIndex & 1])
        return;
    // Only the running batch can be unwaited: a kick is refused before then.
    waitForRunningBatch();
}

void PThreadPoolQueued::waitHelping(PThreadPoolJob* job, void* scratch, uint32_t scratchSize)
{
    if (!job || m_batchWaited[job->m_bufferIndex & 1])
        return;
    // From the end: the jobs submitted last are those whose data this
    // thread touched last, still in its caches; the workers start from the
    // front.
    while (PThreadPoolJob* taken = takeLastRunningJob()) {
        taken->run(scratch, scratchSize);
        finishJob();
    }
    waitForRunningBatch();
}

void PThreadPoolQueued::waitRunningBatchHelping(void* scratch, uint32_t scratchSize)
{
    if (m_batchWaited[m_runningIndex])
        return;
    while (PThreadPoolJob* taken = takeLastRunningJob()) {
        taken->run(scratch, scratchSize);
        finishJob();
    }
    waitForRunningBatch();
}

PThreadPoolQueued* PThreadPoolQueued::getInstance()
{
    if (getThreadPoolWorkerCount() == 0)
        return nullptr;
    // Built once; destroyed at exit, which stops and joins its workers.
    static const std::unique_ptr<PThreadPoolQueued> instance(static_cast<PThreadPoolQueued*>(
        startConfigured(new PThreadPoolQueued(getThreadPoolWorkerCount(), getThreadPoolQueueLength()))));
    return instance.get();
}

} // namespace Zaviz
