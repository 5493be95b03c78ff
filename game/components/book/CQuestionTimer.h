// The countdown of a question page: running until less than a fifth of its
// time is left, then closing with the looped sound "Component_TimerCloseEnd"
// until the time is up, then expired, which finishes the page as if it had
// been answered. It advances only while its page runs unfinished, the page
// lets it and the page's owner is not asked to finish.
#pragma once

#include "framework/core/KdStateGraph.h"

class CComponentBookPageQuestion;
class KdTimer;

class CQuestionTimer : public KdStateGraph {
public:
    // Below this part of the duration the closing sound plays.
    static constexpr float kClosingPart = 0.2f;
    static constexpr const char* kClosingSound = "Component_TimerCloseEnd";

    CQuestionTimer();
    ~CQuestionTimer();
    CQuestionTimer(const CQuestionTimer&) = delete;
    CQuestionTimer& operator=(const CQuestionTimer&) = delete;

    // Counts down from the seconds for the page, in the running state.
    void Start(CComponentBookPageQuestion* page, float seconds);
    // The page forgotten, the timer stopped and the state left (the closing
    // sound stops with it).
    void Stop();
    void Update();
    void Render() {}

    CComponentBookPageQuestion* GetPage() const { return m_page; }
    KdTimer* GetTimer() const { return m_timer; }
    bool IsRunningState() const { return GetState() == &m_runningState; }
    bool IsClosingState() const { return GetState() == &m_closingState; }
    bool IsExpiredState() const { return GetState() == &m_expiredState; }

private:
    void RunningUpdate();
    void ClosingEnter();
    void ClosingUpdate();
    void ClosingExit();
    void ExpiredEnter();

    CComponentBookPageQuestion* m_page = nullptr;
    KdTimer* m_timer = nullptr;
    KdState m_runningState;
    KdState m_closingState;
    KdState m_expiredState;
};
