// Helpers for file names: the path separator, finding a file name in a path,
// and converting a UTF-8 name to UTF-16.
#pragma once

#include <cstdint>

namespace Zaviz {

// The separator the engine puts between a folder and a name ('/' here; the
// OS layer also accepts '\').
char getPathSeparator();

// The later of the last '/' and the last '\' in path, or null.
const char* findLastPathSeparator(const char* path);

// Converts zero-terminated UTF-8 text into UTF-16 units in [outStart, outEnd).
// Returns the number of units written, the terminating zero included; the
// count is negated when the conversion stopped early: at an invalid sequence
// (bad lead or continuation byte, overlong form, surrogate, value above
// 0x10FFFF, a sequence cut by the end of the text) or for want of room,
// the terminator included. A terminator is written whenever there is room.
// Nothing past the text's terminating zero is ever read.
int32_t utf8ToUtf16(const char* text, uint16_t* outStart, uint16_t* outEnd);

} // namespace Zaviz
