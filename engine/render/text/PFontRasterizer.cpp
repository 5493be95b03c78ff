#include "engine/render/text/PFontRasterizer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace Zaviz {

struct PFontFaceCell {
    FT_Face face;
    // The library run the face was opened in: a face left open when its
    // library stopped was freed with it and is never closed again.
    uint32_t run;
    // The face reads its font file from this copy, which lives as long as
    // the face: the object the bytes came from may change or go meanwhile.
    uint8_t* bytes;
};

namespace {

struct RasterizerState {
    FT_Library library = nullptr;
    uint32_t run = 0;
    uint8_t* buffer = nullptr;
    uint32_t width = 0;
    uint32_t height = 0;
    // The box that glyphs have touched since the buffer was last cleared:
    // clearing it is clearing the whole buffer, at a fraction of the cost
    // for short strings. Only the rasteriser writes into the buffer.
    uint32_t touchedWidth = 0;
    uint32_t touchedHeight = 0;
};

RasterizerState& state()
{
    static RasterizerState instance;
    return instance;
}

FT_Face faceOf(const PFontContext* context)
{
    if (!context || !context->face || !state().library || context->face->run != state().run)
        return nullptr;
    return context->face->face;
}

void closeFace(PFontContext* context)
{
    if (context->face && context->face->face && state().library && context->face->run == state().run)
        FT_Done_Face(context->face->face);
    if (context->face) {
        context->face->face = nullptr;
        std::free(context->face->bytes);
        context->face->bytes = nullptr;
    }
}

// Rounds up to a power of two (0 stays 0).
uint64_t roundedToPowerOfTwo(uint64_t value)
{
    while ((value - 1) & value)
        value = ((value - 1) | value) + 1;
    return value;
}

// Font units to whole pixels with the face's vertical scale (16.16), in the
// rasteriser's own fixed-point steps.
int64_t toPixels(int64_t yScale, int64_t units)
{
    return ((yScale >> 6) * units) >> 16;
}

uint32_t glyphIndex(FT_Face face, uint32_t code)
{
    return FT_Get_Char_Index(face, code);
}

// Blends a glyph bitmap into the buffer at the pen (x in 1/64 pixel, y the
// baseline row). Coverage only grows, so overlapping glyphs keep each other;
// pixels outside the buffer are skipped.
void drawGlyph(const FT_GlyphSlot slot, int64_t penX, int64_t penY)
{
    RasterizerState& s = state();
    const FT_Bitmap& bitmap = slot->bitmap;
    for (uint32_t row = 0; row < bitmap.rows; ++row) {
        const int64_t y = penY + int64_t(row) - slot->bitmap_top;
        if (y < 0 || y >= int64_t(s.height))
            continue;
        const uint8_t* source = bitmap.buffer + int64_t(row) * bitmap.pitch;
        for (uint32_t column = 0; column < bitmap.width; ++column) {
            const int64_t x = (penX >> 6) + int64_t(column) + slot->bitmap_left;
            if (x < 0 || x >= int64_t(s.width))
                continue;
            uint32_t coverage;
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                coverage = (source[column >> 3] & (0x80 >> (column & 7))) ? 255 : 0;
            else
                coverage = source[column];
            uint8_t& target = s.buffer[y * int64_t(s.width) + x];
            target = uint8_t((coverage * 255 + (255 - coverage) * target) / 255);
            if (uint32_t(x) >= s.touchedWidth)
                s.touchedWidth = uint32_t(x) + 1;
            if (uint32_t(y) >= s.touchedHeight)
                s.touchedHeight = uint32_t(y) + 1;
        }
    }
}

void clearBuffer()
{
    RasterizerState& s = state();
    for (uint32_t row = 0; row < s.touchedHeight; ++row)
        std::memset(s.buffer + size_t(row) * s.width, 0, s.touchedWidth);
    s.touchedWidth = 0;
    s.touchedHeight = 0;
}

float fraction(int64_t part, int64_t whole)
{
    // An empty text measures 0 wide: its fraction is 0, not 0/0.
    return whole ? float(part) / float(whole) : 0.0f;
}

} // namespace

int32_t startFontRasterizer(uint8_t* buffer, uint32_t width, uint32_t height)
{
    RasterizerState& s = state();
    if (!s.library) {
        if (FT_Init_FreeType(&s.library) != 0) {
            s.library = nullptr;
            std::printf("Error\n");
            return 1;
        }
        ++s.run;
    }
    if (!buffer) {
        std::printf("Font buffer must not be NULL");
        return 1;
    }
    s.buffer = buffer;
    s.width = width;
    s.height = height;
    // A new buffer holds anything: it is cleared whole at the next measure.
    s.touchedWidth = width;
    s.touchedHeight = height;
    return 0;
}

int32_t stopFontRasterizer()
{
    RasterizerState& s = state();
    if (s.library)
        FT_Done_FreeType(s.library);
    s.library = nullptr;
    s.buffer = nullptr;
    s.width = 0;
    s.height = 0;
    s.touchedWidth = 0;
    s.touchedHeight = 0;
    return 0;
}

bool isFontRasterizerRunning()
{
    return state().library != nullptr;
}

uint8_t* getFontRasterizerBuffer()
{
    return state().buffer;
}

uint32_t getFontRasterizerBufferWidth()
{
    return state().width;
}

uint32_t getFontRasterizerBufferHeight()
{
    return state().height;
}

