/*
 * Follows a statistics job through the manager: start, a possible question, the join and the
 * result. The desktop manager finishes the job inside Start and has no thread.
 * WorkerStatisticsManager supplies a routine for a worker thread, which stops at its question
 * until the main thread calls AnswerQuestion. A job on a worker must be joined before the next
 * Start is accepted, and a new job does not keep the old one's active user entry.
 */
#include "app/platform/KdStatisticsManagerWin32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

// This file's own names, apart from those of the files built with it.
namespace kdstatisticsmanagertest {

namespace {

// Waits until the condition holds; false when the watchdog runs out first
// (the test then fails instead of hanging).
template <class Condition> bool WaitFor(Condition condition)
{
    // The limit is far longer than a worker needs, so it only matters when something is stuck.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

// A platform whose job routine reads a view of the leaderboard on the
// worker, asking one question first.
class WorkerStatisticsManager : public KdStatisticsManager {
public:
    // Counts the calls of AfterJoin, to show that joining a job makes exactly one.
    std::atomic<int32_t> joins{0};

protected:
    JobRoutine GetJobRoutine() override { return &Run; }
    void AfterJoin() override { ++joins; }

private:
    static bool Run(KdStatisticsManager* manager)
    {
        auto* self = static_cast<WorkerStatisticsManager*>(manager);
        self->AskQuestion("Stats_ConnectionLost");
        // Looked at after the question, so a cancel made while the worker was waiting is noticed.
        // The false returned here becomes the job's result.
        if (self->IsCancelled())
            return false;
        // Replaces the start rank given to Start, so a test that asks for rank 1 reads 11 after
        // the job.
        self->SetStartRank(11);
        self->SetResultCounts(10, 250);
        self->SetActiveUserEntryId(4);
        return true;
    }
};

} // namespace

TEST(KdStatisticsManager, OnTheDesktopAJobIsDoneWhenItStarts)
{
    KdStatisticsManagerWin32 statistics;
    EXPECT_EQ(statistics.GetOperation(), KdStatisticsManager::kNone);
    EXPECT_EQ(statistics.GetStartRank(), -1);

    ASSERT_TRUE(
        statistics.Start(KdStatisticsManager::kReadFromRank, KdStatisticsManager::kLeaderboard, 5, 10));
    EXPECT_TRUE(statistics.IsDone());
    EXPECT_TRUE(statistics.GetResult());
    EXPECT_FALSE(statistics.HasWorker());
    EXPECT_FALSE(statistics.IsQuestionPending());
    EXPECT_STREQ(statistics.GetLeaderboardName(), "LEADERBOARD");
    EXPECT_EQ(statistics.GetStartRank(), 5);
    EXPECT_EQ(statistics.GetCount(), 10);
    EXPECT_EQ(statistics.GetResultCount(), 0);
    EXPECT_EQ(statistics.GetActiveUserEntryId(), -1);
    // With no question pending and no worker, answering and joining are allowed and do not hinder
    // the next Start.
    statistics.AnswerQuestion();
    statistics.Join();
    ASSERT_TRUE(statistics.Start(KdStatisticsManager::kWriteUserStats, "LEADERBOARD", -1, -1));
    EXPECT_TRUE(statistics.IsDone());
}

TEST(KdStatisticsManager, OperationNames)
{
    const char* const names[] = {"ReadUserNeighborhood", "ReadFromRank", "ReadUserFriends", "ReadUserStats",
                                 "WriteUserStats"};
    // The operations count up from 0 in the order of the names, with kNone as the end. An
    // operation added before kNone needs a name in the array, or the index runs past it.
    for (int32_t operation = 0; operation < KdStatisticsManager::kNone; ++operation)
        EXPECT_STREQ(KdStatisticsManager::GetOperationName(operation), names[operation]);
    EXPECT_STREQ(KdStatisticsManager::GetOperationName(KdStatisticsManager::kNone), "");
    EXPECT_STREQ(KdStatisticsManager::GetOperationName(-1), "");
}

TEST(KdStatisticsManager, AWorkerStopsOnItsQuestionUntilTheMainThreadAnswers)
{
    WorkerStatisticsManager statistics;
    ASSERT_TRUE(statistics.Start(KdStatisticsManager::kReadUserFriends, "LEADERBOARD", 1, 10));
    EXPECT_TRUE(statistics.HasWorker());
    ASSERT_TRUE(WaitFor([&] { return statistics.IsQuestionPending(); }));
    EXPECT_STREQ(statistics.GetQuestionTextId(), "Stats_ConnectionLost");
    EXPECT_FALSE(statistics.IsDone());
    // The refused request leaves the first job as it was: its question can still be answered and
    // its results are read below.
    EXPECT_FALSE(statistics.Start(KdStatisticsManager::kReadUserStats, "LEADERBOARD", 1, 1))
        << "a second job waits until the first is joined";

    statistics.AnswerQuestion();
    // Checked at once, without a wait, so the answer itself has to clear the question and not the
    // worker later on.
    EXPECT_FALSE(statistics.IsQuestionPending());
    // Returns when the worker has ended, so what the routine wrote can be read from here on.
    statistics.Join();
    EXPECT_FALSE(statistics.HasWorker());
    EXPECT_EQ(statistics.joins.load(), 1);
    EXPECT_TRUE(statistics.IsDone());
    EXPECT_TRUE(statistics.GetResult());
    EXPECT_EQ(statistics.GetStartRank(), 11);
    EXPECT_EQ(statistics.GetResultCount(), 10);
    EXPECT_EQ(statistics.GetTotalResultCount(), 250);
    EXPECT_EQ(statistics.GetActiveUserEntryId(), 4);

    // The next job starts afresh.
    ASSERT_TRUE(statistics.Start(KdStatisticsManager::kReadUserStats, "LEADERBOARD", 1, 1));
    // No race with the worker: it stops at its question before it sets the entry id.
    EXPECT_EQ(statistics.GetActiveUserEntryId(), -1);
    ASSERT_TRUE(WaitFor([&] { return statistics.IsQuestionPending(); }));
    // Cancel has to come before the answer. The worker tests the flag as soon as it is released
    // and could otherwise miss it and succeed.
    statistics.Cancel();
    statistics.AnswerQuestion();
    statistics.Join();
    EXPECT_TRUE(statistics.IsDone());
    EXPECT_FALSE(statistics.GetResult()) << "the routine saw the cancel";
}

TEST(KdStatisticsManager, DestroyingTheManagerReleasesAWaitingWorker)
{
    auto* statistics = new WorkerStatisticsManager();
    ASSERT_TRUE(statistics->Start(KdStatisticsManager::kReadFromRank, "LEADERBOARD", 1, 10));
    // Makes sure the worker is blocked in its question when the manager is destroyed, which is the
    // case under test.
    ASSERT_TRUE(WaitFor([&] { return statistics->IsQuestionPending(); }));
    delete statistics; // returns only once the worker has ended
    EXPECT_EQ(KdStatisticsManager::GetInstance(), nullptr);
}

} // namespace kdstatisticsmanagertest
