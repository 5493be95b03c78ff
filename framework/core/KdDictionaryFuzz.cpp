// Fuzz target: any bytes loaded as a dictionary and as a file table, then
// looked up the way the game looks them up: every column by its header
// name, every key of the table (by value, by prefix, as text, integer and
// float, in every column), and keys that are not there. Every answer must be
// a terminated text inside the table or the key itself.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/KdDictionary.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdTextTable.h"

namespace {
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

size_t LookUpEverything(const KdTextParser& table)
{
    size_t total = 0;
    const int32_t columns = table.GetColumnCount();
    const int32_t rows = table.GetRowCount();
    for (int32_t column = -1; column <= columns; ++column) {
        const char* name = table.GetColumnName(column);
        total += std::strlen(name) + size_t(table.FindColumn(name) + 1);
    }
    // Keys of the table, and texts around them that are not keys.
    std::vector<std::string> keys = {"", "missing", "\t"};
    for (int32_t row = 0; row < rows && row < 64; ++row) {
        const std::string key = table.GetCell(row, 0);
        keys.push_back(key);
        keys.push_back(key.substr(0, key.size() / 2));
        keys.push_back(key + "x");
    }
    for (const std::string& key : keys) {
        for (int32_t column = -1; column <= columns; ++column) {
            const char* text = nullptr;
            int32_t number = 0;
            double real = 0.0;
            table.LookupString(key.c_str(), text, column, 0);
            total += std::strlen(text);
            table.LookupInt(key.c_str(), number, column, 0);
            table.LookupFloat(key.c_str(), real, column, 0);
            total += size_t(table.FindRow(key.c_str(), column) + 1);
            for (int32_t row = table.FindRowByPrefix(key.c_str(), 0, column); row >= 0 && row < rows;
                 row = table.FindRowByPrefix(key.c_str(), row + 1, column))
                total += std::strlen(table.GetCell(row, column));
        }
    }
    return total;
}
} // namespace

// The entry, also called by the replay of the seed texts.
int KdDictionaryFuzzOne(const uint8_t* data, size_t size);

int KdDictionaryFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 16)
        return 0;
    QuietLog quiet;
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);

    KdDictionary* dictionary = KdDictionary::CopyOf(data, static_cast<uint32_t>(size), "Fuzz");
    size_t total = LookUpEverything(*dictionary);
    delete dictionary;

    // The table parses the caller's buffer: one of exactly the input's size.
    std::vector<char> buffer(data, data + size);
    KdTextTable table(3);
    if (table.Parse(buffer.data(), static_cast<uint32_t>(size))) {
        for (int32_t row = 0; row < table.GetRowCount(); ++row) {
            for (int32_t column = -1; column <= table.GetColumnCount(); ++column)
                total += std::strlen(table.GetCell(row, column));
        }
    }
    (void)total;
    KdLog::SetCurrent(previous);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdDictionaryFuzzOne(data, size);
}
#endif
