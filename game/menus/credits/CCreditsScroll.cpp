/*
 * Keeps the heights, next row and alpha of the scrolling lines as plain numbers and asks a Filler
 * for the text.
 */
#include "game/menus/credits/CCreditsScroll.h"

void CCreditsScroll::Start(const float* startZ, int32_t fieldCount, float topZ, float bottomZ,
                           int32_t rowCount, Filler& filler)
{
    m_fading = false;
    // One before the first row, so the first TakeNextRow gives 0.
    m_nextRow = -1;
    m_alpha = kOpaque;
    m_topZ = topZ;
    m_bottomZ = bottomZ;
    m_rowCount = rowCount < 0 ? 0 : rowCount;
    m_fieldCount = fieldCount < 0 ? 0 : fieldCount > kMaxFields ? kMaxFields : fieldCount;
    for (int32_t field = 0; field < m_fieldCount; ++field) {
        m_z[field] = startZ ? startZ[field] : 0.0f;
        if (m_rowCount > 0)
            filler.FillField(field, TakeNextRow());
    }
}

int32_t CCreditsScroll::TakeNextRow()
{
    m_nextRow += 1;
    if (m_nextRow >= m_rowCount)
        m_nextRow = 0;
    return m_nextRow;
}

void CCreditsScroll::Step(float dt, Filler& filler)
{
    if (m_alpha <= 0.0f)
        return;
    // An empty table has nothing to scroll, but its fade still ends.
    for (int32_t field = 0; m_rowCount > 0 && field < m_fieldCount; ++field) {
        if (m_z[field] >= m_topZ) {
            m_z[field] = m_bottomZ;
            filler.FillField(field, TakeNextRow());
        }
        m_z[field] += dt * kSpeed;
    }
    if (!m_fading)
        return;
    // At dt 1/60 the alpha runs 255, 212.5, 177.1 and so on. Multiplying alone would not end at
    // the exact 0 that IsFaded tests for, hence the cut-off below.
    m_alpha -= m_alpha * (dt * kFadeRate);
    if (m_alpha < 0.01f)
        m_alpha = 0.0f;
}
