// The engine's 32-bit name hash. Only the low five bits of each byte count,
// so letters hash alike in either case; callers that need exact names compare
// the texts once the hashes match.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// hashName(text, 0) at compile time, for names known to the program.
constexpr uint32_t hashNameConstant(const char* text)
{
    uint32_t hash = kHashNameSeed;
    for (; *text; ++text)
        hash = hashNameStep(hash, uint8_t(*text));
    return hash;
}

// The blocks hashNameWithoutZero takes a name in: sixteen steps at once.
namespace PHashNameBlocks {

// Powers of 33 a block of steps weighs with.
constexpr uint32_t kPower2 = 33u * 33u;
constexpr uint32_t kPower4 = kPower2 * kPower2;
constexpr uint32_t kPower8 = kPower4 * kPower4;
constexpr uint32_t kPower12 = kPower8 * kPower4;

// 33^k for k = 0 .. 16: the weight of the hash before a block of k bytes.
struct Powers {
    uint32_t of[17];
};
constexpr Powers kPowers = [] {
    Powers powers{};
    powers.of[0] = 1u;
    for (uint32_t k = 1; k <= 16; ++k)
        powers.of[k] = powers.of[k - 1] * 33u;
    return powers;
}();
static_assert(kPowers.of[8] == kPower8 && kPowers.of[12] == kPower12, "the powers of 33 agree");

#if defined(__SSE2__)
// Sixteen bytes as one block of sixteen steps from 0: the first byte (the
// lowest address) weighs 33^15, the last 1. Pairs of bytes are summed in
// 16-bit lanes (at most 31 * 34), pairs of pairs in 32-bit lanes (at most
// 1054 * 1090), and the four sums weighed 33^12, 33^8, 33^4 and 1.
inline uint32_t hashSixteenBytes(__m128i bytes)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i bits = _mm_and_si128(bytes, _mm_set1_epi8(31));
    const __m128i pairWeights = _mm_set_epi16(1, 33, 1, 33, 1, 33, 1, 33);
    const __m128i low = _mm_madd_epi16(_mm_unpacklo_epi8(bits, zero), pairWeights);
    const __m128i high = _mm_madd_epi16(_mm_unpackhi_epi8(bits, zero), pairWeights);
    const __m128i quads = _mm_madd_epi16(_mm_packs_epi32(low, high),
                                         _mm_set_epi16(1, kPower2, 1, kPower2, 1, kPower2, 1, kPower2));
    const __m128i even = _mm_mul_epu32(quads, _mm_set_epi32(0, int(kPower4), 0, int(kPower12)));
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(quads, 32), _mm_set_epi32(0, 1, 0, int(kPower8)));
    const __m128i sums = _mm_add_epi32(even, odd);
    return uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

// Bit i set where byte i of the block is zero.
inline uint32_t zeroBytes(__m128i bytes)
{
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128())));
}
#endif

} // namespace PHashNameBlocks

// hashName of exactly `length` bytes (at least one) into *hash, in the same
// pass that looks for a zero byte among them: false, *hash untouched, when
// one is zero. Reads no byte outside the `length`. Inline: a load hashes
// every name it reads with it.
//
// Sixteen bytes a step, the zero test and the block hash taken of the same
// bytes. The last block of fewer than sixteen stands at the end of a block
// of zero bytes, which add nothing to a block's hash: a name of 8 to 15
// bytes is its first and last eight, the first moved down by the bytes they
// share; past 16 bytes, the sixteen that end the name with the bytes hashed
// already cleared. Names shorter than eight are hashed a byte at a time.
[[gnu::always_inline]] inline bool hashNameWithoutZero(const void* data, uint32_t length, uint32_t* hash)
{
    using namespace PHashNameBlocks;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || length == 0 || !hash)
        return false;
    uint32_t value = kHashNameSeed;
#if defined(__SSE2__)
    if (length >= 8) {
        uint32_t i = 0;
        for (; i + 16 <= length; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
            if (zeroBytes(block) != 0)
                return false;
            value = value * kPowers.of[16] + hashSixteenBytes(block);
        }
        const uint32_t left = length - i;
        if (left != 0) {
            __m128i block;
            if (length >= 16) {
                // Bytes [length - 16, i) are hashed already.
                const __m128i whole = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + length - 16));
                alignas(16) static const uint8_t kKept[32] = {0,    0,    0,    0,    0,    0,    0,    0,
                                                              0,    0,    0,    0,    0,    0,    0,    0,
                                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
                const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kKept + left));
                if ((zeroBytes(whole) & uint32_t(_mm_movemask_epi8(kept))) != 0)
                    return false;
                block = _mm_and_si128(whole, kept);
            } else {
                uint64_t first;
                uint64_t last;
                std::memcpy(&first, bytes, 8);
                std::memcpy(&last, bytes + length - 8, 8);
                // The first eight stand 16 - length bytes up; the rest of
                // them is the last eight's front.
                const uint64_t low = left == 8 ? 0 : first << (8 * (16 - left));
                block = _mm_set_epi64x(int64_t(last), int64_t(low));
                if ((zeroBytes(block) >> (16 - left)) != 0)
                    return false;
            }
            value = value * kPowers.of[left] + hashSixteenBytes(block);
        }
        *hash = value;
        return true;
    }
#endif
    for (uint32_t i = 0; i < length; ++i) {
        if (bytes[i] == 0)
            return false;
        value = hashNameStep(value, bytes[i]);
    }
    *hash = value;
    return true;
}

} // namespace Zaviz
