// What the application frame hands the engine while it starts: the utilities
// it names, the debug text's screen size, and the debug text's font image.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PUtility;

// Names a utility the application uses. Utilities are started by the engine
// start alone, so the utility is not touched; always 0.
PResult useUtility(PUtility* utility);

// The screen size, in pixels, that the debug text is laid out on; 0 until set.
void setDebugTextScreenSize(int32_t width, int32_t height);
int32_t getDebugTextScreenWidth();
int32_t getDebugTextScreenHeight();

// The debug font image: 128 rows of 128 one-byte texels, top row first, each
// 0 (empty) or 255 (ink). The glyph of character code c (32 to 255) lies in
// the 8 x 9 cell at texel column 8 (c mod 16) and texel row
// 9 (c div 16 - 2) + 1; codes 32 and 127 to 160 have empty cells, and the
// first and last rows lie outside every cell. The same address every call.
constexpr uint32_t kDebugFontImageSize = 128;
constexpr uint32_t kDebugFontCellWidth = 8;
constexpr uint32_t kDebugFontCellHeight = 9;
const uint8_t* getDebugFontImage();

} // namespace Zaviz
