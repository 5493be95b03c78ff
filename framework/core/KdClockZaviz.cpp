/*
 * Feeds the frame clock with the duration its source gives, turned from seconds into milliseconds,
 * and stamps ticks with the engine's raw counter.
 */
#include "framework/core/KdClockZaviz.h"

#include "engine/core/io/PSystem.h"

void KdClockZaviz::SetFrameDurationSource(FrameDurationSource source, void* context)
{
    m_source = source;
    m_sourceContext = context;
}

void KdClockZaviz::RecordTime()
{
    m_lastTickTime = Zaviz::getRawTime();
}

void KdClockZaviz::MeasureStep()
{
    if (m_source)
        m_step = static_cast<float>(m_source(m_sourceContext) * 1000.0);
}
