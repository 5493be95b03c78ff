// The glyph rasteriser below the fonts and text instances: one FreeType
// library for the engine, one shared 8-bit coverage buffer that every font
// draws its strings into, and a context per font holding its face, the
// glyphs and kerning it loaded at each pixel size, and the sizes of the last
// string it measured. Drawing a string right after measuring it takes the
// measured layout (box and kerning) instead of laying it out again. A
// rasterisation is valid only until the next measurement or rasterisation
// by any font. Main thread only.
#pragma once

#include <cstdint>

namespace Zaviz {

struct PFontFaceCell;

struct PFontContext {
    // Power-of-two size in pixels of the last measured string (0 before).
    int32_t width;
    int32_t height;
    uint8_t* buffer;
    // The string's size in pixels over width and height: the u and v extent
    // of the text in a texture made from the buffer.
    float usedWidth;
    float usedHeight;
    // The face's ascent and line advance in pixels over height.
    float ascent;
    float lineAdvance;
    // 1 plus the line feeds of the last string.
    int32_t lineCount;
    // Extra advance after every character but the last, in 1/64 pixel.
    int32_t tracking;
    PFontFaceCell* face;
    // Copies of width and height, read by the font's accessors.
    int32_t lastWidth;
    int32_t lastHeight;
};

// Starts the library when it is not running and records the buffer: 0, or 1
// (with a message) when the library cannot start or the buffer is null.
int32_t startFontRasterizer(uint8_t* buffer, uint32_t width, uint32_t height);
int32_t stopFontRasterizer();
bool isFontRasterizerRunning();
// Whether fonts keep the glyphs (bitmaps, advances, indices) and kerning
// they load, per face and pixel size (on from the start). Off, every glyph
// is loaded from the face each time: the same pictures, slower.
void setFontGlyphCacheEnabled(bool enabled);
uint8_t* getFontRasterizerBuffer();
uint32_t getFontRasterizerBufferWidth();
uint32_t getFontRasterizerBufferHeight();

// A zeroed context over the shared buffer with an empty face cell: 0, or 1
// when out of memory (the out context is then null).
int32_t createFontContext(PFontContext** context);
// Closes the face (while the library runs) and frees the context: 0.
int32_t destroyFontContext(PFontContext* context);
// Opens face 0 of the font file in memory, closing any face opened before,
// and selects its Unicode map. The face reads a copy of the bytes of its
// own, freed when it closes. 0 or 1.
int32_t openFontFace(PFontContext* context, const uint8_t* bytes, uint32_t byteCount);
bool hasFontFace(const PFontContext* context);
// Sets the face's pixel height (the width follows): 0, or 1 without a face
// or when the size is refused.
int32_t setFontPixelSize(PFontContext* context, uint32_t pixels);

// The next code point of UTF-8 text, advancing the cursor past its bytes.
// The lead byte alone decides the length (up to six bytes, unchecked); a
// sequence cut short by the terminating zero yields the bits read so far and
// leaves the cursor on the terminator.
uint32_t decodeUtf8Char(const char** cursor);

// Measures the text and, when render is set, draws it into the shared
// buffer (row 0 is the top of the text): 0, or -1 when it does not fit the
// buffer (the context keeps its previous sizes) or a glyph cannot be drawn.
int32_t rasterizeText(PFontContext* context, const char* text, bool render);

// A glyph's coverage c blended over a buffer pixel t: (c * 255 + (255 - c) *
// t) / 255 rounded down, computed as c + (255 - c) * t / 255 with the
// division by 255 made exact for every product of two bytes by
// (y + 1 + (y >> 8)) >> 8. No coverage leaves the pixel as it was.
inline uint8_t blendFontCoverage(uint32_t c, uint32_t t)
{
    const uint32_t y = (255 - c) * t;
    return uint8_t(c + ((y + 1 + (y >> 8)) >> 8));
}

} // namespace Zaviz
