// The one global animation clock that every time controller without a
// parent reads. The application advances it once per frame.
#pragma once

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

// Adds the frame time: 3 for a negative (or not finite) step, which leaves
// the clock as it was; else 0.
PResult advanceAnimationClock(float dt);
void setAnimationClock(float time);
float getAnimationClock();

} // namespace Zaviz
