// Fuzz target: any bytes read as a text table, both as a dictionary (column
// count from the first line, with a header) and as a fixed two-column table.
// Every cell must be a terminated text inside the buffer or the parser's own
// copy of an unterminated last line.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/core/KdLog.h"
#include "framework/core/KdTextParser.h"

namespace {
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

void ReadEverything(const uint8_t* data, size_t size, bool header, int32_t fixedColumns)
{
    // A copy of exactly the input's size, so that reads and writes past it are caught.
    std::vector<char> buffer(data, data + size);
    KdTextParser parser;
    parser.Parse(buffer.data(), static_cast<uint32_t>(size), header, fixedColumns);
    size_t total = 0;
    for (int32_t column = 0; column < parser.GetColumnCount(); ++column)
        total += std::strlen(parser.GetColumnName(column));
    for (int32_t row = 0; row < parser.GetRowCount(); ++row) {
        for (int32_t column = 0; column < parser.GetColumnCount(); ++column)
            total += std::strlen(parser.GetCell(row, column));
    }
    const char* value = nullptr;
    parser.LookupString(parser.GetCell(0, 0), value, 1, 0);
    parser.FindRowByPrefix(parser.GetColumnName(0), 0, 0);
    (void)total;
}
} // namespace

// The entry, also called by the tests over their seed texts.
int KdTextParserFuzzOne(const uint8_t* data, size_t size);

int KdTextParserFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    ReadEverything(data, size, true, 0);
    ReadEverything(data, size, false, 0);
    ReadEverything(data, size, true, 2);
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdTextParserFuzzOne(data, size);
}
#endif
