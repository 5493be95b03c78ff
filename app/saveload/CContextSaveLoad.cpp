/*
 * Runs one storage operation at a time as a small state graph driven by Update. A Start variant
 * stores the operation and posts the context's own start; activation then enters Prepare, which
 * leads to Run, where the save manager's job lives. Run and Question alternate while the worker
 * asks things, then the path goes through Statistics if wanted to Finish, with NoAutoSave as a
 * detour after a failed game save. The graph ends by posting the context's stop, and only the
 * deactivation that follows clears m_busy and lets the next operation in.
 */
#include "app/saveload/CContextSaveLoad.h"

#include <cstdio>

#include "app/areas/CAreaGame.h"
#include "app/context/CContextSoundPlayers.h"
#include "app/context/CQORVContextManager.h"
#include "app/options/COption.h"
#include "app/platform/CContextStatistics.h"
#include "app/platform/CPlatformScreen.h"
#include "app/platform/CPopupServices.h"
#include "app/platform/KdUserManager.h"
#include "app/saveload/CHAutoSave.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSaveManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace {

constexpr char kMenuDictionary[] = "Menu";
constexpr char kLeaderboard[] = "LEADERBOARD";

} // namespace

CContextSaveLoad::CContextSaveLoad()
{
    SetName(kName);
    CContextSoundPlayers::GiveMenu(*this);
    m_prepare.Init(this, &CContextSaveLoad::PrepareEnter, &CContextSaveLoad::PrepareUpdate, nullptr);
    m_run.Init(this, &CContextSaveLoad::RunEnter, &CContextSaveLoad::RunUpdate, &CContextSaveLoad::RunExit);
    m_question.Init(this, &CContextSaveLoad::QuestionEnter, &CContextSaveLoad::QuestionUpdate, nullptr);
    m_statistics.Init(this, &CContextSaveLoad::StatisticsEnter, &CContextSaveLoad::StatisticsUpdate, nullptr);
    m_finish.Init(this, &CContextSaveLoad::FinishEnter, &CContextSaveLoad::FinishUpdate, nullptr);
    m_noAutoSave.Init(this, &CContextSaveLoad::NoAutoSaveEnter, &CContextSaveLoad::NoAutoSaveUpdate, nullptr);
    // The indicator's message stays up at least this long (no minimum here).
    m_timer.SetCountDown(true);
    m_timer.SetDuration(0.0f);
}

CContextSaveLoad::~CContextSaveLoad()
{
    // A job still running writes into its caller's buffers: it ends first.
    if (m_jobStarted) {
        // Only the worker is stopped here; the caller's end callback is not run from the
        // destructor.
        if (KdSaveManager* saves = KdSaveManager::GetInstance())
            saves->Stop();
    }
}

// ---- starting ----

bool CContextSaveLoad::Start(int32_t category, int32_t kind, Callback begin, Callback end,
                             int32_t statisticsOperation, bool skipQuestion)
{
    if (m_busy) {
        KdLog::Printf("CContextSaveLoad::Start: a %s is still running; the %s is refused",
                      GetKindName(m_kind), GetKindName(kind));
        return false;
    }
    // The operation is stored before the start is posted, because the states read these members
    // once the context is activated.
    m_category = category;
    m_kind = kind;
    m_begin = begin;
    m_end = end;
    m_statisticsOperation = statisticsOperation;
    m_skipQuestion = skipQuestion;
    m_indicatorWanted = kind == kKindSave || kind == kKindLoad;
    if (!CPlatformScreen::PostOwnStart(this, kStartLayer)) {
        KdLog::Printf("CContextSaveLoad::Start: the context cannot start; the %s is not run",
                      GetKindName(kind));
        return false;
    }
    // Set only after the start was accepted: a refused start never leads to Activate(false), the
    // one place that clears the flag, so setting it earlier would block every later operation.
    m_busy = true;
    return true;
}

bool CContextSaveLoad::StartNewGame(bool skipQuestion)
{
    // A new game is a save of the game category with callbacks of its own, so a failure leads to
    // the same NoAutoSave path as any other game save.
    return Start(kCategoryGame, kKindSave, m_gameCallbacks.newGameBegin, m_gameCallbacks.newGameEnd,
                 kStatisticsNone, skipQuestion);
}

