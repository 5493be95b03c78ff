#include "engine/core/threads/PThreadPool.h"
#include "engine/core/threads/PThreadPoolQueued.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "Watchdog.h"

using namespace Zaviz;

namespace {

// Writes its own slot, so that results can be checked after the wait.
class SlotJob : public PThreadPoolJob {
public:
    PResult run(void* scratch, uint32_t scratchSize) override
    {
        value = input * 2;
        sawScratch = scratch != nullptr && scratchSize == kScratch;
        ++runs;
        return 0;
    }
    static constexpr uint32_t kScratch = 4096;
    int input = 0;
    int value = -1;
    bool sawScratch = false;
    int runs = 0;
};

std::vector<std::unique_ptr<SlotJob>> makeJobs(int count)
{
    std::vector<std::unique_ptr<SlotJob>> jobs;
    for (int i = 0; i < count; ++i) {
        jobs.push_back(std::make_unique<SlotJob>());
        jobs.back()->input = i;
    }
    return jobs;
}

} // namespace

TEST(PThreadPoolQueued, RunsBatchesAndStopsCleanly)
{
    auto run = std::async(std::launch::async, [] {
        PThreadPoolQueued pool(3, 2048);
        EXPECT_EQ(pool.startWorkers(SlotJob::kScratch, 10240), 0);
        EXPECT_EQ(pool.getEnabledWorkerCount(), 3u);
        for (int batch = 0; batch < 5; ++batch) {
            auto jobs = makeJobs(200 + batch);
            for (auto& job : jobs)
                EXPECT_EQ(pool.submit(job.get()), 0);
            EXPECT_EQ(pool.kick(), 0);
            pool.wait(jobs[0].get());
            // The whole batch is done; waiting on another of its jobs returns at once.
            pool.wait(jobs[1].get());
            for (auto& job : jobs) {
                EXPECT_EQ(job->runs, 1);
                EXPECT_EQ(job->value, job->input * 2);
                EXPECT_TRUE(job->sawScratch);
            }
        }
        // A kicked batch nobody waited for is finished before the workers stop.
        auto last = makeJobs(50);
        for (auto& job : last)
            pool.submit(job.get());
        pool.kick();
        return last;
    });
    auto last = qorvtest::waitOrAbort(run, "batch pool");
    for (auto& job : last)
        EXPECT_EQ(job->runs, 1);
}

TEST(PThreadPoolQueued, WorkersLookingForTheNextBatchLoseNoWakeAndStopAtOnce)
{
    // A kick wakes only the workers that said they sleep: whether a worker
    // is still looking for a batch, just going to sleep or asleep, every
    // batch is run by the workers (the waits here never help), each job
    // once; and a worker that would look for a minute stops when asked.
    for (uint32_t spin : {0u, 50u, 60000000u}) {
        SCOPED_TRACE(spin);
        auto run = std::async(std::launch::async, [spin] {
            PThreadPoolQueued pool(3, 64);
            pool.setSpinMicroseconds(spin);
            EXPECT_EQ(pool.startWorkers(SlotJob::kScratch, 10240), 0);
            for (int batch = 0; batch < 300; ++batch) {
                auto jobs = makeJobs(1 + batch % 3);
                for (auto& job : jobs)
                    EXPECT_EQ(pool.submit(job.get()), 0);
                EXPECT_EQ(pool.kick(), 0);
                pool.wait(jobs[0].get());
                for (auto& job : jobs)
                    EXPECT_EQ(job->runs, 1);
            }
            return true;
        });
        EXPECT_TRUE(qorvtest::waitOrAbort(run, "batch pool with looking workers"));
    }
}

