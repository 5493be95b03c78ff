/*
 * Runs one job at a time on a worker thread and passes questions between that worker and the main
 * thread. Start resets the shared flags, asks the derived class for a body and launches the
 * worker, whose return value goes through FinishJob. While the body runs it can block in
 * AskQuestion on m_semaphore, which AnswerQuestion or Stop releases. A second semaphore,
 * m_stateChanged, works the other way and wakes a main thread blocked in WaitForQuestionOrDone.
 * Join frees the thread and the worker semaphore, which the next Start creates anew.
 */
#include "framework/core/KdSaveManager.h"

#include "framework/core/KdPath.h"

#include <chrono>
#include <cstring>

#include "framework/core/KdLog.h"
#include "platform/os/Semaphore.h"

namespace {

// The worker's stack; the engine raises it to its own minimum.
constexpr uint32_t kWorkerStackSize = 65536;

} // namespace

KdSaveManager::KdSaveManager() : m_stateChanged(new qorv::os::Semaphore(0, 1))
{
}

KdSaveManager::~KdSaveManager()
{
    // Normally already done by the derived destructor; a worker left here
    // would run on a half-destroyed object.
    Stop();
    delete m_stateChanged;
}

bool KdSaveManager::IsPlainName(const char* name)
{
    return IsPathComponent(name);
}

void KdSaveManager::ClearFiles()
{
    // Only the count is reset; the slots keep their old values until AddFile overwrites every
    // field.
    m_fileCount = 0;
    OnFilesCleared();
}

bool KdSaveManager::AddFile(const char* name, void* data, uint32_t size, bool hookFlag, bool optional)
{
    if (m_fileCount >= kMaxFiles) {
        KdLog::Printf("KdSaveManager::AddFile: a job holds at most %d files; \"%s\" refused", kMaxFiles,
                      name ? name : "");
        return false;
    }
    // Twelve characters and a terminator make 13, the size of the entry's string, so a longer name
    // is refused before the copy.
    if (!IsPlainName(name) || std::strlen(name) > size_t(kMaxFileNameLength)) {
        KdLog::Printf("KdSaveManager::AddFile: \"%s\" is not a file name of at most %d characters",
                      name ? name : "", kMaxFileNameLength);
        return false;
    }
    if (!data && size) {
        KdLog::Printf("KdSaveManager::AddFile: \"%s\" has no buffer", name);
        return false;
    }
    KdSaveFileEntry& entry = m_files[m_fileCount];
    entry.name = name;
    entry.data = data;
    entry.size = size;
    entry.optional = optional;
    entry.done = false;
    // The hook runs before the count goes up, so during it GetFileCount() equals the new entry's
    // index and GetFile does not return that entry yet.
    OnFileAdded(entry, hookFlag);
    ++m_fileCount;
    return true;
}

KdSaveFileEntry* KdSaveManager::FindFile(const char* name)
{
    if (!name)
        return nullptr;
    for (int32_t index = 0; index < m_fileCount; ++index) {
        if (m_files[index].name.IsEqual(name))
            return &m_files[index];
    }
    return nullptr;
}

KdSaveFileEntry* KdSaveManager::GetFile(int32_t index)
{
    return index >= 0 && index < m_fileCount ? &m_files[index] : nullptr;
}

const char* KdSaveManager::GetAnswer(int32_t index) const
{
    return index >= 0 && index < 4 ? m_answers[index].load(std::memory_order_acquire) : nullptr;
}

void KdSaveManager::Start(int32_t mode)
{
    if (m_thread) {
        KdLog::Printf("KdSaveManager::Start: the previous job has not been joined; mode %d refused", mode);
        return;
    }
    m_mode = mode;
    m_result.store(false, std::memory_order_relaxed);
    m_done.store(false, std::memory_order_release);
    m_questionPending.store(false, std::memory_order_release);
    m_cancel.store(false, std::memory_order_release);
    m_inProgress.store(true, std::memory_order_release);

    // The mode must be stored before this call, since PrepareJob chooses by it. The flags must be
    // set before it too, because a save clears in progress again inside it.
    m_body = PrepareJob();
    if (!m_body) {
        // Nothing to run: the job ends here so that its caller never waits.
        FinishJob(false);
        return;
    }
    // The semaphore has to exist before the thread, because the worker may ask a question as soon
    // as it runs.
    if (Zaviz::createSemaphore(&m_semaphore, 0, 1) != Zaviz::P_OK) {
        KdLog::Printf("KdSaveManager::Start: no semaphore for the worker");
        m_semaphore = nullptr;
        FinishJob(false);
        return;
    }
    if (CreateWorkerThread(&m_thread, WorkerEntry, this) != Zaviz::P_OK) {
        KdLog::Printf("KdSaveManager::Start: the worker thread could not be started");
        // Null marks that no worker exists: Join then skips the wait, and a later Start is not
        // refused.
        m_thread = nullptr;
        Zaviz::destroySemaphore(m_semaphore);
        m_semaphore = nullptr;
        FinishJob(false);
    }
}

Zaviz::PResult KdSaveManager::CreateWorkerThread(Zaviz::PThreadHandle** thread, Zaviz::PThreadEntry entry,
                                                 void* argument)
{
    return Zaviz::createThread(thread, kWorkerStackSize, entry, argument, Zaviz::P_THREAD_PRIORITY_NORMAL,
                               "SaveThread");
}