bool CContextSaveLoad::StartSaveOption()
{
    return Start(kCategoryOptions, kKindSave, &COption::SaveBegin, nullptr, kStatisticsNone, false);
}

bool CContextSaveLoad::StartSaveGame()
{
    // The boot setting decides whether a manual save also writes the statistics; without it the
    // save goes straight from Run to Finish. StartAutoSave uses the same callbacks but always asks
    // for the statistics.
    bool withStatistics = false;
    KdBootManager::GetBool("ManualSaveGameWithStatistics", withStatistics, false);
    return Start(kCategoryGame, kKindSave, m_gameCallbacks.saveBegin, m_gameCallbacks.saveEnd,
                 withStatistics ? kStatisticsWrite : kStatisticsNone, false);
}

bool CContextSaveLoad::StartLoadGame()
{
    return Start(kCategoryGame, kKindLoad, m_gameCallbacks.loadBegin, m_gameCallbacks.loadEnd,
                 kStatisticsNone, false);
}

bool CContextSaveLoad::StartGameSaveExist()
{
    // An existence test is neither a save nor a load, so Start leaves m_indicatorWanted false and
    // Prepare passes on without showing the indicator.
    return Start(kCategoryGame, kKindIsExist, m_gameCallbacks.existBegin, m_gameCallbacks.existEnd,
                 kStatisticsNone, false);
}

bool CContextSaveLoad::StartAutoSave()
{
    return Start(kCategoryGame, kKindSave, m_gameCallbacks.saveBegin, m_gameCallbacks.saveEnd,
                 kStatisticsWrite, false);
}

// ---- questions ----

bool CContextSaveLoad::CanSave(bool requireDevice)
{
    if (!requireDevice)
        return true;
    KdSaveManager* saves = KdSaveManager::GetInstance();
    return saves && saves->IsStorageAvailable();
}

bool CContextSaveLoad::CanAutoSave()
{
    // The flag is dropped by NoAutoSaveEnter after a failed game save and raised again by
    // FinishUpdate after one that succeeds, so a manual save can bring autosaving back.
    if (!m_gameAutoSaveEnabled || m_autoSaveLock || !CanSave(true))
        return false;
    const KdUserManager* users = KdUserManager::GetInstance();
    if (!users || users->GetActiveUser() == KdUserManager::kNoUser)
        return false;
    // Without a context manager there is no sign-out to wait for and the test is passed over. A
    // request that is merely wanted already counts, so no autosave begins just ahead of the
    // sign-out.
    if (const CQORVContextManager* manager = CQORVContextManager::GetInstance()) {
        const CQORVRequest* signOut = manager->GetRequest(0);
        if (signOut && (signOut->IsWanted() || signOut->IsInProgress()))
            return false;
    }
    return true;
}

int CContextSaveLoad::FormatSaveDetails(char* buffer, size_t size, int32_t percent, int32_t hours,
                                        int32_t minutes, const char* location) const
{
    if (!buffer || size == 0)
        return 0;
    // With percent 42, hours 3 and minutes 7 the lines end in "42 %" and "03:07". The result is
    // snprintf's: the length of the whole text, which is size or more when the buffer cut it.
    return std::snprintf(buffer, size, "%s : %d %%\n%s : %.2d:%.2d\n%s : %s", m_progressionLabel, percent,
                         m_gameTimeLabel, hours, minutes, m_currentWorldLabel, location ? location : "");
}

void CContextSaveLoad::NotifyNextContext()
{
    KdLSVirtualMachineQORV::RaiseOnNextContext(this, GetKindName(m_kind));
}

void CContextSaveLoad::ShowIndicatorMessage()
{
    if (CHAutoSave* indicator = CHAutoSave::GetInstance())
        indicator->SetMessage(m_kind == kKindLoad ? "HSaveLoad_AutoLoadIndicatorMsg"
                                                  : "HSaveLoad_AutoSaveIndicatorMsg");
}

const char* CContextSaveLoad::GetKindName(int32_t kind)
{
    switch (kind) {
    case kKindDeviceSelect:
        return "DeviceSelect";
    case kKindIsExist:
        return "IsExist";
    case kKindSave:
        return "Save";
    case kKindLoad:
        return "Load";
    default:
        return "";
    }
}

