/*
 * Runs submitted jobs on a fixed set of worker threads fed by a ring of job pointers. submit gives
 * the job a completion semaphore, puts it in the ring and adds a count to m_work; a worker takes
 * that count, removes the job, runs it with its own scratch memory and signals the completion.
 * wait takes that signal and returns the semaphore to a cache shared by all pools. submit uses no
 * lock, so only one thread at a time may call it on a pool. The base class holds the workers and
 * their memory, the derived pool the queue.
 */
#include "engine/core/threads/PThreadPool.h"

#include <sched.h>

#include <memory>
#include <mutex>
#include <thread>

#include "engine/core/memory/PAlignedHeap.h"

namespace Zaviz {

namespace {

// Spare completion semaphores (count 0, maximum 1) shared by every pool, so
// that a steady stream of jobs makes no system object.
class PEventCache {
public:
    static constexpr uint32_t kCapacity = 32;

    PSemaphoreHandle* take()
    {
        {
            std::lock_guard<std::mutex> guard(m_guard);
            // A spare comes back only after its signal was taken, so its count is 0 as for a new
            // one.
            if (m_count > 0)
                return m_spares[--m_count];
        }
        PSemaphoreHandle* semaphore = nullptr;
        createSemaphore(&semaphore, 0, 1);
        return semaphore;
    }

    // Keeps the semaphore as a spare, or destroys it when the cache is full.
    void give(PSemaphoreHandle* semaphore)
    {
        {
            std::lock_guard<std::mutex> guard(m_guard);
            if (m_count < kCapacity) {
                m_spares[m_count++] = semaphore;
                return;
            }
        }
        // Destroyed outside the guard, so other threads need not wait for it.
        destroySemaphore(semaphore);
    }

