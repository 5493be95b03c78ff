#include "engine/render/text/PFontRasterizer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace Zaviz {

namespace {

// A glyph bitmap kept in the rasteriser's own memory, rows side by side,
// each as many bytes as drawing reads of it.
struct GlyphBitmap {
    int32_t left = 0;
    int32_t top = 0;
    uint32_t rows = 0;
    uint32_t width = 0;
    uint32_t rowBytes = 0;
    bool mono = false;
    std::vector<uint8_t> pixels;
};

// What a character loads to at one size, each part filled when first
// needed: its glyph index, its advance when measured (a plain load) and its
// advance and bitmap when drawn (a rendering load). A load that fails is
// never kept: it is made again each time, as it was the first time.
struct CachedGlyph {
    static constexpr uint8_t kIndex = 1;
    static constexpr uint8_t kMeasured = 2;
    static constexpr uint8_t kRendered = 4;
    uint8_t known = 0;
    uint32_t index = 0;
    FT_Vector measureAdvance = {0, 0};
    FT_Vector renderAdvance = {0, 0};
    GlyphBitmap bitmap;
};

// The kerning of glyph pairs, in an open table whose size is a power of two
// at most half full, found by a multiplicative hash (no division). Past its
// bound every pair is dropped and found again.
class KerningTable {
public:
    static constexpr uint32_t kMaxPairs = 65536;

    // The kept kerning of the pair, or null.
    const FT_Vector* find(uint64_t pair) const
    {
        if (m_slots.empty() || pair == kEmpty)
            return nullptr;
        for (uint32_t at = slotOf(pair);; at = (at + 1) & m_mask) {
            const Slot& slot = m_slots[at];
            if (slot.pair == pair)
                return &slot.kerning;
            if (slot.pair == kEmpty)
                return nullptr;
        }
    }
    // Keeps the pair's kerning (which is not kept yet).
    void add(uint64_t pair, FT_Vector kerning)
    {
        if (pair == kEmpty)
            return;
        if (m_count >= kMaxPairs) {
            std::fill(m_slots.begin(), m_slots.end(), Slot());
            m_count = 0;
        }
        if ((m_count + 1) * 2 > m_slots.size())
            grow();
        uint32_t at = slotOf(pair);
        while (m_slots[at].pair != kEmpty)
            at = (at + 1) & m_mask;
        m_slots[at] = {pair, kerning};
        ++m_count;
    }

private:
    static constexpr uint64_t kEmpty = ~uint64_t(0);
    struct Slot {
        uint64_t pair = kEmpty;
        FT_Vector kerning = {0, 0};
    };

    uint32_t slotOf(uint64_t pair) const
    {
        return uint32_t((pair * 0x9E3779B97F4A7C15ull) >> m_shift) & m_mask;
    }
    void grow()
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        const size_t size = old.empty() ? 256 : old.size() * 2;
        m_slots.assign(size, Slot());
        m_mask = uint32_t(size - 1);
        m_shift = 64;
        for (size_t bits = size; bits > 1; bits >>= 1)
            --m_shift;
        for (const Slot& slot : old) {
            if (slot.pair == kEmpty)
                continue;
            uint32_t at = slotOf(slot.pair);
            while (m_slots[at].pair != kEmpty)
                at = (at + 1) & m_mask;
            m_slots[at] = slot;
        }
    }

    std::vector<Slot> m_slots;
    uint32_t m_count = 0;
    uint32_t m_mask = 0;
    uint32_t m_shift = 64;
};

// The glyphs and kerning of one pixel size of a face. The first 256
// characters have a table of their own; the others and the kerning pairs
// are kept up to a bound, past which they are dropped and found again.
struct SizeCache {
    static constexpr size_t kMaxOtherGlyphs = 4096;
    CachedGlyph latin[256];
    std::unordered_map<uint32_t, CachedGlyph> others;
    KerningTable kerning;
};

// The last text laid out (the measuring pass): a drawing of the same text
// by the same context, face, size and tracking right after its measuring
// takes the measured box and the kerning of each pair from here instead of
// laying the text out again. Any change to a face, size or context makes a
// new generation, which no record matches.
struct LaidOutText {
    bool valid = false;
    const PFontContext* context = nullptr;
    uint64_t generation = 0;
    int32_t tracking = 0;
    std::string text;
    int64_t maxX = 0;
    int64_t penY = 0;
    int32_t lineCount = 0;
    // The kerning after each character that joins the next on its line, in
    // the text's order.
    std::vector<FT_Vector> kerning;
};

} // namespace

