// The text layout against the font it measures with: 10,000 words wrapped
// to an 800-unit line (Western rules), cut and paged, with DejaVu Sans at
// 30 pixels, against the font measuring the same text once, a line's worth
// of words (8) at a time. layout_time_vs_measure is the layout's time over
// the measurement's: the wrap measures a line again at each blank, so about
// half a line's words is the expected cost; far more means the layout does
// work of its own beyond measuring.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/text/PFont.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdTextLayout.h"

using namespace Zaviz;

namespace {

constexpr int kWords = 10000;
constexpr int kWordsPerLine = 8;
using Clock = std::chrono::steady_clock;

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

// Words of three to nine letters, in a fixed order.
std::string MakeText()
{
    std::string text;
    for (int i = 0; i < kWords; ++i) {
        if (i)
            text += ' ';
        const int letters = 3 + (i * 5) % 7;
        for (int l = 0; l < letters; ++l)
            text += char('a' + (i * 5 + l * 3) % 26);
    }
    return text;
}

// The text in pieces of a line's worth of words.
std::vector<std::string> LinePieces(const std::string& text)
{
    std::vector<std::string> pieces;
    size_t start = 0;
    int blanks = 0;
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || (text[i] == ' ' && ++blanks % kWordsPerLine == 0)) {
            pieces.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

void LayoutTimeVsMeasure(benchmark::State& state)
{
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    PRenderEngine::addHooks();
    if (!isInitialised())
        initialise();
    PResult result = 0;
    const uint32_t id = PDatabase::createDatabase("TextLayoutBench", "", &result);
    // The framework runs this function more than once: each run makes the
    // database of its name afresh and destroys it after the layout is gone.
    struct DestroyedAtEnd {
        uint32_t id;
        ~DestroyedAtEnd() { PDatabase::destroyDatabase(id); }
    } destroyedAtEnd{id};
    PDatabase* database = PDatabase::lookupDatabase(id);
    PFont* font = createAndAddObject<PFont>(database, "benchFont");
    if (!font || font->setSize(30) != P_OK) {
        state.SkipWithError("no fallback typeface");
        KdLog::SetCurrent(previous);
        return;
    }
    const std::string text = MakeText();
    const std::vector<std::string> pieces = LinePieces(text);
    KdTextLayout::Parameters parameters;
    parameters.fontSize = 30;
    parameters.fontResolution = 30;
    parameters.width = 800.0f;
    parameters.lineCount = 4;
    KdTextLayout layout(nullptr, parameters, font);

    double layoutSeconds = 0.0;
    double measureSeconds = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        auto start = Clock::now();
        for (const std::string& piece : pieces)
            font->measure(piece.c_str());
        measureSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        state.ResumeTiming();
        start = Clock::now();
        layout.SetText(text.c_str());
        while (layout.HasMorePages())
            layout.ShowNextPage();
        layoutSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    state.counters["layout_ms"] = layoutSeconds * 1e3 / double(state.iterations());
    state.counters["measure_ms"] = measureSeconds * 1e3 / double(state.iterations());
    state.counters["layout_time_vs_measure"] = measureSeconds > 0.0 ? layoutSeconds / measureSeconds : 0.0;
    KdLog::SetCurrent(previous);
}

} // namespace

BENCHMARK(LayoutTimeVsMeasure)->Name("layout_time_vs_measure")->Unit(benchmark::kMillisecond);
