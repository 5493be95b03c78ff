/*
 * Runs save, load, existence and device-selection jobs against real temporary folders and checks
 * the result, the questions asked and the bytes on disk. A job runs on a worker thread that stops
 * at a question until the test, acting as the main thread, answers it. RunJob carries out that
 * exchange and returns the questions with the result. TestSaveManager sits between the worker and
 * the disk: it notes each storage operation and can replace one with an error code. Buffers given
 * to AddFile belong to the test and must stay alive until the job has ended.
 */
#include "framework/core/KdSaveManagerWin32.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "framework/core/KdFileManagerZaviz.h"
#include "platform/os/ErrorCode.h"
#include "platform/os/FileSystem.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

namespace {

namespace error = qorv::os::error;

// Long enough never to be reached by a working job; a stuck job aborts the
// run instead of hanging it.
constexpr uint32_t kWatchdogMilliseconds = 20000;

// Keeps only the part after the last slash, so that the expected traces do not depend on the
// temporary folder. A path without a slash is returned whole.
std::string NameOf(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The desktop manager over the real disk, recording each storage operation
// and failing one write or read with a chosen code when asked.
class TestSaveManager : public KdSaveManagerWin32 {
public:
    using KdSaveManagerWin32::KdSaveManagerWin32;
    // The overrides below live in this class: the worker ends before it goes.
    ~TestSaveManager() override { Stop(); }

    // Returns a copy made under the lock, because the worker may be adding lines while the test
    // reads.
    std::vector<std::string> Trace()
    {
        std::lock_guard<std::mutex> lock(m_traceGuard);
        return m_trace;
    }

    // Set by the test thread and consumed by the worker, hence atomic. A code is used up by the
    // first matching operation, so a retry reaches the real disk; zero means no failure is
    // planned.
    std::atomic<uint32_t> failNextWrite{0};
    std::atomic<uint32_t> failNextRead{0};
    // Unlike the two codes above, this stays in force until the test clears it.
    std::atomic<bool> failThreadStart{false};

protected:
    uint32_t TestFile(const char* path) override
    {
        Record("exists " + NameOf(path));
        return KdSaveManagerWin32::TestFile(path);
    }
    uint32_t WriteWholeFile(const char* path, const void* data, uint32_t size) override
    {
        // Noted before the planned failure is looked at, so a failed attempt shows in the trace as
        // well.
        Record("write " + NameOf(path));
        // The exchange reads and clears the code in one step. A planned failure returns before the
        // base class is called, so the file on disk is not touched.
        if (const uint32_t code = failNextWrite.exchange(0))
            return code;
        return KdSaveManagerWin32::WriteWholeFile(path, data, size);
    }
    uint32_t ReadWholeFile(const char* path, void* data, uint32_t size) override
    {
        Record("read " + NameOf(path));
        if (const uint32_t code = failNextRead.exchange(0))
            return code;
        return KdSaveManagerWin32::ReadWholeFile(path, data, size);
    }
    Zaviz::PResult CreateWorkerThread(Zaviz::PThreadHandle** thread, Zaviz::PThreadEntry entry,
                                      void* argument) override
    {
        // The base class is not called, so no thread exists after this failure.
        if (failThreadStart)
            return Zaviz::P_SYSTEM_ERROR;
        return KdSaveManagerWin32::CreateWorkerThread(thread, entry, argument);
    }

private:
    void Record(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(m_traceGuard);
        m_trace.push_back(line);
    }

    std::mutex m_traceGuard;
    std::vector<std::string> m_trace;
};

// Holds copies of the texts, so the checks can run after the manager has gone on to another
// question or has ended. An empty detail stands for a null one.
struct Question {
    std::string key;
    std::vector<std::string> answers;
    std::string detail;
};

struct JobOutcome {
    bool result = false;
    std::vector<Question> questions;
};

// Plays the main thread: starts the job, answers each question with the
// next given text ("?" past the end), and joins once the job is done.
// beforeAnswer runs on this thread while the worker waits for the answer.
JobOutcome RunJob(KdSaveManager& manager, int32_t mode, std::vector<std::string> answers = {},
                  const std::function<void()>& beforeAnswer = {})
{
    JobOutcome outcome;
    manager.Start(mode);
    size_t next = 0;
    while (!manager.IsDone()) {
        // Returns false only when the time runs out. Aborting is deliberate: a failed assertion
        // would still leave a worker stuck at its operation.
        if (!manager.WaitForQuestionOrDone(kWatchdogMilliseconds)) {
            std::fprintf(stderr, "watchdog: the save job neither finished nor asked\n");
            std::abort();
        }
        // The wait also ends when the job is done; going round again lets the loop condition
        // notice that.
        if (!manager.IsQuestionPending())
            continue;
        // The question is read before it is answered, because the worker may replace it once it is
        // released.
        Question question;
        question.key = manager.GetQuestion();
        for (int32_t index = 0; index < manager.GetAnswerCount(); ++index)
            question.answers.push_back(manager.GetAnswer(index));
        if (manager.GetQuestionDetail())
            question.detail = manager.GetQuestionDetail();
        outcome.questions.push_back(question);
        // Runs before the worker is released, so a file created here is certain to be present when
        // the retry looks for it.
        if (beforeAnswer)
            beforeAnswer();
        // The text has to be in place before AnswerQuestion lets the worker go on. The "?" matches
        // none of the offered answers, which the manager treats as declining.
        manager.SetAnswer(next < answers.size() ? answers[next].c_str() : "?");
        ++next;
        manager.AnswerQuestion();
    }
    // Joining comes before the result is read, and it also ends the in-progress state that the
    // tests check.
    manager.Join();
    outcome.result = manager.GetResult();
    return outcome;
}

std::vector<std::string> Keys(const JobOutcome& outcome)
{
    std::vector<std::string> keys;
    for (const Question& question : outcome.questions)
        keys.push_back(question.key);
    return keys;
}

class KdSaveManagerTest : public ::testing::Test {
protected:
    // The folder below the temporary one is not created here; the manager's constructor has to
    // make it.
    std::string Root() const { return m_temp.File("saves"); }
    std::string PathOf(const std::string& name) const { return Root() + "/GAME/" + name; }
    // A manager saving in the container "GAME" of the test's root.
    void SetUpJob(KdSaveManager& manager, const char* name, std::string& buffer)
    {
        // Clears the file list first, so a second call on the same manager replaces the entry
        // instead of adding to it. The manager is given the address and size of the string, so
        // later contents must keep that length. A failing ASSERT here leaves only this helper, not
        // the calling test.
        manager.SetContainerName("GAME");
        manager.ClearFiles();
        ASSERT_TRUE(manager.AddFile(name, buffer.data(), uint32_t(buffer.size()), false, false));
    }

    qorvtest::TempDir m_temp;
    RecordingLog m_log;
};

TEST_F(KdSaveManagerTest, FirstSaveCreatesTheFoldersAndWritesEveryFile)
{
    // Neither "saves" nor "deeper" exists yet, so the constructor must create two levels. The
    // container folder below them is left for the job to make.
    TestSaveManager manager((Root() + "/deeper").c_str());
    EXPECT_TRUE(qorv::os::folderExists((Root() + "/deeper").c_str()));
    EXPECT_EQ(manager.GetRoot(), Root() + "/deeper/");

    std::string options = "options bytes";
    std::string extra = "second file";
    manager.SetContainerName("OPTIONS");
    manager.ClearFiles();
    ASSERT_TRUE(manager.AddFile("OPTIONS.SAV", options.data(), uint32_t(options.size()), false, false));
    ASSERT_TRUE(manager.AddFile("EXTRA.SAV", extra.data(), uint32_t(extra.size()), false, false));

    const JobOutcome outcome = RunJob(manager, KdSaveManager::kModeSave);
    EXPECT_TRUE(outcome.result);
    EXPECT_TRUE(outcome.questions.empty());
    EXPECT_FALSE(manager.IsInProgress());
    // The total is 13 + 11 = 24 bytes, the sum of the two registered sizes.
    EXPECT_EQ(manager.GetTotalSize(), options.size() + extra.size());
    EXPECT_TRUE(manager.FindFile("OPTIONS.SAV")->done);
    EXPECT_TRUE(manager.FindFile("EXTRA.SAV")->done);
    EXPECT_EQ(qorvtest::TempDir::Read(Root() + "/deeper/OPTIONS/OPTIONS.SAV"), options);
    EXPECT_EQ(qorvtest::TempDir::Read(Root() + "/deeper/OPTIONS/EXTRA.SAV"), extra);

    // The folder now holds only the saves: no temporary file is left.
    std::vector<std::string> names;
    ASSERT_TRUE(qorv::os::listFolder((Root() + "/deeper/OPTIONS").c_str(), names));
    // The expected names are in alphabetical order, not in the order the files were added.
    EXPECT_EQ(names, (std::vector<std::string>{"EXTRA.SAV", "OPTIONS.SAV"}));
}

TEST_F(KdSaveManagerTest, DefaultRootIsBelowThePerUserDataFolder)
{
    // Declared before the manager so that the variable is already set when the constructor chooses
    // its root.
    const qorvtest::ScopedVariable dataHome("XDG_DATA_HOME", m_temp.File("data").c_str());
    TestSaveManager manager;
    EXPECT_EQ(manager.GetRoot(), m_temp.File("data") + "/Velkrand/Quindarrow/");
    EXPECT_TRUE(qorv::os::folderExists(manager.GetRoot()));
}

TEST_F(KdSaveManagerTest, SaveAfterDeviceSelectionAsksOnceAboutAnExistingSave)
{
    TestSaveManager manager(Root().c_str());
    std::string bytes = "first save";
    SetUpJob(manager, "GAME.SAV", bytes);
    ASSERT_TRUE(RunJob(manager, KdSaveManager::kModeSave).result);

    // Choosing a device marks it as just selected, and the next save then asks before it replaces
    // an existing file.
    const JobOutcome selection = RunJob(manager, KdSaveManager::kModeSelectDevice);
    EXPECT_TRUE(selection.result);
    EXPECT_TRUE(manager.IsDeviceJustSelected());

    // Ten characters, like "first save" and "third save", so the size registered by SetUpJob still
    // holds. The job picks up the new text through the registered address.
    bytes = "second one";
    const JobOutcome erase = RunJob(manager, KdSaveManager::kModeSave, {"SaveX360_AnsEraseExistingSave"});
    EXPECT_TRUE(erase.result);
    ASSERT_EQ(erase.questions.size(), 1u);
    EXPECT_EQ(erase.questions[0].key, "SaveX360_AskSaveAlreadyExists");
    EXPECT_EQ(erase.questions[0].answers,
              (std::vector<std::string>{"SaveX360_AnsEraseExistingSave", "SaveX360_AnsSelectDevice",
                                        "SaveX360_AnsContinueWithoutSaving"}));
    EXPECT_EQ(qorvtest::TempDir::Read(PathOf("GAME.SAV")), "second one");
    // The save has used up the mark, which is why the third save below overwrites the file without
    // a question.
    EXPECT_FALSE(manager.IsDeviceJustSelected());

    bytes = "third save";
    const JobOutcome again = RunJob(manager, KdSaveManager::kModeSave);
    EXPECT_TRUE(again.result);
    EXPECT_TRUE(again.questions.empty());
    EXPECT_EQ(qorvtest::TempDir::Read(PathOf("GAME.SAV")), "third save");
}

TEST_F(KdSaveManagerTest, AnswersToTheExistingSaveQuestion)
{
    // For each case, result also tells which bytes must remain: "new" after true, "old" after
    // false. Both texts have three characters, as the registered size requires.
    struct Case {
        const char* label;
        bool skipQuestion;
        std::vector<std::string> answers;
        bool result;
        size_t questions;
    };
    const Case cases[] = {
        {"continue keeps the old save", false, {"SaveX360_AnsContinueWithoutSaving"}, false, 1},
        {"an unknown answer keeps the old save", false, {"SaveX360_AnsNothingLikeIt"}, false, 1},
        {"select device asks again, then erase",
         false,
         {"SaveX360_AnsSelectDevice", "SaveX360_AnsEraseExistingSave"},
         true,
         2},
        {"skip question writes without asking", true, {}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The cases share one folder, so GAME.SAV already exists from the second case on. The
        // first save below still goes through unasked, because nothing has been selected on this
        // new manager.
        TestSaveManager manager(Root().c_str());
        std::string bytes = "old";
        SetUpJob(manager, "GAME.SAV", bytes);
        ASSERT_TRUE(RunJob(manager, KdSaveManager::kModeSave).result);
        ASSERT_TRUE(RunJob(manager, KdSaveManager::kModeSelectDevice).result);

        bytes = "new";
        // Set after the device was selected, so the mark is present and only this switch holds
        // back the question.
        manager.SetSkipQuestion(c.skipQuestion);
        // Answering "select device" runs the selection again and returns to the same question,
        // hence two questions in that case.
        const JobOutcome outcome = RunJob(manager, KdSaveManager::kModeSave, c.answers);
        EXPECT_EQ(outcome.result, c.result);
        EXPECT_EQ(outcome.questions.size(), c.questions);
        EXPECT_EQ(qorvtest::TempDir::Read(PathOf("GAME.SAV")), c.result ? "new" : "old");
    }
}

TEST_F(KdSaveManagerTest, LoadOfAMissingFileAsksAndRetryTestsExistenceFirst)
{
    TestSaveManager manager(Root().c_str());
    // Six bytes, exactly the length of "loaded", which the callback writes while the first
    // question is waiting.
    std::string buffer(6, '\0');
    SetUpJob(manager, "GAME.SAV", buffer);

    // Retry after the file has appeared: the second pass tests existence,
    // then reads.
    const JobOutcome retried = RunJob(manager, KdSaveManager::kModeLoad, {"SaveX360_AnsRetryLoading"},
                                      [&] { m_temp.Write("saves/GAME/GAME.SAV", "loaded"); });
    EXPECT_TRUE(retried.result);
    ASSERT_EQ(retried.questions.size(), 1u);
    EXPECT_EQ(retried.questions[0].key, "SaveX360_ErrorWhenLoading");
    EXPECT_EQ(retried.questions[0].answers,
              (std::vector<std::string>{"SaveX360_AnsRetryLoading", "SaveX360_AnsContinueWithoutLoading"}));
    // The first attempt reads without testing for the file; only the retry puts an existence test
    // in front of the read.
    EXPECT_EQ(manager.Trace(),
              (std::vector<std::string>{"read GAME.SAV", "exists GAME.SAV", "read GAME.SAV"}));
    EXPECT_EQ(buffer, "loaded");
    EXPECT_TRUE(manager.FindFile("GAME.SAV")->done);
}

TEST_F(KdSaveManagerTest, LoadStillMissingAfterRetryAsksAgainThenGivesUp)
{
    TestSaveManager manager(Root().c_str());
    std::string buffer(6, '\0');
    SetUpJob(manager, "GAME.SAV", buffer);

    // The second answer is needed because the retry fails as well and leads back to the same
    // question.
    const JobOutcome outcome = RunJob(manager, KdSaveManager::kModeLoad,
                                      {"SaveX360_AnsRetryLoading", "SaveX360_AnsContinueWithoutLoading"});
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(Keys(outcome),
              (std::vector<std::string>{"SaveX360_ErrorWhenLoading", "SaveX360_ErrorWhenLoading"}));
    // The retry found the file still missing without trying to read it.
    EXPECT_EQ(manager.Trace(), (std::vector<std::string>{"read GAME.SAV", "exists GAME.SAV"}));
    // The flag must stay false so that a caller does not take the untouched buffer for loaded
    // data.
    EXPECT_FALSE(manager.FindFile("GAME.SAV")->done);
}

TEST_F(KdSaveManagerTest, LoadOfAShortFileFails)
{
    TestSaveManager manager(Root().c_str());
    m_temp.Write("saves/GAME/GAME.SAV", "short");
    // The file has 5 bytes and the job asks for 16. A partly filled buffer counts as a failed load
    // and raises the same question as a missing file.
    std::string buffer(16, '\0');
    SetUpJob(manager, "GAME.SAV", buffer);

    const JobOutcome outcome =
        RunJob(manager, KdSaveManager::kModeLoad, {"SaveX360_AnsContinueWithoutLoading"});
    EXPECT_FALSE(outcome.result);
    EXPECT_EQ(Keys(outcome), (std::vector<std::string>{"SaveX360_ErrorWhenLoading"}));
    EXPECT_FALSE(manager.FindFile("GAME.SAV")->done);
}

TEST_F(KdSaveManagerTest, ExistenceTestNeedsEveryRequiredFile)
{
    TestSaveManager manager(Root().c_str());
    m_temp.Write("saves/GAME/A.SAV", "a");
    std::string buffer(1, '\0');
    SetUpJob(manager, "A.SAV", buffer);
    EXPECT_TRUE(RunJob(manager, KdSaveManager::kModeExists).result);

    // The last argument marks the file as optional. Files pile up in this test, so each job also
    // looks at the ones added earlier.
    ASSERT_TRUE(manager.AddFile("OPTION.SAV", buffer.data(), 1, false, true));
    EXPECT_TRUE(RunJob(manager, KdSaveManager::kModeExists).result) << "an optional file may be missing";

    ASSERT_TRUE(manager.AddFile("B.SAV", buffer.data(), 1, false, false));
    const JobOutcome outcome = RunJob(manager, KdSaveManager::kModeExists);
    EXPECT_FALSE(outcome.result);
    // A missing file is an ordinary answer in this mode, so the user is not asked about it.
    EXPECT_TRUE(outcome.questions.empty());
}

TEST_F(KdSaveManagerTest, SpecialFilesInPlaceOfASaveFailEveryJobAndStayAsTheyWere)
{
    // One manager runs the three modes in turn on the same object, with the save last. Each job
    // must therefore leave the object in place for the next.
    const int32_t modes[] = {KdSaveManager::kModeExists, KdSaveManager::kModeLoad, KdSaveManager::kModeSave};
    for (const qorvtest::SpecialCase& special : qorvtest::kSpecialFiles) {
        SCOPED_TRACE(special.label);
        qorvtest::TempDir folder;
        TestSaveManager manager(folder.Path().c_str());
        const std::string path = folder.File("GAME/OPTIONS.SAV");
        ASSERT_TRUE(qorvtest::MakeSpecial(special.kind, path));
        // Taken before a job has run, as the reference for the comparison after each mode.
        const unsigned type = qorvtest::FileTypeAt(path);
        // The path of the FIFO to release if the worker gets stuck: the save itself for the Fifo
        // kind, otherwise the name with ".fifo" added.
        const std::string fifo = special.kind == qorvtest::Special::Fifo ? path : path + ".fifo";
        std::string buffer(8, 'o');
        manager.SetContainerName("GAME");
        manager.ClearFiles();
        ASSERT_TRUE(manager.AddFile("OPTIONS.SAV", buffer.data(), uint32_t(buffer.size()), false, false));
        for (int32_t mode : modes) {
            SCOPED_TRACE(mode);
            // RunJob is not used here because it aborts when time runs out; this loop has to free
            // the worker and then report which case failed.
            manager.Start(mode);
            // The worker never waits on the FIFO; a question (a link to nothing is a missing
            // file) gets no answer.
            bool waited = false;
            while (!manager.IsDone()) {
                if (!manager.WaitForQuestionOrDone(10000)) {
                    waited = true;
                    // Frees a worker blocked on the FIFO so that the loop can finish. The test
                    // then fails at the check of waited rather than hanging.
                    qorvtest::ReleaseFifo(fifo);
                } else if (manager.IsQuestionPending()) {
                    manager.SetAnswer("?");
                    manager.AnswerQuestion();
                }
            }
            EXPECT_FALSE(waited) << "the save thread waited on the FIFO";
            manager.Join();
            EXPECT_FALSE(manager.GetResult());
            // A save that moved a new file over this name would change its type, which the result
            // alone would not show.
            EXPECT_EQ(qorvtest::FileTypeAt(path), type) << "not replaced by a plain file";
        }
    }
}

TEST_F(KdSaveManagerTest, ErrorCodesChooseTheQuestion)
{
    // The code replaces the outcome of the job's first write or read. The fields from question on
    // describe the first question only; the number of answers shows how many are foreseen.
    struct Case {
        const char* label;
        int32_t mode;
        uint32_t code;
        std::vector<std::string> answers;
        bool result;
        std::string question; // empty: no question at all
        std::vector<std::string> offered;
        std::string detail;
    };
    // Codes fall into groups: some end the job without asking, a lost device or lack of space
    // offers another device, and damage or other errors offer a retry. Because a code strikes only
    // once, the cases that retry or select a device again end with true.
    const Case cases[] = {
        {"access denied ends at once", KdSaveManager::kModeSave, error::AccessDenied, {}, false, "", {}, ""},
        {"no such user ends at once", KdSaveManager::kModeLoad, error::NoSuchUser, {}, false, "", {}, ""},
        // The new selection finds the save there and asks before erasing it.
        {"device removed, select device",
         KdSaveManager::kModeSave,
         error::DeviceNotConnected,
         {"SaveX360_AnsSelectDevice", "SaveX360_AnsEraseExistingSave"},
         true,
         "SaveX360_AskDeviceRemoved",
         {"SaveX360_AnsSelectDevice", "SaveX360_AnsContinueWithoutSaving"},
         ""},
        {"media changed, continue",
         KdSaveManager::kModeLoad,
         error::MediaChanged,
         {"SaveX360_AnsContinueWithoutLoading"},
         false,
         "SaveX360_AskDeviceRemoved",
         {"SaveX360_AnsSelectDevice", "SaveX360_AnsContinueWithoutLoading"},
         ""},
        {"disk full, continue",
         KdSaveManager::kModeSave,
         error::DiskFull,
         {"SaveX360_AnsContinueWithoutSaving"},
         false,
         "SaveX360_AskOutOfMemory",
         {"SaveX360_AnsSelectDevice", "SaveX360_AnsContinueWithoutSaving"},
         ""},
        {"no memory on load, select device",
         KdSaveManager::kModeLoad,
         error::NotEnoughMemory,
         {"SaveX360_AnsSelectDevice"},
         true,
         "SaveX360_AskOutOfMemory",
         {"SaveX360_AnsSelectDevice", "SaveX360_AnsContinueWithoutSaving"},
         ""},
        {"damaged content, retry",
         KdSaveManager::kModeLoad,
         error::FileCorrupt,
         {"SaveX360_AnsRetryLoading"},
         true,
         "SaveX360_ErrorDamagedContent",
         {"SaveX360_AnsRetryLoading", "SaveX360_AnsContinueWithoutLoading"},
         "GAME"},
        {"other error, retry",
         KdSaveManager::kModeSave,
         error::GeneralFailure,
         {"SaveX360_AnsRetrySaving"},
         true,
         "SaveX360_ErrorWhenSaving",
         {"SaveX360_AnsRetrySaving", "SaveX360_AnsContinueWithoutSaving"},
         ""},
        {"other error, unknown answer",
         KdSaveManager::kModeSave,
         error::GeneralFailure,
         {"Retry"},
         false,
         "SaveX360_ErrorWhenSaving",
         {"SaveX360_AnsRetrySaving", "SaveX360_AnsContinueWithoutSaving"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case has its own root, named after its label, so a file left by one case cannot
        // influence another.
        TestSaveManager manager(m_temp.File(c.label).c_str());
        // The save is on disk beforehand, so a load that retries has something to read, and a new
        // selection before a save finds a file to ask about.
        m_temp.Write(std::string(c.label) + "/GAME/GAME.SAV", "stored");
        std::string buffer = "stored";
        SetUpJob(manager, "GAME.SAV", buffer);
        // The code goes to the operation that the mode performs, since a code for the other one
        // would never be used.
        if (c.mode == KdSaveManager::kModeSave)
            manager.failNextWrite = c.code;
        else
            manager.failNextRead = c.code;

        const JobOutcome outcome = RunJob(manager, c.mode, c.answers);
        EXPECT_EQ(outcome.result, c.result);
        // With no question expected there is nothing further to compare, and questions[0] would
        // not exist.
        if (c.question.empty()) {
            EXPECT_TRUE(outcome.questions.empty());
            continue;
        }
        ASSERT_FALSE(outcome.questions.empty());
        // Only the first question is compared. In the "device removed" save a second one follows
        // about the existing file, and the second answer lets it be erased.
        EXPECT_EQ(outcome.questions[0].key, c.question);
        EXPECT_EQ(outcome.questions[0].answers, c.offered);
        EXPECT_EQ(outcome.questions[0].detail, c.detail);
    }
}

TEST_F(KdSaveManagerTest, AWriteThatFailsHalfWayKeepsThePreviousSave)
{
    TestSaveManager manager(Root().c_str());
    std::string bytes(100, 'A');
    SetUpJob(manager, "GAME.SAV", bytes);
    ASSERT_TRUE(RunJob(manager, KdSaveManager::kModeSave).result);

    // A file-size limit makes the system stop the write part-way through.
    std::string larger(64 * 1024, 'B');
    // Registers 65536 bytes under the same name, in place of the 100 bytes already saved.
    SetUpJob(manager, "GAME.SAV", larger);
    rlimit previous{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
    // Copies the limits and lowers only the soft one, which a process may raise again up to its
    // hard limit without special rights.
    rlimit limited = previous;
    limited.rlim_cur = 4096;
    // Exceeding the limit sends SIGXFSZ, which by default ends the process. Ignored, it lets the
    // write return an error instead, so this must come before the limit is lowered.
    void (*previousHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const JobOutcome outcome =
        RunJob(manager, KdSaveManager::kModeSave, {"SaveX360_AnsContinueWithoutSaving"});
    // The limit holds for the whole process, so it and the signal handler are put back before the
    // checks, where a failing ASSERT would leave the test early.
    setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(outcome.result);
    // The system reports a size limit and not a full disk, yet the user gets the same question as
    // for lack of space.
    EXPECT_EQ(Keys(outcome), (std::vector<std::string>{"SaveX360_AskOutOfMemory"}));
    EXPECT_FALSE(manager.FindFile("GAME.SAV")->done);
    // The old 100 bytes are still there, so the new data cannot have been written straight over
    // the saved file.
    EXPECT_EQ(qorvtest::TempDir::Read(PathOf("GAME.SAV")), std::string(100, 'A'));
    std::vector<std::string> names;
    ASSERT_TRUE(qorv::os::listFolder((Root() + "/GAME").c_str(), names));
    // The half-written file must be gone too; a leftover would appear as a second name.
    EXPECT_EQ(names, (std::vector<std::string>{"GAME.SAV"}));
}

TEST_F(KdSaveManagerTest, AJobThatCannotRunEndsAtOnceWithFalse)
{
    struct Case {
        const char* label;
        int32_t mode;
        const char* container;
        bool addFile;
        bool failThreadStart;
    };
    // The jobs differ in what stops them: the thread, the file list, the container name or the
    // mode. Container names with a path in them are refused for loading as well as for saving.
    const Case cases[] = {
        {"the thread does not start", KdSaveManager::kModeSave, "GAME", true, true},
        {"a save of no file", KdSaveManager::kModeSave, "GAME", false, false},
        {"a container that leaves the root", KdSaveManager::kModeSave, "../elsewhere", true, false},
        {"a container path", KdSaveManager::kModeLoad, "GAME/sub", true, false},
        {"an unknown mode", 7, "GAME", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TestSaveManager manager(Root().c_str());
        std::string bytes = "data";
        manager.SetContainerName(c.container);
        manager.ClearFiles();
        if (c.addFile) {
            ASSERT_TRUE(manager.AddFile("GAME.SAV", bytes.data(), uint32_t(bytes.size()), false, false));
        }
        manager.failThreadStart = c.failThreadStart;

        manager.Start(c.mode);
        // Checked right after Start without waiting, so the refusal must already be complete when
        // Start returns.
        EXPECT_TRUE(manager.IsDone());
        EXPECT_FALSE(manager.GetResult());
        EXPECT_FALSE(manager.IsQuestionPending());
        manager.Join();
        EXPECT_FALSE(manager.IsInProgress());
        // An empty trace shows that the job was refused before it tested, read or wrote a file.
        EXPECT_TRUE(manager.Trace().empty());
    }
    // Joined to the root, "../elsewhere" would lead to a folder beside "saves", which is where a
    // save that had escaped would appear.
    EXPECT_FALSE(qorv::os::fileExists(m_temp.File("elsewhere/GAME.SAV").c_str()));
}

TEST_F(KdSaveManagerTest, StoppingWithAPendingQuestionReturns)
{
    // Declared outside the loop so that the buffer outlives each manager, including the one
    // destroyed while its load is still waiting.
    std::string buffer(4, '\0');
    for (const bool destroy : {false, true}) {
        SCOPED_TRACE(destroy ? "destroyed" : "stopped");
        // Held by pointer so that the test can destroy the manager in the middle of a job.
        auto manager = std::make_unique<TestSaveManager>(Root().c_str());
        SetUpJob(*manager, "NONE.SAV", buffer);
        manager->Start(KdSaveManager::kModeLoad);
        ASSERT_TRUE(manager->WaitForQuestionOrDone(kWatchdogMilliseconds));
        // The load of the missing file has to be waiting at its question before the test stops the
        // manager; otherwise the interesting state is not reached.
        ASSERT_TRUE(manager->IsQuestionPending());
        if (destroy) {
            // The destructor calls Stop, which must wake the waiting worker and end it. Coming
            // back from this line is the whole check, as a failure would hang.
            manager.reset();
            continue;
        }
        // Nobody answers the question. Stop withdraws it, ends the job as cancelled with a false
        // result and leaves nothing in progress, so no separate Join is needed.
        manager->Stop();
        EXPECT_TRUE(manager->IsDone());
        EXPECT_FALSE(manager->GetResult());
        EXPECT_TRUE(manager->IsCancelled());
        EXPECT_FALSE(manager->IsQuestionPending());
        EXPECT_FALSE(manager->IsInProgress());
    }
}

TEST_F(KdSaveManagerTest, AddFileRefusesWhatAJobCannotHold)
{
    TestSaveManager manager(Root().c_str());
    char byte = 0;
    struct Case {
        const char* label;
        const char* name;
        void* data;
        uint32_t size;
    };
    // Each row breaks one rule and is otherwise acceptable. "ABCDEFGHI.SAV" is 9 + 4 = 13
    // characters long, and a back-slash counts as a path separator although the disk paths here
    // use "/".
    const Case refused[] = {
        {"13 characters", "ABCDEFGHI.SAV", &byte, 1},
        {"a parent folder", "..", &byte, 1},
        {"a path", "A/B.SAV", &byte, 1},
        {"a back-slash path", "A\\B.SAV", &byte, 1},
        {"no name", "", &byte, 1},
        {"a null name", nullptr, &byte, 1},
        {"no buffer", "A.SAV", nullptr, 1},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(manager.AddFile(c.name, c.data, c.size, false, false));
    }
    // A refused file must not take up a place in the list, or the loop below could not fill it to
    // the maximum.
    EXPECT_EQ(manager.GetFileCount(), 0);

    for (int32_t index = 0; index < KdSaveManager::kMaxFiles; ++index) {
        const std::string name = "F" + std::to_string(index) + ".SAV";
        EXPECT_TRUE(manager.AddFile(name.c_str(), &byte, 1, false, false));
    }
    EXPECT_FALSE(manager.AddFile("NINTH.SAV", &byte, 1, false, false));
    EXPECT_EQ(manager.GetFileCount(), KdSaveManager::kMaxFiles);
    // Index 3 shows that the files keep the order in which they were added, and both lookups
    // return the same entry.
    EXPECT_EQ(manager.FindFile("F3.SAV"), manager.GetFile(3));
    // Names are compared with their case, so a differently written name finds nothing.
    EXPECT_EQ(manager.FindFile("f3.sav"), nullptr);
    manager.ClearFiles();
    EXPECT_EQ(manager.FindFile("F3.SAV"), nullptr);
}

TEST_F(KdSaveManagerTest, IconsComeFromTheSearchFoldersAndAreFoundByName)
{
    qorvtest::TempDir data;
    // Four files give only two icons: the long name is skipped, and of the two called OPTIONS one
    // is kept.
    data.Write("Windows/Common/ContentInformation/2D/OPTIONS.PNG", "options icon");
    data.Write("Windows/Common/ContentInformation/2D/MUCHTOOLONGNAME.PNG", "skipped");
    data.Write("Windows/Episode1/ContentInformation/2D/GAME.PNG", "game icon");
    data.Write("Windows/Episode1/ContentInformation/2D/OPTIONS.PNG", "first folder wins");
    KdFileManagerZaviz* files = KdCreateSingleton<KdFileManagerZaviz>();
    files->Init(data.Path().c_str());
    // The second list names two folders separated by a dash. Episode1 comes first, so its
    // OPTIONS.PNG is the one kept over the copy in Common.
    files->SetSearchLists("Windows", "Episode1-Common", "");

    {
        // The inner block destroys this manager, and the icons it still holds, before the file
        // manager is destroyed.
        TestSaveManager manager(Root().c_str());
        manager.LoadIcons();
        EXPECT_EQ(manager.GetIconCount(), 2u);
        // Icons are looked up by file name without the extension.
        const KdSaveIcon* options = manager.FindIcon("OPTIONS");
        ASSERT_NE(options, nullptr);
        // The icon data has no terminator to rely on, so the text is built from the pointer and
        // the size.
        EXPECT_EQ(std::string(static_cast<const char*>(options->data), options->size), "first folder wins");
        const KdSaveIcon* game = manager.FindIcon("GAME");
        ASSERT_NE(game, nullptr);
        EXPECT_EQ(std::string(static_cast<const char*>(game->data), game->size), "game icon");
        EXPECT_EQ(manager.FindIcon("MUCHTOOLONGNAME"), nullptr);
        EXPECT_EQ(manager.FindIcon("NONE"), nullptr);

        // After the release the count and the lookup must agree that nothing is left. The later
        // load then shows that a released manager can be filled again.
        manager.ReleaseIcons();
        EXPECT_EQ(manager.GetIconCount(), 0u);
        EXPECT_EQ(manager.FindIcon("OPTIONS"), nullptr);
        // Loaded again, they are released with the manager.
        manager.LoadIcons();
    }
    KdDestroySingleton<KdFileManager>();
    qorv::os::setDataRoot("");
}

} // namespace