TEST(PThreadPoolQueued, EveryWorkerABatchWantsIsWoken)
{
    // The kicking thread wakes the sleeping workers the batch wants, all at
    // once on one word or one by one when it wants fewer: a batch of as many
    // jobs as workers, each job waiting until all of them run at once, ends
    // only when every worker was woken. Workers sleep at once after a batch
    // (no looking for the next), so every kick wakes; batches of fewer jobs
    // wake fewer, and the next full one still all.
    for (uint32_t workers : {1u, 2u, 3u, 7u}) {
        SCOPED_TRACE(workers);
        auto run = std::async(std::launch::async, [workers] {
            PThreadPoolQueued pool(workers, 64);
            pool.setSpinMicroseconds(0);
            EXPECT_EQ(pool.startWorkers(SlotJob::kScratch, 10240), 0);
            class TogetherJob : public PThreadPoolJob {
            public:
                PResult run(void*, uint32_t) override
                {
                    arrived->fetch_add(1);
                    while (arrived->load() < together)
                        std::this_thread::yield();
                    return 0;
                }
                std::atomic<uint32_t>* arrived = nullptr;
                uint32_t together = 0;
            };
            for (int batch = 0; batch < 60; ++batch) {
                const uint32_t count = batch % 3 == 2 ? 1 : workers;
                std::atomic<uint32_t> arrived{0};
                std::vector<TogetherJob> jobs(count);
                for (TogetherJob& job : jobs) {
                    job.arrived = &arrived;
                    job.together = count;
                    EXPECT_EQ(pool.submit(&job), 0);
                }
                EXPECT_EQ(pool.kick(), 0);
                pool.wait(&jobs[0]);
                EXPECT_EQ(arrived.load(), count);
            }
            return true;
        });
        EXPECT_TRUE(qorvtest::waitOrAbort(run, "batch pool waking every worker wanted"));
    }
}

TEST(PThreadPoolQueued, EachWorkersScratchLiesOnLinesOfItsOwn)
{
    // Three jobs that wait until all three run at once take a worker each;
    // each fills its worker's whole scratch with its own byte. Whatever the
    // scratch size, each worker's starts on a 128-byte boundary, shares no
    // cache line with another's, and keeps its own bytes.
    for (uint32_t size : {1u, 96u, 200u, 4096u}) {
        SCOPED_TRACE(size);
        auto run = std::async(std::launch::async, [size] {
            constexpr uint32_t kWorkers = 3;
            PThreadPoolQueued pool(kWorkers, 64);
            EXPECT_EQ(pool.startWorkers(size, 10240), 0);
            class FillJob : public PThreadPoolJob {
            public:
                PResult run(void* scratch, uint32_t scratchSize) override
                {
                    area = static_cast<uint8_t*>(scratch);
                    areaSize = scratchSize;
                    std::fill(area, area + areaSize, byte);
                    arrived->fetch_add(1);
                    while (arrived->load() < kWorkers)
                        std::this_thread::yield();
                    return 0;
                }
                std::atomic<uint32_t>* arrived = nullptr;
                uint8_t byte = 0;
                uint8_t* area = nullptr;
                uint32_t areaSize = 0;
            };
            std::atomic<uint32_t> arrived{0};
            std::vector<FillJob> jobs(kWorkers);
            for (uint32_t i = 0; i < kWorkers; ++i) {
                jobs[i].arrived = &arrived;
                jobs[i].byte = uint8_t(0xA0 + i);
                EXPECT_EQ(pool.submit(&jobs[i]), 0);
            }
            EXPECT_EQ(pool.kick(), 0);
            pool.wait(&jobs[0]);
            std::vector<uintptr_t> starts;
            for (const FillJob& job : jobs) {
                EXPECT_EQ(job.areaSize, size);
                EXPECT_EQ(reinterpret_cast<uintptr_t>(job.area) % 128, 0u);
                EXPECT_EQ(std::count(job.area, job.area + job.areaSize, job.byte), ptrdiff_t(size));
                starts.push_back(reinterpret_cast<uintptr_t>(job.area));
            }
            std::sort(starts.begin(), starts.end());
            for (size_t i = 1; i < starts.size(); ++i)
                EXPECT_LT((starts[i - 1] + size - 1) / 64, starts[i] / 64) << i;
            return true;
        });
        EXPECT_TRUE(qorvtest::waitOrAbort(run, "batch pool filling each worker's scratch"));
    }
}