struct PFontFaceCell {
    FT_Face face = nullptr;
    // The library run the face was opened in: a face left open when its
    // library stopped was freed with it and is never closed again.
    uint32_t run = 0;
    // The face reads its font file from this copy, which lives as long as
    // the face: the object the bytes came from may change or go meanwhile.
    uint8_t* bytes = nullptr;
    // Glyphs and kerning per pixel size, and those of the size the face is
    // set to (null until a size is set; after a size was refused, one kept
    // apart until the next size is set).
    std::map<uint64_t, std::unique_ptr<SizeCache>> sizes;
    std::unique_ptr<SizeCache> unsized;
    SizeCache* current = nullptr;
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
    bool glyphCache = true;
    // Raised whenever a face, its size or a context changes.
    uint64_t generation = 1;
    LaidOutText laidOut;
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

// Whatever was laid out before no longer stands.
void newGeneration()
{
    ++state().generation;
    state().laidOut.valid = false;
}

void closeFace(PFontContext* context)
{
    newGeneration();
    if (context->face && context->face->face && state().library && context->face->run == state().run)
        FT_Done_Face(context->face->face);
    if (context->face) {
        context->face->face = nullptr;
        std::free(context->face->bytes);
        context->face->bytes = nullptr;
        context->face->sizes.clear();
        context->face->unsized.reset();
        context->face->current = nullptr;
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

// A glyph bitmap as drawing reads it: from the glyph slot or from a cache.
struct GlyphView {
    int32_t left;
    int32_t top;
    uint32_t rows;
    uint32_t width;
    int64_t pitch;
    bool mono;
    const uint8_t* buffer;
};

GlyphView viewOf(const FT_GlyphSlot slot)
{
    const FT_Bitmap& bitmap = slot->bitmap;
    return {slot->bitmap_left, slot->bitmap_top,      bitmap.rows,
            bitmap.width,      int64_t(bitmap.pitch), bitmap.pixel_mode == FT_PIXEL_MODE_MONO,
            bitmap.buffer};
}

GlyphView viewOf(const GlyphBitmap& bitmap)
{
    return {bitmap.left, bitmap.top,          bitmap.rows, bitmap.width, int64_t(bitmap.rowBytes),
            bitmap.mono, bitmap.pixels.data()};
}

// Copies what drawing reads of the slot's bitmap.
void keepBitmap(const FT_GlyphSlot slot, GlyphBitmap& kept)
{
    const GlyphView view = viewOf(slot);
    kept.left = view.left;
    kept.top = view.top;
    kept.rows = view.rows;
    kept.width = view.width;
    kept.mono = view.mono;
    kept.rowBytes = view.mono ? (view.width + 7) / 8 : view.width;
    kept.pixels.resize(size_t(kept.rows) * kept.rowBytes);
    for (uint32_t row = 0; row < kept.rows && kept.rowBytes; ++row)
        std::memcpy(kept.pixels.data() + size_t(row) * kept.rowBytes, view.buffer + int64_t(row) * view.pitch,
                    kept.rowBytes);
}

// One row of 8-bit coverage over the buffer, in a loop the compiler can
// widen to many pixels at a time.
void blendGrayRow(const uint8_t* __restrict source, uint8_t* __restrict target, int64_t count)
{
    for (int64_t column = 0; column < count; ++column)
        target[column] = blendFontCoverage(source[column], target[column]);
}

// One row of 1-bit coverage (255 where the bit is set) from the column on.
void blendMonoRow(const uint8_t* source, uint8_t* target, int64_t columnBegin, int64_t columnEnd)
{
    for (int64_t column = columnBegin; column < columnEnd; ++column)
        if (source[column >> 3] & (0x80 >> (column & 7)))
            target[column] = 255;
}

// Blends a glyph bitmap into the buffer at the pen (x in 1/64 pixel, y the
// baseline row). Coverage only grows, so overlapping glyphs keep each other;
// pixels outside the buffer are skipped (the rows and columns inside are
// found once per glyph).
void drawGlyph(const GlyphView& glyph, int64_t penX, int64_t penY)
{
    RasterizerState& s = state();
    const int64_t left = (penX >> 6) + glyph.left;
    const int64_t top = penY - glyph.top;
    const int64_t columnBegin = left < 0 ? -left : 0;
    const int64_t columnEnd = std::min<int64_t>(glyph.width, int64_t(s.width) - left);
    const int64_t rowBegin = top < 0 ? -top : 0;
    const int64_t rowEnd = std::min<int64_t>(glyph.rows, int64_t(s.height) - top);
    if (columnBegin >= columnEnd || rowBegin >= rowEnd)
        return;
    for (int64_t row = rowBegin; row < rowEnd; ++row) {
        const uint8_t* source = glyph.buffer + row * glyph.pitch;
        uint8_t* target = s.buffer + (top + row) * int64_t(s.width) + left;
        if (glyph.mono)
            blendMonoRow(source, target, columnBegin, columnEnd);
        else
            blendGrayRow(source + columnBegin, target + columnBegin, columnEnd - columnBegin);
    }
    s.touchedWidth = std::max(s.touchedWidth, uint32_t(left + columnEnd));
    s.touchedHeight = std::max(s.touchedHeight, uint32_t(top + rowEnd));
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

// The cached glyph of a character at the face's size, null without a cache.
CachedGlyph* cachedGlyph(SizeCache* cache, uint32_t code)
{
    if (!cache)
        return nullptr;
    if (code < 256)
        return &cache->latin[code];
    auto found = cache->others.find(code);
    if (found != cache->others.end())
        return &found->second;
    if (cache->others.size() >= SizeCache::kMaxOtherGlyphs)
        cache->others.clear();
    return &cache->others[code];
}

uint32_t glyphIndex(FT_Face face, CachedGlyph* glyph, uint32_t code)
{
    if (!glyph)
        return FT_Get_Char_Index(face, code);
    if (!(glyph->known & CachedGlyph::kIndex)) {
        glyph->index = FT_Get_Char_Index(face, code);
        glyph->known |= CachedGlyph::kIndex;
    }
    return glyph->index;
}

// The advance of a character when measured. A glyph that cannot be loaded
// advances by what the failed load left in the glyph slot (and `failed` is
// set).
FT_Vector measuredAdvance(FT_Face face, CachedGlyph* glyph, uint32_t code, bool* failed)
{
    if (glyph && (glyph->known & CachedGlyph::kMeasured))
        return glyph->measureAdvance;
    const FT_Error error = FT_Load_Char(face, code, FT_LOAD_DEFAULT);
    const FT_Vector advance = face->glyph->advance;
    if (error)
        *failed = true;
    if (glyph && !error) {
        glyph->measureAdvance = advance;
        glyph->known |= CachedGlyph::kMeasured;
    }
    return advance;
}

// Draws a character at the pen and gives its advance: false when its glyph
// cannot be rendered.
bool drawnAdvance(FT_Face face, CachedGlyph* glyph, uint32_t code, int64_t penX, int64_t penY,
                  FT_Vector* advance)
{
    if (!glyph || !(glyph->known & CachedGlyph::kRendered)) {
        if (FT_Load_Char(face, code, FT_LOAD_RENDER) != 0)
            return false;
        if (!glyph) {
            drawGlyph(viewOf(face->glyph), penX, penY);
            *advance = face->glyph->advance;
            return true;
        }
        keepBitmap(face->glyph, glyph->bitmap);
        glyph->renderAdvance = face->glyph->advance;
        glyph->known |= CachedGlyph::kRendered;
    }
    drawGlyph(viewOf(glyph->bitmap), penX, penY);
    *advance = glyph->renderAdvance;
    return true;
}

// The kerning between two glyphs at the face's size: one lookup per pair.
FT_Vector kerningOf(FT_Face face, SizeCache* cache, uint32_t left, uint32_t right)
{
    FT_Vector kerning = {0, 0};
    if (!cache) {
        FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &kerning);
        return kerning;
    }
    const uint64_t key = (uint64_t(left) << 32) | right;
    if (const FT_Vector* kept = cache->kerning.find(key))
        return *kept;
    FT_Get_Kerning(face, left, right, FT_KERNING_DEFAULT, &kerning);
    cache->kerning.add(key, kerning);
    return kerning;
}

// The cache of the face's current size, made when first needed; null when
// caching is off or there is no memory for it.
SizeCache* currentCache(PFontContext* context)
{
    PFontFaceCell* cell = context->face;
    if (!state().glyphCache)
        return nullptr;
    if (!cell->current) {
        // Before any size is set the face has its own default size.
        auto& slot = cell->sizes[0];
        if (!slot)
            slot.reset(new (std::nothrow) SizeCache());
        cell->current = slot.get();
    }
    return cell->current;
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
        newGeneration();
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
    newGeneration();
    s.library = nullptr;
    s.buffer = nullptr;
    s.width = 0;
    s.height = 0;
    s.touchedWidth = 0;
    s.touchedHeight = 0;
    return 0;
}

void setFontGlyphCacheEnabled(bool enabled)
{
    newGeneration();
    state().glyphCache = enabled;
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
    (*context)->face = new (std::nothrow) PFontFaceCell();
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
    newGeneration();
    closeFace(context);
    delete context->face;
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
    newGeneration();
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
    newGeneration();
    FT_Face face = faceOf(context);
    if (!face || FT_Set_Pixel_Sizes(face, 0, pixels) != 0) {
        // Whatever size the face is left at, its glyphs are found anew.
        if (face) {
            context->face->unsized.reset(new (std::nothrow) SizeCache());
            context->face->current = context->face->unsized.get();
        }
        std::printf("Error\n");
        return 1;
    }
    PFontFaceCell* cell = context->face;
    cell->unsized.reset();
    // Pixel sizes are kept from 1 up: 0 stands for the face's default size.
    auto& slot = cell->sizes[uint64_t(pixels) + 1];
    if (!slot)
        slot.reset(new (std::nothrow) SizeCache());
    cell->current = slot.get();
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
    SizeCache* cache = currentCache(context);
    LaidOutText& laidOut = s.laidOut;
    // A drawing right after the same text's measuring lays nothing out again.
    const bool measured = render && laidOut.valid && laidOut.context == context &&
                          laidOut.generation == s.generation && laidOut.tracking == context->tracking &&
                          laidOut.text == text;
    if (!measured) {
        laidOut.valid = false;
        laidOut.kerning.clear();
        int64_t maxX = 0;
        int64_t penX = 0;
        int64_t penY = top + 1;
        int32_t lineCount = 1;
        bool failed = false;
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
            CachedGlyph* glyph = cachedGlyph(cache, code);
            const FT_Vector advance = measuredAdvance(face, glyph, code, &failed);
            // Kerning and tracking join two characters of one line: none
            // after the last character or before a line feed.
            if (next != 0 && next != 10) {
                const uint32_t left = glyphIndex(face, glyph, code);
                const FT_Vector kerning =
                    kerningOf(face, cache, left, glyphIndex(face, cachedGlyph(cache, next), next));
                laidOut.kerning.push_back(kerning);
                penX += int64_t(advance.x) + kerning.x + context->tracking;
                penY += (int64_t(advance.y) + kerning.y) >> 6;
            } else {
                penX += advance.x;
            }
            if (penX > maxX)
                maxX = penX;
            code = next;
        }
        laidOut.maxX = maxX;
        laidOut.penY = penY;
        laidOut.lineCount = lineCount;
        // A glyph that failed to load advanced by what the glyph slot held
        // then, which another layout need not find there again.
        if (!failed) {
            laidOut.context = context;
            laidOut.generation = s.generation;
            laidOut.tracking = context->tracking;
            laidOut.text.assign(text);
        }
        laidOut.valid = !failed;
    }
    const int64_t textWidth = laidOut.maxX >> 6;
    const int64_t textHeight = laidOut.penY - bottom + 1;
    // A negative size is as unusable as one too large.
    const uint64_t w = textWidth < 0 ? UINT64_MAX : roundedToPowerOfTwo(uint64_t(textWidth));
    const uint64_t h = textHeight < 0 ? UINT64_MAX : roundedToPowerOfTwo(uint64_t(textHeight));
    if (w > s.width || h > s.height) {
        std::printf("Font buffer is too small: %dx%d, must be %dx%d or less, text:%s\n", int32_t(w),
                    int32_t(h), int32_t(s.width), int32_t(s.height), text);
        return -1;
    }
    context->lineCount = laidOut.lineCount;
    context->width = int32_t(w);
    context->height = int32_t(h);
    clearBuffer();
    context->usedWidth = fraction(textWidth, int64_t(w));
    context->usedHeight = fraction(textHeight, int64_t(h));
    context->lineAdvance = fraction(lineStep, int64_t(h));
    context->ascent = fraction(top, int64_t(h));
    context->lastWidth = int32_t(w);
    context->lastHeight = int32_t(h);
    if (!render)
        return 0;
    // Drawing: each glyph at the pen, which moves by the rendered advances
    // and the kerning the layout found.
    const FT_Vector* kerning = laidOut.kerning.data();
    int64_t penX = 0;
    int64_t penY = top + 1;
    const char* cursor = text;
    uint32_t code = decodeUtf8Char(&cursor);
    while (code != 0) {
        const uint32_t next = decodeUtf8Char(&cursor);
        if (code == 10) {
            penX = 0;
            penY += lineStep;
            code = next;
            continue;
        }
        FT_Vector advance;
        if (!drawnAdvance(face, cachedGlyph(cache, code), code, penX, penY, &advance)) {
            std::printf("Error\n");
            return -1;
        }
        if (next != 0 && next != 10) {
            penX += int64_t(advance.x) + kerning->x + context->tracking;
            penY += (int64_t(advance.y) + kerning->y) >> 6;
            ++kerning;
        } else {
            penX += advance.x;
        }
        code = next;
    }
    return 0;
}

} // namespace Zaviz
