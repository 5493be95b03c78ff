// Texel format codes of textures, their names in scene files and their bits
// per texel. Codes 22 to 24 are block-compressed (4x4 texels a block).
#pragma once

#include <cstdint>

namespace Zaviz {

class PTexelFormat {
public:
    enum : uint32_t {
        kU8 = 0,
        kU8x2 = 2,
        kU5551 = 7,
        kU4444 = 8,
        kU565 = 9,
        kU8x3 = 10,
        kU8x4 = 12,
        kU16x4 = 20,
        kDxt1 = 22,
        kDxt3 = 23,
        kDxt5 = 24,
        kF16x4 = 25,
        kF32x4 = 26,
        kF16 = 27,
        kF32 = 28,
        kF16x2 = 29,
        kF32x2 = 30,
        kDepth16 = 31,
        kDepth24 = 32,
        kDepth32 = 33,
        kNone = 34,
    };

    // 34 for a name not in the table.
    static uint32_t fromName(const char* name);
    // "UNKNOWN" outside the table.
    static const char* toName(uint32_t code);
    // 0 for a code of 34 or more.
    static uint32_t bitsPerTexel(uint32_t code);
    static bool isCompressed(uint32_t code) { return code >= kDxt1 && code <= kDxt5; }
    // Bytes of the values files hold texels as: 2 for the 16-bit formats,
    // 4 for the 32-bit float formats, 1 for every other.
    static uint32_t fileValueSize(uint32_t code);
};

} // namespace Zaviz
