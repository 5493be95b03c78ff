// Leaderboards and statistics: one job at a time (read a view of a
// leaderboard, read or write the user's statistics). When the platform has
// a job routine it runs on the worker "StatsThread", which may stop on a
// question that the main thread answers; without one the job is done, with
// success, as soon as it is started.
//
// Threads: the main thread writes the job before Start and reads results
// after IsDone; while a question is pending the worker blocks and the main
// thread only answers it. Every field the worker writes is atomic.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/threads/PSemaphore.h"
#include "engine/core/threads/PThread.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"

class KdStatisticsManager : public KdSingleton<KdStatisticsManager> {
public:
    enum Operation : int32_t {
        kReadUserNeighborhood = 0,
        kReadFromRank = 1,
        kReadUserFriends = 2,
        kReadUserStats = 3,
        kWriteUserStats = 4,
        kNone = 5
    };
    static constexpr const char* kLeaderboard = "LEADERBOARD";
    static constexpr uint32_t kWorkerStackSize = 65536;

    // Runs the job on the worker; the answer is the job's result.
    using JobRoutine = bool (*)(KdStatisticsManager* manager);

    KdStatisticsManager() = default;
    // A worker still running is cancelled, its question answered, and joined.
    ~KdStatisticsManager() override;

    // The operation's name in events ("ReadFromRank"...); "" for none.
    static const char* GetOperationName(int32_t operation);

    // Stores the job and clears done, question and cancel; the active
    // user's entry id becomes -1. With a job routine the worker starts,
    // else the job is done at once with success. False (nothing changed)
    // while a worker of an earlier job was not joined.
    bool Start(int32_t operation, const char* leaderboard, int32_t startRank, int32_t count);
    // Waits for the worker when there is one and releases it; then AfterJoin.
    void Join();
    void Cancel() { m_cancel.store(true, std::memory_order_release); }

    // Worker side: posts the question (a text id) and blocks until the main
    // thread answers; the text is cleared afterwards. Returns at once once
    // the job is cancelled.
    void AskQuestion(const char* textId);
    // Main thread: answers a pending question; nothing when none is.
    void AnswerQuestion();

    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    bool GetResult() const { return m_result.load(std::memory_order_acquire); }
    bool IsQuestionPending() const { return m_questionPending.load(std::memory_order_acquire); }
    // Valid while a question is pending.
    const char* GetQuestionTextId() const { return m_questionTextId.GetText(); }
    bool IsCancelled() const { return m_cancel.load(std::memory_order_acquire); }
    bool HasWorker() const { return m_thread != nullptr; }
    int32_t GetOperation() const { return m_operation; }
    const char* GetLeaderboardName() const { return m_leaderboard.GetText(); }
    int32_t GetCount() const { return m_count; }
    int32_t GetStartRank() const { return m_startRank.load(std::memory_order_acquire); }
    int32_t GetResultCount() const { return m_resultCount.load(std::memory_order_acquire); }
    int32_t GetTotalResultCount() const { return m_totalResultCount.load(std::memory_order_acquire); }
    int32_t GetActiveUserEntryId() const { return m_activeUserEntryId.load(std::memory_order_acquire); }

protected:
    // The platform's routine for the stored job; null when the platform has none.
    virtual JobRoutine GetJobRoutine() = 0;
    // Called after every Join.
    virtual void AfterJoin() = 0;

    // What a job routine reports of a read.
    void SetStartRank(int32_t rank) { m_startRank.store(rank, std::memory_order_release); }
    void SetResultCounts(int32_t count, int32_t total)
    {
        m_resultCount.store(count, std::memory_order_release);
        m_totalResultCount.store(total, std::memory_order_release);
    }
    void SetActiveUserEntryId(int32_t id) { m_activeUserEntryId.store(id, std::memory_order_release); }

private:
    static uint32_t WorkerEntry(void* argument);

    std::atomic<bool> m_questionPending{false};
    KdStringStatic<128> m_questionTextId;
    Zaviz::PThreadHandle* m_thread = nullptr;
    Zaviz::PSemaphoreHandle* m_semaphore = nullptr;
    JobRoutine m_routine = nullptr;
    int32_t m_operation = kNone;
    KdStringStatic<32> m_leaderboard;
    int32_t m_count = 0;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_result{false};
    std::atomic<bool> m_cancel{false};
    std::atomic<int32_t> m_startRank{-1};
    std::atomic<int32_t> m_resultCount{0};
    std::atomic<int32_t> m_totalResultCount{0};
    std::atomic<int32_t> m_activeUserEntryId{-1};
};
