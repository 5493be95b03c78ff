#include "framework/core/KdTextParser.h"

#include "framework/core/KdLog.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Larger tables are not data of this game: a corrupt file with a long first
// line and many lines must not ask for rows x columns of memory.
constexpr uint64_t kMostCells = 1u << 24;

const char kEmpty[] = "";

// The end of the line starting at from: its CR or LF, or the buffer end.
char* FindLineEnd(char* from, char* bufferEnd)
{
    char* at = from;
    while (at < bufferEnd && *at != '\r' && *at != '\n')
        ++at;
    return at;
}

// Where the line after the one ending at lineEnd starts: past a CR and the
// LF after it, or past a lone LF.
char* NextLineStart(char* lineEnd, char* bufferEnd)
{
    if (lineEnd >= bufferEnd)
        return bufferEnd;
    char* next = lineEnd + 1;
    if (*lineEnd == '\r' && next < bufferEnd && *next == '\n')
        ++next;
    return next;
}

// Terminates the cells of a line (its end byte must be writable) and stores
// up to `columns` of them; missing cells are "". Returns the cell count.
int32_t SplitLine(char* start, char* end, const char** cells, int32_t columns)
{
    *end = '\0';
    int32_t count = 0;
    char* cell = start;
    for (char* c = start;; ++c) {
        if (c == end || *c == '\t') {
            *c = '\0';
            if (count < columns)
                cells[count] = cell;
            ++count;
            if (c == end)
                break;
            cell = c + 1;
        }
    }
    for (int32_t i = count; i < columns; ++i)
        cells[i] = kEmpty;
    return count;
}

} // namespace

KdTextParser::~KdTextParser()
{
    Clear();
}

void KdTextParser::Clear()
{
    delete[] m_cells;
    delete[] m_names;
    delete[] m_tail;
    m_cells = nullptr;
    m_names = nullptr;
    m_tail = nullptr;
    m_rows = 0;
    m_columns = 0;
    m_encoding = kEncodingNone;
    m_mismatchedLines = 0;
    m_header = false;
}

bool KdTextParser::Parse(char* buffer, uint32_t size, bool header, int32_t fixedColumns)
{
    Clear();
    m_header = header;
    if (!buffer || size == 0) {
        buffer = nullptr;
        size = 0;
    }
    char* position = buffer;
    char* const end = buffer + size;
    if (size >= 3 && static_cast<uint8_t>(buffer[0]) == 0xEF && static_cast<uint8_t>(buffer[1]) == 0xBB &&
        static_cast<uint8_t>(buffer[2]) == 0xBF) {
        m_encoding = kEncodingUtf8;
        position += 3;
    } else if (size >= 2 && static_cast<uint8_t>(buffer[0]) == 0xFF &&
               static_cast<uint8_t>(buffer[1]) == 0xFE) {
        m_encoding = kEncodingUtf16Le;
        position += 2;
    }

    const bool fixed = fixedColumns > 0;
    int32_t columns = fixedColumns;
    if (!fixed) {
        columns = 1;
        char* const firstLineEnd = FindLineEnd(position, end);
        for (char* c = position; c < firstLineEnd; ++c) {
            if (*c == '\t')
                ++columns;
        }
    }

    // First pass: count the lines that make rows.
    uint64_t counted = 0;
    for (char* line = position; line < end;) {
        char* lineEnd = FindLineEnd(line, end);
        if (lineEnd != line || columns == 1 || fixed)
            ++counted;
        line = NextLineStart(lineEnd, end);
    }
    const uint64_t dataRows = header && counted > 0 ? counted - 1 : counted;
    if (dataRows * static_cast<uint64_t>(columns) > kMostCells) {
        KdLog::Printf("KdTextParser::Parse: a table of %llu rows and %d columns is refused",
                      static_cast<unsigned long long>(dataRows), columns);
        m_header = false;
        return false;
    }

    m_columns = columns;
    m_rows = static_cast<int32_t>(dataRows);
    m_cells = new const char*[dataRows * static_cast<uint64_t>(columns) + 1];
    if (header) {
        m_names = new const char*[columns];
        for (int32_t i = 0; i < columns; ++i)
            m_names[i] = kEmpty;
    }

    // Second pass: terminate and store the cells.
    int32_t row = header ? -1 : 0;
    for (char* line = position; line < end;) {
        char* lineEnd = FindLineEnd(line, end);
        char* next = NextLineStart(lineEnd, end);
        if (lineEnd != line || columns == 1 || fixed) {
            char* start = line;
            if (lineEnd == end) {
                // The last line has no line end: its terminator goes into a copy.
                const size_t length = static_cast<size_t>(lineEnd - line);
                m_tail = new char[length + 1];
                std::memcpy(m_tail, line, length);
                start = m_tail;
                lineEnd = m_tail + length;
            }
            const char** cells = row < 0 ? m_names : m_cells + static_cast<int64_t>(row) * columns;
            const int32_t found = SplitLine(start, lineEnd, cells, columns);
            if (fixed && found != columns)
                ++m_mismatchedLines;
            ++row;
        }
        line = next;
    }
    if (m_mismatchedLines > 0)
        KdLog::Printf("KdTextParser::Parse: %d lines do not hold %d cells", m_mismatchedLines, columns);
    return true;
}

