// CRC-32 of names: the engine finds named entries (shader parameters and
// others) by the CRC of their lower-cased names.
#pragma once

#include <cstdint>

namespace Zaviz {

// The reflected CRC-32 (polynomial 0xEDB88320) of `length` bytes of text, or
// up to its terminating zero when length is -1; ASCII letters are lower-cased
// first when asked. A null text or a length of 0 (or below, other than -1)
// returns `start` unchanged.
uint32_t crc32(const char* text, int32_t length, bool lowerCase, uint32_t start);

// crc32 with lower-casing and start value 0.
uint32_t crc32LowerCase(const char* text, int32_t length);

// Writes the CRC of the lower-cased name as "0x%x" (cut to size).
void crc32Text(const char* name, char* buffer, uint32_t size);

// "folder/name.ext" becomes "folder/" + the "0x%x" CRC text of the name +
// ".ext" (cut to size); a path without folder or extension leaves that
// part empty.
void hashedFileName(const char* path, char* buffer, uint32_t size);

} // namespace Zaviz
