#include "engine/core/datatypes/PHashName.h"

#include <bit>
#include <cstring>

namespace Zaviz {

namespace {

// Four steps at once: h * 33^4 + (a * 33^3 + b * 33^2 + c * 33 + d), the
// same value modulo 2^32 as four single steps, with one multiplication in
// the chain that carries the hash from block to block.
constexpr uint32_t kPower2 = 33u * 33u;
constexpr uint32_t kPower3 = kPower2 * 33u;
constexpr uint32_t kPower4 = kPower3 * 33u;

uint32_t hashFourBytes(uint32_t hash, uint32_t a, uint32_t b, uint32_t c, uint32_t d)
{
    return hash * kPower4 + ((a & 31u) * kPower3 + (b & 31u) * kPower2 + (c & 31u) * 33u + (d & 31u));
}

static_assert(hashNameStep(hashNameStep(hashNameStep(hashNameStep(7u, 'a'), 'b'), 'c'), 'd') ==
                  7u * kPower4 + ((uint32_t('a') & 31u) * kPower3 + (uint32_t('b') & 31u) * kPower2 +
                                  (uint32_t('c') & 31u) * 33u + (uint32_t('d') & 31u)),
              "four steps at once give the same hash");

constexpr uint32_t kPower5 = kPower4 * 33u;
constexpr uint32_t kPower6 = kPower5 * 33u;
constexpr uint32_t kPower7 = kPower6 * 33u;
constexpr uint32_t kPower8 = kPower7 * 33u;
// 33^k, the weight of the hash before a block of k bytes.
constexpr uint32_t kPowers[8] = {1u, 33u, kPower2, kPower3, kPower4, kPower5, kPower6, kPower7};

constexpr uint64_t kLowFiveBits = 0x1F1F1F1F1F1F1F1Full;
constexpr uint64_t kLowBytes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// The eight bytes of a word as one block of eight steps from 0: the first
// byte (the lowest address) weighs 33^7, the last 1. Pairs are summed in
// 16-bit lanes (at most 31 * 34), then pairs of pairs in 32-bit lanes (at
// most 1054 * 1090): no lane carries into the next.
constexpr uint32_t hashEightBytes(uint64_t word)
{
    const uint64_t bits = word & kLowFiveBits;
    const uint64_t pairs = (bits & 0x00FF00FF00FF00FFull) * 33u + ((bits >> 8) & 0x00FF00FF00FF00FFull);
    const uint64_t quads =
        (pairs & 0x0000FFFF0000FFFFull) * kPower2 + ((pairs >> 16) & 0x0000FFFF0000FFFFull);
    return uint32_t(quads) * kPower4 + uint32_t(quads >> 32);
}

static_assert(kHashNameSeed * kPower8 + hashEightBytes(0x6867666564636261ull) == hashNameConstant("abcdefgh"),
              "a word of eight bytes hashes as eight steps");

// Whether a byte of the word is zero.
constexpr bool hasZeroByte(uint64_t word)
{
    return ((word - kLowBytes) & ~word & kHighBits) != 0;
}

uint64_t loadWord(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

} // namespace

uint32_t hashNameWithSeed(const void* data, uint32_t seed, uint32_t length)
{
    uint32_t hash = seed;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes)
        return hash;
    if (length != 0) {
        uint32_t i = 0;
        for (; i + 4 <= length; i += 4)
            hash = hashFourBytes(hash, bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]);
        for (; i < length; ++i)
            hash = hashNameStep(hash, bytes[i]);
        return hash;
    }
    // Up to the terminator: no byte past it is read.
    for (;;) {
        const uint8_t a = bytes[0];
        if (!a)
            return hash;
        const uint8_t b = bytes[1];
        if (!b)
            return hashNameStep(hash, a);
        const uint8_t c = bytes[2];
        if (!c)
            return hashNameStep(hashNameStep(hash, a), b);
        const uint8_t d = bytes[3];
        if (!d)
            return hashNameStep(hashNameStep(hashNameStep(hash, a), b), c);
        hash = hashFourBytes(hash, a, b, c, d);
        bytes += 4;
    }
}

uint32_t hashName(const void* data, uint32_t length)
{
    return hashNameWithSeed(data, kHashNameSeed, length);
}

// Eight bytes a step as one word, the zero test and the block hash taken of
// the same word. A last block of fewer than eight is the word that ends with
// the name: its bytes hashed already stand first, cleared for the hash (a
// block's leading zero bytes add nothing) and set for the zero test.
bool hashNameWithoutZero(const void* data, uint32_t length, uint32_t* hash)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes || length == 0 || !hash)
        return false;
    uint32_t value = kHashNameSeed;
    if (std::endian::native != std::endian::little || length < 8) {
        for (uint32_t i = 0; i < length; ++i) {
            if (bytes[i] == 0)
                return false;
            value = hashNameStep(value, bytes[i]);
        }
        *hash = value;
        return true;
    }
    bool zero = false;
    uint32_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const uint64_t word = loadWord(bytes + i);
        zero |= hasZeroByte(word);
        value = value * kPower8 + hashEightBytes(word);
    }
    const uint32_t left = length - i;
    if (left != 0) {
        const uint64_t hashed = ~uint64_t(0) >> (8 * left);
        const uint64_t word = loadWord(bytes + length - 8);
        zero |= hasZeroByte(word | hashed);
        value = value * kPowers[left] + hashEightBytes(word & ~hashed);
    }
    if (zero)
        return false;
    *hash = value;
    return true;
}

} // namespace Zaviz
