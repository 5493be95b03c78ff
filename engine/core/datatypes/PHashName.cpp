#include "engine/core/datatypes/PHashName.h"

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

} // namespace Zaviz