TEST(PThreadPoolQueued, ABatchKickedAsTheWorkersStartIsDone)
{
    // A kick right after the workers were started may find none of them
    // asleep yet, count them awake and wake no one: a worker that first
    // looks after the kick must still take the batch.
    class CountJob : public PThreadPoolJob {
    public:
        PResult run(void*, uint32_t) override
        {
            ran->fetch_add(1);
            return 0;
        }
        std::atomic<uint32_t>* ran = nullptr;
    };
    auto run = std::async(std::launch::async, [] {
        for (int round = 0; round < 200; ++round) {
            PThreadPoolQueued pool(2, 8);
            EXPECT_EQ(pool.startWorkers(SlotJob::kScratch, 10240), 0);
            std::atomic<uint32_t> ran{0};
            CountJob job;
            job.ran = &ran;
            EXPECT_EQ(pool.submit(&job), 0);
            EXPECT_EQ(pool.kick(), 0);
            pool.wait(&job);
            EXPECT_EQ(ran.load(), 1u);
        }
        return true;
    });
    EXPECT_TRUE(qorvtest::waitOrAbort(run, "batch pool kicked as its workers start"));
}

TEST(PThreadPoolQueued, APoolEndsWhileItsLastWokenWorkersStillWake)
{
    // Workers woken late for a batch the first ones already finished are
    // still waking, and look for jobs, while the pool is being destroyed:
    // each stops, none sleeps through the stop (ThreadSanitizer saw a race
    // here when the workers' flags went down one by one).
    class EmptyJob : public PThreadPoolJob {
    public:
        PResult run(void*, uint32_t) override { return 0; }
    };
    auto run = std::async(std::launch::async, [] {
        for (int round = 0; round < 400; ++round) {
            PThreadPoolQueued pool(12, 64);
            pool.setSpinMicroseconds(0);
            EXPECT_EQ(pool.startWorkers(SlotJob::kScratch, 10240), 0);
            std::vector<EmptyJob> jobs(12);
            for (EmptyJob& job : jobs)
                EXPECT_EQ(pool.submit(&job), 0);
            EXPECT_EQ(pool.kick(), 0);
            pool.wait(&jobs[0]);
        }
        return true;
    });
    // 400 pools of 12 threads made and joined: a few seconds alone, many
    // times that while every core runs other tests' threads.
    EXPECT_TRUE(qorvtest::waitOrAbort(run, "batch pools made, kicked and destroyed", 180));
}

TEST(PThreadPoolQueued, RefusesAFullBatchAndAnEarlyKick)
{
    auto run = std::async(std::launch::async, [] {
        PThreadPoolQueued pool(2, 2048);
        ASSERT_EQ(pool.startWorkers(SlotJob::kScratch, 65536), 0);
        auto jobs = makeJobs(2049);
        for (int i = 0; i < 2048; ++i)
            ASSERT_EQ(pool.submit(jobs[i].get()), 0);
        EXPECT_EQ(pool.submit(jobs[2048].get()), 14);
        EXPECT_EQ(pool.kick(), 0);

        auto next = makeJobs(4);
        for (auto& job : next)
            pool.submit(job.get());
        // The first batch has not been waited for: its buffer must not be refilled.
        EXPECT_EQ(pool.kick(), 14);
        pool.wait(jobs[0].get());
        EXPECT_EQ(pool.kick(), 0);
        pool.wait(next[3].get());
        for (int i = 0; i < 2048; ++i)
            EXPECT_EQ(jobs[i]->runs, 1);
        EXPECT_EQ(jobs[2048]->runs, 0);
        for (auto& job : next)
            EXPECT_EQ(job->runs, 1);
        // An empty kick does nothing.
        EXPECT_EQ(pool.kick(), 0);
    });
    qorvtest::waitOrAbort(run, "full batch pool");
}

