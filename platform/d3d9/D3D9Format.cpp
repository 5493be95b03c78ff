/*
 * Describes how surface formats are laid out in memory and writes colours, depths and stencil
 * values in them. The layout switch gives the bytes and dimensions of a block, from which the size
 * per pixel follows. The encoders split a packed 0xAARRGGBB value or clamp a depth, bring the
 * parts to the width of the format and copy the bytes to the caller's pointer, which needs room
 * for one pixel. The functions share no mutable state, so they can be called in any order.
 */
#include "platform/d3d9/D3D9Format.h"

#include "platform/d3d9/D3D9States.h"

#include <cmath>
#include <cstring>

D3D9FormatLayout D3D9GetFormatLayout(D3D9Format format)
{
    switch (format) {
    case D3D9Format::A8:
        return {1, 1, 1};
    case D3D9Format::R5G6B5:
    case D3D9Format::X1R5G5B5:
    case D3D9Format::A1R5G5B5:
    case D3D9Format::A4R4G4B4:
    case D3D9Format::A8L8:
    case D3D9Format::V8U8:
    case D3D9Format::L16:
    case D3D9Format::D16:
    case D3D9Format::R16F:
    case D3D9Format::Index16:
        return {2, 1, 1};
    case D3D9Format::A8R8G8B8:
    case D3D9Format::X8R8G8B8:
    case D3D9Format::G16R16:
    case D3D9Format::Q8W8V8U8:
    case D3D9Format::D32:
    case D3D9Format::D24S8:
    case D3D9Format::G16R16F:
    case D3D9Format::R32F:
    case D3D9Format::Index32:
        return {4, 1, 1};
    case D3D9Format::A16B16G16R16:
    case D3D9Format::A16B16G16R16F:
    case D3D9Format::G32R32F:
        return {8, 1, 1};
    case D3D9Format::A32B32G32R32F:
        return {16, 1, 1};
    case D3D9Format::DXT1:
        return {8, 4, 4};
    case D3D9Format::DXT3:
    case D3D9Format::DXT5:
        return {16, 4, 4};
    default:
        // An unlisted format reports zero bytes in a 1x1 block, so D3D9BytesPerPixel gives 0 for
        // it as well.
        return {0, 1, 1};
    }
}

// Pixels inside a 4x4 block have no address of their own, so the DXT formats give 0 here instead
// of their 8 or 16 block bytes.
uint32_t D3D9BytesPerPixel(D3D9Format format)
{
    const D3D9FormatLayout layout = D3D9GetFormatLayout(format);
    return layout.blockWidth == 1 ? layout.blockBytes : 0u;
}

bool D3D9IsDepthFormat(D3D9Format format)
{
    return format == D3D9Format::D16 || format == D3D9Format::D24S8 || format == D3D9Format::D32;
}

bool D3D9IsBackBufferFormat(D3D9Format format)
{
    return format == D3D9Format::X8R8G8B8 || format == D3D9Format::A8R8G8B8;
}

uint32_t D3D9DeclTypeSize(D3D9DeclType type)
{
    // The position of an entry is the numeric value of D3D9DeclType, so the two must stay in the
    // same order. A value past the table gives 0, as the last entry does.
    static const uint8_t sizes[] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8, 0};
    const uint32_t index = static_cast<uint32_t>(type);
    return index < sizeof(sizes) ? sizes[index] : 0u;
}

uint16_t D3D9FloatToHalf(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000u);
    // Moves the exponent from bias 127 to bias 15: 1.0f stores 127, which becomes 15 and yields
    // 0x3C00.
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFFu) - 127 + 15;
    const uint32_t mantissa = bits & 0x7FFFFFu;
    // Tested on the raw exponent before the overflow check, which would turn NaN into infinity.
    // The payload is dropped, but one mantissa bit is set so that NaN stays NaN.
    if (((bits >> 23) & 0xFFu) == 0xFFu)
        return static_cast<uint16_t>(sign | 0x7C00u | (mantissa ? 0x200u : 0u));
    if (exponent >= 31)
        return static_cast<uint16_t>(sign | 0x7C00u);
    // Too small for a normal half, so the implicit leading one is made explicit and shifted into
    // the mantissa. 2^-15 has exponent 0 here, and 0x800000 >> 14 gives 0x200, which is 512 *
    // 2^-24. Below -10 the result is a signed zero, which also keeps the shift at 24 or less.
    if (exponent <= 0) {
        if (exponent < -10)
            return sign;
        const uint32_t full = mantissa | 0x800000u;
        return static_cast<uint16_t>(sign | (full >> (14 - exponent)));
    }
    // The low 13 mantissa bits are cut, not rounded, so values move towards zero: 65535.0f becomes
    // 0x7BFF, which is 65504.
    return static_cast<uint16_t>(sign | static_cast<uint32_t>(exponent) << 10 | mantissa >> 13);
}

