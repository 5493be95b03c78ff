// Runs every storage operation of the game (select a device, test that files
// exist, save them, load them) as a job of up to 8 named files on a worker
// thread "SaveThread". When a file operation fails, the worker asks the
// player a question and blocks until the main thread answers it.
//
// Threads: the main thread fills the job, calls Start, then polls IsDone and
// IsQuestionPending each frame (or blocks in WaitForQuestionOrDone), answers
// with SetAnswer and AnswerQuestion, and calls Join once the job is done.
// The flags both threads read are atomics; the worker publishes a question
// with question pending set last and a result with done set last.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/threads/PSemaphore.h"
#include "engine/core/threads/PThread.h"
#include "framework/core/KdSaveFileEntry.h"
#include "framework/core/KdSingleton.h"

namespace qorv::os {
class Semaphore;
}

class KdSaveManager : public KdSingleton<KdSaveManager> {
public:
    enum Mode : int32_t {
        kModeSelectDevice = 0,
        kModeExists = 1,
        kModeSave = 2,
        kModeLoad = 3,
    };
    static constexpr int32_t kMaxFiles = 8;
    // Longest file name of an entry.
    static constexpr int32_t kMaxFileNameLength = 12;

    // What the worker runs for a job; its result becomes the job's result.
    using JobBody = bool (*)(KdSaveManager& manager);

    KdSaveManager();
    // A derived manager stops its job in its own destructor, before its
    // part of the object goes away; this one only frees what is left.
    ~KdSaveManager() override;

    // Job set-up, on the main thread while no job runs.
    void ClearFiles();
    // Adds the next file of the job. Refused (false, logged) past 8 files,
    // for a name that is empty, longer than 12 characters or not a plain
    // file name, and for a null buffer with a size.
    bool AddFile(const char* name, void* data, uint32_t size, bool hookFlag, bool optional);
    // The entry of the job with exactly this name, or null.
    KdSaveFileEntry* FindFile(const char* name);
    void SetSkipQuestion(bool skip) { m_skipQuestion = skip; }

    // Starts a job of the given mode. When the job cannot run (no body for
    // it, or no worker thread) it ends at once: done set, result false.
    // Refused while the previous job has not been joined.
    void Start(int32_t mode);
    // Waits for the worker to end and frees it; in progress is cleared.
    // The caller answers any pending question first (or calls Stop).
    void Join();
    // Ends a running job: every pending or later question is answered with
    // no answer (the cancel flag is set) and the worker is joined.
    void Stop();

    // Main thread: picks the answer whose text equals `text` (the first
    // one, stopping at the first missing answer); null when none equals.
    void SetAnswer(const char* text);
    // Main thread: hands the chosen answer to the worker, once.
    void AnswerQuestion();
    // Blocks until the job is done or a question waits; false when that
    // has not happened within `milliseconds`. For callers without a frame
    // loop (tools, tests, a save at exit).
    bool WaitForQuestionOrDone(uint32_t milliseconds);

    // True for one path component: not empty, no '/' or '\', neither "."
    // nor "..". Container and file names must be such names, so that a job
    // stays inside the save root whatever a setting or data says.
    static bool IsPlainName(const char* name);

    // What the main thread reads each frame.
    bool IsDone() const { return m_done.load(std::memory_order_acquire); }
    bool GetResult() const { return m_result.load(std::memory_order_acquire); }
    bool IsInProgress() const { return m_inProgress.load(std::memory_order_acquire); }
    bool IsCancelled() const { return m_cancel.load(std::memory_order_acquire); }
    bool IsQuestionPending() const { return m_questionPending.load(std::memory_order_acquire); }
    // A worker was started and not joined yet (main thread only).
    bool HasWorker() const { return m_thread != nullptr; }
    // The key of the question being asked, or null.
    const char* GetQuestion() const { return m_question.load(std::memory_order_acquire); }
    // A text shown with the question but kept apart from its key (the
    // container name of a damaged save), or null.
    const char* GetQuestionDetail() const { return m_questionDetail.load(std::memory_order_acquire); }
    // Answer index 0-3: its key, or null.
    const char* GetAnswer(int32_t index) const;
    int32_t GetAnswerCount() const { return m_answerCount.load(std::memory_order_acquire); }
    const char* GetChosenAnswer() const { return m_chosenAnswer.load(std::memory_order_acquire); }
    int32_t GetMode() const { return m_mode; }
    int32_t GetFileCount() const { return m_fileCount; }
    // Entry 0 to the file count - 1, or null.
    KdSaveFileEntry* GetFile(int32_t index);
    bool GetSkipQuestion() const { return m_skipQuestion; }

