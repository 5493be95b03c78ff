// libFuzzer target: the table "Feature/PostRender" read as the glow reads
// it, each of its first rows' scenes (and a scene it does not list) looked
// up, then the tuning mode stepping the values found. Whatever the table,
// a lookup gives finite values, a scene it does not list glows with zeros,
// and tuned values stay within their clamps.
//
// Input: the table (with its header row), then after a form feed (0x0C)
// the tuning input, one byte a frame: bit 0 previous, 1 next, 2 grow,
// 3 shrink.
#include "framework/core/KdDictionary.h"
#include "framework/core/KdLog.h"
#include "game/scene/postrender/IPostRender.h"

#include <cmath>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

// The entry, also called by the tests over damaged tables.
int PostRenderTableFuzzOne(const uint8_t* data, size_t size);

namespace {

constexpr int32_t kRowsTried = 64;
constexpr size_t kFramesTried = 256;

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

void CheckFinite(const IPostRender::Params& params)
{
    for (float value : params.values)
        Check(std::isfinite(value));
}

void CheckClamped(const IPostRender::Params& params)
{
    for (int32_t value = 0; value < IPostRender::kValueCount; ++value) {
        const float low = value < 3 ? -1.0f : 0.0f;
        Check(params.values[value] >= low && params.values[value] <= 1.0f);
    }
}

} // namespace

int PostRenderTableFuzzOne(const uint8_t* data, size_t size)
{
    QuietLog log;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&log);
    {
        size_t split = 0;
        while (split < size && data[split] != 0x0C)
            ++split;
        const std::string tuning =
            split < size ? std::string(reinterpret_cast<const char*>(data) + split + 1, size - split - 1)
                         : std::string();
        std::unique_ptr<KdDictionary> table(KdDictionary::CopyOf(data, uint32_t(split), "PostRender"));
        Check(table != nullptr);

        // A scene no row can name (a cell ends at a tab) reads as unlisted.
        IPostRender::Params unlisted;
        IPostRender::ReadSceneParams(table.get(), "no\tscene", unlisted);
        Check(unlisted.enabled);
        for (float value : unlisted.values)
            Check(value == 0.0f);

        auto postRender = std::make_unique<IPostRender>();
        postRender->SetTuning(true);
        for (int32_t row = 0; row < table->GetRowCount() && row < kRowsTried; ++row) {
            IPostRender::Params params;
            IPostRender::ReadSceneParams(table.get(), table->GetCell(row, 0), params);
            CheckFinite(params);
            for (size_t frame = 0; frame < tuning.size() && frame < kFramesTried; ++frame) {
                const uint8_t input = uint8_t(tuning[frame]);
                postRender->ApplyTuning(params, input & 1, input & 2, input & 4, input & 8);
                Check(postRender->GetSelectedValue() >= 0 &&
                      postRender->GetSelectedValue() < IPostRender::kValueCount);
                CheckClamped(params);
            }
        }
    }
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return PostRenderTableFuzzOne(data, size);
}
#endif
