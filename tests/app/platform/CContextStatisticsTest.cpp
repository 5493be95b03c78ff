/*
 * Drives the statistics context frame by frame and checks that it runs a statistics manager's job
 * and then raises one script event named after the operation. A start is queued by a native or by
 * Start and takes effect in the next Frame; the context then stays in Run until the job is done
 * and no other context is above it. Its End posts its own stop, which the following
 * ProcessCommands carries out. Each test creates a statistics manager before it starts the
 * context, which finds that manager without being given it.
 */
#include "app/platform/CContextStatistics.h"
#include "app/platform/CPlatformScreenNatives.h"
#include "app/platform/KdStatisticsManagerWin32.h"
#include "tests/app/platform/NativeCall.h"
#include "tests/app/platform/PlatformScreenSupport.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using qorvtest::CallNative;
using qorvtest::NativeArg;

namespace {

using Names = std::vector<std::string>;

// A platform whose job asks one question on the worker before it succeeds.
class AskingStatisticsManager : public KdStatisticsManager {
protected:
    // Supplying a routine is what makes the job run on a worker thread; the desktop manager in the
    // other tests finishes without one.
    JobRoutine GetJobRoutine() override { return &Run; }
    void AfterJoin() override {}

private:
    // Static because the routine is a plain function that gets its manager as an argument. The
    // cast holds because only this class hands the routine out.
    static bool Run(KdStatisticsManager* manager)
    {
        // Blocks the worker until the main thread answers, so the job cannot be done before the
        // context has relayed the question.
        static_cast<AskingStatisticsManager*>(manager)->AskQuestion("Stats_Retry");
        return true;
    }
};

// Waits with a watchdog instead of hanging when the worker never gets there.
template <class Condition> bool WaitFor(Condition condition)
{
    // A steady clock, so a change of the system time cannot shorten or stretch the 30 seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class CContextStatisticsTest : public PlatformScreenTest {
protected:
    CContextStatisticsTest() : statistics(std::make_unique<CContextStatistics>())
    {
        bindings = CPlatformScreenNatives::GetStatisticsBindings(bindingCount);
    }
    // Destroys the context while the base fixture's context manager and script host still exist.
    ~CContextStatisticsTest() override { statistics.reset(); }

    std::unique_ptr<CContextStatistics> statistics;
    const KdLSNativeBinding* bindings = nullptr;
    int32_t bindingCount = 0;
};

} // namespace

TEST_F(CContextStatisticsTest, ReadFromRankRaisesOnNextContextOnceOnTopAndSucceeds)
{
    KdStatisticsManagerWin32 statisticsManager;
    EXPECT_TRUE(statistics->HasGuideContinuity());
    EXPECT_STREQ(statistics->GetName(), "Statistics");
    EXPECT_EQ(bindingCount, 11);

    ASSERT_EQ(CallNative(host.machine, bindings, bindingCount, "ContextStatistics::constructor"), 1);
    // Compared as a CContext pointer, the type under which the context is known to the context
    // system.
    EXPECT_EQ(host.machine.GetValueStack().PopAddress(), static_cast<CContext*>(statistics.get()));
    CallNative(host.machine, bindings, bindingCount, "ContextStatistics::ReadStatsFromRank",
               {NativeArg::I(21), NativeArg::I(10), NativeArg::I(0)});
    // The start is only queued at this point; the stack changes in the next Frame.
    EXPECT_EQ(manager->HighestQueuedStartLayer(), 2);
    EXPECT_EQ(statistics->GetOperation(), KdStatisticsManager::kReadFromRank);
    EXPECT_STREQ(statistics->GetLeaderboardName(), "LEADERBOARD");

    // A context above keeps it waiting in Run.
    RecordingContext& above = Make("above");
    // Layer 3 is higher than the 2 of the queued start, so this context ends up on top when both
    // start in the same frame.
    manager->PostStart(above.GetChildIndex(), 3);
    Frame();
    EXPECT_EQ(Stack(), (Names{"Statistics", "above"}));
    EXPECT_EQ(host.machine.GetEventContext(), statistics.get());
    EXPECT_TRUE(statistics->IsInRun());
    EXPECT_TRUE(statisticsManager.IsDone()) << "the desktop's job ends when it starts";
    EXPECT_EQ(statisticsManager.GetStartRank(), 21);
    EXPECT_EQ(statisticsManager.GetCount(), 10);
    // Drops what has been recorded so far, so that the empty list after the next frame proves no
    // event was raised while waiting.
    host.TakeParams();
    Frame();
    EXPECT_TRUE(host.TakeParams().empty());
    EXPECT_TRUE(statistics->IsInRun());

    // With the context above gone, one frame is enough to leave Run and raise the event.
    manager->PostStop(above.GetChildIndex());
    Frame();
    EXPECT_EQ(host.TakeParams(), (Names{"Statistics", "ReadFromRank"}));
    EXPECT_TRUE(statistics->IsInEnd());
    manager->ProcessCommands();
    EXPECT_TRUE(Stack().empty()) << "End posts the context's own stop";

    struct Answer {
        const char* native;
        int32_t value;
    };
    // The start rank is the 21 that was asked for. The desktop job reads no entries, hence the
    // zero counts, and -1 stands for no entry of the active user.
    const Answer ints[] = {{"ContextStatistics::GetStartRank", 21},
                           {"ContextStatistics::GetResultCount", 0},
                           {"ContextStatistics::GetTotalResultCount", 0},
                           {"ContextStatistics::GetActiveUserEntryId", -1}};
    for (const Answer& answer : ints) {
        SCOPED_TRACE(answer.native);
        ASSERT_EQ(CallNative(host.machine, bindings, bindingCount, answer.native), 1);
        EXPECT_EQ(host.machine.GetValueStack().PopInt(), answer.value);
    }
    ASSERT_EQ(CallNative(host.machine, bindings, bindingCount, "ContextStatistics::IsSuccess"), 1);
    EXPECT_TRUE(host.machine.GetValueStack().PopBool());
    ASSERT_EQ(CallNative(host.machine, bindings, bindingCount, "ContextStatistics::IsChangeViewAsked"), 1);
    EXPECT_FALSE(host.machine.GetValueStack().PopBool());
}

