#include "engine/core/datatypes/PHashName.h"

namespace Zaviz {

uint32_t hashNameWithSeed(const void* data, uint32_t seed, uint32_t length)
{
    uint32_t hash = seed;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    if (!bytes)
        return hash;
    if (length != 0) {
        for (uint32_t i = 0; i < length; ++i)
            hash = hashNameStep(hash, bytes[i]);
    } else {
        for (; *bytes; ++bytes)
            hash = hashNameStep(hash, *bytes);
    }
    return hash;
}

uint32_t hashName(const void* data, uint32_t length)
{
    return hashNameWithSeed(data, kHashNameSeed, length);
}

} // namespace Zaviz
