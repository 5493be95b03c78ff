// The random numbers the script natives draw: 0 to 32767, the range every
// caller of the C library's rand() expects, from a seedable 15-bit generator.
#pragma once

#include <cstdint>

namespace KdLSRandom {

void Seed(uint32_t seed);
// 0 to 32767.
int32_t Next();

} // namespace KdLSRandom
