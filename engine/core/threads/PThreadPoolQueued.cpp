#include "engine/core/threads/PThreadPoolQueued.h"

#include <chrono>
#include <memory>
#include <new>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Zaviz {

PThreadPoolQueued::PThreadPoolQueued(uint32_t workerCount, uint32_t capacity)
    : PThreadPoolBase(workerCount, capacity)
{
    m_jobs = new (std::nothrow) PThreadPoolJob*[m_capacity ? m_capacity : 1]();
    m_jobs1 = new (std::nothrow) PThreadPoolJob*[m_capacity ? m_capacity : 1]();
    m_asleep = new (std::nothrow) std::atomic<uint8_t>[m_workerCount ? m_workerCount : 1];
    for (uint32_t i = 0; m_asleep && i < (m_workerCount ? m_workerCount : 1); ++i)
        m_asleep[i].store(1);
    createSemaphore(&m_done, 0, static_cast<int32_t>(m_workerCount > 0 ? m_workerCount : 1));
}

PThreadPoolQueued::~PThreadPoolQueued()
{
    waitForRunningBatch();
    stopWorkers();
    destroySemaphore(m_done);
    delete[] m_jobs;
    delete[] m_jobs1;
    delete[] m_asleep;
}

void PThreadPoolQueued::wakeWorkersToStop()
{
    for (uint32_t i = 0; i < m_workerCount; ++i) {
        if (m_workers[i].enabled)
            signalSemaphore(m_workers[i].wake);
    }
}

PResult PThreadPoolQueued::submit(PThreadPoolJob* job)
{
    if (!job)
        return P_NULL_POINTER;
    if (!m_jobs || !m_jobs1 || !m_asleep)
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
    {
        PMutexLock lock(&m_mutex);
        m_runningIndex = m_fillIndex;
        m_runningCount = m_fillCount;
        m_nextJob = 0;
        m_unfinished.store(m_fillCount, std::memory_order_relaxed);
    }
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
    // A worker that said it sleeps after the batch was started saw it
    // started and does not sleep: the two orders are total (seq_cst), so no
    // wake is lost. No more workers are woken than the batch has jobs (a
    // wake is a system call here and a wait for the scheduler there): a
    // woken worker takes jobs until none is left. This thread wakes two at
    // most, and each worker woken wakes two more while any are wanted: the
    // kicking thread, which has its own share of the work, makes two system
    // calls rather than one for each worker (and is less often put off its
    // processor by a thread it woke).
    uint32_t asleep = 0;
    for (uint32_t i = 0; i < m_workerCount && asleep < jobs; ++i) {
        if (m_workers[i].enabled && m_asleep[i].load(std::memory_order_seq_cst))
            ++asleep;
    }
    const uint32_t now = asleep < kWakesEach ? asleep : kWakesEach;
    m_wakesWanted.store(asleep - now, std::memory_order_seq_cst);
    for (uint32_t woken = 0; woken < now && wakeOneAsleep(0);)
        ++woken;
    return P_OK;
}

bool PThreadPoolQueued::wakeOneAsleep(uint32_t from)
{
    for (uint32_t k = 0; k < m_workerCount; ++k) {
        const uint32_t i = (from + k) % m_workerCount;
        // Taking the flag makes this the worker's only wake: another thread
        // waking workers meanwhile goes on to the next one.
        if (m_workers[i].enabled && m_asleep[i].load(std::memory_order_seq_cst) &&
            m_asleep[i].exchange(0, std::memory_order_seq_cst)) {
            signalSemaphore(m_workers[i].wake);
            return true;
        }
    }
    return false;
}

void PThreadPoolQueued::passWakes(uint32_t index)
{
    for (uint32_t k = 0; k < kWakesEach; ++k) {
        uint32_t wanted = m_wakesWanted.load(std::memory_order_seq_cst);
        do {
            if (wanted == 0)
                return;
        } while (!m_wakesWanted.compare_exchange_weak(wanted, wanted - 1, std::memory_order_acq_rel));
        if (!wakeOneAsleep(index + 1))
            return;
    }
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
    PMutexLock lock(&m_mutex);
    if (m_nextJob >= m_runningCount)
        return nullptr;
    PThreadPoolJob** buffer = m_runningIndex == 0 ? m_jobs : m_jobs1;
    return buffer[m_nextJob++];
}

PThreadPoolJob* PThreadPoolQueued::takeLastRunningJob()
{
    PMutexLock lock(&m_mutex);
    if (m_nextJob >= m_runningCount)
        return nullptr;
    PThreadPoolJob** buffer = m_runningIndex == 0 ? m_jobs : m_jobs1;
    return buffer[--m_runningCount];
}

void PThreadPoolQueued::finishJob()
{
    if (m_unfinished.fetch_sub(1, std::memory_order_acq_rel) == 1)
        signalSemaphore(m_done);
}

void PThreadPoolQueued::workerLoop(PWorker* worker)
{
    // Without its sleep flags (their allocation failed) the pool takes no
    // job: its workers have nothing to wait for.
    if (!m_asleep)
        return;
    std::atomic<uint8_t>& asleep = m_asleep[worker->index];
    uint64_t seen = m_startedBatches.load(std::memory_order_seq_cst);
    for (;;) {
        asleep.store(1, std::memory_order_seq_cst);
        if (m_startedBatches.load(std::memory_order_seq_cst) == seen)
            waitSemaphore(worker->wake);
        // In one order with the kicker's wanted count and its taking of
        // the flag: either the kick sees this worker awake, or this worker
        // sees the wakes the kick wants passed on; neither may read the
        // other's old value, or the wakes the kick counted on are lost.
        asleep.store(0, std::memory_order_seq_cst);
        for (;;) {
            if (isStopRequested())
                return;
            seen = m_startedBatches.load(std::memory_order_acquire);
            // Before taking jobs of a batch: wakes workers the kick still
            // wants (a worker awake already may have had one of its wakes).
            passWakes(worker->index);
            // A wake that comes after its batch was done finds no job, or
            // jobs of a later batch, which are as good to run.
            while (PThreadPoolJob* job = takeRunningJob()) {
                job->run(worker->scratch, m_scratchSize);
                finishJob();
            }
            // The next batch, if it comes soon, is taken without a wake.
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::microseconds(m_spinMicroseconds.load());
            bool started = false;
            for (uint32_t turn = 0; !started; ++turn) {
                started = m_startedBatches.load(std::memory_order_acquire) != seen || isStopRequested();
                if (started || ((turn & 63) == 63 && std::chrono::steady_clock::now() >= until))
                    break;
#if defined(__x86_64__) || defined(__i386__)
                _mm_pause();
#else
                std::this_thread::yield();
#endif
            }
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
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(kWaitSpinMicroseconds);
    for (uint32_t turn = 0; m_unfinished.load(std::memory_order_acquire) != 0; ++turn) {
        if ((turn & 63) == 63 && std::chrono::steady_clock::now() >= until)
            break;
#if defined(__x86_64__) || defined(__i386__)
        _mm_pause();
#else
        std::this_thread::yield();
#endif
    }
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
