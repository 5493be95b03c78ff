/*
 * Runs whole save, load, existence and device-selection jobs of CContextSaveLoad against a
 * scriptable save manager and pop-up. Failures and answers are set up before the job starts. A
 * test starts the job directly or through a script native, then steps the context tree until
 * IsBusy turns false, sampling states, indicator and script events on the way, because these are
 * gone once the job has ended. An empty context stack and matching begin and end counts show that
 * a job cleaned up after itself.
 */
#include "app/saveload/CContextSaveLoad.h"
#include "app/platform/CContextStatistics.h"
#include "app/saveload/CContextSaveLoadNatives.h"
#include "app/saveload/CHAutoSave.h"
#include "framework/core/KdBootManager.h"
#include "tests/app/platform/NativeCall.h"
#include "tests/app/saveload/SaveLoadTestSupport.h"

using qorvtest::CallNative;
using qorvtest::NativeArg;

namespace {

using Names = std::vector<std::string>;
namespace error = qorv::os::error;

// The game's files as a game area would hand them over: one file of the
// container "GAME", counted begin and end calls.
struct GameFiles {
    // Static, because the callbacks are plain functions with no object to reach; the counts would
    // carry over between tests if the fixture did not reset them.
    static inline uint8_t buffer[64] = {};
    static inline int begins = 0;
    static inline int ends = 0;
    static void Begin()
    {
        ++begins;
        KdSaveManager::GetInstance()->SetContainerName("GAME");
        KdSaveManager::GetInstance()->AddFile("EPISODE.SAV", buffer, sizeof buffer, true, false);
    }
    static void End() { ++ends; }
};

class CContextSaveLoadTest : public SaveLoadTest {
protected:
    CContextSaveLoadTest()
    {
        bindings = CContextSaveLoadNatives::GetBindings(bindingCount);
        CContextSaveLoad::GameCallbacks game;
        // One pair of functions serves new game, save, load and existence test, so begins and ends
        // count game jobs whichever of the four is run.
        game.newGameBegin = game.saveBegin = game.loadBegin = game.existBegin = &GameFiles::Begin;
        game.newGameEnd = game.saveEnd = game.loadEnd = game.existEnd = &GameFiles::End;
        saveLoad->SetGameCallbacks(game);
        GameFiles::begins = GameFiles::ends = 0;
        indicator.Init();
    }

    // Answers true only when the native left exactly one cell and that cell is true. The count is
    // tested first, so nothing is popped from an empty stack; a native that leaves no result reads
    // as false.
    bool Native(const char* name, std::vector<NativeArg> args = {})
    {
        return CallNative(host.machine, bindings, bindingCount, name, args) == 1 &&
               host.machine.GetValueStack().PopBool();
    }
    // The "OnNextContext" events raised until the operation ended, one per entry.
    Names RunAndCollectEvents()
    {
        Names events;
        const bool ended = RunUntil([&] {
            // Reading the parameters clears them, so an event is collected once. They are read
            // before the busy test, otherwise an event raised in the last step would be lost.
            const std::vector<std::string> params = host.TakeParams();
            if (!params.empty())
                events.push_back(params[0] + " " + (params.size() > 1 ? params[1] : ""));
            return !saveLoad->IsBusy();
        });
        EXPECT_TRUE(ended) << "the operation never ended";
        return events;
    }

    CHAutoSave indicator;
    const KdLSNativeBinding* bindings = nullptr;
    int32_t bindingCount = 0;
};

} // namespace

