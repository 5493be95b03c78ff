// The on-screen frame profiler: each section of a frame becomes one coloured
// bar whose length is its time, drawn over the frame through the render
// interface. At most 16 sections are kept per frame.
#pragma once

#include <cstdint>

#include "engine/core/math/Matrix4.h"
#include "engine/core/math/Vector4.h"
#include "framework/core/KdSingleton.h"

// What drawing the bars needs of a renderer. The framework sits below the
// renderer, so the application, which owns one, fills this in.
class KdProfilerCanvas {
public:
    virtual ~KdProfilerCanvas() = default;
    virtual void ClearDepth() = 0;
    // Source-alpha blending on or off.
    virtual void SetBlending(bool enable) = 0;
    // Quads of four corners each, one colour a corner, placed by placement.
    virtual void DrawColouredQuads(const Vector4* positions, const Vector4* colours, uint32_t vertexCount,
                                   const Matrix4& placement) = 0;
};

class KdProfiler : public KdSingleton<KdProfiler> {
public:
    static constexpr uint32_t kMaxSections = 16;
    // Bytes of a section name, terminator included.
    static constexpr uint32_t kNameSize = 16;
    // The narrowest bar, in clip-space units (about 13 pixels of a 1280-wide
    // frame): a bar's length is its time unless that is shorter.
    static constexpr float kMinimumBarWidth = 0.02f;

    // Seconds on a monotonic clock.
    using TimeSource = double (*)();

    // The time source defaults to the engine's clock.
    explicit KdProfiler(TimeSource timeSource = nullptr);

    // Bar height and time scale (clip-space width of one second), the bars'
    // place (x, y) in clip space and the alpha of every bar; alpha other than
    // 1 draws with blending.
    void Setup(float barHeight, float timeScale, float x, float y, float alpha);

    void BeginFrame();
    void EndFrame();
    // Sections past the 16th of a frame are ignored, with their ends. Longer
    // names are cut to 15 characters.
    void BeginSection(const char* name, const Vector4& colour);
    void EndSection();

    // Clears depth, then draws the frame's bars (nothing to draw when no
    // section was recorded).
    void Render(KdProfilerCanvas& canvas);

    uint32_t GetCount() const { return m_count; }
    bool IsConfigured() const { return m_configured; }
    bool IsInFrame() const { return m_inFrame; }
    const char* GetSectionName(uint32_t index) const { return m_names[index]; }
    // A finished section's duration in seconds.
    double GetSectionTime(uint32_t index) const { return m_sectionTimes[index]; }
    const Vector4* GetPositions() const { return m_positions; }
    const Vector4* GetColours() const { return m_colours; }

private:
    Matrix4 m_placement;
    float m_barHeight = 0.0f;
    float m_timeScale = 0.0f;
    bool m_configured = false;
    bool m_blend = false;
    float m_alpha = 1.0f;
    double m_frameStart = 0.0;
    double m_frameEnd = 0.0;
    uint32_t m_count = 0;
    bool m_sectionOpen = false;
    bool m_inFrame = false;
    Vector4 m_positions[kMaxSections * 4];
    Vector4 m_colours[kMaxSections * 4];
    char m_names[kMaxSections][kNameSize];
    double m_sectionTimes[kMaxSections];
    TimeSource m_timeSource;
};
