// The colour arithmetic of focus highlights. A render-node cell with the
// focus blinks through an additive colour: the highlight colour's lightness
// scaled by the blink clock (milliseconds, 1,000 for full strength), so
// that the added colour pulses between the highlight colour and black; a
// cleared blink adds black.
#pragma once

#include "engine/core/math/Vector4.h"

// The "colAdditive" value of the blink: when active, the colour (red,
// green, blue 0..1, alpha kept) with its lightness times value / 1000;
// when not active, (0, 0, 0, 1).
Vector4 ComputeAdditiveBlinkColor(const Vector4& color, bool active, float value);
