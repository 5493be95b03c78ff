/*
 * Checks the guard that admits one thread at a time to a machine: the state counts nested entries,
 * Enter refuses a second thread while the first is inside, and a KdLSMachineEntry enters and
 * leaves with its scope.
 */
#include "framework/script/KdLSMachineEntry.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

TEST(KdLSMachineEntryTest, OneThreadNestsAndHandsTheMachineOver)
{
    KdLSMachineEntryState state;
    {
        KdLSMachineEntry outer(state);
        KdLSMachineEntry inner(state);
#ifndef NDEBUG
        EXPECT_EQ(state.GetDepth(), 2);
#endif
    }
    EXPECT_EQ(state.GetDepth(), 0);
    // Once the first thread has left, another may enter (a load callback on the loading thread).
    bool entered = false;
    std::thread loader([&] {
        entered = state.Enter();
        state.Leave();
    });
    loader.join();
    EXPECT_TRUE(entered);
    EXPECT_TRUE(state.Enter());
    state.Leave();
}

TEST(KdLSMachineEntryTest, ASecondThreadInsideIsRefused)
{
    KdLSMachineEntryState state;
    ASSERT_TRUE(state.Enter());
    bool entered = true;
    std::thread other([&] { entered = state.Enter(); });
    other.join();
    // A refused thread calls no Leave; the one below pairs with the first thread's Enter. The join
    // above makes reading "entered" free of a race.
    EXPECT_FALSE(entered);
    state.Leave();
}

#ifndef NDEBUG
TEST(KdLSMachineEntryDeathTest, DebugBuildsAssertOnASecondThread)
{
    // This style runs the statement in a freshly started process, which suits a statement that
    // creates threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            KdLSMachineEntryState state;
            KdLSMachineEntry mainThread(state);
            std::thread other([&] { KdLSMachineEntry second(state); });
            other.join();
        },
        "entered by one thread at a time");
}
#endif

} // namespace
