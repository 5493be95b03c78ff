/*
 * Runs one job at a time on a worker thread and hands its result and questions to the main thread.
 * Start resets the flags and makes the semaphore, then the thread; WorkerEntry publishes the
 * outcome, and Join frees both handles so that the next Start is accepted. For a question,
 * AskQuestion raises the pending flag and sleeps on the semaphore until AnswerQuestion clears the
 * flag and signals.
 */
#include "app/platform/KdStatisticsManager.h"

#include "framework/core/KdLog.h"

namespace {

// Indexed by Operation, so the order has to match the enum: kReadUserFriends is 2 and gives
// "ReadUserFriends".
const char* const kOperationNames[] = {"ReadUserNeighborhood", "ReadFromRank", "ReadUserFriends",
                                       "ReadUserStats", "WriteUserStats"};

} // namespace

KdStatisticsManager::~KdStatisticsManager()
{
    if (!m_thread)
        return;
    // Cancelled, a question asked from now on returns at once, and the one
    // signal wakes a worker that is already waiting (the count stays at most 1).
    Cancel();
    m_questionPending.store(false, std::memory_order_release);
    Zaviz::signalSemaphore(m_semaphore);
    // The platform subclass is gone by now: join without its hook.
    Zaviz::waitForThread(m_thread, nullptr);
    Zaviz::releaseThread(m_thread);
    m_thread = nullptr;
    Zaviz::destroySemaphore(m_semaphore);
    m_semaphore = nullptr;
}

const char* KdStatisticsManager::GetOperationName(int32_t operation)
{
    if (operation < kReadUserNeighborhood || operation >= kNone)
        return "";
    return kOperationNames[operation];
}

bool KdStatisticsManager::Start(int32_t operation, const char* leaderboard, int32_t startRank, int32_t count)
{
    if (m_thread) {
        KdLog::Printf("KdStatisticsManager::Start: the worker of the last job was not joined\n");
        return false;
    }
    m_operation = operation;
    m_leaderboard = leaderboard ? leaderboard : "";
    m_startRank.store(startRank, std::memory_order_relaxed);
    m_count = count;
    m_done.store(false, std::memory_order_relaxed);
    m_result.store(false, std::memory_order_relaxed);
    m_questionPending.store(false, std::memory_order_relaxed);
    m_cancel.store(false, std::memory_order_relaxed);
    m_activeUserEntryId.store(-1, std::memory_order_relaxed);
    m_routine = GetJobRoutine();
    if (!m_routine) {
        m_result.store(true, std::memory_order_release);
        m_done.store(true, std::memory_order_release);
        return true;
    }
    // The count starts at 0, so the worker's first wait blocks until an answer comes. Made before
    // the thread, because the worker may ask at once.
    if (Zaviz::createSemaphore(&m_semaphore, 0, 1) != Zaviz::P_OK) {
        KdLog::Printf("KdStatisticsManager::Start: no semaphore; the job fails\n");
        m_semaphore = nullptr;
        // The result is still false from the reset above: the job counts as started and failed,
        // and a caller polling IsDone still gets to its end.
        m_done.store(true, std::memory_order_release);
        return true;
    }
    if (Zaviz::createThread(&m_thread, kWorkerStackSize, &WorkerEntry, this, Zaviz::P_THREAD_PRIORITY_NORMAL,
                            "StatsThread") != Zaviz::P_OK) {
        KdLog::Printf("KdStatisticsManager::Start: the worker cannot be started; the job fails\n");
        m_thread = nullptr;
        Zaviz::destroySemaphore(m_semaphore);
        m_semaphore = nullptr;
        m_done.store(true, std::memory_order_release);
    }
    return true;
}

uint32_t KdStatisticsManager::WorkerEntry(void* argument)
{
    KdStatisticsManager* manager = static_cast<KdStatisticsManager*>(argument);
    const bool result = manager->m_routine(manager);
    // Stored before done, so a main thread that sees IsDone also reads the final result.
    manager->m_result.store(result, std::memory_order_release);
    manager->m_done.store(true, std::memory_order_release);
    return 0;
}

void KdStatisticsManager::Join()
{
    if (m_thread) {
        Zaviz::waitForThread(m_thread, nullptr);
        Zaviz::releaseThread(m_thread);
        m_thread = nullptr;
        Zaviz::destroySemaphore(m_semaphore);
        m_semaphore = nullptr;
    }
    AfterJoin();
}

void KdStatisticsManager::AskQuestion(const char* textId)
{
    if (!m_semaphore || IsCancelled())
        return;
    m_questionTextId = textId ? textId : "";
    // Raised after the text is stored, so a main thread that sees the flag also sees the whole
    // text.
    m_questionPending.store(true, std::memory_order_release);
    Zaviz::waitSemaphore(m_semaphore);
    m_questionTextId = "";
}

void KdStatisticsManager::AnswerQuestion()
{
    if (!m_questionPending.load(std::memory_order_acquire))
        return;
    // Cleared before the signal: a woken worker may ask again at once, and clearing afterwards
    // could erase that new question and leave the worker asleep.
    m_questionPending.store(false, std::memory_order_release);
    if (m_semaphore)
        Zaviz::signalSemaphore(m_semaphore);
}