    // Services of the platform, in their fixed order.
    // Texts and flag of a console's storage service; nothing to do here.
    virtual void Init(const char*, const char*, bool) {}
    virtual void Shutdown() = 0;
    virtual void SetGameTitle(const char* title) = 0;
    virtual void OnApplicationUnload() = 0;
    virtual bool IsStorageAvailable() { return true; }
    virtual void BeforeDeviceSelect() {}
    virtual void SetContainerTag(const char*) {}
    virtual void SetContainerName(const char* name) = 0;
    virtual void SetSubtitle(const char*) {}
    virtual void SetDetails(const char*) {}
    virtual void SetFlagA(uint8_t flag) { m_flagA = flag; }
    virtual uint8_t GetFlagA() const { return m_flagA; }
    virtual void SetFlagB(uint8_t flag) { m_flagB = flag; }
    virtual uint8_t GetFlagB() const { return m_flagB; }
    virtual const char* GetTitle() const { return ""; }
    virtual const char* GetContainerName() const = 0;
    virtual const char* GetDeviceName() const { return ""; }
    virtual void BeforeSave() = 0;
    virtual void AfterSave() = 0;
    virtual void LoadIcons() = 0;
    virtual void ReleaseIcons() = 0;
    // The body for the mode just stored, or null when the job cannot run.
    // Called on the main thread by Start.
    virtual JobBody PrepareJob() = 0;
    virtual void OnJobJoined() {}
    virtual void OnFilesCleared() {}
    virtual void OnFileAdded(KdSaveFileEntry&, bool) {}

protected:
    // Worker only: publishes the question and blocks until the main thread
    // answers; returns the chosen answer (one of the given pointers, so a
    // caller compares by identity), or null for none or a cancelled job.
    const char* AskQuestion(const char* question, const char* answer1, const char* answer2,
                            const char* answer3 = nullptr, const char* answer4 = nullptr,
                            const char* detail = nullptr);

    void SetInProgress(bool inProgress) { m_inProgress.store(inProgress, std::memory_order_release); }

    // Starts the worker thread; a test replaces it to make the start fail.
    virtual Zaviz::PResult CreateWorkerThread(Zaviz::PThreadHandle** thread, Zaviz::PThreadEntry entry,
                                              void* argument);

private:
    static uint32_t WorkerEntry(void* argument);
    // Stores the result and sets done last, then wakes a waiting caller.
    void FinishJob(bool result);
    void SignalStateChange();

    uint8_t m_flagA = 0;
    uint8_t m_flagB = 1;
    std::atomic<bool> m_questionPending{false};
    std::atomic<const char*> m_question{nullptr};
    std::atomic<const char*> m_questionDetail{nullptr};
    std::atomic<const char*> m_answers[4] = {};
    std::atomic<int32_t> m_answerCount{0};
    std::atomic<const char*> m_chosenAnswer{nullptr};
    Zaviz::PThreadHandle* m_thread = nullptr;
    // The worker waits on it for an answer (initial count 0, maximum 1).
    Zaviz::PSemaphoreHandle* m_semaphore = nullptr;
    int32_t m_mode = kModeSelectDevice;
    int32_t m_fileCount = 0;
    std::atomic<bool> m_inProgress{false};
    bool m_skipQuestion = false;
    std::atomic<bool> m_cancel{false};
    KdSaveFileEntry m_files[kMaxFiles];
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_result{false};
    JobBody m_body = nullptr;
    // Signalled after each new question and at the end of a job, for
    // WaitForQuestionOrDone.
    qorv::os::Semaphore* m_stateChanged;
};