// ---- context ----

void CContextSaveLoad::Update()
{
    UpdateState();
    CContextQORV::Update();
}

void CContextSaveLoad::Render()
{
    CContextQORV::Render();
}

void CContextSaveLoad::Activate(bool flag)
{
    if (flag) {
        CPlatformScreen::MakeEventContext(this);
        // The flag is left set by the previous operation's stop; if it stayed so, FinishUpdate
        // would return at once and this operation would never end.
        m_stopPosted = false;
        SetState(&m_prepare);
    } else {
        // Tells RunExit that this is a stop and not the way to Question, so that it ends the job
        // even with a question pending.
        m_deactivating = true;
        LeaveState();
        // Stopped while the job waited in Question: it still ends here.
        if (m_jobStarted)
            EndJob();
        m_deactivating = false;
        // Cleared after EndJob, so a Start made from the end callback is still refused.
        m_busy = false;
    }
    CContextQORV::Activate(flag);
}

void CContextSaveLoad::SetForeground(bool flag)
{
    CContextQORV::SetForeground(flag);
    if (flag)
        CPlatformScreen::MakeEventContext(this);
}

bool CContextSaveLoad::CanFinish() const
{
    // A pending question counts as finished because the worker is then waiting, not writing. With
    // no job of this context, or no save manager, nothing holds the game back.
    const KdSaveManager* saves = KdSaveManager::GetInstance();
    return !m_jobStarted || !saves || saves->IsDone() || saves->IsQuestionPending();
}

bool CContextSaveLoad::IsBackInFront() const
{
    const CContextNode* parent = GetParent();
    // Being on top is not enough: a pop-up just requested is still a queued start on the parent,
    // and this context stays on top until it opens. Without the second test QuestionUpdate would
    // read an answer before the player had seen the question.
    return IsOnTop() && (!parent || parent->HighestQueuedStartLayer() < 0);
}

void CContextSaveLoad::PostOwnStopOnce()
{
    if (m_stopPosted)
        return;
    // A stop that could not be posted leaves the flag false, so the update of Finish or NoAutoSave
    // tries again next time.
    m_stopPosted = CPlatformScreen::PostOwnStop(this);
}

// ---- states ----

void CContextSaveLoad::PrepareEnter()
{
    if (!m_indicatorWanted)
        return;
    if (CHAutoSave* indicator = CHAutoSave::GetInstance()) {
        indicator->Show();
        indicator->ClearMessage();
    }
}

void CContextSaveLoad::PrepareUpdate()
{
    const CHAutoSave* indicator = CHAutoSave::GetInstance();
    // CHAutoSave::IsAppearing returns false at all times, so Run follows on the first update; the
    // test holds the job back only for an indicator that takes time to appear.
    if (!m_indicatorWanted || !indicator || !indicator->IsAppearing())
        SetState(&m_run);
}

void CContextSaveLoad::RunEnter()
{
    KdSaveManager* saves = KdSaveManager::GetInstance();
    if (!saves) {
        KdLog::Printf("CContextSaveLoad::RunEnter: no save manager; the %s fails", GetKindName(m_kind));
        // With no job started, RunUpdate falls through to the next state and FinishUpdate takes
        // the missing manager as a failure. RunExit still calls the end callback, which must
        // therefore cope with a begin callback that never ran.
        return;
    }
    // Back from Question: the player has answered; the job goes on.
    if (saves->IsQuestionPending()) {
        saves->AnswerQuestion();
        return;
    }
    CContext::SetState(kStateReady);
    // The order matters: the file list is emptied and the save prepared before the begin callback
    // decides what is transferred, and the job starts last, when all of that is in place.
    saves->ClearFiles();
    saves->SetSkipQuestion(m_skipQuestion);
    if (m_kind == kKindSave)
        saves->BeforeSave();
    if (m_begin)
        m_begin();
    saves->Start(m_kind);
    m_jobStarted = true;
}

