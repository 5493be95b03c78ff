// Fuzz target: any bytes as a credits table and its scroll. The bytes up to
// the first NUL are the table's text (tab-separated, with a header row);
// the rest choose the number of fields (0 to 32), their start heights, and
// then frames, each a step of its own length, some of them starting the
// fade. Every field is filled from the table as the screen fills it, with
// rows that wrap after the last one, whatever the table holds: rows past
// the end, missing columns, sizes and colours that are not numbers. Every
// row handed out must exist in the table, the alpha must stay within 0..255
// and the run must end without a crash or a read outside a cell.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/core/KdLog.h"
#include "framework/core/KdTextParser.h"
#include "game/menus/credits/CCreditsScroll.h"
#include "game/menus/credits/CHCredits.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
    void PrintMessage(Level, const char*, const char*) override {}
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

class TableFiller : public CCreditsScroll::Filler {
public:
    explicit TableFiller(const KdTextParser& table) : m_table(table) {}
    void FillField(int32_t field, int32_t row) override
    {
        Check(field >= 0 && field < CCreditsScroll::kMaxFields);
        Check(row >= 0 && row < m_table.GetRowCount());
        const CHCredits::Line line = CHCredits::ReadLine(m_table, row);
        Check(line.text && line.font && line.size >= 0);
        Check(line.r <= 255 && line.g <= 255 && line.b <= 255);
        m_length += std::strlen(line.text) + std::strlen(line.font);
    }

private:
    const KdTextParser& m_table;
    size_t m_length = 0;
};

void Run(const uint8_t* data, size_t size)
{
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data, 0, size));
    const size_t textSize = end ? size_t(end - data) : size;
    std::vector<char> text(data, data + textSize);
    text.push_back('\0');
    KdTextParser table;
    if (!table.Parse(text.data(), uint32_t(textSize), true))
        return;
    size_t at = end ? textSize + 1 : size;
    auto byte = [&]() -> uint8_t { return at < size ? data[at++] : 0; };
    const int32_t fieldCount = byte() % (CCreditsScroll::kMaxFields + 1);
    float heights[CCreditsScroll::kMaxFields] = {};
    for (int32_t field = 0; field < fieldCount; ++field)
        heights[field] = float(int8_t(byte())) * 4.0f;
    TableFiller filler(table);
    CCreditsScroll scroll;
    scroll.Start(heights, fieldCount, 300.0f, -300.0f, table.GetRowCount(), filler);
    for (int frame = 0; frame < 2048 && at < size; ++frame) {
        const uint8_t step = byte();
        if (step & 0x80)
            scroll.StartFade();
        scroll.Step(float(step & 0x7F) / 60.0f, filler);
        Check(scroll.GetAlpha() >= 0.0f && scroll.GetAlpha() <= 255.0f);
        Check(scroll.GetNextRow() < table.GetRowCount() || table.GetRowCount() == 0);
    }
}

} // namespace

// The entry, also called by the tests over their seeds.
int CreditsFuzzOne(const uint8_t* data, size_t size);

int CreditsFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    Run(data, size);
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return CreditsFuzzOne(data, size);
}
#endif