const char* KdTextParser::GetCell(int32_t row, int32_t column) const
{
    if (row < 0 || row >= m_rows || column < 0 || column >= m_columns)
        return kEmpty;
    return m_cells[static_cast<int64_t>(row) * m_columns + column];
}

const char* KdTextParser::GetColumnName(int32_t column) const
{
    if (!m_names || column < 0 || column >= m_columns)
        return kEmpty;
    return m_names[column];
}

int32_t KdTextParser::FindColumn(const char* name) const
{
    if (!m_names || !name)
        return -1;
    for (int32_t column = 0; column < m_columns; ++column) {
        if (std::strcmp(m_names[column], name) == 0)
            return column;
    }
    return -1;
}

int32_t KdTextParser::FindRow(const char* text, int32_t column) const
{
    if (!text || column < 0 || column >= m_columns)
        return -1;
    for (int32_t row = 0; row < m_rows; ++row) {
        if (std::strcmp(GetCell(row, column), text) == 0)
            return row;
    }
    return -1;
}

int32_t KdTextParser::FindRowByPrefix(const char* text, int32_t firstRow, int32_t column) const
{
    if (!text || column < 0 || column >= m_columns)
        return -1;
    const size_t length = std::strlen(text);
    for (int32_t row = firstRow < 0 ? 0 : firstRow; row < m_rows; ++row) {
        if (std::strncmp(GetCell(row, column), text, length) == 0)
            return row;
    }
    return -1;
}

bool KdTextParser::LookupString(const char* key, const char*& out, int32_t valueColumn,
                                int32_t keyColumn) const
{
    const int32_t row = FindRow(key, keyColumn);
    if (row < 0) {
        out = key;
        return false;
    }
    out = GetCell(row, valueColumn);
    return true;
}

bool KdTextParser::LookupInt(const char* key, int32_t& out, int32_t valueColumn, int32_t keyColumn) const
{
    const char* text = nullptr;
    if (!LookupString(key, text, valueColumn, keyColumn))
        return false;
    // atoi of an out-of-range number is undefined: clamp like strtol does.
    const long value = std::strtol(text, nullptr, 10);
    out = value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
    return true;
}

bool KdTextParser::LookupFloat(const char* key, double& out, int32_t valueColumn, int32_t keyColumn) const
{
    const char* text = nullptr;
    if (!LookupString(key, text, valueColumn, keyColumn))
        return false;
    out = std::strtod(text, nullptr);
    return true;
}
