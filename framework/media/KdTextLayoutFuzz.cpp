// Fuzz target: any bytes as a text laid out by a text control. The first
// five bytes choose the language mode (Western, Japanese or none), the line
// count, the width, the font size and the vertical alignment; the rest is
// the text, measured with an advance that depends on every byte so that the
// breaks fall anywhere. Every page is shown and every page query asked: a
// damaged text must lay out within the line table and end, never crash or
// read past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/core/KdLanguageManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdTextLayout.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

float ByteAdvance(const char* text, uint32_t byteCount, int32_t fontSize)
{
    float width = 0.0f;
    for (uint32_t i = 0; i < byteCount && text[i]; ++i)
        width += float((uint8_t(text[i]) % 7) + 1) * float(fontSize) / 8.0f;
    return width;
}

} // namespace

int KdTextLayoutFuzzOne(const uint8_t* data, size_t size)
{
    if (size < 5)
        return 0;
    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    const int32_t previousMode = KdLanguageMode.load();
    KdLanguageMode = data[0] % 3;

    KdTextLayout::Parameters parameters;
    parameters.lineCount = data[1] % 20;
    parameters.width = float(data[2]) * 4.0f;
    parameters.fontSize = data[3] % 64;
    parameters.fontResolution = parameters.fontSize;
    parameters.alignV = data[4] % 4;
    KdTextLayout layout(nullptr, parameters, nullptr);
    layout.SetMeasure(&ByteAdvance);
    // The text ends at its first zero, as any C string does.
    const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
    layout.SetText(text.c_str());

    if (layout.GetTotalLines() == 0 || layout.GetTotalLines() > KdTextLayout::kMaxLines)
        std::abort();
    const uint32_t pages = layout.GetPageCount();
    for (uint32_t shown = 1; layout.HasMorePages(); ++shown) {
        if (shown > pages)
            std::abort();
        layout.ShowNextPage();
    }
    uint32_t characters = 0;
    for (uint32_t page = 0; page <= pages; ++page)
        characters += layout.CountPageCharacters(page);
    if (characters != layout.CountCharactersThroughPage(pages))
        std::abort();
    layout.GetPageIndex();

    KdLanguageMode = previousMode;
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdTextLayoutFuzzOne(data, size);
}
#endif