TEST(PThreadPoolQueued, WithoutWorkersTheCallerRunsTheBatch)
{
    PThreadPoolQueued pool(2, 16);
    auto jobs = makeJobs(5);
    for (auto& job : jobs)
        pool.submit(job.get());
    EXPECT_EQ(pool.kick(), 0);
    pool.wait(jobs[4].get());
    for (auto& job : jobs)
        EXPECT_EQ(job->value, job->input * 2);
}

namespace {

// Records the thread and scratch it ran with.
class WhereJob : public PThreadPoolJob {
public:
    PResult run(void* scratch, uint32_t) override
    {
        thread = std::this_thread::get_id();
        ranWith = scratch;
        ++runs;
        return 0;
    }
    std::thread::id thread;
    void* ranWith = nullptr;
    int runs = 0;
};

} // namespace

TEST(PThreadPoolQueued, TheWaitingThreadTakesWhatIsLeftAndASmallBatchRunsWhereItIsKicked)
{
    auto run = std::async(std::launch::async, [] {
        PThreadPoolQueued pool(3, 2048);
        ASSERT_EQ(pool.startWorkers(SlotJob::kScratch, 65536), 0);
        std::vector<unsigned char> own(64);
        const std::thread::id self = std::this_thread::get_id();
        {
            // No worker has been woken yet: the batch runs here alone.
            std::vector<WhereJob> jobs(50);
            for (WhereJob& job : jobs)
                ASSERT_EQ(pool.submit(&job), 0);
            EXPECT_EQ(pool.kickOnCallingThread(own.data(), uint32_t(own.size())), 0);
            for (const WhereJob& job : jobs) {
                EXPECT_EQ(job.runs, 1);
                EXPECT_EQ(job.thread, self);
                EXPECT_EQ(job.ranWith, own.data());
            }
        }
        for (int batch = 0; batch < 20; ++batch) {
            SCOPED_TRACE(batch);
            std::vector<WhereJob> jobs(300);
            for (WhereJob& job : jobs)
                ASSERT_EQ(pool.submit(&job), 0);
            EXPECT_EQ(pool.getFilledCount(), 300u);
            const uint64_t kicks = pool.getKickCount();
            // Every other batch runs here, waking no worker (one still awake
            // from the batch before may take a job); the others on the
            // workers, this thread taking what is left while it waits.
            if (batch % 2) {
                EXPECT_EQ(pool.kickOnCallingThread(own.data(), uint32_t(own.size())), 0);
            } else {
                EXPECT_EQ(pool.kick(), 0);
                pool.waitHelping(&jobs[0], own.data(), uint32_t(own.size()));
            }
            EXPECT_EQ(pool.getKickCount(), kicks + 1);
            EXPECT_EQ(pool.getFilledCount(), 0u);
            pool.wait(&jobs[299]);
            for (const WhereJob& job : jobs) {
                EXPECT_EQ(job.runs, 1);
                // This thread's jobs had its scratch, the workers' their own.
                EXPECT_EQ(job.thread == self, job.ranWith == own.data());
            }
        }
        // A batch kicked here while another runs unwaited is refused.
        std::vector<WhereJob> first(4), second(4);
        for (WhereJob& job : first)
            pool.submit(&job);
        EXPECT_EQ(pool.kick(), 0);
        for (WhereJob& job : second)
            pool.submit(&job);
        EXPECT_EQ(pool.kickOnCallingThread(own.data(), uint32_t(own.size())), 14);
        pool.wait(&first[0]);
        EXPECT_EQ(pool.kickOnCallingThread(own.data(), uint32_t(own.size())), 0);
        for (const WhereJob& job : second)
            EXPECT_EQ(job.runs, 1);
    });
    qorvtest::waitOrAbort(run, "helping batch pool");
}

