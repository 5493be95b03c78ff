/*
 * Hashes names by CRC-32, one table lookup per byte, and formats the results as hexadecimal text.
 * Both text writers go through crc32LowerCase, so names that differ only in ASCII case give the
 * same text. Only the lookup table is kept between calls.
 */
#include "engine/core/io/PCrc32.h"

#include "engine/core/io/PPathName.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace Zaviz {

namespace {

std::array<uint32_t, 256> makeTable()
{
    std::array<uint32_t, 256> table{};
    for (uint32_t index = 0; index < 256; ++index) {
        uint32_t value = index;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 1) ? (value >> 1) ^ 0xEDB88320u : value >> 1;
        table[index] = value;
    }
    return table;
}

const std::array<uint32_t, 256>& table()
{
    // Built on the first call, with concurrent first callers waiting for it, so static
    // initializers elsewhere can hash too.
    static const std::array<uint32_t, 256> crcTable = makeTable();
    return crcTable;
}

inline uint8_t lowerAscii(uint8_t c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + ('a' - 'A')) : c;
}

} // namespace

uint32_t crc32(const char* text, int32_t length, bool lowerCase, uint32_t start)
{
    if (!text || (length <= 0 && length != -1))
        return start;
    const std::size_t count = length == -1 ? std::strlen(text) : static_cast<std::size_t>(length);
    const std::array<uint32_t, 256>& crcTable = table();
    // Undoes the complement of the return, so a result passed as start continues the hash: "b"
    // started from the CRC of "a" gives that of "ab".
    uint32_t crc = ~start;
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t byte = static_cast<uint8_t>(text[i]);
        if (lowerCase)
            byte = lowerAscii(byte);
        crc = (crc >> 8) ^ crcTable[(crc ^ byte) & 0xFF];
    }
    return ~crc;
}

uint32_t crc32LowerCase(const char* text, int32_t length)
{
    return crc32(text, length, true, 0);
}

void crc32Text(const char* name, char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return;
    std::snprintf(buffer, size, "0x%x", static_cast<unsigned>(crc32LowerCase(name, -1)));
}

void hashedFileName(const char* path, char* buffer, uint32_t size)
{
    if (!buffer || size == 0)
        return;
    if (!path) {
        buffer[0] = '\0';
        return;
    }
    const char* separator = findLastPathSeparator(path);
    const char* name = separator ? separator + 1 : path;
    // Searched from the name on, so a folder's dot is not taken; "a.b.dds" hashes "a.b" and keeps
    // ".dds".
    const char* dot = std::strrchr(name, '.');
    // For ".dds" this is 0, crc32 returns its start value, and the text becomes "0x0.dds".
    const std::size_t nameLength = dot ? static_cast<std::size_t>(dot - name) : std::strlen(name);
    char nameCrc[16];
    std::snprintf(nameCrc, sizeof nameCrc, "0x%x",
                  static_cast<unsigned>(crc32LowerCase(name, static_cast<int32_t>(nameLength))));
    std::snprintf(buffer, size, "%.*s%s%s", static_cast<int>(name - path), path, nameCrc, dot ? dot : "");
}

} // namespace Zaviz
