/*
 * Drives one statistics job through a state graph that advances in Update. Start stores the job
 * and posts the context's start; activation enters Begin, which moves on to Run, where the job is
 * started on the manager and then polled. A pending question leads to Question and back to Run,
 * which on that entry answers it instead of starting the job again. A finished job raises the
 * script event, and End posts the context's stop.
 */
#include "app/platform/CContextStatistics.h"

#include "app/platform/CPlatformScreen.h"
#include "app/platform/CPopupServices.h"
#include "app/platform/KdStatisticsManager.h"
#include "framework/core/KdLog.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

CContextStatistics::CContextStatistics()
{
    SetName("Statistics");
    SetGuideContinuity(true);
    m_begin.Init(this, nullptr, &CContextStatistics::BeginUpdate, nullptr);
    m_run.Init(this, &CContextStatistics::RunEnter, &CContextStatistics::RunUpdate,
               &CContextStatistics::RunExit);
    m_question.Init(this, &CContextStatistics::QuestionEnter, &CContextStatistics::QuestionUpdate, nullptr);
    m_end.Init(this, &CContextStatistics::EndEnter, nullptr, nullptr);
}

void CContextStatistics::Start(int32_t operation, const char* leaderboard, int32_t startRank, int32_t count,
                               void* resultObject)
{
    m_operation = operation;
    m_leaderboard = leaderboard ? leaderboard : "";
    m_startRank = startRank;
    m_count = count;
    m_resultObject = resultObject;
    m_changeView = 0;
    CPlatformScreen::PostOwnStart(this, kStartLayer);
}

void CContextStatistics::Update()
{
    CContext::Update();
    UpdateState();
}

void CContextStatistics::Activate(bool flag)
{
    CContext::Activate(flag);
    if (flag) {
        CPlatformScreen::MakeEventContext(this);
        SetState(&m_begin);
        return;
    }
    LeaveState();
}

void CContextStatistics::SetForeground(bool flag)
{
    CContext::SetForeground(flag);
    if (flag)
        CPlatformScreen::MakeEventContext(this);
}

bool CContextStatistics::CanFinish() const
{
    const KdStatisticsManager* statistics = KdStatisticsManager::GetInstance();
    // Without a manager there is no job to wait for.
    return !statistics || statistics->IsDone() || statistics->IsQuestionPending();
}

void CContextStatistics::BeginUpdate()
{
    SetState(&m_run);
}

void CContextStatistics::RunEnter()
{
    KdStatisticsManager* statistics = KdStatisticsManager::GetInstance();
    if (!statistics) {
        KdLog::Printf("CContextStatistics::RunEnter: no statistics manager; the job ends unsuccessful\n");
        // Run is entered all the same: RunUpdate then finds no manager either, raises the event
        // and goes on to End.
        return;
    }
    // Back from Question: the player has answered.
    if (statistics->IsQuestionPending()) {
        statistics->AnswerQuestion();
        return;
    }
    CContext::SetState(kStateReady);
    statistics->Start(m_operation, m_leaderboard.GetText(), m_startRank, m_count);
}

void CContextStatistics::RunUpdate()
{
    // Nothing is polled or raised until this context is on top.
    if (!IsOnTop())
        return;
    KdStatisticsManager* statistics = KdStatisticsManager::GetInstance();
    if (statistics && statistics->IsQuestionPending()) {
        SetState(&m_question);
        return;
    }
    if (statistics && !statistics->IsDone())
        return;
    // The trigger parameters are the context's name and the operation's.
    KdLSVirtualMachineQORV::RaiseOnNextContext(this, KdStatisticsManager::GetOperationName(m_operation));
    SetState(&m_end);
}

void CContextStatistics::RunExit()
{
    KdStatisticsManager* statistics = KdStatisticsManager::GetInstance();
    // A worker with a pending question sleeps until AnswerQuestion, so a join here would never
    // return. On the way to Question it is left alive, and it is joined when Run is left with no
    // question pending.
    if (statistics && !statistics->IsQuestionPending())
        statistics->Join();
}

void CContextStatistics::QuestionEnter()
{
    KdStatisticsManager* statistics = KdStatisticsManager::GetInstance();
    CPopupServices* popup = CPopupServices::Get();
    if (statistics && popup)
        popup->Play(CPopupServices::kModeOk, statistics->GetQuestionTextId(),
                    statistics->GetQuestionTextId());
}

void CContextStatistics::QuestionUpdate()
{
    // Without pop-up services nothing is played, so a context that is still on top goes straight
    // back to Run, which answers the question.
    if (IsOnTop())
        SetState(&m_run);
}

void CContextStatistics::EndEnter()
{
    CPlatformScreen::PostOwnStop(this);
}
