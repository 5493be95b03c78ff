/*
 * Moves a value towards its end by the clock's scaled step and links the timer into its owner list
 * only while it runs.
 */
#include "framework/core/KdTimer.h"

#include "framework/core/KdClock.h"

KdTimer::KdTimer(List* ownerList) : m_node(this), m_ownerList(ownerList)
{
}

KdTimer::~KdTimer()
{
    // Stop unlinks the node, so the owner list keeps no pointer to a destroyed timer.
    if (m_running)
        Stop();
}

void KdTimer::Reset()
{
    m_value = m_countDown ? m_duration : 0.0f;
}

void KdTimer::Start()
{
    Reset();
    m_paused = false;
    // A restart must not push the node a second time, so only a stopped timer is linked.
    if (!m_running) {
        if (m_ownerList)
            m_ownerList->PushBackNode(&m_node);
        m_running = true;
    }
}

void KdTimer::Stop()
{
    Reset();
    m_paused = false;
    if (m_running) {
        if (m_ownerList)
            m_ownerList->RemoveNode(&m_node);
        m_running = false;
    }
}

void KdTimer::Update()
{
    const KdClock* clock = KdClock::GetInstance();
    if (m_paused || !m_running || !clock)
        return;
    const float step = clock->GetScaledStep();
    if (m_countDown) {
        m_value -= step;
        if (m_value < 0.0f)
            m_value = 0.0f;
    } else {
        m_value += step;
        if (m_value > m_duration)
            m_value = m_duration;
    }
}

bool KdTimer::IsFinished() const
{
    return m_countDown ? m_value <= 0.0f : m_value >= m_duration;
}
