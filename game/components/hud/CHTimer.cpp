/*
 * Turns a duration into a playback speed for one clip, so that the clip itself measures the time.
 * m_speed keeps the counting speed while a pause sets the object's own speed to 0.
 */
#include "game/components/hud/CHTimer.h"

#include "framework/media/KdAnimatedObject.h"

void CHTimer::OnInit()
{
    m_pointRoot = FindAnimatedObject("PointRoot");
}

Zaviz::PAnimation* CHTimer::FindPlay() const
{
    return m_pointRoot ? m_pointRoot->FindAnimation("Play") : nullptr;
}

void CHTimer::PoseAt(float fraction)
{
    m_speed = 1.0f;
    if (!m_pointRoot)
        return;
    m_pointRoot->PoseAtFraction(FindPlay(), fraction);
    m_pointRoot->SetSpeed(m_speed);
}

void CHTimer::StartCountdown()
{
    Zaviz::PAnimation* play = FindPlay();
    if (!play)
        return;
    if (m_duration <= 0.0f) {
        // No time to count: the countdown is over as it starts.
        m_speed = 1.0f;
        m_pointRoot->PoseAtEnd(play);
        return;
    }
    // A 20-second countdown gives 0.05, so the one-second clip takes 20 seconds; the branch above
    // keeps the divisor positive.
    m_speed = 1.0f / m_duration;
    m_pointRoot->PlayAnimation(play, false, false);
    m_pointRoot->SetSpeed(m_speed);
}

void CHTimer::SetPaused(bool paused)
{
    if (!m_pointRoot)
        return;
    if (paused) {
        m_pointRoot->SetSpeed(0.0f);
        return;
    }
    Zaviz::PAnimation* play = FindPlay();
    const bool counting = play && m_pointRoot->GetCurrentAnimation() == play;
    m_pointRoot->SetSpeed(counting ? m_speed : 1.0f);
}
