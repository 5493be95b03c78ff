// The stream kernels of the built-in conversions: the seventeen encoders
// from float (the render data conversions run as kernels) and the seventeen
// decoders that widen compact vertex components back to floats.
#pragma once

#include <cstdint>

#include "engine/animation/modifier/PModifierDefinition.h"

namespace Zaviz {

// One conversion kernel with its name and element data types.
struct PConversionKernel {
    const char* name;
    PModifierStreamKernel kernel;
    uint32_t inputDataType;
    uint32_t outputDataType;
};

constexpr uint32_t kEncoderKernelCount = 17;
constexpr uint32_t kDecoderKernelCount = 17;
// Encoders in the render data conversions' order ("Float1ToHalf1" ...
// "Float3To11_11_10").
const PConversionKernel& getEncoderKernel(uint32_t index);
// Decoders: "UByte1ToFloat1" ... "Half4ToFloat4", then "11_11_10ToFloat3".
const PConversionKernel& getDecoderKernel(uint32_t index);

// The packed vector's fields as signed numbers over 1023, 1023 and 511,
// x in the low bits; no clamping.
void decode11_11_10(uint32_t word, float* xyz);

} // namespace Zaviz
