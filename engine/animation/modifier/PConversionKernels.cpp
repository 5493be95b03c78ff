#include "engine/animation/modifier/PConversionKernels.h"

#include <cstring>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/render/data/PRenderDataConversions.h"

namespace Zaviz {

namespace {

// Data-type indices of the engine's table.
enum : uint32_t {
    kFloat = 0,
    kShort = 8,
    kUShort = 12,
    kUChar = 16,
    kHalf = 24,
    kPacked = 31,
};

template <uint32_t Index>
void encode(const void*, uint32_t count, const void* const* inputs, void* const* outputs,
            PModifierStreamCall*)
{
    if (count)
        runRenderDataConversion(*getRenderDataConversion(Index), inputs[0], outputs[0], count);
}

// Each quotient as the double-precision quotient rounded to a float. A
// float division of the same operands gives the same bits (double carries
// more than twice a float's precision, so rounding twice never differs from
// rounding once) and vectorises four or eight components at a time.
struct UByteToFloat {
    using Component = uint8_t;
    static float widen(uint8_t value) { return float(value) / 255.0f; }
};
struct UShortToFloat {
    using Component = uint16_t;
    static float widen(uint16_t value) { return float(value) / 65535.0f; }
};
struct ShortToFloat {
    using Component = int16_t;
    static float widen(int16_t value) { return float(value) / 32768.0f; }
};
// halfToFloat without branches, so that the loop vectorises: the same bits
// for every half (not-a-number halves keep only a set low mantissa bit).
struct HalfToFloat {
    using Component = uint16_t;
    static float widen(uint16_t half)
    {
        const uint32_t sign = uint32_t(half & 0x8000u) << 16;
        const uint32_t exponent = (half >> 10) & 0x1Fu;
        const uint32_t mantissa = half & 0x3FFu;
        // Subnormal halves (and zeros): mantissa x 2^-24, exactly.
        const float magnitude = float(int32_t(mantissa)) * (1.0f / 16777216.0f);
        uint32_t small;
        std::memcpy(&small, &magnitude, sizeof small);
        const uint32_t normal = (exponent + 112u) << 23 | mantissa << 13;
        const uint32_t special = 0x7F800000u | uint32_t(mantissa != 0);
        const uint32_t subnormal = 0u - uint32_t(exponent == 0);
        const uint32_t infinite = 0u - uint32_t(exponent == 31);
        const uint32_t bits =
            sign | (small & subnormal) | (special & infinite) | (normal & ~(subnormal | infinite));
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
};

template <class Rule, uint32_t Components>
void decode(const void*, uint32_t count, const void* const* inputs, void* const* outputs,
            PModifierStreamCall*)
{
    const auto* in = static_cast<const unsigned char*>(inputs[0]);
    float* out = static_cast<float*>(outputs[0]);
    const uint32_t total = count * Components;
    for (uint32_t i = 0; i < total; ++i) {
        // Inputs of 16-bit components need not be aligned in a packed run.
        typename Rule::Component component;
        std::memcpy(&component, in + i * sizeof component, sizeof component);
        out[i] = Rule::widen(component);
    }
}

void decodePacked(const void*, uint32_t count, const void* const* inputs, void* const* outputs,
                  PModifierStreamCall*)
{
    const auto* in = static_cast<const unsigned char*>(inputs[0]);
    float* out = static_cast<float*>(outputs[0]);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, in + i * sizeof word, sizeof word);
        decode11_11_10(word, out + 3 * i);
    }
}

const PConversionKernel kEncoders[kEncoderKernelCount] = {
    {"Float1ToHalf1", encode<0>, kFloat, kHalf},
    {"Float2ToHalf2", encode<1>, kFloat + 1, kHalf + 1},
    {"Float3ToHalf3", encode<2>, kFloat + 2, kHalf + 2},
    {"Float4ToHalf4", encode<3>, kFloat + 3, kHalf + 3},
    {"Float1ToUByte1", encode<4>, kFloat, kUChar},
    {"Float2ToUByte2", encode<5>, kFloat + 1, kUChar + 1},
    {"Float3ToUByte3", encode<6>, kFloat + 2, kUChar + 2},
    {"Float4ToUByte4", encode<7>, kFloat + 3, kUChar + 3},
    {"Float1ToUShort1", encode<8>, kFloat, kUShort},
    {"Float2ToUShort2", encode<9>, kFloat + 1, kUShort + 1},
    {"Float3ToUShort3", encode<10>, kFloat + 2, kUShort + 2},
    {"Float4ToUShort4", encode<11>, kFloat + 3, kUShort + 3},
    {"Float1ToShort1", encode<12>, kFloat, kShort},
    {"Float2ToShort2", encode<13>, kFloat + 1, kShort + 1},
    {"Float3ToShort3", encode<14>, kFloat + 2, kShort + 2},
    {"Float4ToShort4", encode<15>, kFloat + 3, kShort + 3},
    {"Float3To11_11_10", encode<16>, kFloat + 2, kPacked},
};

const PConversionKernel kDecoders[kDecoderKernelCount] = {
    {"UByte1ToFloat1", decode<UByteToFloat, 1>, kUChar, kFloat},
    {"UByte2ToFloat2", decode<UByteToFloat, 2>, kUChar + 1, kFloat + 1},
    {"UByte3ToFloat3", decode<UByteToFloat, 3>, kUChar + 2, kFloat + 2},
    {"UByte4ToFloat4", decode<UByteToFloat, 4>, kUChar + 3, kFloat + 3},
    {"UShort1ToFloat1", decode<UShortToFloat, 1>, kUShort, kFloat},
    {"UShort2ToFloat2", decode<UShortToFloat, 2>, kUShort + 1, kFloat + 1},
    {"UShort3ToFloat3", decode<UShortToFloat, 3>, kUShort + 2, kFloat + 2},
    {"UShort4ToFloat4", decode<UShortToFloat, 4>, kUShort + 3, kFloat + 3},
    {"Short1ToFloat1", decode<ShortToFloat, 1>, kShort, kFloat},
    {"Short2ToFloat2", decode<ShortToFloat, 2>, kShort + 1, kFloat + 1},
    {"Short3ToFloat3", decode<ShortToFloat, 3>, kShort + 2, kFloat + 2},
    {"Short4ToFloat4", decode<ShortToFloat, 4>, kShort + 3, kFloat + 3},
    {"Half1ToFloat1", decode<HalfToFloat, 1>, kHalf, kFloat},
    {"Half2ToFloat2", decode<HalfToFloat, 2>, kHalf + 1, kFloat + 1},
    {"Half3ToFloat3", decode<HalfToFloat, 3>, kHalf + 2, kFloat + 2},
    {"Half4ToFloat4", decode<HalfToFloat, 4>, kHalf + 3, kFloat + 3},
    {"11_11_10ToFloat3", decodePacked, kPacked, kFloat + 2},
};

// Sign-extends the low `bits` bits of a field.
int32_t signedField(uint32_t field, uint32_t bits)
{
    const uint32_t sign = 1u << (bits - 1);
    return int32_t(field ^ sign) - int32_t(sign);
}

} // namespace

const PConversionKernel& getEncoderKernel(uint32_t index)
{
    return kEncoders[index < kEncoderKernelCount ? index : 0];
}

const PConversionKernel& getDecoderKernel(uint32_t index)
{
    return kDecoders[index < kDecoderKernelCount ? index : 0];
}

void decode11_11_10(uint32_t word, float* xyz)
{
    // Float divisions: the same bits as the double-precision quotients
    // rounded to floats (see UByteToFloat).
    xyz[0] = float(signedField(word & 0x7FF, 11)) / 1023.0f;
    xyz[1] = float(signedField((word >> 11) & 0x7FF, 11)) / 1023.0f;
    xyz[2] = float(signedField(word >> 22, 10)) / 511.0f;
}

} // namespace Zaviz
