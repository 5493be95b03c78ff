/*
 * Runs jobs placed in a block pool through a queued thread pool, and checks who owns their memory:
 * deleting a job runs its destructor but leaves the block taken until it is freed to the pool. A
 * pool that is null or has too small blocks gives a null job.
 */
#include "engine/core/threads/PFreelistAllocatedThreadPoolJob.h"

#include <gtest/gtest.h>

#include <future>
#include <set>
#include <vector>

#include "Watchdog.h"
#include "engine/core/threads/PThreadPoolQueued.h"

using namespace Zaviz;

namespace {

// Given to startWorkers and compared again in run, so both must use this constant.
constexpr uint32_t kScratch = 2048;

class TripleJob : public PFreelistAllocatedThreadPoolJob {
public:
    TripleJob(int input, int* destroyed) : input(input), destroyed(destroyed) {}
    ~TripleJob() override { ++*destroyed; }

    PResult run(void* scratch, uint32_t scratchSize) override
    {
        value = input * 3;
        sawScratch = scratch != nullptr && scratchSize == kScratch;
        ++runs;
        return 0;
    }

    int input;
    int* destroyed;
    // No input gives -1, so a job that never ran stands out; input 4 gives 12.
    int value = -1;
    int runs = 0;
    bool sawScratch = false;
};

} // namespace

TEST(PFreelistAllocatedThreadPoolJob, RunsAsABatchAndLeavesItsBlockToThePool)
{
    // Runs on its own thread so that the watchdog can wait for it from outside.
    auto run = std::async(std::launch::async, [] {
        PBlockPool pool(sizeof(TripleJob), 4, "testJobs");
        PThreadPoolQueued workers(2, 64);
        EXPECT_EQ(workers.startWorkers(kScratch, 65536), 0);
        int destroyed = 0;
        std::vector<TripleJob*> jobs;
        for (int i = 0; i < 10; ++i) {
            TripleJob* job = new (&pool) TripleJob(i, &destroyed);
            if (!job) {
                ADD_FAILURE() << "no block for job " << i;
                return;
            }
            jobs.push_back(job);
            EXPECT_EQ(workers.submit(job), 0);
        }
        EXPECT_EQ(workers.kick(), 0);
        // Waits for the last job only, yet all ten are read next: the wait must cover the whole
        // batch.
        workers.wait(jobs.back());
        for (TripleJob* job : jobs) {
            EXPECT_EQ(job->runs, 1);
            EXPECT_EQ(job->value, job->input * 3);
            EXPECT_TRUE(job->sawScratch);
        }

        // Keeps the addresses for comparison after the jobs are deleted.
        const std::set<void*> blocks(jobs.begin(), jobs.end());
        for (TripleJob* job : jobs)
            delete job;
        EXPECT_EQ(destroyed, 10);
        // Deleting returned nothing: the pool hands out other blocks...
        void* fresh = pool.allocate();
        EXPECT_EQ(blocks.count(fresh), 0u);
        pool.free(fresh);
        // ...until the owner frees a job's block, which comes back next.
        pool.free(jobs[3]);
        EXPECT_EQ(pool.allocate(), static_cast<void*>(jobs[3]));
    });
    qorvtest::waitOrAbort(run, "free-list jobs");
}

TEST(PFreelistAllocatedThreadPoolJob, NoJobWithoutAFittingPool)
{
    int destroyed = 0;
    PBlockPool tiny(16, 4, "tinyJobs");
    ASSERT_LT(tiny.getElementSize(), sizeof(TripleJob));
    // A null from operator new skips the constructor, so no job exists to delete.
    EXPECT_EQ(new (&tiny) TripleJob(1, &destroyed), nullptr);
    EXPECT_EQ(new (static_cast<PBlockPool*>(nullptr)) TripleJob(1, &destroyed), nullptr);
    EXPECT_EQ(tiny.getChunkCount(), 0u) << "nothing was taken from the pool";
}
