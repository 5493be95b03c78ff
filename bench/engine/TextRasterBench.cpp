// Laying out and rasterising 10,000 words with DejaVu Sans at 24 pixels:
// each word is measured, as the user-interface layout measures for word
// wrap, then rasterised into the shared glyph buffer, as a text instance
// does before copying it into its texture. The words are made from a fixed
// seed, 2 to 11 letters long.
#include <benchmark/benchmark.h>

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

PFont* sansFont()
{
    static PFont* font = [] {
        if (PRenderEngine::addHooks() != P_OK || Zaviz::initialise() != P_OK)
            std::abort();
        std::ifstream file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", std::ios::binary);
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
        if (!made || database->addObject(made) != P_OK || made->setTypeFace("#sans", 24) != P_OK)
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

} // namespace

BENCHMARK(LayOutAndRasterise10000Words)->Unit(benchmark::kMillisecond);
