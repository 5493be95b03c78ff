// The engine utility "Text" (priority 255): owns the shared glyph buffer and
// the font rasteriser for the life of the engine and makes the text classes
// known to scene files. The font folder and the fallback typeface are
// settings: on Linux the DejaVu fonts stand where a system font is wanted.
#pragma once

#include <cstdint>

#include "engine/core/attributes/PUtility.h"

namespace Zaviz {

class PUtilityText : public PUtility {
public:
    // Width and height of the shared glyph buffer; the row stride is always
    // the width.
    static constexpr uint32_t kBufferWidth = 2048;
    static constexpr uint32_t kBufferHeight = 128;

    PUtilityText() : PUtility("Text", 255) {}

    // Allocates the buffer, adds the font folder to the search folders tried
    // after a database's own, starts the rasteriser and binds the text
    // classes: always 0.
    PResult initialise() override;
    // Destroys the context of every font, unbinds the text classes, stops
    // the rasteriser and frees the buffer: 0.
    PResult shutdown() override;

    static PUtilityText* instance();
    static bool isStarted();

    // The folder (with its stream scheme) searched for typefaces named by
    // file name; takes effect at the next initialise.
    static void setFontFolder(const char* folder);
    static const char* getFontFolder();
    // The typeface link text used when a font names none.
    static void setFallbackTypeFace(const char* linkText);
    static const char* getFallbackTypeFace();
};

} // namespace Zaviz
