/*
 * Exercises the threads, semaphores, events, critical section and atomic functions of qorv::os
 * against real threads. Where a thread needs data, the test passes it a void* to a struct of its
 * own locals, and the entry function casts it back. Joining, or for the detached thread a
 * semaphore, tells the test when the results can be read. Checks that could block forever use a
 * zero or bounded wait where the code allows it.
 */
#include "platform/os/Thread.h"
#include "platform/os/Atomic.h"
#include "platform/os/CriticalSection.h"
#include "platform/os/Event.h"
#include "platform/os/Semaphore.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <string>

using namespace qorv::os;

namespace {

// Written by the started thread and read by the test after join(), so the plain members need no
// lock.
struct Seen {
    std::string fullName;
    std::string systemName;
    uint64_t id = 0;
};

// Must run on the thread under test, since the name and id calls all refer to their caller.
void recordName(void* argument)
{
    Seen* seen = static_cast<Seen*>(argument);
    seen->fullName = Thread::currentName();
    // Larger than the 16 bytes Linux keeps for a thread name, so a shortened result comes from the
    // stored name and not from this buffer.
    char systemName[64] = {};
    pthread_getname_np(pthread_self(), systemName, sizeof systemName);
    seen->systemName = systemName;
    seen->id = Thread::currentId();
}

} // namespace

TEST(Thread, KeepsTheFullNameAndCutsTheSystemNameTo15Characters)
{
    Seen seen;
    Thread thread;
    ASSERT_TRUE(thread.start(&recordName, &seen, "ZavizEngineLoadingThread", 65536));
    // Taken before join(), so the comparison below does not depend on what id() gives for a joined
    // thread.
    const uint64_t id = thread.id();
    ASSERT_TRUE(thread.join());
    EXPECT_EQ(seen.fullName, "ZavizEngineLoadingThread");
    EXPECT_EQ(seen.systemName, "ZavizEngineLoad");
    EXPECT_EQ(thread.name(), "ZavizEngineLoadingThread");
    EXPECT_EQ(seen.id, id);
    EXPECT_NE(id, Thread::currentId());
    EXPECT_FALSE(thread.join()) << "a joined thread is not joined twice";
}

TEST(Thread, SetCurrentNameIsReadBackInFull)
{
    Seen seen;
    Thread thread;
    ASSERT_TRUE(thread.start(
        [](void* argument) {
            // At 29 characters this cannot fit in the system's name, so reading it back whole
            // shows that the full name is kept separately. It also has to replace "short".
            Thread::setCurrentName("AVeryLongNameForAWorkerThread");
            recordName(argument);
        },
        &seen, "short", 0, Thread::Priority::BelowNormal));
    thread.join();
    EXPECT_EQ(seen.fullName, "AVeryLongNameForAWorkerThread");
}

TEST(Thread, ADetachedThreadRunsToItsEnd)
{
    Semaphore finished(0, 1);
    Event go(true);
    struct Relay {
        Event* go;
        Semaphore* finished;
    } relay{&go, &finished};
    Thread thread;
    ASSERT_TRUE(thread.start(
        [](void* argument) {
            Relay* relay = static_cast<Relay*>(argument);
            // Holds the thread here until the test has detached it and checked the handle, so
            // detach() meets a thread that has not ended.
            relay->go->wait();
            relay->finished->signal();
        },
        &relay, "Detached"));
    EXPECT_TRUE(thread.detach());
    EXPECT_FALSE(thread.isStarted());
    EXPECT_FALSE(thread.join()) << "a detached thread is not joined";
    EXPECT_FALSE(thread.detach());
    go.signal();
    EXPECT_TRUE(finished.waitFor(20000)) << "the detached thread did not finish";
}

TEST(Semaphore, CountsUpToItsMaximum)
{
    Semaphore semaphore(0, 2);
    EXPECT_FALSE(semaphore.tryWait());
    // Starts at a value no count can have, so the 0 expected next must have been written by
    // signal().
    int32_t previous = -1;
    EXPECT_TRUE(semaphore.signal(&previous));
    EXPECT_EQ(previous, 0);
    EXPECT_TRUE(semaphore.signal(&previous));
    EXPECT_EQ(previous, 1);
    // The refused signal still reports the count, 2, and adds nothing: exactly two tryWait() calls
    // succeed afterwards.
    EXPECT_FALSE(semaphore.signal(&previous)) << "a third count passes the maximum";
    EXPECT_EQ(previous, 2);
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_TRUE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.tryWait());
    EXPECT_FALSE(semaphore.waitFor(1));
}

