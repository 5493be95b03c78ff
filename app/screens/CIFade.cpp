#include "app/screens/CIFade.h"

#include <algorithm>

#include "app/screens/CFadeRenderer.h"

CIFade::CIFade()
{
    m_fadeState.Init(this, &CIFade::FadeEnter, &CIFade::FadeUpdate, &CIFade::FadeExit);
}

void CIFade::Start(bool fadeIn, float duration, const float colour[3])
{
    m_fadeIn = fadeIn;
    m_duration = duration;
    for (int i = 0; i < 3; ++i)
        m_colour[i] = colour[i];
    m_colour[3] = 1.0f;
    m_timer.SetDuration(duration);
    m_shown = true;
    if (duration <= 0.0f) {
        // Immediate: no timer, no division by the duration.
        LeaveState();
        m_alpha = fadeIn ? 0.0f : 1.0f;
        return;
    }
    SetState(&m_fadeState);
}

void CIFade::Hide()
{
    m_shown = false;
    LeaveState();
}

void CIFade::Update()
{
    if (!m_shown)
        return;
    m_timer.Update();
    UpdateState();
}

void CIFade::Render(CFadeRenderer* renderer) const
{
    if (m_shown && renderer)
        renderer->DrawFade(m_colour, m_alpha);
}

void CIFade::FadeEnter()
{
    m_timer.Start();
    m_alpha = m_fadeIn ? 1.0f : 0.0f;
}

void CIFade::FadeUpdate()
{
    float t = std::clamp(m_timer.GetValue() / m_duration, 0.0f, 1.0f);
    m_alpha = m_fadeIn ? 1.0f - t : t;
    if (m_timer.IsFinished())
        LeaveState();
}

void CIFade::FadeExit()
{
    m_timer.Stop();
}