float D3D9HalfToFloat(uint16_t half)
{
    const uint32_t sign = (half & 0x8000u) << 16;
    const uint32_t exponent = (half >> 10) & 0x1Fu;
    const uint32_t mantissa = half & 0x3FFu;
    // Zero and subnormals have no implicit one, so the value is simply mantissa * 2^-24. Negating
    // the float keeps the sign of a negative zero.
    if (exponent == 0) {
        const float value = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -value : value;
    }
    uint32_t bits;
    if (exponent == 31)
        bits = sign | 0x7F800000u | mantissa << 13;
    else
        bits = sign | (exponent - 15 + 127) << 23 | mantissa << 13;
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

namespace {

// Rounds to the nearest step by adding 127 before the division: 128 in 5 bits is (128 * 31 + 127)
// / 255 = 16, and 255 reaches the full 31.
uint32_t Scale(uint32_t channel, uint32_t bits)
{
    return (channel * ((1u << bits) - 1u) + 127u) / 255u;
}

void Put16(uint8_t* out, uint32_t value)
{
    const uint16_t word = static_cast<uint16_t>(value);
    std::memcpy(out, &word, 2);
}

void Put32(uint8_t* out, uint32_t value)
{
    std::memcpy(out, &value, 4);
}

void PutFloat(uint8_t* out, float value)
{
    std::memcpy(out, &value, 4);
}

} // namespace

bool D3D9EncodeColor(D3D9Format format, uint32_t argb, uint8_t* out)
{
    const uint32_t a = argb >> 24;
    const uint32_t r = (argb >> 16) & 0xFFu;
    const uint32_t g = (argb >> 8) & 0xFFu;
    const uint32_t b = argb & 0xFFu;
    switch (format) {
    case D3D9Format::A8R8G8B8:
    case D3D9Format::X8R8G8B8:
        Put32(out, argb);
        return true;
    case D3D9Format::R5G6B5:
        Put16(out, Scale(r, 5) << 11 | Scale(g, 6) << 5 | Scale(b, 5));
        return true;
    case D3D9Format::X1R5G5B5:
    case D3D9Format::A1R5G5B5:
        // Alpha has a single bit here, set from 128 upwards. X1R5G5B5 receives it too, in its
        // unused bit.
        Put16(out, (a >= 128 ? 0x8000u : 0u) | Scale(r, 5) << 10 | Scale(g, 5) << 5 | Scale(b, 5));
        return true;
    case D3D9Format::A4R4G4B4:
        Put16(out, Scale(a, 4) << 12 | Scale(r, 4) << 8 | Scale(g, 4) << 4 | Scale(b, 4));
        return true;
    case D3D9Format::A8:
        *out = static_cast<uint8_t>(a);
        return true;
    case D3D9Format::R32F:
        PutFloat(out, r / 255.0f);
        return true;
    case D3D9Format::G32R32F:
        PutFloat(out, r / 255.0f);
        PutFloat(out + 4, g / 255.0f);
        return true;
    case D3D9Format::A32B32G32R32F:
        PutFloat(out, r / 255.0f);
        PutFloat(out + 4, g / 255.0f);
        PutFloat(out + 8, b / 255.0f);
        PutFloat(out + 12, a / 255.0f);
        return true;
    case D3D9Format::R16F:
        Put16(out, D3D9FloatToHalf(r / 255.0f));
        return true;
    case D3D9Format::G16R16F:
        Put16(out, D3D9FloatToHalf(r / 255.0f));
        Put16(out + 2, D3D9FloatToHalf(g / 255.0f));
        return true;
    case D3D9Format::A16B16G16R16F:
        Put16(out, D3D9FloatToHalf(r / 255.0f));
        Put16(out + 2, D3D9FloatToHalf(g / 255.0f));
        Put16(out + 4, D3D9FloatToHalf(b / 255.0f));
        Put16(out + 6, D3D9FloatToHalf(a / 255.0f));
        return true;
    default:
        // Nothing has been written to out when false is returned.
        return false;
    }
}

bool D3D9EncodeDepth(D3D9Format format, float depth, uint32_t stencil, bool writeDepth, bool writeStencil,
                     uint8_t* out)
{
    // Held as a double because a float's 24 significant bits cannot represent the D32 maximum
    // 0xFFFFFFFF exactly.
    const double clamped = depth < 0.0f ? 0.0 : (depth > 1.0f ? 1.0 : depth);
    switch (format) {
    case D3D9Format::D16:
        if (writeDepth)
            Put16(out, static_cast<uint32_t>(std::lround(clamped * 0xFFFF)));
        return true;
    case D3D9Format::D32:
        // Depths above about one half exceed a signed 32-bit long, so this needs llround where the
        // narrower formats manage with lround.
        if (writeDepth)
            Put32(out, static_cast<uint32_t>(std::llround(clamped * 0xFFFFFFFFu)));
        return true;
    case D3D9Format::D24S8: {
        uint32_t word;
        // Depth fills the upper 24 bits and stencil the low 8, so the existing pixel is read first
        // to preserve the part not written. Depth 0.5 rounds to 0x800000 and, over a stencil of
        // 0x12, stores 0x80000012.
        std::memcpy(&word, out, 4);
        if (writeDepth)
            word = (word & 0xFFu) | static_cast<uint32_t>(std::lround(clamped * 0xFFFFFF)) << 8;
        if (writeStencil)
            word = (word & ~0xFFu) | (stencil & 0xFFu);
        Put32(out, word);
        return true;
    }
    default:
        return false;
    }
}
