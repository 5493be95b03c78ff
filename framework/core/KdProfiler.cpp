#include "framework/core/KdProfiler.h"

#include <algorithm>
#include <cstring>

#include "engine/core/io/PSystem.h"

KdProfiler::KdProfiler(TimeSource timeSource)
    : m_placement(Matrix4::constructIdentity()), m_positions(), m_colours(), m_names(), m_sectionTimes(),
      m_timeSource(timeSource ? timeSource : Zaviz::getTimeInSeconds)
{
}

void KdProfiler::Setup(float barHeight, float timeScale, float x, float y, float alpha)
{
    m_barHeight = barHeight;
    m_timeScale = timeScale;
    m_placement = Matrix4::constructIdentity();
    m_placement.setTranslation(Vector3::constructXYZ(x, y, 0.0f));
    m_alpha = alpha;
    m_blend = alpha != 1.0f;
    m_configured = true;
}

void KdProfiler::BeginFrame()
{
    m_frameStart = m_timeSource();
    m_inFrame = true;
    m_count = 0;
    m_sectionOpen = false;
}

void KdProfiler::EndFrame()
{
    m_inFrame = false;
    m_frameEnd = m_timeSource();
}

void KdProfiler::BeginSection(const char* name, const Vector4& colour)
{
    if (m_count >= kMaxSections)
        return;
    char* slotName = m_names[m_count];
    std::strncpy(slotName, name ? name : "", kNameSize - 1);
    slotName[kNameSize - 1] = '\0';
    const Vector4 barColour = Vector4::constructXYZW(colour.x, colour.y, colour.z, m_alpha);
    for (uint32_t corner = 0; corner < 4; ++corner)
        m_colours[m_count * 4 + corner] = barColour;
    m_sectionOpen = true;
    m_sectionTimes[m_count] = m_timeSource() - m_frameStart;
}

void KdProfiler::EndSection()
{
    // An end without its begin (or of an ignored section) records nothing.
    if (!m_sectionOpen)
        return;
    const double elapsed = m_timeSource() - m_frameStart;
    const double start = m_sectionTimes[m_count];
    // A section of a few microseconds would be a bar narrower than a pixel:
    // every bar is at least kMinimumBarWidth wide, and starts no earlier than
    // the bar before it ends, so that each can be seen.
    float x0 = static_cast<float>(m_timeScale * start);
    if (m_count > 0)
        x0 = std::max(x0, m_positions[(m_count - 1) * 4 + 1].x);
    // A slow frame would push its later bars past the screen's right edge:
    // a bar starts early enough to leave room for the narrowest bar of every
    // section that may follow, and ends at the edge.
    const float right = 1.0f - m_placement.getCol3().x;
    x0 = std::min(x0, right - kMinimumBarWidth * static_cast<float>(kMaxSections - m_count));
    const float x1 = std::clamp(static_cast<float>(m_timeScale * elapsed), x0 + kMinimumBarWidth,
                                std::max(right, x0 + kMinimumBarWidth));
    Vector4* corners = &m_positions[m_count * 4];
    corners[0] = Vector4::constructXYZW(x0, 0.0f, 0.0f, 1.0f);
    corners[1] = Vector4::constructXYZW(x1, 0.0f, 0.0f, 1.0f);
    corners[2] = Vector4::constructXYZW(x1, m_barHeight, 0.0f, 1.0f);
    corners[3] = Vector4::constructXYZW(x0, m_barHeight, 0.0f, 1.0f);
    m_sectionTimes[m_count] = elapsed - start;
    ++m_count;
    m_sectionOpen = false;
}

void KdProfiler::Render(KdProfilerCanvas& canvas)
{
    canvas.ClearDepth();
    // A draw of no vertices is not sent: some devices refuse it.
    if (m_count == 0)
        return;
    if (m_blend)
        canvas.SetBlending(true);
    canvas.DrawColouredQuads(m_positions, m_colours, m_count * 4, m_placement);
    if (m_blend)
        canvas.SetBlending(false);
}
