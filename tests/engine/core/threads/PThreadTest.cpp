/*
 * Exercises threads, semaphores and events through their result codes and through what real
 * threads do. Two entry functions run on the created threads: one records the name the system
 * gives it and returns a known exit code, the other blocks on an event and then raises a
 * semaphore. The data they share with a test lives on that test's stack, so the test waits for the
 * thread or its semaphore before returning. In the event tests that wait runs as an async task,
 * which gives the watchdog a future to time.
 */
#include "engine/core/threads/PThread.h"
#include "engine/core/threads/PSemaphore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <pthread.h>
#include <string>

#include "Watchdog.h"

using namespace Zaviz;

namespace {

// Written by the new thread and read by the test once waitForThread has returned, so it needs no
// lock. On Linux a thread name takes at most 16 bytes with its zero, so 32 leave room.
struct NameProbe {
    char systemName[32] = {};
};

uint32_t readOwnName(void* argument)
{
    NameProbe* probe = static_cast<NameProbe*>(argument);
    // The thread asks for its own name while it runs, so the lookup does not depend on a thread
    // that may have ended.
    pthread_getname_np(pthread_self(), probe->systemName, sizeof probe->systemName);
    // Any value other than 0 would do: the test presets its variable to 0, so 42 can only have
    // come from here.
    return 42;
}

struct EventRelay {
    PEventHandle* start;
    PSemaphoreHandle* done;
};

// The semaphore is raised only after waitEvent has returned, so a test that gets past `done` knows
// the thread is no longer blocked on the event.
uint32_t waitThenSignal(void* argument)
{
    EventRelay* relay = static_cast<EventRelay*>(argument);
    waitEvent(relay->start);
    signalSemaphore(relay->done);
    return 0;
}

} // namespace

TEST(PThread, RunsNamedThreadsAndReturnsTheirExitCode)
{
    NameProbe probe;
    PThreadHandle* thread = nullptr;
    // A stack far below the system minimum still gives a working thread.
    ASSERT_EQ(createThread(&thread, 10240, readOwnName, &probe, P_THREAD_PRIORITY_BELOW_NORMAL,
                           "ZavizEngineLoadingThread"),
              0);
    uint32_t exitCode = 0;
    ASSERT_EQ(waitForThread(thread, &exitCode), 0);
    EXPECT_EQ(exitCode, 42u);
    // Linux keeps 15 characters of a thread name, so the 24-character name is cut after "Load".
    // The handle still answers with the full name.
    EXPECT_STREQ(probe.systemName, "ZavizEngineLoad");
    EXPECT_STREQ(getThreadName(thread), "ZavizEngineLoadingThread");
    // Cleared so that the second wait has to deliver 42 again: a finished thread can be waited for
    // repeatedly until its handle is released.
    exitCode = 0;
    EXPECT_EQ(waitForThread(thread, &exitCode), 0);
    EXPECT_EQ(exitCode, 42u);
    EXPECT_EQ(releaseThread(thread), 0);
    // A handle released before gets 19, the same answer as the never-listed node in the next test.
    EXPECT_EQ(releaseThread(thread), 19);
}

TEST(PThread, NullHandlesAndUnlistedHandles)
{
    // Gives tryWaitSemaphore a valid place for its answer, leaving the null handle as the only
    // thing wrong with the call.
    bool taken = true;
    // The calls run while the table is being filled, and the loop below only compares results. In
    // the createThread row the null is the place for the new handle; the entry function and name
    // are valid.
    const struct {
        const char* what;
        PResult result;
    } cases[] = {
        {"waitForThread", waitForThread(nullptr, nullptr)},
        {"releaseThread", releaseThread(nullptr)},
        {"waitSemaphore", waitSemaphore(nullptr)},
        {"tryWaitSemaphore", tryWaitSemaphore(nullptr, &taken)},
        {"signalSemaphore", signalSemaphore(nullptr)},
        {"destroySemaphore", destroySemaphore(nullptr)},
        {"waitEvent", waitEvent(nullptr)},
        {"signalEvent", signalEvent(nullptr)},
        {"resetEvent", resetEvent(nullptr)},
        {"destroyEvent", destroyEvent(nullptr)},
        {"createThread", createThread(nullptr, 0, readOwnName, nullptr, 1, "x")},
    };
    for (const auto& row : cases)
        EXPECT_EQ(row.result, 1) << row.what;

    // A zeroed node that no create function has returned. It is not null, so the answer is 19 and
    // not the 1 of the table above.
    PListNode stranger{};
    EXPECT_EQ(destroySemaphore(&stranger), 19);
    EXPECT_EQ(destroyEvent(&stranger), 19);
    EXPECT_EQ(releaseThread(&stranger), 19);
}