void CContextSaveLoad::RunUpdate()
{
    // While another context lies above this one the job is left alone, and neither its questions
    // nor its end are acted on.
    if (!IsOnTop())
        return;
    KdSaveManager* saves = KdSaveManager::GetInstance();
    if (saves) {
        CHAutoSave* indicator = m_indicatorWanted ? CHAutoSave::GetInstance() : nullptr;
        // RunExit clears the message, so after a question it is set anew and its minimum time
        // starts over.
        if (indicator && saves->IsInProgress() && !indicator->HasMessage()) {
            m_timer.Start();
            ShowIndicatorMessage();
        }
        if (indicator && indicator->HasMessage()) {
            m_timer.Update();
            // The message stays up for its minimum time after a success.
            if (!m_timer.IsFinished() && saves->GetResult())
                return;
        }
        // Tested before IsDone, since a job waiting for an answer has to go through Question and
        // come back to Run before it can end.
        if (saves->IsQuestionPending()) {
            SetState(&m_question);
            return;
        }
        if (!saves->IsDone())
            return;
    }
    if (m_statisticsOperation == kStatisticsNone) {
        NotifyNextContext();
        SetState(&m_finish);
    } else {
        SetState(&m_statistics);
    }
}

void CContextSaveLoad::RunExit()
{
    m_timer.Stop();
    if (CHAutoSave* indicator = CHAutoSave::GetInstance())
        indicator->ClearMessage();
    // On the way to Question the worker waits for the answer.
    KdSaveManager* saves = KdSaveManager::GetInstance();
    if (!m_deactivating && saves && saves->IsQuestionPending())
        return;
    EndJob();
}

void CContextSaveLoad::EndJob()
{
    // The worker ends before the end callback reads what it transferred. A
    // job cut short by the context's stop is cancelled: its questions get no
    // answer and it fails.
    KdSaveManager* saves = KdSaveManager::GetInstance();
    if (saves && m_jobStarted) {
        // A finished job is only joined, which keeps its result for FinishUpdate and the script;
        // Stop is for one cut short.
        if (saves->IsDone())
            saves->Join();
        else
            saves->Stop();
        if (m_kind == kKindSave)
            saves->AfterSave();
    }
    // Cleared so that Activate(false), which also calls EndJob for a job left waiting in Question,
    // does not end it and run the callback a second time.
    m_jobStarted = false;
    if (m_end)
        m_end();
}

void CContextSaveLoad::QuestionEnter()
{
    KdSaveManager* saves = KdSaveManager::GetInstance();
    CPopupServices* popup = CPopupServices::Get();
    // With no pop-up nothing is queued, so QuestionUpdate goes on with a null answer instead of
    // waiting.
    if (!saves || !popup)
        return;
    const char* answers[4] = {};
    const int32_t count = saves->GetAnswerCount();
    for (int32_t index = 0; index < 4; ++index)
        answers[index] = saves->GetAnswer(index);
    const char* question = saves->GetQuestion() ? saves->GetQuestion() : "";
    popup->PlayQuestion(count == 1 ? CPopupServices::kModeOk : CPopupServices::kModeQuestion, question,
                        question, answers, count, saves->GetQuestionDetail());
}

void CContextSaveLoad::QuestionUpdate()
{
    if (!IsBackInFront())
        return;
    const CPopupServices* popup = CPopupServices::Get();
    // The answer is only stored here; RunEnter finds the question still pending and calls
    // AnswerQuestion, so it has to be set before the change of state.
    if (KdSaveManager* saves = KdSaveManager::GetInstance())
        saves->SetAnswer(popup ? popup->GetChosenAnswer() : nullptr);
    SetState(&m_run);
}

void CContextSaveLoad::StatisticsEnter()
{
    if (CContextStatistics* statistics = CContextStatistics::GetInstance())
        statistics->Start(m_statisticsOperation, kLeaderboard, -1, -1, nullptr);
}

void CContextSaveLoad::StatisticsUpdate()
{
    if (!IsBackInFront())
        return;
    NotifyNextContext();
    SetState(&m_finish);
}

void CContextSaveLoad::FinishEnter()
{
    if (!m_indicatorWanted)
        return;
    if (CHAutoSave* indicator = CHAutoSave::GetInstance())
        indicator->Hide();
}

