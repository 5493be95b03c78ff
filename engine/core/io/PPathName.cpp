#include "engine/core/io/PPathName.h"

#include <cstring>

namespace Zaviz {

char getPathSeparator()
{
    return '/';
}

const char* findLastPathSeparator(const char* path)
{
    if (!path)
        return nullptr;
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    if (!slash)
        return backslash;
    if (!backslash)
        return slash;
    return slash > backslash ? slash : backslash;
}

namespace {

// Decodes one code point at text; returns the bytes used, 0 when the
// sequence is invalid. Continuation bytes are read only while each earlier
// byte was a valid one, so the terminating zero stops the walk.
int decodeUtf8(const uint8_t* text, uint32_t& codePoint)
{
    const uint8_t lead = text[0];
    int length;
    uint32_t minimum;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        minimum = 0x80;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        minimum = 0x800;
        codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        minimum = 0x10000;
        codePoint = lead & 0x07;
    } else {
        return 0; // a continuation byte, an overlong 2-byte lead, or a 5/6-byte form
    }
    for (int i = 1; i < length; ++i) {
        const uint8_t next = text[i];
        if ((next & 0xC0) != 0x80)
            return 0;
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

int32_t utf8ToUtf16(const char* text, uint16_t* outStart, uint16_t* outEnd)
{
    if (!outStart || outEnd <= outStart)
        return 0;
    uint16_t* out = outStart;
    bool valid = text != nullptr;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
    while (valid && *in) {
        uint32_t codePoint;
        const int used = decodeUtf8(in, codePoint);
        if (used == 0) {
            valid = false;
            break;
        }
        const int units = codePoint >= 0x10000 ? 2 : 1;
        if (outEnd - out < units) {
            valid = false;
            break;
        }
        if (units == 1) {
            *out++ = static_cast<uint16_t>(codePoint);
        } else {
            codePoint -= 0x10000;
            *out++ = static_cast<uint16_t>(0xD800 + (codePoint >> 10));
            *out++ = static_cast<uint16_t>(0xDC00 + (codePoint & 0x3FF));
        }
        in += used;
    }
    if (out < outEnd)
        *out++ = 0;
    else
        valid = false; // no room for the terminator
    const int32_t count = static_cast<int32_t>(out - outStart);
    return valid ? count : -count;
}

} // namespace Zaviz
