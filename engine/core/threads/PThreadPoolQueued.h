// The batch pool: the producer fills one job buffer while the workers run the
// other. A batch is submitted, kicked (every worker wakes once), and waited
// for as a whole before the next kick.
#pragma once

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

protected:
    void wakeWorkersToStop() override;

private:
    PThreadPoolJob* takeRunningJob();
    void waitForRunningBatch();

    PSemaphoreHandle* m_done = nullptr;
    uint32_t m_fillIndex = 0;
    uint32_t m_runningIndex = 0;
    PThreadPoolJob** m_jobs1 = nullptr;
    uint32_t m_fillCount = 0;
    uint32_t m_runningCount = 0;
    uint8_t m_batchWaited[2] = {1, 1};
    PMutex m_mutex;
    uint32_t m_nextJob = 0;
};

} // namespace Zaviz