int32_t createFontContext(PFontContext** context)
{
    if (!context)
        return 1;
    *context = static_cast<PFontContext*>(std::calloc(1, sizeof(PFontContext)));
    if (!*context)
        return 1;
    (*context)->buffer = state().buffer;
    (*context)->face = static_cast<PFontFaceCell*>(std::calloc(1, sizeof(PFontFaceCell)));
    if (!(*context)->face) {
        std::free(*context);
        *context = nullptr;
        return 1;
    }
    return 0;
}

int32_t destroyFontContext(PFontContext* context)
{
    if (!context)
        return 0;
    closeFace(context);
    std::free(context->face);
    std::free(context);
    return 0;
}

int32_t openFontFace(PFontContext* context, const uint8_t* bytes, uint32_t byteCount)
{
    RasterizerState& s = state();
    if (context && context->face)
        closeFace(context);
    if (!context || !context->face || !s.library || !bytes) {
        std::printf("Error\n");
        return 1;
    }
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(byteCount ? byteCount : 1));
    if (!copy) {
        std::printf("Error\n");
        return 1;
    }
    std::memcpy(copy, bytes, byteCount);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(s.library, copy, FT_Long(byteCount), 0, &face) != 0) {
        std::free(copy);
        std::printf("Error\n");
        return 1;
    }
    FT_Select_Charmap(face, FT_ENCODING_UNICODE);
    context->face->face = face;
    context->face->bytes = copy;
    context->face->run = s.run;
    return 0;
}

bool hasFontFace(const PFontContext* context)
{
    return faceOf(context) != nullptr;
}

int32_t setFontPixelSize(PFontContext* context, uint32_t pixels)
{
    FT_Face face = faceOf(context);
    if (!face || FT_Set_Pixel_Sizes(face, 0, pixels) != 0) {
        std::printf("Error\n");
        return 1;
    }
    return 0;
}

uint32_t decodeUtf8Char(const char** cursor)
{
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(*cursor);
    const uint32_t lead = *bytes;
    if (lead == 0)
        return 0;
    ++bytes;
    if (lead < 0xC0) {
        *cursor = reinterpret_cast<const char*>(bytes);
        return lead;
    }
    const uint32_t following = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : lead < 0xF8 ? 3 : lead < 0xFC ? 4 : 5;
    uint32_t value = lead & ((1u << (6 - following)) - 1);
    for (uint32_t i = 0; i < following && *bytes; ++i, ++bytes)
        value = value * 64 + (*bytes & 0x3F);
    *cursor = reinterpret_cast<const char*>(bytes);
    return value;
}

int32_t rasterizeText(PFontContext* context, const char* text, bool render)
{
    RasterizerState& s = state();
    FT_Face face = faceOf(context);
    if (!face || !face->size || !text || !s.buffer)
        return -1;
    const int64_t yScale = face->size->metrics.y_scale;
    const int64_t top = toPixels(yScale, face->bbox.yMax);
    const int64_t bottom = toPixels(yScale, face->bbox.yMin);
    const int64_t lineStep = toPixels(yScale, int64_t(face->bbox.yMax) - face->bbox.yMin);
    const int32_t passes = render ? 2 : 1;
    int64_t maxX = 0;
    for (int32_t pass = 0; pass < passes; ++pass) {
        int64_t penX = 0;
        int64_t penY = top + 1;
        int32_t lineCount = 1;
        const char* cursor = text;
        uint32_t code = decodeUtf8Char(&cursor);
        while (code != 0) {
            const uint32_t next = decodeUtf8Char(&cursor);
            if (code == 10) {
                penX = 0;
                penY += lineStep;
                ++lineCount;
                code = next;
                continue;
            }
            if (pass == 0) {
                // A glyph that cannot be loaded advances by the last one's metrics.
                FT_Load_Char(face, code, FT_LOAD_DEFAULT);
            } else {
                if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0) {
                    std::printf("Error\n");
                    return -1;
                }
                drawGlyph(face->glyph, penX, penY);
            }
            const FT_Vector advance = face->glyph->advance;
            // Kerning and tracking join two characters of one line: none
            // after the last character or before a line feed.
            if (next != 0 && next != 10) {
                FT_Vector kerning = {0, 0};
                FT_Get_Kerning(face, glyphIndex(face, code), glyphIndex(face, next), FT_KERNING_DEFAULT,
                               &kerning);
                penX += int64_t(advance.x) + kerning.x + context->tracking;
                penY += (int64_t(advance.y) + kerning.y) >> 6;
            } else {
                penX += advance.x;
            }
            if (penX > maxX)
                maxX = penX;
            code = next;
        }
        if (pass != 0)
            continue;
        const int64_t textWidth = maxX >> 6;
        const int64_t textHeight = penY - bottom + 1;
        // A negative size is as unusable as one too large.
        const uint64_t w = textWidth < 0 ? UINT64_MAX : roundedToPowerOfTwo(uint64_t(textWidth));
        const uint64_t h = textHeight < 0 ? UINT64_MAX : roundedToPowerOfTwo(uint64_t(textHeight));
        if (w > s.width || h > s.height) {
            std::printf("Font buffer is too small: %dx%d, must be %dx%d or less, text:%s\n", int32_t(w),
                        int32_t(h), int32_t(s.width), int32_t(s.height), text);
            return -1;
        }
        context->lineCount = lineCount;
        context->width = int32_t(w);
        context->height = int32_t(h);
        clearBuffer();
        context->usedWidth = fraction(textWidth, int64_t(w));
        context->usedHeight = fraction(textHeight, int64_t(h));
        context->lineAdvance = fraction(lineStep, int64_t(h));
        context->ascent = fraction(top, int64_t(h));
        context->lastWidth = int32_t(w);
        context->lastHeight = int32_t(h);
    }
    return 0;
}

} // namespace Zaviz
