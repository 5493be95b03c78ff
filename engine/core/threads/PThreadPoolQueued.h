// The batch pool: the producer fills one job buffer while the workers run the
// other. A batch is submitted, kicked (the sleeping workers it wants wake at
// once, on one word), and waited for as a whole before the next kick. The
// batch is done when its last job is: a worker that wakes late finds nothing
// left and holds nobody up, and the waiting thread may take jobs of the batch
// itself meanwhile. A worker that ran out of jobs looks for the next batch a
// short while before it sleeps: a frame's batches follow each other closely,
// and waking a thread costs the kicking one a system call and the batch the
// thread's start.
#pragma once

#include <atomic>

#include "engine/core/threads/PThreadPool.h"

namespace Zaviz {

class PThreadPoolQueued : public PThreadPoolBase {
public:
    PThreadPoolQueued(uint32_t workerCount, uint32_t capacity);
    // Waits for a kicked batch that nobody waited for, then stops and joins
    // the workers.
    ~PThreadPoolQueued() override;

    // The process's batch pool, built on first call from the configuration;
    // null when the worker count is 0 or no worker starts.
    static PThreadPoolQueued* getInstance();

    void workerLoop(PWorker* worker) override;
    // Producer thread only. Adds the job to the buffer being filled; 14 when
    // it already holds `capacity` jobs.
    PResult submit(PThreadPoolJob* job) override;
    // Hands the filled buffer to the workers (nothing for an empty one).
    // 14 while the previous batch has not been waited for: its buffer would
    // be refilled under the running workers. Without running workers the
    // batch runs here, on the calling thread.
    PResult kick() override;
    // Waits for the whole batch of the job; at once when that batch was
    // already waited for.
    void wait(PThreadPoolJob* job) override;
    // The same, running jobs of the batch on the calling thread with the
    // given scratch while any is left untaken: for a producer whose jobs
    // fill the batch alone and can run in that scratch.
    void waitHelping(PThreadPoolJob* job, void* scratch, uint32_t scratchSize);
    // Runs the filled buffer on the calling thread with the given scratch,
    // waking no worker (nothing for an empty one), and returns once it is
    // done; a worker awake from an earlier kick may take some of its jobs,
    // with its own scratch. 14 as kick.
    PResult kickOnCallingThread(void* scratch, uint32_t scratchSize);
    // How long a worker out of jobs looks for the next batch before it
    // sleeps (0: it sleeps at once). A frame's batches come some microseconds
    // apart; looking longer burns time other programs could have.
    static constexpr uint32_t kDefaultSpinMicroseconds = 20;
    void setSpinMicroseconds(uint32_t microseconds) { m_spinMicroseconds.store(microseconds); }
    // How long a thread waiting for a batch looks for its end before it
    // sleeps until the batch's last job wakes it.
    static constexpr uint32_t kWaitSpinMicroseconds = 20;
    // Whether the last kicked batch is over (waiting for it would return at
    // once); true when it was waited for.
    bool isRunningBatchDone() const
    {
        return m_batchWaited[m_runningIndex] || m_unfinished.load(std::memory_order_acquire) == 0;
    }
    // Waits for the last kicked batch as waitHelping does, if it was not
    // waited for.
    void waitRunningBatchHelping(void* scratch, uint32_t scratchSize);
    // Jobs submitted since the last kick.
    uint32_t getFilledCount() const { return m_fillCount; }
    // Kicks of non-empty batches so far: a job joined by later submissions
    // is still being filled while this has not changed.
    uint64_t getKickCount() const { return m_kickCount; }
    // A number no other pool of this process has had, so that what was
    // measured of one pool is not taken for another made at its address.
    uint64_t getSerial() const { return m_serial; }

protected:
    void wakeWorkersToStop() override;

private:
    PThreadPoolJob* takeRunningJob();
    // The running batch's last job not taken yet.
    PThreadPoolJob* takeLastRunningJob();
    PThreadPoolJob* takeJob(bool last);
    // Counts a job of the running batch done; the last one signals.
    void finishJob();
    // Makes the filled buffer the running batch: false when the previous
    // batch has not been waited for.
    bool startBatch();
    // Wakes `count` of the workers asleep on the wake word, which was moved
    // on: all of them in one call when that is every one.
    void wakeAsleep(uint32_t count);
    void waitForRunningBatch();

    PSemaphoreHandle* m_done = nullptr;
    uint32_t m_fillIndex = 0;
    // The running batch's buffer, as the producer knows it.
    uint32_t m_runningIndex = 0;
    PThreadPoolJob** m_jobs1 = nullptr;
    uint32_t m_fillCount = 0;
    uint8_t m_batchWaited[2] = {1, 1};
    // The running batch's jobs not taken yet, in one word that every taker
    // moves on by compare-and-swap (no lock: a lock's waiters sleep and are
    // woken one after another, each a wait for the scheduler): the first
    // untaken place (bits 0-31), the end (bits 32-62) and the buffer (bit
    // 63). The workers take from the front, a waiting producer from the end.
    std::atomic<uint64_t> m_untaken{0};
    // Jobs of the running batch not done yet.
    std::atomic<uint32_t> m_unfinished{0};
    uint64_t m_kickCount = 0;
    const uint64_t m_serial;
    // Batches started so far, as the workers see them.
    std::atomic<uint64_t> m_startedBatches{0};
    // The word sleeping workers wait on (moved on by each kick that wakes
    // any, and to stop them), and the workers (about to be) asleep on it.
    std::atomic<uint32_t> m_wakeWord{0};
    std::atomic<uint32_t> m_sleeping{0};
    std::atomic<uint32_t> m_spinMicroseconds{kDefaultSpinMicroseconds};
};

} // namespace Zaviz
