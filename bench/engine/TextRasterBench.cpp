// Laying out and rasterising 10,000 words with DejaVu Sans at 24 pixels:
// each word is measured, as the user-interface layout measures for word
// wrap, then rasterised into the shared glyph buffer, as a text instance
// does before copying it into its texture. The words are made from a fixed
// seed, 2 to 11 letters long.
// `text_words_per_s_vs_freetype_cached` sets the engine's words per second
// against FreeType driven directly with a glyph cache of the benchmark's own
// (each glyph rendered once, kerning looked up per pair, the text laid out
// once and drawn with the same blending): the ratio of the medians of 9
// alternated pairs, taken after both drew the same pictures.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/text/PFont.h"
#include "engine/render/text/PUtilityText.h"

using namespace Zaviz;

namespace {

constexpr uint32_t kWords = 10000;

std::vector<std::string> makeWords()
{
    std::vector<std::string> words;
    uint32_t state = 1973;
    for (uint32_t i = 0; i < kWords; ++i) {
        state = state * 1103515245u + 12345u;
        const uint32_t length = 2 + (state >> 16) % 10;
        std::string word(length, ' ');
        for (uint32_t k = 0; k < length; ++k) {
            state = state * 1103515245u + 12345u;
            word[k] = char((k == 0 ? 'A' : 'a') + (state >> 16) % 26);
        }
        words.push_back(word);
    }
    return words;
}

const char* const kFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr uint32_t kPixels = 24;

PFont* sansFont()
{
    static PFont* font = [] {
        if (PRenderEngine::addHooks() != P_OK || Zaviz::initialise() != P_OK)
            std::abort();
        std::ifstream file(kFontPath, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        PResult result = P_OK;
        PDatabase* database = PDatabase::lookupDatabase(PDatabase::createDatabase("TextBench", "", &result));
        if (bytes.empty() || !database)
            std::abort();
        // Links into a database wait until it is loaded: this one is made whole here.
        database->setLoaded();
        PBinaryObject* typeFace = database->createBinaryObject("sans", &result);
        if (!typeFace || typeFace->setData(uint32_t(bytes.size()), nullptr, true) != P_OK)
            std::abort();
        std::memcpy(const_cast<uint8_t*>(typeFace->getData()), bytes.data(), bytes.size());
        auto* made = static_cast<PFont*>(database->createObject(PFont::classDescriptor(), "font", &result));
        if (!made || database->addObject(made) != P_OK || made->setTypeFace("#sans", kPixels) != P_OK)
            std::abort();
        return made;
    }();
    return font;
}

void LayOutAndRasterise10000Words(benchmark::State& state)
{
    PFont* font = sansFont();
    const std::vector<std::string> words = makeWords();
    int64_t pixels = 0;
    for (auto _ : state) {
        for (const std::string& word : words) {
            font->measure(word.c_str());
            pixels += font->getWidth();
            font->rasterize(word.c_str());
            benchmark::DoNotOptimize(font->getBuffer()[0]);
        }
    }
    benchmark::DoNotOptimize(pixels);
    state.counters["words_per_s"] =
        benchmark::Counter(double(kWords) * double(state.iterations()), benchmark::Counter::kIsRate);
}

// FreeType with a glyph cache: what a program laying text out with the
// library alone does. Draws into a buffer of its own the size of the
// engine's, at the same pen origin and with the same blending, so that the
// two pictures can be compared.
class CachedFreeType {
public:
    CachedFreeType(uint32_t width, uint32_t height)
        : m_width(width), m_height(height), m_buffer(width * height)
    {
        if (FT_Init_FreeType(&m_library) != 0 || FT_New_Face(m_library, kFontPath, 0, &m_face) != 0 ||
            FT_Set_Pixel_Sizes(m_face, 0, kPixels) != 0)
            std::abort();
        FT_Select_Charmap(m_face, FT_ENCODING_UNICODE);
    }
    ~CachedFreeType()
    {
        FT_Done_Face(m_face);
        FT_Done_FreeType(m_library);
    }

    // Lays the word out, clears what the last word drew and draws it.
    void draw(const std::string& word)
    {
        m_placed.clear();
        int64_t penX = 0;
        int64_t maxX = 0;
        const int64_t yScale = m_face->size->metrics.y_scale;
        const int64_t penY = (((yScale >> 6) * m_face->bbox.yMax) >> 16) + 1;
        for (size_t i = 0; i < word.size(); ++i) {
            const Glyph& glyph = glyphOf(uint8_t(word[i]));
            m_placed.push_back({&glyph, penX});
            penX += glyph.advance;
            if (i + 1 < word.size()) {
                FT_Vector kerning = {0, 0};
                FT_Get_Kerning(m_face, glyph.index, glyphOf(uint8_t(word[i + 1])).index, FT_KERNING_DEFAULT,
                               &kerning);
                penX += kerning.x;
            }
            maxX = std::max(maxX, penX);
        }
        m_width64 = maxX >> 6;
        for (uint32_t row = 0; row < m_touchedHeight; ++row)
            std::memset(m_buffer.data() + size_t(row) * m_width, 0, m_touchedWidth);
        m_touchedWidth = 0;
        m_touchedHeight = 0;
        for (const Placed& placed : m_placed) {
            const Glyph& glyph = *placed.glyph;
            const int64_t left = (placed.penX >> 6) + glyph.left;
            const int64_t top = penY - glyph.top;
            // Clipped to the buffer, as the engine clips.
            const int64_t columnBegin = std::max<int64_t>(0, -left);
            const int64_t columnEnd = std::min<int64_t>(glyph.width, int64_t(m_width) - left);
            const int64_t rowBegin = std::max<int64_t>(0, -top);
            const int64_t rowEnd = std::min<int64_t>(glyph.rows, int64_t(m_height) - top);
            if (columnBegin >= columnEnd || rowBegin >= rowEnd)
                continue;
            for (int64_t row = rowBegin; row < rowEnd; ++row) {
                const uint8_t* source = glyph.pixels.data() + row * glyph.width;
                uint8_t* target = m_buffer.data() + (top + row) * int64_t(m_width) + left;
                for (int64_t column = columnBegin; column < columnEnd; ++column)
                    if (const uint32_t coverage = source[column])
                        target[column] = uint8_t((coverage * 255 + (255 - coverage) * target[column]) / 255);
            }
            m_touchedWidth = std::max(m_touchedWidth, uint32_t(left + columnEnd));
            m_touchedHeight = std::max(m_touchedHeight, uint32_t(top + rowEnd));
        }
    }
    const uint8_t* buffer() const { return m_buffer.data(); }
    int64_t width() const { return m_width64; }

private:
    struct Glyph {
        uint32_t index = 0;
        int64_t advance = 0;
        int32_t left = 0;
        int32_t top = 0;
        uint32_t width = 0;
        uint32_t rows = 0;
        std::vector<uint8_t> pixels;
    };
    struct Placed {
        const Glyph* glyph;
        int64_t penX;
    };

    const Glyph& glyphOf(uint32_t code)
    {
        auto found = m_glyphs.find(code);
        if (found != m_glyphs.end())
            return found->second;
        Glyph& glyph = m_glyphs[code];
        glyph.index = FT_Get_Char_Index(m_face, code);
        if (FT_Load_Glyph(m_face, glyph.index, FT_LOAD_RENDER) != 0)
            std::abort();
        const FT_GlyphSlot slot = m_face->glyph;
        glyph.advance = slot->advance.x;
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        glyph.width = slot->bitmap.width;
        glyph.rows = slot->bitmap.rows;
        glyph.pixels.resize(size_t(glyph.width) * glyph.rows);
        for (uint32_t row = 0; row < glyph.rows; ++row)
            std::memcpy(glyph.pixels.data() + size_t(row) * glyph.width,
                        slot->bitmap.buffer + int64_t(row) * slot->bitmap.pitch, glyph.width);
        return glyph;
    }

    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    uint32_t m_width;
    uint32_t m_height;
    std::vector<uint8_t> m_buffer;
    std::unordered_map<uint32_t, Glyph> m_glyphs;
    std::vector<Placed> m_placed;
    uint32_t m_touchedWidth = 0;
    uint32_t m_touchedHeight = 0;
    int64_t m_width64 = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void AgainstCachedFreeType(benchmark::State& state)
{
    PFont* font = sansFont();
    const std::vector<std::string> words = makeWords();
    const uint32_t width = PUtilityText::kBufferWidth;
    const uint32_t height = PUtilityText::kBufferHeight;
    CachedFreeType reference(width, height);
    // The same pictures first: both draw every word, compared pixel for pixel.
    for (const std::string& word : words) {
        font->measure(word.c_str());
        font->rasterize(word.c_str());
        reference.draw(word);
        if (!std::equal(font->getBuffer(), font->getBuffer() + size_t(width) * height, reference.buffer())) {
            std::fprintf(stderr, "TextRasterBench: the pictures of \"%s\" differ\n", word.c_str());
            std::abort();
        }
    }
    constexpr int kPairs = 9;
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (int pair = 0; pair < kPairs; ++pair) {
            auto start = std::chrono::steady_clock::now();
            for (const std::string& word : words) {
                font->measure(word.c_str());
                font->rasterize(word.c_str());
                benchmark::DoNotOptimize(font->getBuffer()[0]);
            }
            ours.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            start = std::chrono::steady_clock::now();
            for (const std::string& word : words) {
                reference.draw(word);
                benchmark::DoNotOptimize(reference.buffer()[0]);
            }
            theirs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
    }
    state.counters["words_per_s"] = double(kWords) / median(ours);
    state.counters["freetype_cached_words_per_s"] = double(kWords) / median(theirs);
    state.counters["text_words_per_s_vs_freetype_cached"] = median(theirs) / median(ours);
}

} // namespace

BENCHMARK(LayOutAndRasterise10000Words)->Unit(benchmark::kMillisecond);
BENCHMARK(AgainstCachedFreeType)->Unit(benchmark::kMillisecond)->Iterations(1);
