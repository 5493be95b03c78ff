/*
 * Translates between texel format codes, their scene file names and their sizes through one table
 * indexed by code. Names are searched from the start, while the other lookups index directly after
 * a range check.
 */
#include "engine/render/data/PTexelFormat.h"

#include <cstring>

namespace Zaviz {

namespace {

struct FormatRow {
    const char* name;
    uint32_t bits;
};

// Rows must stay in the order of the enum, since the position is the code: "dxt1" is row 22, which
// is kDxt1.
const FormatRow kFormats[PTexelFormat::kNone] = {
    {"u8", 8},       {"s8", 8},       {"u8x2", 16},    {"s8x2", 16},    {"u16", 16},   {"s16", 16},
    {"u16x2", 32},   {"u5551", 16},   {"u4444", 16},   {"u565", 16},    {"u8x3", 24},  {"s8x3", 24},
    {"u8x4", 32},    {"s8x4", 32},    {"ui8x3", 24},   {"si8x3", 24},   {"ui8x4", 32}, {"si8x4", 32},
    {"u10x3u2", 32}, {"s10x3s2", 32}, {"u16x4", 64},   {"s16x4", 64},   {"dxt1", 4},   {"dxt3", 8},
    {"dxt5", 8},     {"f16x4", 64},   {"f32x4", 128},  {"f16", 16},     {"f32", 32},   {"f16x2", 32},
    {"f32x2", 64},   {"depth16", 16}, {"depth24", 24}, {"depth32", 32},
};

} // namespace

uint32_t PTexelFormat::fromName(const char* name)
{
    if (!name)
        return kNone;
    // The match is exact, including case.
    for (uint32_t code = 0; code < kNone; ++code) {
        if (std::strcmp(kFormats[code].name, name) == 0)
            return code;
    }
    return kNone;
}

const char* PTexelFormat::toName(uint32_t code)
{
    return code < kNone ? kFormats[code].name : "UNKNOWN";
}

uint32_t PTexelFormat::bitsPerTexel(uint32_t code)
{
    return code < kNone ? kFormats[code].bits : 0;
}

// PTexture divides a level's bytes by this to get the number of values to read: 4x4 texels of
// f16x4 are 128 bytes, or 64 values.
uint32_t PTexelFormat::fileValueSize(uint32_t code)
{
    switch (code) {
    case kU8x2:
    case kU5551:
    case kU4444:
    case kU565:
    case kF16x4:
    case kF16:
    case kF16x2:
        return 2;
    case kF32x4:
    case kF32:
    case kF32x2:
        return 4;
    default:
        return 1;
    }
}

} // namespace Zaviz
