#include "game/menus/focus/CHighlight.h"

#include "framework/media/KdSceneNodeTools.h"

Vector4 ComputeAdditiveBlinkColor(const Vector4& color, bool active, float value)
{
    Vector4 hsl = active ? RgbToHsl(color) : Vector4::constructXYZW(0.0f, 0.0f, 0.0f, 1.0f);
    hsl.z *= value / 1000.0f;
    return HslToRgb(hsl);
}
