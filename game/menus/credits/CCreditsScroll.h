// The credits' scrolling, apart from the scene: a fixed set of text fields
// moving up the screen at 60 units a second, each one that reaches the top
// mark recycled at the bottom mark with the next row of the table, the
// table starting over after its last row; once a fade starts, the text
// alpha keeps a fraction 1 - 10 dt of itself each frame until it is 0.
#pragma once

#include <cstdint>

class CCreditsScroll {
public:
    static constexpr int32_t kMaxFields = 32;
    // Units of the 1280-wide virtual screen per second.
    static constexpr float kSpeed = 60.0f;
    static constexpr float kFadeRate = 10.0f;
    static constexpr float kOpaque = 255.0f;

    // What the scroll asks of its screen: give a field a row of the table.
    class Filler {
    public:
        virtual ~Filler() = default;
        virtual void FillField(int32_t field, int32_t row) = 0;
    };

    // The fields at their start heights, each filled in order with the next
    // row from 0; with fewer rows than fields, field i shows row i mod the
    // row count. A table of no rows fills nothing and nothing moves.
    void Start(const float* startZ, int32_t fieldCount, float topZ, float bottomZ, int32_t rowCount,
               Filler& filler);
    // One frame of dt seconds: a field at or above the top mark goes to the
    // bottom mark and takes the next row, then every field rises by 60 dt;
    // while fading the alpha falls. Nothing moves once the alpha is 0.
    void Step(float dt, Filler& filler);
    void StartFade() { m_fading = true; }

    bool IsFading() const { return m_fading; }
    bool IsFaded() const { return m_alpha == 0.0f; }
    float GetAlpha() const { return m_alpha; }
    int32_t GetFieldCount() const { return m_fieldCount; }
    float GetZ(int32_t field) const { return field >= 0 && field < m_fieldCount ? m_z[field] : 0.0f; }
    int32_t GetNextRow() const { return m_nextRow; }

private:
    // The row after nextRow, back to 0 after the last.
    int32_t TakeNextRow();

    float m_z[kMaxFields] = {};
    int32_t m_fieldCount = 0;
    float m_topZ = 0.0f;
    float m_bottomZ = 0.0f;
    int32_t m_rowCount = 0;
    int32_t m_nextRow = -1;
    bool m_fading = false;
    float m_alpha = kOpaque;
};
