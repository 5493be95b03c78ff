/*
 * Drives a question page's time limit as a small state graph over one countdown KdTimer. Update
 * ticks the timer first and then the state, so each state judges the fresh value; the states move
 * on from running to closing to expired. Start must supply the page before anything advances, and
 * Stop drops it again.
 */
#include "game/components/book/CQuestionTimer.h"

#include "app/context/CContext.h"
#include "framework/core/KdTimer.h"
#include "framework/core/KdTimerManager.h"
#include "framework/media/QORVSoundManager.h"
#include "game/components/book/CComponentBookPageQuestion.h"

CQuestionTimer::CQuestionTimer()
{
    m_runningState.Init(this, nullptr, &CQuestionTimer::RunningUpdate, nullptr);
    m_closingState.Init(this, &CQuestionTimer::ClosingEnter, &CQuestionTimer::ClosingUpdate,
                        &CQuestionTimer::ClosingExit);
    m_expiredState.Init(this, &CQuestionTimer::ExpiredEnter, nullptr, nullptr);
    KdTimerManager* timers = KdTimerManager::GetInstance();
    m_timer = timers ? timers->CreateTimer() : new KdTimer(nullptr);
    m_timer->SetCountDown(true);
}

CQuestionTimer::~CQuestionTimer()
{
    LeaveState();
    if (KdTimerManager* timers = KdTimerManager::GetInstance()) {
        timers->DestroyTimer(m_timer);
    } else {
        // The timer came from new in the constructor, so it is deleted here; this relies on the
        // manager being absent at both ends or present at both.
        m_timer->Stop();
        delete m_timer;
    }
}

void CQuestionTimer::Start(CComponentBookPageQuestion* page, float seconds)
{
    m_page = page;
    // The timer counts in milliseconds: 30 seconds become 30000, and RunningUpdate then leaves for
    // closing once the value is under 6000.
    m_timer->SetDuration(seconds * 1000.0f);
    m_timer->Start();
    SetState(&m_runningState);
}

void CQuestionTimer::Stop()
{
    m_page = nullptr;
    m_timer->Stop();
    LeaveState();
}

void CQuestionTimer::Update()
{
    // Once ExpiredEnter has finished the page, this test also ends the ticking.
    if (!m_page || m_page->IsFinished() || !m_page->CanTimerRun())
        return;
    if (const CContext* owner = m_page->GetOwner(); owner && owner->IsFinishedWanted())
        return;
    m_timer->Update();
    UpdateState();
}

void CQuestionTimer::RunningUpdate()
{
    if (m_timer->GetValue() < kClosingPart * m_timer->GetDuration())
        SetState(&m_closingState);
}

void CQuestionTimer::ClosingEnter()
{
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->PlaySFX(kClosingSound, true, false);
}

void CQuestionTimer::ClosingUpdate()
{
    if (m_timer->IsFinished())
        SetState(&m_expiredState);
}

void CQuestionTimer::ClosingExit()
{
    // Runs on expiry and also when Stop or the destructor leaves the state midway, so the loop
    // does not outlive the countdown.
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->StopSFX(kClosingSound, false);
}

void CQuestionTimer::ExpiredEnter()
{
    if (m_page)
        m_page->SetFinished(true);
}