uint32_t KdSaveManager::WorkerEntry(void* argument)
{
    KdSaveManager* manager = static_cast<KdSaveManager*>(argument);
    manager->FinishJob(manager->m_body(*manager));
    return 0;
}

void KdSaveManager::FinishJob(bool result)
{
    // Relaxed is enough here: the release store of done that follows makes the result visible to a
    // thread that has seen done set.
    m_result.store(result, std::memory_order_relaxed);
    m_done.store(true, std::memory_order_release);
    SignalStateChange();
}

void KdSaveManager::SignalStateChange()
{
    // The count stays at most 1: a waiter re-reads the flags after each wake.
    m_stateChanged->signal();
}

void KdSaveManager::Join()
{
    // Null after a job that ended inside Start; the rest of Join still runs for it and clears in
    // progress.
    if (m_thread) {
        Zaviz::waitForThread(m_thread, nullptr);
        Zaviz::releaseThread(m_thread);
        m_thread = nullptr;
        Zaviz::destroySemaphore(m_semaphore);
        m_semaphore = nullptr;
    }
    OnJobJoined();
    m_inProgress.store(false, std::memory_order_release);
}

void KdSaveManager::Stop()
{
    // Without a worker there is nothing to cancel, but a job that failed in Start may still count
    // as in progress, and Join closes it.
    if (!m_thread) {
        if (m_inProgress.load(std::memory_order_acquire))
            Join();
        return;
    }
    // Once the cancel flag is set the worker asks nothing more. A question it
    // is asking, or about to ask, finds the count released here.
    m_cancel.store(true, std::memory_order_release);
    m_chosenAnswer.store(nullptr, std::memory_order_release);
    m_questionPending.store(false, std::memory_order_release);
    Zaviz::signalSemaphore(m_semaphore);
    Join();
}

// Matches by text but stores the pointer the worker published, because the worker compares answers
// by address. Call it before AnswerQuestion, which lets the worker read the choice.
void KdSaveManager::SetAnswer(const char* text)
{
    const char* chosen = nullptr;
    for (int32_t index = 0; text && index < 4; ++index) {
        const char* answer = m_answers[index].load(std::memory_order_acquire);
        if (!answer)
            break;
        if (std::strcmp(answer, text) == 0) {
            chosen = answer;
            break;
        }
    }
    m_chosenAnswer.store(chosen, std::memory_order_release);
}

void KdSaveManager::AnswerQuestion()
{
    // Clearing the flag first lets only one caller release the worker.
    bool pending = true;
    if (m_questionPending.compare_exchange_strong(pending, false, std::memory_order_acq_rel))
        Zaviz::signalSemaphore(m_semaphore);
}

bool KdSaveManager::WaitForQuestionOrDone(uint32_t milliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // The flags are tested before the clock, so a wait of 0 milliseconds is a plain poll. A
        // wake left over from an earlier question only costs another round: with a limit of 100,
        // waking after 30 leaves a wait of 70.
        if (IsDone() || IsQuestionPending())
            return true;
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (remaining <= 0)
            return false;
        m_stateChanged->waitFor(uint32_t(remaining));
    }
}

const char* KdSaveManager::AskQuestion(const char* question, const char* answer1, const char* answer2,
                                       const char* answer3, const char* answer4, const char* detail)
{
    if (m_cancel.load(std::memory_order_acquire))
        return nullptr;
    int32_t count = 2;
    m_answers[0].store(answer1, std::memory_order_relaxed);
    m_answers[1].store(answer2, std::memory_order_relaxed);
    m_answers[2].store(answer3, std::memory_order_relaxed);
    m_answers[3].store(nullptr, std::memory_order_relaxed);
    if (answer3)
        ++count;
    if (answer4) {
        // With no third answer the fourth goes into slot 2, not 3, since SetAnswer stops at the
        // first empty slot. With all four given, count is 3 here and the text lands in slot 3.
        m_answers[count].store(answer4, std::memory_order_relaxed);
        ++count;
    }
    m_answerCount.store(count, std::memory_order_relaxed);
    m_chosenAnswer.store(nullptr, std::memory_order_relaxed);
    m_questionDetail.store(detail, std::memory_order_relaxed);
    m_question.store(question, std::memory_order_relaxed);
    // Set last: the main thread reads the question only once it sees this.
    m_questionPending.store(true, std::memory_order_release);
    SignalStateChange();

    Zaviz::waitSemaphore(m_semaphore);

    // The cancel flag is read again because Stop may have set it during the wait; an answer
    // already chosen is then dropped.
    const char* chosen =
        m_cancel.load(std::memory_order_acquire) ? nullptr : m_chosenAnswer.load(std::memory_order_acquire);
    m_questionPending.store(false, std::memory_order_release);
    m_question.store(nullptr, std::memory_order_release);
    m_questionDetail.store(nullptr, std::memory_order_release);
    m_chosenAnswer.store(nullptr, std::memory_order_release);
    for (std::atomic<const char*>& answer : m_answers)
        answer.store(nullptr, std::memory_order_release);
    m_answerCount.store(0, std::memory_order_release);
    return chosen;
}
