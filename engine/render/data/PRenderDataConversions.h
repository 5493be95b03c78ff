// The stream conversions that turn float vertex data into the compact element
// types a device reads: half floats, normalised bytes and shorts, and packed
// 11_11_10 normals. Every conversion truncates; clamping and NaN rules are
// those of each function. The modifier registry runs them as stream kernels.
#pragma once

#include <cstdint>

namespace Zaviz {

// IEEE half precision, truncated (PHalfFloat rounds; vertex streams
// truncate); float denormals become signed zero, NaN
// keeps its sign with mantissa 1.
uint16_t convertFloatToHalf(float value);
// value x 255 clamped to 0..255 (NaN gives 0), truncated.
uint8_t convertFloatToUByte(float value);
// value x 65535 clamped to 0..65535 (NaN gives 0), truncated.
uint16_t convertFloatToUShort(float value);
// value x 32768 clamped to -32768..32767 (NaN gives -32768), truncated.
int16_t convertFloatToShort(float value);
// Each component clamped to -1..1 (NaN gives -1); x and y as 11-bit and z
// as 10-bit two's-complement fields, x in the low bits.
uint32_t convertFloat3To11_11_10(const float* xyz);

// One named conversion: input elements of `components` floats, tightly
// packed, to tightly packed output elements.
struct PRenderDataConversion {
    enum Output : uint32_t { kHalf, kUByte, kUShort, kShort, kPacked11_11_10 };
    const char* name;
    uint32_t components;
    Output output;
};

// The seventeen conversions in their kernel order ("Float1ToHalf1" ...
// "Float3To11_11_10").
constexpr uint32_t kRenderDataConversionCount = 17;
const PRenderDataConversion* getRenderDataConversion(uint32_t index);
// The conversion of that name, or null.
const PRenderDataConversion* findRenderDataConversion(const char* name);
// Converts count elements; a count of 0 does nothing.
void runRenderDataConversion(const PRenderDataConversion& conversion, const void* input, void* output,
                             uint32_t count);

} // namespace Zaviz
