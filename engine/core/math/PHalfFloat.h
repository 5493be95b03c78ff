// IEEE 754 half floats (16 bits) as stored in vertex data and scene files:
// conversion from and to single precision.
#pragma once

#include <cstdint>

namespace Zaviz {

// Rounds to the nearest half (ties to even); values beyond the half range
// become infinities, NaNs stay NaNs (quiet) with their sign.
uint16_t floatToHalf(float value);

// Exact: every half is a float. Infinities keep their sign; a NaN becomes
// the float NaN with mantissa 1 and the half's sign.
float halfToFloat(uint16_t half);

} // namespace Zaviz
