#include "engine/core/math/PHalfFloat.h"

#include <cstring>

namespace Zaviz {

uint16_t floatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
    const uint32_t exponent = (bits >> 23) & 0xFFu;
    uint32_t mantissa = bits & 0x7FFFFFu;

    if (exponent == 0xFF)
        return uint16_t(sign | (mantissa ? 0x7E00u : 0x7C00u));
    // Unbiased exponent; halves cover 2^-24 (smallest subnormal) to 65504.
    const int32_t unbiased = int32_t(exponent) - 127;
    if (unbiased > 15)
        return uint16_t(sign | 0x7C00u);
    if (unbiased >= -14) {
        // Normal half: keep 10 mantissa bits, round the 13 dropped ones to
        // nearest, ties to even. A carry may run into the exponent, which is
        // the correct next value (up to infinity).
        uint32_t half = uint32_t(unbiased + 15) << 10 | (mantissa >> 13);
        const uint32_t dropped = mantissa & 0x1FFFu;
        if (dropped > 0x1000u || (dropped == 0x1000u && (half & 1u)))
            ++half;
        return uint16_t(sign | half);
    }
    if (unbiased < -25)
        return sign;
    // Subnormal half: the value is m × 2^-24 with the implicit bit made
    // explicit; shift by the distance and round the same way.
    mantissa |= 0x800000u;
    const uint32_t shift = uint32_t(-unbiased - 1); // 14..24
    uint32_t half = mantissa >> shift;
    const uint32_t dropped = mantissa & ((1u << shift) - 1u);
    const uint32_t halfway = 1u << (shift - 1);
    if (dropped > halfway || (dropped == halfway && (half & 1u)))
        ++half;
    return uint16_t(sign | half);
}

float halfToFloat(uint16_t half)
{
    const uint32_t sign = uint32_t(half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // mantissa × 2^-24, exactly representable.
            float magnitude = float(mantissa) * (1.0f / 16777216.0f);
            std::memcpy(&bits, &magnitude, sizeof(bits));
            bits |= sign;
        }
    } else if (exponent == 31) {
        bits = sign | 0x7F800000u | (mantissa ? 1u : 0u);
    } else {
        bits = sign | (exponent + 112) << 23 | mantissa << 13;
    }
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

} // namespace Zaviz
