/*
 * Keeps the wanted fade apart from the running one: the Prepare methods store direction, duration
 * and colour, and Start hands them to the fade screen. Start and Stop also switch the active flag,
 * without which Update and Render pass nothing on.
 */
#include "app/screens/CFade.h"

#include "framework/media/KdLoader.h"

CFade::CFade()
{
    if (KdLoader::GetInstance())
        m_initialised = m_screen.Init();
}

CFade::~CFade()
{
    // Release is paired with an Init that succeeded.
    if (m_initialised)
        m_screen.Release();
}

void CFade::PrepareFadeOut(float duration, const float colour[3])
{
    m_fadeIn = false;
    m_duration = duration;
    for (int i = 0; i < 3; ++i)
        m_colour[i] = colour[i];
}

void CFade::PrepareFadeIn(bool startNow, float duration, const float colour[3])
{
    m_fadeIn = true;
    m_duration = duration;
    for (int i = 0; i < 3; ++i)
        m_colour[i] = colour[i];
    if (startNow)
        m_screen.Start(m_fadeIn, m_duration, m_colour);
}

void CFade::Start()
{
    m_screen.Start(m_fadeIn, m_duration, m_colour);
    m_active = 1;
}

void CFade::Stop()
{
    m_screen.Hide();
    m_active = 0;
}

void CFade::Update()
{
    if (m_active)
        m_screen.Update();
}

void CFade::Render()
{
    if (m_active && m_renderEnabled)
        m_screen.Render();
}