TEST(PSemaphore, CountsUpToItsMaximum)
{
    PSemaphoreHandle* semaphore = nullptr;
    ASSERT_EQ(createSemaphore(&semaphore, 1, 2), 0);
    int32_t previous = -1;
    // The count goes from 1 to 2, the maximum, and `previous` receives the count before the step.
    // The next signal would make it 3 and is refused with 9.
    EXPECT_EQ(signalSemaphore(semaphore, &previous), 0);
    EXPECT_EQ(previous, 1);
    EXPECT_EQ(signalSemaphore(semaphore), 9);
    bool taken = false;
    // The refused signal left the count at 2, so two tries succeed. The third finds it at 0, which
    // is still result 0, with `taken` telling the difference.
    for (bool expected : {true, true, false}) {
        EXPECT_EQ(tryWaitSemaphore(semaphore, &taken), 0);
        EXPECT_EQ(taken, expected);
    }
    EXPECT_EQ(destroySemaphore(semaphore), 0);
    // A starting count of 3 above the maximum of 2 is refused. The variable still held the
    // destroyed handle, so finding null shows that the failing call overwrote it.
    EXPECT_EQ(createSemaphore(&semaphore, 3, 2), 9);
    EXPECT_EQ(semaphore, nullptr);
}

TEST(PEvent, ManualResetEventReleasesAWaitingThread)
{
    EventRelay relay{};
    ASSERT_EQ(createEvent(&relay.start), 0);
    ASSERT_EQ(createSemaphore(&relay.done, 0, 1), 0);
    PThreadHandle* thread = nullptr;
    ASSERT_EQ(createThread(&thread, 65536, waitThenSignal, &relay, P_THREAD_PRIORITY_NORMAL, "EventWaiter"),
              0);
    // The thread may or may not have reached its wait by now. Both orders work because the event
    // stays set.
    EXPECT_EQ(signalEvent(relay.start), 0);
    // Neither wait takes a time limit here, so they run in a task whose future can be timed.
    auto joined = std::async(std::launch::async, [&] {
        waitSemaphore(relay.done);
        return waitForThread(thread, nullptr);
    });
    EXPECT_EQ(qorvtest::waitOrAbort(joined, "event waiter"), 0);
    // A set event stays set until reset.
    EXPECT_EQ(waitEvent(relay.start), 0);
    EXPECT_EQ(resetEvent(relay.start), 0);
    EXPECT_EQ(releaseThread(thread), 0);
    EXPECT_EQ(destroyEvent(relay.start), 0);
    EXPECT_EQ(destroySemaphore(relay.done), 0);
}

TEST(PThread, AReleasedHandleLetsItsThreadRunOn)
{
    EventRelay relay{};
    ASSERT_EQ(createEvent(&relay.start), 0);
    ASSERT_EQ(createSemaphore(&relay.done, 0, 1), 0);
    PThreadHandle* thread = nullptr;
    ASSERT_EQ(createThread(&thread, 0, waitThenSignal, &relay, P_THREAD_PRIORITY_NORMAL, "Released"), 0);
    // The thread is still waiting for the event when its handle goes.
    EXPECT_EQ(releaseThread(thread), 0);
    // Only now can the thread go on, so its signal on `done` has to come from after the handle's
    // release.
    EXPECT_EQ(signalEvent(relay.start), 0);
    auto finished = std::async(std::launch::async, [&] { return waitSemaphore(relay.done); });
    EXPECT_EQ(qorvtest::waitOrAbort(finished, "released thread"), 0);
    EXPECT_EQ(destroyEvent(relay.start), 0);
    EXPECT_EQ(destroySemaphore(relay.done), 0);
}

TEST(PThread, LoadingThreadRunFlagIsClearedByTheStop)
{
    // The flag is set at start and never set again, so only the stop is checked.
    stopLoadingThreads();
    EXPECT_FALSE(loadingThreadsShouldRun());
}
