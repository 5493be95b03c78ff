/*
 * Turns arrays of floats into smaller vertex formats. A fixed table, searched by name or index,
 * pairs each conversion with its component count and output kind, and runRenderDataConversion
 * picks the matching scalar routine from that entry. Integer outputs are scaled, clamped and then
 * truncated towards zero; half floats are built directly from the bits.
 */
#include "engine/render/data/PRenderDataConversions.h"

#include <cstring>

namespace Zaviz {

namespace {

// Comparisons that take the second operand whenever they are unordered, so
// that a NaN is replaced by the bound.
float maxOf(float a, float b)
{
    return b < a ? a : b;
}

float minOf(float a, float b)
{
    return a < b ? a : b;
}

// The value has to be the first operand for a NaN to be replaced. A NaN becomes the low bound in
// maxOf and passes minOf unchanged, so it ends as 0 for unsigned outputs and -32768 for shorts.
float clampUnordered(float value, float low, float high)
{
    return minOf(maxOf(value, low), high);
}

// getRenderDataConversion uses the position in this table, so reordering entries changes what an
// index means.
const PRenderDataConversion kConversions[kRenderDataConversionCount] = {
    {"Float1ToHalf1", 1, PRenderDataConversion::kHalf},
    {"Float2ToHalf2", 2, PRenderDataConversion::kHalf},
    {"Float3ToHalf3", 3, PRenderDataConversion::kHalf},
    {"Float4ToHalf4", 4, PRenderDataConversion::kHalf},
    {"Float1ToUByte1", 1, PRenderDataConversion::kUByte},
    {"Float2ToUByte2", 2, PRenderDataConversion::kUByte},
    {"Float3ToUByte3", 3, PRenderDataConversion::kUByte},
    {"Float4ToUByte4", 4, PRenderDataConversion::kUByte},
    {"Float1ToUShort1", 1, PRenderDataConversion::kUShort},
    {"Float2ToUShort2", 2, PRenderDataConversion::kUShort},
    {"Float3ToUShort3", 3, PRenderDataConversion::kUShort},
    {"Float4ToUShort4", 4, PRenderDataConversion::kUShort},
    {"Float1ToShort1", 1, PRenderDataConversion::kShort},
    {"Float2ToShort2", 2, PRenderDataConversion::kShort},
    {"Float3ToShort3", 3, PRenderDataConversion::kShort},
    {"Float4ToShort4", 4, PRenderDataConversion::kShort},
    {"Float3To11_11_10", 3, PRenderDataConversion::kPacked11_11_10},
};

} // namespace

// Drops the low 13 mantissa bits without rounding. For 1.0 the exponent 127 becomes 15, giving
// 0x3C00. Zeros and float denormals become a zero with the sign kept.
uint16_t convertFloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const uint32_t sign = bits >> 31;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    uint32_t halfExponent = 0;
    uint32_t halfMantissa = 0;
    if (exponent == 255) {
        halfExponent = 31;
        // An infinity stays one; any NaN is reduced to mantissa 1, since a zero mantissa would
        // turn it into an infinity.
        halfMantissa = mantissa != 0 ? 1 : 0;
    } else if (exponent != 0) {
        const int32_t unbiased = int32_t(exponent) - 127;
        // Too small for a normal half, so the implicit leading bit is added and shifted down. For
        // 2^-15 the shift is 1 and 0x800000 >> 14 gives 512, a denormal half. Below 2^-24 the
        // result is zero.
        if (unbiased < -14) {
            const int32_t shift = -14 - unbiased;
            if (shift < 10)
                halfMantissa = (mantissa | 0x800000) >> (shift + 13);
            else if (shift == 10)
                halfMantissa = 1;
        } else if (unbiased > 15) {
            halfExponent = 31;
        } else {
            halfExponent = uint32_t(unbiased + 15);
            halfMantissa = mantissa >> 13;
        }
    }
    return uint16_t(halfMantissa | halfExponent << 10 | sign << 15);
}

uint8_t convertFloatToUByte(float value)
{
    const float scaled = float(double(value) * 255.0);
    // Clamping comes before the cast because converting an out-of-range float to an integer is
    // undefined. 0.5 gives 127.5, stored as 127.
    return uint8_t(clampUnordered(scaled, 0.0f, 255.0f));
}

uint16_t convertFloatToUShort(float value)
{
    const float scaled = float(double(value) * 65535.0);
    return uint16_t(clampUnordered(scaled, 0.0f, 65535.0f));
}

int16_t convertFloatToShort(float value)
{
    const float scaled = float(double(value) * 32768.0);
    // The range is uneven: -1.0 reaches -32768, while 1.0 scales to 32768 and is clamped to 32767.
    return int16_t(clampUnordered(scaled, -32768.0f, 32767.0f));
}

uint32_t convertFloat3To11_11_10(const float* xyz)
{
    const int32_t x = int32_t(clampUnordered(xyz[0], -1.0f, 1.0f) * 1023.0f);
    const int32_t y = int32_t(clampUnordered(xyz[1], -1.0f, 1.0f) * 1023.0f);
    const int32_t z = int32_t(clampUnordered(xyz[2], -1.0f, 1.0f) * 511.0f);
    // The masks cut two's complement values to their field widths, so sign bits cannot spill into
    // the next field. An x of -1 gives -1023, stored as 0x401.
    return (uint32_t(x) & 0x7FF) | (uint32_t(y) & 0x7FF) << 11 | (uint32_t(z) & 0x3FF) << 22;
}

const PRenderDataConversion* getRenderDataConversion(uint32_t index)
{
    return index < kRenderDataConversionCount ? &kConversions[index] : nullptr;
}

const PRenderDataConversion* findRenderDataConversion(const char* name)
{
    if (!name)
        return nullptr;
    for (const PRenderDataConversion& conversion : kConversions) {
        if (std::strcmp(conversion.name, name) == 0)
            return &conversion;
    }
    return nullptr;
}

// The count is in elements, not floats: 10 elements of Float3ToUByte3 read 30 floats and write 30
// bytes without padding.
void runRenderDataConversion(const PRenderDataConversion& conversion, const void* input, void* output,
                             uint32_t count)
{
    const float* in = static_cast<const float*>(input);
    // Handled apart because three floats make one output word, while the other kinds write one
    // value per float.
    if (conversion.output == PRenderDataConversion::kPacked11_11_10) {
        uint32_t* out = static_cast<uint32_t*>(output);
        for (uint32_t i = 0; i < count; ++i)
            out[i] = convertFloat3To11_11_10(in + size_t(i) * 3);
        return;
    }
    const size_t values = size_t(count) * conversion.components;
    switch (conversion.output) {
    case PRenderDataConversion::kHalf:
        for (size_t i = 0; i < values; ++i)
            static_cast<uint16_t*>(output)[i] = convertFloatToHalf(in[i]);
        break;
    case PRenderDataConversion::kUByte:
        for (size_t i = 0; i < values; ++i)
            static_cast<uint8_t*>(output)[i] = convertFloatToUByte(in[i]);
        break;
    case PRenderDataConversion::kUShort:
        for (size_t i = 0; i < values; ++i)
            static_cast<uint16_t*>(output)[i] = convertFloatToUShort(in[i]);
        break;
    case PRenderDataConversion::kShort:
        for (size_t i = 0; i < values; ++i)
            static_cast<int16_t*>(output)[i] = convertFloatToShort(in[i]);
        break;
    case PRenderDataConversion::kPacked11_11_10:
        break;
    }
}

} // namespace Zaviz