TEST_F(CContextSaveLoadTest, AnExistenceTestShowsNoIndicatorAndTellsTheScript)
{
    ASSERT_EQ(bindingCount, 10);
    ASSERT_EQ(CallNative(host.machine, bindings, bindingCount, "ContextSaveLoad::constructor"), 1);
    // The script's handle is the address of the CContext part of the object, hence the cast before
    // comparing.
    EXPECT_EQ(host.machine.GetValueStack().PopAddress(), static_cast<CContext*>(saveLoad.get()));

    CallNative(host.machine, bindings, bindingCount, "ContextSaveLoad::IsGameSaveExist");
    // The native only queues a start, so the layer can be seen before a frame has processed the
    // command.
    EXPECT_EQ(manager->HighestQueuedStartLayer(), CContextSaveLoad::kStartLayer);
    EXPECT_FALSE(saveLoad->IsIndicatorWanted());
    bool indicatorShown = false;
    Names events;
    ASSERT_TRUE(RunUntil([&] {
        // Latched at each step, since a brief appearance would be over by the end of the job.
        indicatorShown = indicatorShown || indicator.IsShown() || indicator.HasMessage();
        const std::vector<std::string> params = host.TakeParams();
        if (!params.empty())
            events.push_back(params[0] + " " + params[1]);
        return !saveLoad->IsBusy();
    }));
    EXPECT_FALSE(indicatorShown);
    EXPECT_EQ(events, (Names{"SaveLoad IsExist"}));
    // IsSuccess reports the answer of the test, a save not found, and not whether the job ran to
    // its end.
    EXPECT_FALSE(Native("ContextSaveLoad::IsSuccess")) << "nothing was saved yet";
    EXPECT_EQ(GameFiles::begins, 1);
    EXPECT_EQ(GameFiles::ends, 1);
    EXPECT_TRUE(Stack().empty());

    // The device selection is the same without callbacks.
    ASSERT_TRUE(saveLoad->Start(CContextSaveLoad::kCategoryNone, CContextSaveLoad::kKindDeviceSelect, nullptr,
                                nullptr, CContextSaveLoad::kStatisticsNone, false));
    EXPECT_EQ(RunAndCollectEvents(), (Names{"SaveLoad DeviceSelect"}));
    EXPECT_TRUE(Native("ContextSaveLoad::IsSuccess"));
}