    void empty()
    {
        std::lock_guard<std::mutex> guard(m_guard);
        while (m_count > 0)
            destroySemaphore(m_spares[--m_count]);
    }

private:
    std::mutex m_guard;
    PSemaphoreHandle* m_spares[kCapacity] = {};
    uint32_t m_count = 0;
};

// Never destroyed: pools destroyed at exit still give their semaphores back.
PEventCache& eventCache()
{
    static PEventCache* const cache = new PEventCache;
    return *cache;
}

// Pools alive now; the last one to go empties the semaphore cache.
std::atomic<uint32_t> g_poolCount{0};

std::atomic<uint32_t> g_workerCount{0};
std::atomic<uint32_t> g_scratchSize{262144};
std::atomic<uint32_t> g_stackSize{10240};
std::atomic<uint32_t> g_queueLength{1024};

constexpr uint32_t kScratchAlignment = 128;
const char* const kWorkerThreadName = "ZavizEngineWorkerThread";

// Gives 1024 for 1000 and 2 for 0 or 1, since a ring that keeps one slot empty needs two. Stopping
// at 0x80000000 prevents a doubling to 0, which would loop forever.
uint32_t powerOfTwoAtLeast(uint32_t value)
{
    uint32_t power = 2;
    while (power < value && power < 0x80000000u)
        power *= 2;
    return power;
}

} // namespace

PThreadPoolBase::PThreadPoolBase(uint32_t workerCount, uint32_t capacity)
    : m_workerCount(workerCount > 0xFFFF ? 0xFFFF : workerCount), m_capacity(capacity)
{
    g_poolCount.fetch_add(1);
}

PThreadPoolBase::~PThreadPoolBase()
{
    delete[] m_workers;
    alignedFree(m_scratch);
    // fetch_sub returns the value before the subtraction, so 1 means this was the last pool.
    if (g_poolCount.fetch_sub(1) == 1)
        eventCache().empty();
}

uint32_t PThreadPoolBase::workerEntry(void* worker)
{
    PWorker* record = static_cast<PWorker*>(worker);
    record->pool->workerLoop(record);
    return 0;
}

PResult PThreadPoolBase::startWorkers(uint32_t scratchSize, uint32_t stackSize)
{
    if (m_started)
        return P_SET_ONCE;
    // Each worker's scratch starts on a line of its own: workers write theirs
    // at every job, and two sharing a cache line would take it from each
    // other's caches at every write.
    const uint64_t stride =
        (uint64_t(scratchSize) + kScratchAlignment - 1) / kScratchAlignment * kScratchAlignment;
    // Worked out in 64 bits, as a large scratch size times up to 65535 workers would overflow 32.
    // A scratch size of 200 gives a stride of 256, so three workers need 768 bytes.
    const uint64_t scratchBytes = stride * m_workerCount;
    if (scratchBytes > SIZE_MAX)
        return P_OUT_OF_MEMORY;
    m_scratch = static_cast<uint8_t*>(alignedAllocate(static_cast<size_t>(scratchBytes), kScratchAlignment));
    if (!m_scratch)
        return P_OUT_OF_MEMORY;
    m_workers = new (std::nothrow) PWorker[m_workerCount];
    if (!m_workers) {
        alignedFree(m_scratch);
        m_scratch = nullptr;
        return P_OUT_OF_MEMORY;
    }
    m_scratchSize = scratchSize;
    m_started = true;
    for (uint32_t i = 0; i < m_workerCount; ++i) {
        PWorker& worker = m_workers[i];
        // Filled in before the thread is created, because the new thread reads the record at once.
        worker = PWorker{
            this, m_scratch + size_t(i) * size_t(stride), nullptr, uint16_t(i), uint16_t(m_workerCount), 0};
        if (createThread(&worker.thread, stackSize, workerEntry, &worker, P_THREAD_PRIORITY_BELOW_NORMAL,
                         kWorkerThreadName) != P_OK)
            continue;
        worker.enabled = 1;
        ++m_enabledCount;
    }
    return m_enabledCount > 0 || m_workerCount == 0 ? P_OK : P_SYSTEM_ERROR;
}

void PThreadPoolBase::stopWorkers()
{
    // Set before the wakes: a worker that found the ring empty without seeing the flag would use
    // up its wake and sleep again.
    m_stopRequested.store(true, std::memory_order_release);
    if (!m_workers)
        return;
    wakeWorkersToStop();
    for (uint32_t i = 0; i < m_workerCount; ++i) {
        PWorker& worker = m_workers[i];
        if (!worker.enabled)
            continue;
        // Joined before release, because releasing an unjoined thread would detach it and leave it
        // using memory the pool is about to free.
        waitForThread(worker.thread, nullptr);
        releaseThread(worker.thread);
        worker.thread = nullptr;
    }
    // The flags go down once every worker has ended.
    for (uint32_t i = 0; i < m_workerCount; ++i)
        m_workers[i].enabled = 0;
    m_enabledCount = 0;
}

PThreadPool::PThreadPool(uint32_t workerCount, uint32_t capacity)
    : PThreadPoolBase(workerCount, powerOfTwoAtLeast(capacity))
{
    // The capacity is a power of two, so the mask wraps an index: with 1024 slots, (1023 + 1) &
    // 1023 is 0.
    m_mask = m_capacity - 1;
    m_jobs = new (std::nothrow) PThreadPoolJob*[m_capacity]();
    // Room for a count per queued job and one stop wake per worker.
    createSemaphore(&m_work, 0, static_cast<int32_t>(m_capacity + m_workerCount));
}

PThreadPool::~PThreadPool()
{
    // Must come first, since the workers use the semaphore and the ring until they are joined.
    stopWorkers();
    destroySemaphore(m_work);
    delete[] m_jobs;
}

void PThreadPool::wakeWorkersToStop()
{
    // These counts come on top of those of jobs still queued, so the queued jobs are run before
    // the workers find the ring empty and leave.
    for (uint32_t i = 0; i < m_workerCount; ++i)
        signalSemaphore(m_work);
}

PResult PThreadPool::submit(PThreadPoolJob* job)
{
    if (!job)
        return P_NULL_POINTER;
    if (!m_jobs || !m_work)
        return P_OUT_OF_MEMORY;
    const uint32_t write = m_write.load(std::memory_order_relaxed);
    // One slot always stays empty, because equal indexes mean an empty ring; 1024 slots hold at
    // most 1023 jobs.
    const uint32_t next = (write + 1) & m_mask;
    // A refused job keeps no semaphore, so a wait on it cannot hang.
    if (next == m_read.load(std::memory_order_acquire))
        return P_RESOURCE_UNAVAILABLE;
    job->m_completion = eventCache().take();
    if (!job->m_completion)
        return P_OUT_OF_MEMORY;
    m_jobs[write] = job;
    // The slot is filled before the index moves, and the index moves before the wake. Otherwise a
    // worker could read an old slot, or spend the count on a ring that still looked empty.
    m_write.store(next, std::memory_order_release);
    signalSemaphore(m_work);
    return P_OK;
}

void PThreadPool::workerLoop(PWorker* worker)
{
    for (;;) {
        waitSemaphore(m_work);
        PThreadPoolJob* job = nullptr;
        {
            // Workers take turns at the read index, so no two get the same job. The job runs after
            // the lock is dropped, so others can take theirs meanwhile.
            PMutexLock lock(&m_mutex);
            const uint32_t read = m_read.load(std::memory_order_relaxed);
            if (read != m_write.load(std::memory_order_acquire)) {
                job = m_jobs[read];
                m_read.store((read + 1) & m_mask, std::memory_order_release);
            }
        }
        if (!job) {
            // Only a stop wake finds the ring empty: every job brings its own.
            if (isStopRequested())
                return;
            continue;
        }
        // Copied before the run, so the job is not touched afterwards; once signalled, the waiting
        // thread may destroy it.
        PSemaphoreHandle* completion = job->m_completion;
        job->run(worker->scratch, m_scratchSize);
        signalSemaphore(completion);
    }
}

void PThreadPool::wait(PThreadPoolJob* job)
{
    if (!job || !job->m_completion)
        return;
    waitSemaphore(job->m_completion);
    eventCache().give(job->m_completion);
    // Cleared so that a second wait returns at once. Only one thread may wait for a job, since
    // there is just one signal to take.
    job->m_completion = nullptr;
}

PThreadPoolBase* PThreadPoolBase::startConfigured(PThreadPoolBase* pool)
{
    // Takes ownership of the pool: one that cannot start is deleted and null is returned.
    if (pool && pool->startWorkers(getThreadPoolScratchSize(), getThreadPoolStackSize()) != P_OK) {
        delete pool;
        pool = nullptr;
    }
    return pool;
}

PThreadPool* PThreadPool::getInstance()
{
    // Checked on every call and before the pool is built, so a count of 0 does not use up the
    // single build. The settings are read at that build; later changes to them do not resize the
    // pool.
    if (getThreadPoolWorkerCount() == 0)
        return nullptr;
    // Built once; destroyed at exit, which stops and joins its workers.
    static const std::unique_ptr<PThreadPool> instance(static_cast<PThreadPool*>(
        startConfigured(new PThreadPool(getThreadPoolWorkerCount(), getThreadPoolQueueLength()))));
    return instance.get();
}

uint32_t getUsableHardwareThreads()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors the calling thread may run on, so one limited to 2 of 8 gets 2. If
    // that fails the machine's count is used, or 1 when it is unknown.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return uint32_t(CPU_COUNT(&set));
    const unsigned threads = std::thread::hardware_concurrency();
    return threads > 0 ? threads : 1;
}

void setThreadPoolWorkerCount(uint32_t count)
{
    g_workerCount.store(count);
}

void setThreadPoolScratchSize(uint32_t bytes)
{
    g_scratchSize.store(bytes);
}

void setThreadPoolStackSize(uint32_t bytes)
{
    // Values below kThreadMinimumStackSize are accepted here and raised when createThread starts
    // the worker.
    g_stackSize.store(bytes);
}

void setThreadPoolQueueLength(uint32_t length)
{
    g_queueLength.store(length);
}

uint32_t getThreadPoolWorkerCount()
{
    return g_workerCount.load();
}

uint32_t getThreadPoolScratchSize()
{
    return g_scratchSize.load();
}

uint32_t getThreadPoolStackSize()
{
    return g_stackSize.load();
}

uint32_t getThreadPoolQueueLength()
{
    return g_queueLength.load();
}

} // namespace Zaviz
