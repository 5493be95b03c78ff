/*
 * Drives a small machine whose callbacks append to a log, so the tests can compare the exact order
 * of Enter, Update and Exit calls. SetState leaves the old state, then enters the new one;
 * UpdateState and LeaveState act on the current state, if there is one.
 */
#include "framework/core/KdStateGraph.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The graph is a secondary base, as in most game classes.
struct Other {
    virtual ~Other() = default;
    int padding = 0;
};

class Machine : public Other, public KdStateGraph {
public:
    Machine()
    {
        idle.Init(this, &Machine::EnterIdle, &Machine::UpdateIdle, &Machine::ExitIdle);
        busy.Init(this, &Machine::EnterBusy, nullptr, &Machine::ExitBusy);
        bounce.Init(this, &Machine::EnterBounce, nullptr, &Machine::ExitBounce);
    }
    void EnterIdle() { log += "+idle "; }
    void UpdateIdle() { log += "~idle "; }
    void ExitIdle() { log += "-idle "; }
    void EnterBusy() { log += "+busy "; }
    void ExitBusy() { log += "-busy "; }
    void EnterBounce()
    {
        log += "+bounce ";
        // Changes state while the outer SetState is still running. Bounce must already be current
        // here, or its Exit would not run, and the outer call must not put bounce back afterwards.
        SetState(&busy);
    }
    void ExitBounce() { log += "-bounce "; }

    KdState idle, busy, bounce;
    std::string log;
};

} // namespace

TEST(KdStateGraph, ExitRunsBeforeEnterIncludingTheSameState)
{
    Machine machine;
    EXPECT_TRUE(machine.IsIdle());
    machine.SetState(&machine.idle);
    machine.UpdateState();
    // Setting the current state again is a full restart, not a no-op.
    machine.SetState(&machine.idle);
    machine.SetState(&machine.busy);
    machine.UpdateState(); // busy has no Update: skipped
    EXPECT_EQ(machine.log, "+idle ~idle -idle +idle -idle +busy ");
    EXPECT_FALSE(machine.IsIdle());
}

TEST(KdStateGraph, SetStateFromEnterLeavesTheLastStateSet)
{
    Machine machine;
    machine.SetState(&machine.bounce);
    EXPECT_EQ(machine.GetState(), &machine.busy);
    EXPECT_EQ(machine.log, "+bounce -bounce +busy ");
}

TEST(KdStateGraph, IdleGraphCallsNothing)
{
    Machine machine;
    machine.UpdateState();
    machine.LeaveState();
    EXPECT_EQ(machine.log, "");
    machine.SetState(&machine.idle);
    machine.LeaveState();
    EXPECT_TRUE(machine.IsIdle());
    EXPECT_EQ(machine.log, "+idle -idle ");
}