TEST(Semaphore, HandsWorkBetweenThreads)
{
    // A ping-pong of 1,000 rounds: each side waits for the other's signal.
    struct Shared {
        // Both start empty with room for one count, so the worker cannot move until the first ping
        // and neither side can get a round ahead.
        Semaphore ping{0, 1};
        Semaphore pong{0, 1};
        std::atomic<int> rounds{0};
    } shared;
    Thread worker;
    ASSERT_TRUE(worker.start(
        [](void* argument) {
            Shared* shared = static_cast<Shared*>(argument);
            for (int i = 0; i < 1000; ++i) {
                shared->ping.wait();
                shared->rounds.fetch_add(1);
                shared->pong.signal();
            }
        },
        &shared, "PingPong"));
    for (int i = 0; i < 1000; ++i) {
        shared.ping.signal();
        ASSERT_TRUE(shared.pong.waitFor(10000)) << "worker stalled at round " << i;
    }
    worker.join();
    EXPECT_EQ(shared.rounds.load(), 1000);
}

TEST(Event, ManualResetReleasesEveryWaiterAndStaysSet)
{
    Event event(true);
    EXPECT_FALSE(event.isSet());
    EXPECT_FALSE(event.waitFor(0));
    std::atomic<int> released{0};
    struct Shared {
        Event* event;
        std::atomic<int>* released;
    } shared{&event, &released};
    Thread waiters[3];
    for (Thread& waiter : waiters)
        ASSERT_TRUE(waiter.start(
            [](void* argument) {
                Shared* shared = static_cast<Shared*>(argument);
                shared->event->wait();
                shared->released->fetch_add(1);
            },
            &shared, "Waiter"));
    // One signal has to free all three, including a waiter that reaches wait() only afterwards,
    // because the event stays set.
    event.signal();
    for (Thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(released.load(), 3);
    EXPECT_TRUE(event.isSet());
    event.reset();
    EXPECT_FALSE(event.waitFor(0));
}

TEST(Event, AutoResetReleasesOneWaitAndClears)
{
    // Created already set: the first zero-length wait takes the signal and clears it, so the
    // second fails.
    Event event(false, true);
    EXPECT_TRUE(event.waitFor(0));
    EXPECT_FALSE(event.waitFor(0));
    event.signal();
    event.wait();
    EXPECT_FALSE(event.isSet());
}

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads)
{
    CriticalSection section;
    section.enter();
    section.enter();
    // Stays -1 if the thread never reports, so the 0 expected below means tryEnter() ran and was
    // refused.
    std::atomic<int> otherGotIn{-1};
    struct Shared {
        CriticalSection* section;
        std::atomic<int>* otherGotIn;
    } shared{&section, &otherGotIn};
    Thread other;
    ASSERT_TRUE(other.start(
        [](void* argument) {
            Shared* shared = static_cast<Shared*>(argument);
            // Tries instead of entering, because the test holds the section until after the join
            // and a blocking enter would deadlock.
            const bool in = shared->section->tryEnter();
            if (in)
                shared->section->leave();
            shared->otherGotIn->store(in ? 1 : 0);
        },
        &shared, "Other"));
    other.join();
    EXPECT_EQ(otherGotIn.load(), 0);
    section.leave();
    section.leave();
    EXPECT_TRUE(section.tryEnter());
    section.leave();
}

TEST(Atomic, CompareExchangeAndCountersOnPlainWords)
{
    int32_t word = 5;
    // The new value comes before the expected one, and the old value is returned. Here 5 is not 4,
    // so nothing is stored; in the next call 5 matches and 9 is stored.
    EXPECT_EQ(compareExchange(&word, 9, 4), 5) << "no match: value unchanged";
    EXPECT_EQ(word, 5);
    EXPECT_EQ(compareExchange(&word, 9, 5), 5);
    EXPECT_EQ(word, 9);
    // Increment and decrement return the new value, 10 then 9, while exchange returns the old one,
    // 9, and leaves 1.
    EXPECT_EQ(atomicIncrement(&word), 10);
    EXPECT_EQ(atomicDecrement(&word), 9);
    EXPECT_EQ(atomicExchange(&word, 1), 9);
    EXPECT_EQ(atomicLoad(&word), 1);

    // Four threads adding 10,000 each lose no increment.
    alignas(4) static int32_t shared = 0;
    // The counter is static so that the captureless lambda can name it, which is why these threads
    // get a null argument.
    Thread adders[4];
    for (Thread& adder : adders)
        ASSERT_TRUE(adder.start(
            [](void*) {
                for (int i = 0; i < 10000; ++i)
                    atomicIncrement(&shared);
            },
            nullptr, "Adder"));
    for (Thread& adder : adders)
        adder.join();
    EXPECT_EQ(shared, 40000);
}
