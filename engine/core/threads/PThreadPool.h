// Worker-thread pools that run engine jobs: the shared base, its
// process-wide configuration, and the single-job pool in which every job has
// its own completion. The batch pool is PThreadPoolQueued.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/memory/PMemoryBase.h"
#include "engine/core/threads/PMutex.h"
#include "engine/core/threads/PSemaphore.h"
#include "engine/core/threads/PThread.h"

namespace Zaviz {

// The base of every engine job. A plain job lives on the engine heap and is
// freed there when deleted; PFreelistAllocatedThreadPoolJob lives in a block
// pool instead.
class PThreadPoolJob : public PMemoryBase {
public:
    virtual ~PThreadPoolJob() = default;
    // Runs on a worker with that worker's scratch area.
    virtual PResult run(void* scratch, uint32_t scratchSize) = 0;

    // Belong to the pool the job is submitted to: the single-job pool keeps
    // the job's completion semaphore, the batch pool the job buffer it joined.
    PSemaphoreHandle* m_completion = nullptr;
    uint32_t m_bufferIndex = 0;
};

class PThreadPoolBase : public PMemoryBase {
public:
    struct PWorker {
        PThreadPoolBase* pool;
        uint8_t* scratch;
        PThreadHandle* thread;
        uint16_t index;
        uint16_t workerCount;
        // 1 while the worker's thread runs; a worker whose thread could not
        // be started is left disabled and never waited for.
        uint8_t enabled;
    };

    PThreadPoolBase(uint32_t workerCount, uint32_t capacity);
    virtual ~PThreadPoolBase();
    PThreadPoolBase(const PThreadPoolBase&) = delete;
    PThreadPoolBase& operator=(const PThreadPoolBase&) = delete;

    virtual void workerLoop(PWorker* worker) = 0;
    // 0, or 14 when the pool is full.
    virtual PResult submit(PThreadPoolJob* job) = 0;
    virtual PResult kick() = 0;
    virtual void wait(PThreadPoolJob* job) = 0;

    // Allocates the scratch block (scratch size per worker, each worker's
    // aligned to 128, so that no two share a cache line) and starts the
    // worker threads, named "ZavizEngineWorkerThread", below normal
    // priority. 0 when at least one worker runs; 13 without scratch; 9 when
    // no thread could be started; 23 when already started.
    PResult startWorkers(uint32_t scratchSize, uint32_t stackSize);

    uint32_t getWorkerCount() const { return m_workerCount; }
    uint32_t getEnabledWorkerCount() const { return m_enabledCount; }
    uint32_t getScratchSize() const { return m_scratchSize; }

protected:
    // Starts a new process pool's workers with the configured scratch and
    // stack sizes: the pool, or null (the pool deleted) when none starts.
    static PThreadPoolBase* startConfigured(PThreadPoolBase* pool);
    // Asks the workers to stop, wakes them through wakeWorkersToStop and
    // joins them. Each pool calls it from its destructor, before anything
    // the workers wait on goes away.
    void stopWorkers();
    virtual void wakeWorkersToStop() = 0;
    bool isStopRequested() const { return m_stopRequested.load(std::memory_order_acquire); }

    PWorker* m_workers = nullptr;
    uint32_t m_workerCount;
    uint32_t m_enabledCount = 0;
    uint8_t* m_scratch = nullptr;
    uint32_t m_scratchSize = 0;
    PThreadPoolJob** m_jobs = nullptr;
    uint32_t m_capacity;

private:
    static uint32_t workerEntry(void* worker);

    std::atomic<bool> m_stopRequested{false};
    bool m_started = false;
};

// Single jobs on a ring of a power-of-two capacity (one slot stays empty, so
// a ring of 4 takes 3 jobs). Each job gets a completion semaphore from a
// shared cache of spares, so steady submitting makes no system object.
class PThreadPool : public PThreadPoolBase {
public:
    PThreadPool(uint32_t workerCount, uint32_t capacity);
    ~PThreadPool() override;

    // The process's single-job pool, built on first call from the
    // configuration; null when the worker count is 0 or no worker starts.
    static PThreadPool* getInstance();

    void workerLoop(PWorker* worker) override;
    // Producer thread only. 14 when the ring is full (the job keeps no
    // semaphore then, and waiting on it returns at once); 13 without a
    // completion semaphore.
    PResult submit(PThreadPoolJob* job) override;
    // Nothing to do: submitted jobs start at once.
    PResult kick() override { return P_OK; }
    // Waits for the job's completion; at once for a job with none.
    void wait(PThreadPoolJob* job) override;

protected:
    void wakeWorkersToStop() override;

private:
    PSemaphoreHandle* m_work = nullptr;
    PMutex m_mutex;
    uint32_t m_mask;
    std::atomic<uint32_t> m_write{0};
    std::atomic<uint32_t> m_read{0};
};

// The hardware threads this process may run on (its affinity, which a
// container or `taskset` narrows), at least 1: what a pool's workers plus
// the thread that hands them work may use without oversubscribing.
uint32_t getUsableHardwareThreads();

// Process-wide configuration of the engine's pools.
void setThreadPoolWorkerCount(uint32_t count);
void setThreadPoolScratchSize(uint32_t bytes);
void setThreadPoolStackSize(uint32_t bytes);
void setThreadPoolQueueLength(uint32_t length);
uint32_t getThreadPoolWorkerCount();
uint32_t getThreadPoolScratchSize();
uint32_t getThreadPoolStackSize();
uint32_t getThreadPoolQueueLength();

} // namespace Zaviz