TEST_F(CContextSaveLoadTest, ScriptedFailuresGoThroughThePopup)
{
    struct Case {
        const char* label;
        int32_t kind;
        std::vector<uint32_t> failures;
        std::vector<std::string> answers;
        Names plays;
        bool result;
        int writes;
    };
    // A listed error fails one write: in the first row the retry succeeds, giving two writes and a
    // true result. A play reads as mode, message, then answers; the damaged-file row adds its
    // container in brackets. Access denied ends the job without a question.
    const Case cases[] = {
        {"file not found, retried",
         CContextSaveLoad::kKindSave,
         {error::FileNotFound},
         {"SaveX360_AnsRetrySaving"},
         {"2 SaveX360_ErrorWhenSaving SaveX360_AnsRetrySaving SaveX360_AnsContinueWithoutSaving"},
         true,
         2},
        {"disk full, given up",
         CContextSaveLoad::kKindSave,
         {error::DiskFull},
         {"SaveX360_AnsContinueWithoutSaving"},
         {"2 SaveX360_AskOutOfMemory SaveX360_AnsSelectDevice SaveX360_AnsContinueWithoutSaving"},
         false,
         1},
        {"access denied, no question", CContextSaveLoad::kKindSave, {error::AccessDenied}, {}, {}, false, 1},
        {"a damaged file shows its container apart",
         CContextSaveLoad::kKindLoad,
         {error::FileCorrupt},
         {"SaveX360_AnsContinueWithoutLoading"},
         {"2 SaveX360_ErrorDamagedContent SaveX360_AnsRetryLoading SaveX360_AnsContinueWithoutLoading "
          "[OPTIONS]"},
         false,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        popup.plays.clear();
        popup.answersToGive.assign(c.answers.begin(), c.answers.end());
        saves->writes = 0;
        if (c.kind == CContextSaveLoad::kKindSave) {
            saves->FailWrites(c.failures);
            ASSERT_TRUE(saveLoad->StartSaveOption());
        } else {
            // A load needs something to read, so a clean save runs first; its pop-ups and its
            // write are then wiped from the records, which is why the load row expects 0 writes.
            ASSERT_TRUE(saveLoad->StartSaveOption());
            ASSERT_TRUE(RunOperation());
            popup.plays.clear();
            saves->FailReads(c.failures);
            ASSERT_TRUE(saveLoad->Start(CContextSaveLoad::kCategoryOptions, CContextSaveLoad::kKindLoad,
                                        &COption::LoadBegin, &COption::LoadEnd,
                                        CContextSaveLoad::kStatisticsNone, false));
            saves->writes = 0;
        }
        bool questionSeen = false;
        ASSERT_TRUE(RunUntil([&] {
            // The question state has passed by the time the job ends, so it is noted while
            // stepping.
            questionSeen = questionSeen || saveLoad->IsInQuestion();
            return !saveLoad->IsBusy();
        }));
        EXPECT_EQ(popup.plays, c.plays);
        EXPECT_EQ(questionSeen, !c.plays.empty());
        EXPECT_EQ(saves->GetResult(), c.result);
        EXPECT_EQ(saves->writes.load(), c.writes);
        EXPECT_TRUE(Stack().empty());
    }
}

TEST_F(CContextSaveLoadTest, AnAnsweredQuestionWakesTheSameJob)
{
    saves->FailWrites({error::FileNotFound});
    popup.answersToGive = {"SaveX360_AnsRetrySaving"};
    ASSERT_TRUE(saveLoad->StartSaveGame());
    Names states;
    ASSERT_TRUE(RunUntil([&] {
        // Steps in none of the three states are skipped and repeats collapse, so the list holds
        // transitions alone. A second "Run" after "Question" shows the job going on after the
        // answer.
        const char* state = saveLoad->IsInRun()        ? "Run"
                            : saveLoad->IsInQuestion() ? "Question"
                            : saveLoad->IsInFinish()   ? "Finish"
                                                       : nullptr;
        if (state && (states.empty() || states.back() != state))
            states.push_back(state);
        return !saveLoad->IsBusy();
    }));
    EXPECT_EQ(states, (Names{"Run", "Question", "Run", "Finish"}));
    // One begin callback and one end: the job was not started again.
    EXPECT_EQ(GameFiles::begins, 1);
    EXPECT_EQ(GameFiles::ends, 1);
    EXPECT_TRUE(saves->GetResult());
    EXPECT_TRUE(saveLoad->GetGameAutoSaveEnabled());
}

TEST_F(CContextSaveLoadTest, WithStatisticsTheScriptHearsOnlyAfterTheyClose)
{
    CContextStatistics statistics;
    // The write waits until the indicator shows its message.
    saves->HoldWrites(true);
    ASSERT_TRUE(saveLoad->StartAutoSave());
    EXPECT_EQ(saveLoad->GetStatisticsOperation(), CContextSaveLoad::kStatisticsWrite);
    EXPECT_TRUE(saveLoad->IsIndicatorWanted());
    ASSERT_TRUE(RunUntil([&] { return indicator.HasMessage(); }));
    EXPECT_FALSE(saveLoad->CanFinish()) << "the game does not end while the worker writes";
    EXPECT_TRUE(indicator.IsShown());
    EXPECT_STREQ(indicator.GetMessage(), "HSaveLoad_AutoSaveIndicatorMsg");
    saves->HoldWrites(false);
    Names events;
    ASSERT_TRUE(RunUntil([&] {
        const std::vector<std::string> params = host.TakeParams();
        if (!params.empty())
            events.push_back(params[0] + " " + params[1]);
        return !saveLoad->IsBusy();
    }));
    // The statistics event comes first, so a script that acts on "SaveLoad Save" finds the
    // statistics already closed.
    EXPECT_EQ(events, (Names{"Statistics WriteUserStats", "SaveLoad Save"}));
    EXPECT_STREQ(indicator.GetMessage(), "");
    EXPECT_FALSE(indicator.IsShown());
}

TEST_F(CContextSaveLoadTest, AFailedGameSaveTakesTheAutosaveAwayOnlyFromASignedInUser)
{
    struct Case {
        const char* label;
        int32_t activeUser;
        Names plays;
        bool autoSaveEnabled;
    };
    const Case cases[] = {
        {"signed in", 0, {"0 HSaveLoad_NoAutoSave NoAutoSave"}, false},
        {"no user", KdUserManager::kNoUser, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CContextSaveLoadTest::users.SetActiveUser(c.activeUser);
        popup.plays.clear();
        // Access denied asks no question, so a pop-up seen here comes from losing the autosave.
        saves->FailWrites({error::AccessDenied});
        ASSERT_TRUE(saveLoad->StartSaveGame());
        ASSERT_TRUE(RunOperation());
        EXPECT_EQ(popup.plays, c.plays);
        // The flag has to be on when a row starts. The successful save at the end of the row
        // before sees to that, so the "no user" row really shows it left alone.
        EXPECT_EQ(saveLoad->GetGameAutoSaveEnabled(), c.autoSaveEnabled);
        EXPECT_TRUE(Stack().empty());
        // The next successful game save gives it back.
        ASSERT_TRUE(saveLoad->StartSaveGame());
        ASSERT_TRUE(RunOperation());
        EXPECT_TRUE(saveLoad->GetGameAutoSaveEnabled());
    }
}

TEST_F(CContextSaveLoadTest, AutosaveNeedsEveryConditionWhileManualSavesStillRun)
{
    struct Case {
        const char* label;
        bool lock;
        bool storage;
        int32_t user;
        bool signOut;
        bool expected;
    };
    // The first row meets every condition and each later row breaks exactly one, so a wrong answer
    // points to that condition.
    const Case cases[] = {
        {"all met", false, true, 0, false, true},
        {"locked", true, true, 0, false, false},
        {"no storage", false, false, 0, false, false},
        {"no user", false, true, KdUserManager::kNoUser, false, false},
        {"signing out", false, true, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        saveLoad->SetAutoSaveLock(c.lock);
        saves->storageAvailable = c.storage;
        CContextSaveLoadTest::users.SetActiveUser(c.user);
        manager->SetRequestWanted(0, c.signOut);
        EXPECT_EQ(saveLoad->CanAutoSave(), c.expected);
        // Whatever the autosave may do, the script may save, and may ask
        // without a device.
        EXPECT_TRUE(Native("ContextSaveLoad::GetSaveEnabled", {NativeArg::B(false)}));
        // With true as its argument the native follows the storage alone: the rows with the lock,
        // no user or signing out still answer true.
        EXPECT_EQ(Native("ContextSaveLoad::GetSaveEnabled", {NativeArg::B(true)}), c.storage);
    }
    // The last row left the sign-out request standing. It is withdrawn here, and the lock set
    // below becomes the one condition not met.
    manager->SetRequestWanted(0, false);
    saves->storageAvailable = true;
    CContextSaveLoadTest::users.SetActiveUser(0);
    saveLoad->SetAutoSaveLock(true);
    CallNative(host.machine, bindings, bindingCount, "ContextSaveLoad::SaveGame");
    ASSERT_TRUE(RunOperation());
    EXPECT_TRUE(Native("ContextSaveLoad::IsSuccess"));
    EXPECT_FALSE(saveLoad->CanAutoSave());
}

TEST_F(CContextSaveLoadTest, ASecondStartWhileOneRunsIsRefused)
{
    ASSERT_TRUE(saveLoad->StartSaveGame());
    EXPECT_FALSE(saveLoad->StartSaveOption());
    CallNative(host.machine, bindings, bindingCount, "ContextSaveLoad::Create", {NativeArg::B(true)});
    // The refused calls must leave the running job's settings alone: StartSaveOption would have
    // changed the category, and Create with true the skip flag.
    EXPECT_EQ(saveLoad->GetCategory(), CContextSaveLoad::kCategoryGame);
    EXPECT_FALSE(saveLoad->GetSkipQuestion());
    // Refusal is tested on both sides of this frame: while the start is still queued and after it
    // has been processed.
    Frame();
    EXPECT_FALSE(saveLoad->StartLoadGame());
    ASSERT_TRUE(RunOperation());
    EXPECT_EQ(GameFiles::begins, 1);
    EXPECT_EQ(GameFiles::ends, 1);
    // Once it has ended, the next one starts.
    CallNative(host.machine, bindings, bindingCount, "ContextSaveLoad::Create", {NativeArg::B(true)});
    EXPECT_TRUE(saveLoad->GetSkipQuestion());
    ASSERT_TRUE(RunOperation());
    EXPECT_EQ(GameFiles::begins, 2);
}

TEST_F(CContextSaveLoadTest, SaveDetailsReadAsTheLabelsSay)
{
    char details[128];
    // Hours and minutes are padded to two digits, so 3 and 7 read 03:07.
    saveLoad->FormatSaveDetails(details, sizeof details, 42, 3, 7, "Harbour");
    EXPECT_STREQ(details, " : 42 %\n : 03:07\n : Harbour") << "the labels come with the application's load";
    // Without a dictionary the labels are their ids.
    saveLoad->OnAppLoad();
    saveLoad->FormatSaveDetails(details, sizeof details, 42, 3, 7, "Harbour");
    EXPECT_STREQ(details, "HSaveLoad_SaveDetailProgression : 42 %\nHSaveLoad_SaveDetailGameTime : 03:07\n"
                          "HSaveLoad_SaveDetailCurrentWorld : Harbour");
    char tiny[8];
    saveLoad->FormatSaveDetails(tiny, sizeof tiny, 100, 99, 59, "somewhere far away");
    // Eight bytes hold seven characters and the terminator; the rest of the text is dropped.
    EXPECT_EQ(std::string(tiny), "HSaveLo");
}

TEST_F(CContextSaveLoadTest, BootSettingsLockTheAutosaveAndAddStatisticsToManualSaves)
{
    const char* settings[] = {"AutoSaveLock=1", "ManualSaveGameWithStatistics=1"};
    // Made on the heap so that it can be deleted in mid-test: the second Init then runs without
    // these boot settings.
    KdBootManager* boot = new KdBootManager();
    boot->LoadFile(nullptr, nullptr, settings, 2);
    saveLoad->Init();
    EXPECT_TRUE(saveLoad->GetAutoSaveLock());
    EXPECT_FALSE(saveLoad->CanAutoSave());
    ASSERT_TRUE(saveLoad->StartSaveGame());
    EXPECT_EQ(saveLoad->GetStatisticsOperation(), CContextSaveLoad::kStatisticsWrite);
    ASSERT_TRUE(RunOperation());
    delete boot;

    // Init does not keep what it read before: with the boot manager gone, the lock is off and
    // manual saves carry no statistics.
    saveLoad->Init();
    EXPECT_FALSE(saveLoad->GetAutoSaveLock());
    ASSERT_TRUE(saveLoad->StartSaveGame());
    EXPECT_EQ(saveLoad->GetStatisticsOperation(), CContextSaveLoad::kStatisticsNone);
    ASSERT_TRUE(RunOperation());
}

TEST_F(CContextSaveLoadTest, AStopWhileAQuestionWaitsCancelsTheJob)
{
    saves->FailWrites({error::FileNotFound});
    ASSERT_TRUE(saveLoad->StartSaveGame());
    // No answer was prepared, so the question stays open until the stop is posted.
    ASSERT_TRUE(RunUntil([&] { return saveLoad->IsInQuestion(); }));
    manager->PostStop(saveLoad->GetChildIndex());
    ASSERT_TRUE(RunOperation());
    EXPECT_TRUE(saves->IsCancelled());
    EXPECT_FALSE(saves->GetResult());
    EXPECT_EQ(GameFiles::ends, 1) << "the end callback still frees what the job held";
    // The save manager is free for the next job.
    ASSERT_TRUE(saveLoad->StartSaveGame());
    ASSERT_TRUE(RunOperation());
    // The listed failure was used up by the first job and the cancelled state does not carry over,
    // so this save succeeds.
    EXPECT_TRUE(saves->GetResult());
    EXPECT_TRUE(Stack().empty());
}