TEST_F(CContextStatisticsTest, EachReadNativeStartsItsOperation)
{
    struct Case {
        const char* native;
        std::vector<NativeArg> args;
        int32_t operation;
        int32_t rank;
        int32_t count;
        const char* eventName;
    };
    // The neighbourhood native takes no rank, so its first argument, 8, is the count and the rank
    // stays -1. The last argument of each native is the place of the result object.
    const Case cases[] = {
        {"ContextStatistics::ReadStatsFromUserNeighborhood",
         {NativeArg::I(8), NativeArg::I(0)},
         KdStatisticsManager::kReadUserNeighborhood,
         -1,
         8,
         "ReadUserNeighborhood"},
        {"ContextStatistics::ReadStatsFromRank",
         {NativeArg::I(3), NativeArg::I(5), NativeArg::I(0)},
         KdStatisticsManager::kReadFromRank,
         3,
         5,
         "ReadFromRank"},
        {"ContextStatistics::ReadStatsFromUserFriends",
         {NativeArg::I(1), NativeArg::I(20), NativeArg::I(0)},
         KdStatisticsManager::kReadUserFriends,
         1,
         20,
         "ReadUserFriends"},
    };
    // One manager serves all three rounds, so each round must finish its job before the next can
    // start.
    KdStatisticsManagerWin32 statisticsManager;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.native);
        CallNative(host.machine, bindings, bindingCount, test.native, test.args);
        EXPECT_EQ(statistics->GetOperation(), test.operation);
        EXPECT_EQ(statistics->GetStartRank(), test.rank);
        EXPECT_EQ(statistics->GetCount(), test.count);
        EXPECT_EQ(statistics->GetResultObject(), nullptr) << "an int is no script object";
        // Two frames take the context from its queued start through Run to its event.
        Frame();
        Frame();
        EXPECT_EQ(host.TakeParams(), (Names{"Statistics", test.eventName}));
        // Carries out the context's own stop, so the next round begins with an empty stack.
        manager->ProcessCommands();
        EXPECT_TRUE(Stack().empty());
    }
}

TEST_F(CContextStatisticsTest, AWorkersQuestionIsRelayedThroughThePopup)
{
    AskingStatisticsManager statisticsManager;
    RecordingContext& popupContext = Make("IPopUp");
    StartingPopup popup(popupContext);
    // Started directly and without a result object; -1 fills the rank and the count.
    statistics->Start(KdStatisticsManager::kWriteUserStats, "LEADERBOARD", -1, -1, nullptr);
    Frame();
    ASSERT_TRUE(statistics->IsInRun());
    // The worker reaches its question in its own time. Without this wait the next frame could run
    // before there is anything to relay.
    ASSERT_TRUE(WaitFor([&] { return statisticsManager.IsQuestionPending(); }));
    EXPECT_TRUE(statistics->CanFinish()) << "a pending question lets the context finish";

    Frame();
    EXPECT_TRUE(statistics->IsInQuestion());
    EXPECT_EQ(popup.plays, (Names{"0 Stats_Retry Stats_Retry"}));
    // The pop-up's start was only posted when it was played; this frame puts it on the stack.
    Frame();
    EXPECT_EQ(Stack(), (Names{"Statistics", "IPopUp"}));
    EXPECT_TRUE(statistics->IsInQuestion()) << "waits while the pop-up is in front";

    // The player answers: the pop-up goes, Run answers the worker.
    manager->PostStop(popupContext.GetChildIndex());
    Frame();
    EXPECT_TRUE(statistics->IsInRun());
    EXPECT_FALSE(statisticsManager.IsQuestionPending());
    // The answer releases the worker, but it still has to return. Waiting here makes sure the next
    // frame finds the job done.
    ASSERT_TRUE(WaitFor([&] { return statisticsManager.IsDone(); }));
    host.TakeParams();
    Frame();
    EXPECT_EQ(host.TakeParams(), (Names{"Statistics", "WriteUserStats"}));
    EXPECT_FALSE(statisticsManager.HasWorker()) << "Run's exit joins the worker";
    EXPECT_TRUE(statisticsManager.GetResult());
    manager->ProcessCommands();
    EXPECT_TRUE(Stack().empty());
}
