#include "framework/core/KdClock.h"

void KdClock::Tick()
{
    if (!m_fixed) {
        MeasureStep();
        if (m_clamp && m_step > m_maxStep)
            m_step = m_maxStep;
        // A frame measured as taking no time leaves the rate as it was rather
        // than making it infinite.
        if (m_step > 0.0f)
            m_rate = 1000.0f / m_step;
    }
    RecordTime();
    m_scaledStep = m_speed * m_step;
}

void KdClock::SetFixedStep(bool fixed, float rate)
{
    m_fixed = fixed;
    if (fixed) {
        m_rate = rate;
        m_step = 1000.0f / rate;
    } else {
        m_step = kDefaultStep;
        m_rate = 1000.0f / m_step;
    }
    m_scaledStep = m_step;
}

void KdClock::SetFixedRate(bool fixed, float rate)
{
    m_fixed = fixed;
    if (fixed) {
        m_rate = rate;
        m_step = 1000.0f / rate;
    }
}

void KdClock::SetClamp(bool clamp, float maxStep)
{
    m_clamp = clamp;
    if (clamp)
        m_maxStep = maxStep;
}
