/*
 * Translates engine state codes into Direct3D values through tables indexed by the code, and turns
 * float colours into bytes. A failed translation returns false and leaves the caller's value
 * untouched.
 */
#include "engine/d3d9/PCoreD3DPassState.h"

#include <cstddef>

namespace Zaviz {

namespace {

// 0 marks an engine code with no device value.
const uint32_t kCompareFunctions[] = {1, 2, 4, 3, 5, 6, 7, 8};
// Codes 10 to 13 have no device value and are refused; code 4 gives 9 and code 14 gives 11.
const uint32_t kBlendFactors[] = {1, 2, 3, 4, 9, 10, 5, 6, 7, 8, 0, 0, 0, 0, 11};
const uint32_t kBlendOperations[] = {1, 2, 3, 4, 5};
const uint32_t kFillModes[] = {1, 2, 3};
const uint32_t kCullModes[] = {1, 2, 3};
const uint32_t kStencilOperations[] = {1, 2, 3, 4, 5, 7, 8, 6};

// The range test comes first, so a code past the table's end is never used as an index.
template <std::size_t N> bool lookUp(const uint32_t (&table)[N], uint32_t code, uint32_t& value)
{
    if (code >= N || table[code] == 0)
        return false;
    value = table[code];
    return true;
}

// Clamps before the cast, since converting an out-of-range float to an integer is undefined.
// Fractions are cut off: 0.5 gives 127.
uint32_t colourByte(float component)
{
    const float scaled = component * 255.0f;
    // Also NaN, which compares false.
    if (!(scaled > 0.0f))
        return 0;
    if (scaled >= 255.0f)
        return 255;
    return static_cast<uint32_t>(scaled);
}

} // namespace

bool PCoreD3DPassState::deviceCompareFunction(uint32_t code, uint32_t& value)
{
    return lookUp(kCompareFunctions, code, value);
}
bool PCoreD3DPassState::deviceBlendFactor(uint32_t code, uint32_t& value)
{
    return lookUp(kBlendFactors, code, value);
}
bool PCoreD3DPassState::deviceBlendOperation(uint32_t code, uint32_t& value)
{
    return lookUp(kBlendOperations, code, value);
}
bool PCoreD3DPassState::deviceFillMode(uint32_t code, uint32_t& value)
{
    return lookUp(kFillModes, code, value);
}
bool PCoreD3DPassState::deviceCullMode(uint32_t code, uint32_t& value)
{
    return lookUp(kCullModes, code, value);
}
bool PCoreD3DPassState::deviceStencilOperation(uint32_t code, uint32_t& value)
{
    return lookUp(kStencilOperations, code, value);
}

// Red 1, green 0.5, blue 0 and alpha 1 pack to 0xFFFF7F00.
uint32_t PCoreD3DPassState::packColour(float red, float green, float blue, float alpha)
{
    return colourByte(alpha) << 24 | colourByte(red) << 16 | colourByte(green) << 8 | colourByte(blue);
}

uint32_t PCoreD3DPassState::alphaReferenceByte(float reference)
{
    return colourByte(reference);
}

} // namespace Zaviz
