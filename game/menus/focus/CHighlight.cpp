/*
 * Turns the active flag and the blink clock into a colour on the target cell. Update stores the
 * clock and calls the subclass's Apply, which writes either the additive shader colour or the text
 * colour.
 */
#include "game/menus/focus/CHighlight.h"

#include "framework/media/KdSceneNodeTools.h"
#include "game/common/grid/CGridCell.h"

Vector4 ComputeAdditiveBlinkColor(const Vector4& color, bool active, float value)
{
    // Inactive starts from lightness 0, so the clock value no longer matters; active at 500 gives
    // half the lightness.
    Vector4 hsl = active ? RgbToHsl(color) : Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 1.0f);
    hsl.z *= value / 1000.0f;
    return HslToRgb(hsl);
}

void CHighlight::Update(float value)
{
    m_value = value;
    Apply();
}

void CHighlight::Activate()
{
    m_active = true;
    m_value = 0.0f;
}

void CHighlightAdditiveBlink::Clear()
{
    CHighlight::Clear();
    Apply();
}

void CHighlightAdditiveBlink::Apply()
{
    m_applied = ComputeAdditiveBlinkColor(m_color, m_active, m_value);
    if (m_target)
        m_target->SetShaderParameterVector("colAdditive", m_applied);
}

void CHighlightTextColor::Clear()
{
    CHighlight::Clear();
    m_color = m_normalColor;
    Apply();
}

void CHighlightTextColor::Update(float value)
{
    // The colour is chosen first because the base Update applies it at once.
    m_color = m_active ? m_highlightColor : m_normalColor;
    CHighlight::Update(value);
}

void CHighlightTextColor::Apply()
{
    if (m_target)
        m_target->SetColor(m_color);
}

void CHighlightTextColor::SetTarget(CGridCell* cell)
{
    // The target must be stored before Refresh reads its colour.
    CHighlight::SetTarget(cell);
    Refresh();
}

void CHighlightTextColor::Refresh()
{
    if (m_target)
        m_normalColor = m_target->GetColor();
}
