// The engine's 32-bit name hash. Only the low five bits of each byte count,
// so letters hash alike in either case; callers that need exact names compare
// the texts once the hashes match.
#pragma once

#include <cstdint>

namespace Zaviz {

constexpr uint32_t kHashNameSeed = 1973;

// One byte more of a hash.
constexpr uint32_t hashNameStep(uint32_t hash, uint8_t byte)
{
    return hash * 33u + (byte & 31u);
}

// Hashes `length` bytes (zero bytes included), or with length 0 the bytes up
// to the terminator, continuing from `seed`: h = h * 33 + (byte & 31).
uint32_t hashNameWithSeed(const void* data, uint32_t seed, uint32_t length);
// hashNameWithSeed with the seed 1973.
uint32_t hashName(const void* data, uint32_t length);
// hashName of exactly `length` bytes (at least one) into *hash, in the same
// pass that looks for a zero byte among them: false, *hash untouched, when
// one is zero. Reads no byte outside the `length`.
bool hashNameWithoutZero(const void* data, uint32_t length, uint32_t* hash);

// hashName(text, 0) at compile time, for names known to the program.
constexpr uint32_t hashNameConstant(const char* text)
{
    uint32_t hash = kHashNameSeed;
    for (; *text; ++text)
        hash = hashNameStep(hash, uint8_t(*text));
    return hash;
}

} // namespace Zaviz