void CContextSaveLoad::FinishUpdate()
{
    if (m_stopPosted)
        return;
    const CHAutoSave* indicator = CHAutoSave::GetInstance();
    if (m_indicatorWanted && indicator && indicator->IsDisappearing())
        return;
    const KdSaveManager* saves = KdSaveManager::GetInstance();
    const bool succeeded = saves && saves->GetResult();
    // A failed options save skips this branch and stops quietly with its flag unchanged. For a
    // failed game save the player is told only while signed in.
    if (m_kind == kKindSave && !succeeded && m_category != kCategoryOptions) {
        KdUserManager* users = KdUserManager::GetInstance();
        if (users && users->IsActiveUserSignedIn())
            SetState(&m_noAutoSave);
        else
            PostOwnStopOnce();
        return;
    }
    if (m_kind == kKindSave && succeeded) {
        if (m_category == kCategoryGame)
            m_gameAutoSaveEnabled = true;
        else
            m_optionAutoSaveEnabled = true;
    }
    PostOwnStopOnce();
}

void CContextSaveLoad::NoAutoSaveEnter()
{
    if (m_category == kCategoryGame)
        m_gameAutoSaveEnabled = false;
    else
        m_optionAutoSaveEnabled = false;
    if (CPopupServices* popup = CPopupServices::Get())
        popup->Play(CPopupServices::kModeOk, "HSaveLoad_NoAutoSave", "NoAutoSave");
}

void CContextSaveLoad::NoAutoSaveUpdate()
{
    if (IsBackInFront())
        PostOwnStopOnce();
}

// ---- hooks of the application ----

const char* CContextSaveLoad::LookupLabel(const char* id) const
{
    // Preset to the id, so a missing dictionary manager or a lookup that leaves text alone yields
    // the id itself.
    const char* text = id;
    if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
        dictionaries->LookupString(kMenuDictionary, id, text);
    return text ? text : id;
}

void CContextSaveLoad::Init()
{
    if (KdSaveManager* saves = KdSaveManager::GetInstance())
        saves->Init("", LookupLabel("HSaveLoad_BadOwnerError"), false);
    bool locked = false;
    KdBootManager::GetBool("AutoSaveLock", locked, false);
    m_autoSaveLock = locked;
}

void CContextSaveLoad::CreateIndicator()
{
    if (KdSaveManager* saves = KdSaveManager::GetInstance())
        saves->LoadIcons();
    // Made only when missing, so a second call just clears the message; DestroyIndicator deletes
    // it.
    if (!CHAutoSave::GetInstance())
        new CHAutoSave();
    CHAutoSave::GetInstance()->Init();
}

void CContextSaveLoad::OnAppLoad()
{
    KdStringStatic<128> key;
    key.Format("%s_%s", "HSaveLoad_GameTitle", CAreaGame::kDefaultEpisodeName);
    // The title is a string member, unlike the label pointers below: on a failed lookup
    // LookupLabel returns key's own buffer, which is gone when this method ends. The labels fall
    // back to literals, which stay valid.
    m_gameTitle = LookupLabel(key.GetText());
    if (KdSaveManager* saves = KdSaveManager::GetInstance())
        saves->SetGameTitle(m_gameTitle.GetText());
    m_progressionLabel = LookupLabel("HSaveLoad_SaveDetailProgression");
    m_gameTimeLabel = LookupLabel("HSaveLoad_SaveDetailGameTime");
    m_locationNoneLabel = LookupLabel("HSaveLoad_SaveDetailGameLocationNone");
    m_currentWorldLabel = LookupLabel("HSaveLoad_SaveDetailCurrentWorld");
}

void CContextSaveLoad::DestroyIndicator()
{
    if (CHAutoSave* indicator = CHAutoSave::GetInstance()) {
        indicator->Release();
        delete indicator;
    }
    if (KdSaveManager* saves = KdSaveManager::GetInstance())
        saves->ReleaseIcons();
}

void CContextSaveLoad::OnAppUnload()
{
    if (KdSaveManager* saves = KdSaveManager::GetInstance())
        saves->OnApplicationUnload();
    // The labels point into the dictionaries, which go with the application.
    m_progressionLabel = m_gameTimeLabel = m_locationNoneLabel = m_currentWorldLabel = "";
}

void CContextSaveLoad::Shutdown()
{
    if (KdSaveManager* saves = KdSaveManager::GetInstance())
        saves->Shutdown();
}
