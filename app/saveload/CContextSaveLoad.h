// The one context through which every storage operation runs: device
// selection, existence tests, saves and loads of the options and of the
// game. It starts one job of the save manager at a time, shows the save
// indicator during a save or load, relays the worker's questions to the
// pop-up and the answer back, optionally writes the statistics after the
// job, tells the script "OnNextContext" when it is done, and keeps the flags
// that decide whether the game may save by itself. What a job writes or
// reads is decided by the begin and end callbacks of its caller.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/context/CContextQORV.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"
#include "framework/core/KdString.h"
#include "framework/core/KdTimer.h"

class CContextSaveLoad : public KdSingleton<CContextSaveLoad>, public CContextQORV, public KdStateGraph {
public:
    enum Kind : int32_t { kKindDeviceSelect = 0, kKindIsExist = 1, kKindSave = 2, kKindLoad = 3 };
    enum Category : int32_t { kCategoryNone = -1, kCategoryOptions = 0, kCategoryGame = 1 };
    // The statistics step after the job: write the user's statistics, or none.
    static constexpr int32_t kStatisticsWrite = 4;
    static constexpr int32_t kStatisticsNone = 5;
    static constexpr int32_t kStartLayer = 2;
    static constexpr const char* kName = "SaveLoad";

    using Callback = void (*)();
    // The game area's callbacks of its four operations; null members mean none.
    struct GameCallbacks {
        Callback newGameBegin = nullptr;
        Callback newGameEnd = nullptr;
        Callback saveBegin = nullptr;
        Callback saveEnd = nullptr;
        Callback loadBegin = nullptr;
        Callback loadEnd = nullptr;
        Callback existBegin = nullptr;
        Callback existEnd = nullptr;
    };

    // Named "SaveLoad"; a child of the context manager.
    CContextSaveLoad();
    ~CContextSaveLoad() override;

    // Stores the operation and posts the context's start at layer 2. Refused
    // (false, logged) while an operation runs or waits to start, since a
    // second one would replace the callbacks of the job still running.
    bool Start(int32_t category, int32_t kind, Callback begin, Callback end, int32_t statisticsOperation,
               bool skipQuestion);
    // Whether an operation was started and has not ended.
    bool IsBusy() const { return m_busy; }

    // The operations the game starts.
    bool StartNewGame(bool skipQuestion);
    bool StartSaveOption();
    bool StartSaveGame();
    bool StartLoadGame();
    bool StartGameSaveExist();
    // The autosave of a loaded context.
    bool StartAutoSave();

    // False only when a device is required and the storage is not available.
    bool CanSave(bool requireDevice);
    // Game autosave enabled, not locked, storage there, an active user and
    // no sign-out under way.
    bool CanAutoSave();
    // "<progression> : <percent> %\n<game time> : hh:mm\n<current world> : <location>"; the
    // characters written (cut to the buffer), as snprintf.
    int FormatSaveDetails(char* buffer, size_t size, int32_t percent, int32_t hours, int32_t minutes,
                          const char* location) const;
    // Raises "OnNextContext" with ("SaveLoad", the operation's name).
    void NotifyNextContext();
    void ShowIndicatorMessage();
    static const char* GetKindName(int32_t kind);

    // CContext.
    void Update() override;
    void Render() override;
    void Activate(bool flag) override;
    void SetForeground(bool flag) override;
    // The job is done or waits for an answer: the game does not end while
    // the worker writes.
    bool CanFinish() const override;

    // The context's state word and the graph's state, told apart by argument.
    using CContext::SetState;
    using KdStateGraph::SetState;

    // Hooks of the application.
    void Init();
    void CreateIndicator();
    void OnAppLoad();
    void DestroyIndicator();
    void OnAppUnload();
    void Shutdown();

    void SetGameCallbacks(const GameCallbacks& callbacks) { m_gameCallbacks = callbacks; }

    int32_t GetKind() const { return m_kind; }
    int32_t GetCategory() const { return m_category; }
    int32_t GetStatisticsOperation() const { return m_statisticsOperation; }
    bool GetSkipQuestion() const { return m_skipQuestion; }
    bool IsIndicatorWanted() const { return m_indicatorWanted; }
    bool GetGameAutoSaveEnabled() const { return m_gameAutoSaveEnabled; }
    bool GetOptionAutoSaveEnabled() const { return m_optionAutoSaveEnabled; }
    bool GetAutoSaveLock() const { return m_autoSaveLock; }
    void SetAutoSaveLock(bool flag) { m_autoSaveLock = flag; }
    const char* GetLocationNoneLabel() const { return m_locationNoneLabel; }

    bool IsInPrepare() const { return KdStateGraph::GetState() == &m_prepare; }
    bool IsInRun() const { return KdStateGraph::GetState() == &m_run; }
    bool IsInQuestion() const { return KdStateGraph::GetState() == &m_question; }
    bool IsInStatistics() const { return KdStateGraph::GetState() == &m_statistics; }
    bool IsInFinish() const { return KdStateGraph::GetState() == &m_finish; }
    bool IsInNoAutoSave() const { return KdStateGraph::GetState() == &m_noAutoSave; }

private:
    void PrepareEnter();
    void PrepareUpdate();
    void RunEnter();
    void RunUpdate();
    void RunExit();
    void QuestionEnter();
    void QuestionUpdate();
    void StatisticsEnter();
    void StatisticsUpdate();
    void FinishEnter();
    void FinishUpdate();
    void NoAutoSaveEnter();
    void NoAutoSaveUpdate();

    // On top again, with no start waiting on the parent: what this context
    // started above it (a pop-up, the statistics) has closed.
    // Joins (or, when not done, cancels) the job and runs the end callback.
    void EndJob();
    bool IsBackInFront() const;
    void PostOwnStopOnce();
    const char* LookupLabel(const char* id) const;

    KdState m_prepare;
    KdState m_run;
    KdState m_question;
    KdState m_statistics;
    KdState m_finish;
    KdState m_noAutoSave;
    int32_t m_kind = kKindDeviceSelect;
    int32_t m_category = kCategoryNone;
    bool m_gameAutoSaveEnabled = true;
    bool m_optionAutoSaveEnabled = true;
    bool m_autoSaveLock = false;
    bool m_indicatorWanted = true;
    int32_t m_statisticsOperation = kStatisticsNone;
    bool m_skipQuestion = false;
    const char* m_progressionLabel = "";
    const char* m_gameTimeLabel = "";
    const char* m_locationNoneLabel = "";
    const char* m_currentWorldLabel = "";
    Callback m_begin = nullptr;
    Callback m_end = nullptr;
    KdTimer m_timer;
    GameCallbacks m_gameCallbacks;
    KdStringStatic<128> m_gameTitle;
    bool m_busy = false;
    bool m_stopPosted = false;
    // Whether this context started the save manager's current job.
    bool m_jobStarted = false;
    bool m_deactivating = false;
};