TEST(PThreadPool, UsableThreadsAreThoseTheAffinityAllows)
{
    EXPECT_GE(getUsableHardwareThreads(), 1u);
    EXPECT_LE(getUsableHardwareThreads(), std::max(1u, std::thread::hardware_concurrency()));
    // A thread narrowed to one processor (as `taskset -c 0` narrows a
    // process) has one thread to use, whatever the machine has.
    uint32_t narrowed = 0;
    std::thread pinned([&narrowed] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0)
            return;
        int first = 0;
        while (first < CPU_SETSIZE && !CPU_ISSET(first, &set))
            ++first;
        CPU_ZERO(&set);
        CPU_SET(first, &set);
        if (sched_setaffinity(0, sizeof set, &set) == 0)
            narrowed = getUsableHardwareThreads();
    });
    pinned.join();
    EXPECT_EQ(narrowed, 1u);
}

TEST(PThreadPoolQueued, NoInstanceWithoutWorkers)
{
    setThreadPoolWorkerCount(0);
    EXPECT_EQ(PThreadPoolQueued::getInstance(), nullptr);
    EXPECT_EQ(PThreadPool::getInstance(), nullptr);
}

TEST(PThreadPool, RingOfFourTakesThreeJobs)
{
    auto run = std::async(std::launch::async, [] {
        PThreadPool pool(2, 4);
        auto jobs = makeJobs(4);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(pool.submit(jobs[i].get()), 0);
        EXPECT_EQ(pool.submit(jobs[3].get()), 14);
        // The refused job keeps no completion: waiting on it returns at once.
        pool.wait(jobs[3].get());
        EXPECT_EQ(pool.startWorkers(SlotJob::kScratch, 10240), 0);
        for (int i = 0; i < 3; ++i) {
            pool.wait(jobs[i].get());
            EXPECT_EQ(jobs[i]->value, i * 2);
            EXPECT_TRUE(jobs[i]->sawScratch);
        }
        EXPECT_EQ(jobs[3]->runs, 0);
        EXPECT_EQ(pool.startWorkers(SlotJob::kScratch, 10240), 23);
    });
    qorvtest::waitOrAbort(run, "single-job pool");
}

TEST(PThreadPool, SteadyStreamOfJobs)
{
    auto run = std::async(std::launch::async, [] {
        PThreadPool pool(4, 64);
        ASSERT_EQ(pool.startWorkers(SlotJob::kScratch, 65536), 0);
        auto jobs = makeJobs(1000);
        size_t waited = 0;
        for (size_t i = 0; i < jobs.size(); ++i) {
            while (pool.submit(jobs[i].get()) == 14)
                pool.wait(jobs[waited++].get());
        }
        while (waited < jobs.size())
            pool.wait(jobs[waited++].get());
        for (auto& job : jobs)
            EXPECT_EQ(job->value, job->input * 2);
    });
    qorvtest::waitOrAbort(run, "job stream");
}

TEST(PThreadPool, PoolsOnTwoThreadsShareTheSpareCompletions)
{
    // Every pool takes its jobs' completion semaphores from one cache of
    // spares and gives them back there: two threads streaming jobs through
    // pools of their own take and give at once.
    auto stream = [] {
        PThreadPool pool(2, 8);
        EXPECT_EQ(pool.startWorkers(SlotJob::kScratch, 16384), 0);
        auto jobs = makeJobs(400);
        size_t waited = 0;
        for (size_t i = 0; i < jobs.size(); ++i) {
            while (pool.submit(jobs[i].get()) == 14)
                pool.wait(jobs[waited++].get());
        }
        while (waited < jobs.size())
            pool.wait(jobs[waited++].get());
        int wrong = 0;
        for (auto& job : jobs)
            wrong += job->value != job->input * 2 || job->runs != 1;
        return wrong;
    };
    auto first = std::async(std::launch::async, stream);
    auto second = std::async(std::launch::async, stream);
    EXPECT_EQ(qorvtest::waitOrAbort(first, "first stream"), 0);
    EXPECT_EQ(qorvtest::waitOrAbort(second, "second stream"), 0);
}
