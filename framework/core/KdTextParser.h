// A tab-separated text table parsed in place: cells point into the caller's
// buffer, which must outlive the parser. Lines end with CR LF, LF or a lone
// CR (the byte after a lone CR starts the next line), so that a table saved
// by any editor reads the same; cells are separated by TAB.
#pragma once

#include <cstdint>

class KdTextParser {
public:
    enum Encoding : int32_t {
        kEncodingNone = 0,
        kEncodingUtf8 = 1,    // the text began with EF BB BF
        kEncodingUtf16Le = 2, // the text began with FF FE (the text is still read as 8-bit)
    };

    KdTextParser() = default;
    virtual ~KdTextParser();
    KdTextParser(const KdTextParser&) = delete;
    KdTextParser& operator=(const KdTextParser&) = delete;

    // Parses the buffer, rewriting line ends and TABs as terminators. With a
    // header the first counted line gives the column names. The column count
    // comes from the first line; an empty line counts as a row only in a
    // one-column table. With fixedColumns above 0 the column count is fixed
    // and every line is a row (empty or not). False (and an empty table) when
    // the table would be unreasonably large.
    bool Parse(char* buffer, uint32_t size, bool header, int32_t fixedColumns = 0);

    // The cell of a data row; "" outside the table.
    const char* GetCell(int32_t row, int32_t column) const;
    // The header name of a column; "" outside the table or without a header.
    const char* GetColumnName(int32_t column) const;
    // The first column whose header name equals name, or -1.
    int32_t FindColumn(const char* name) const;
    // The first row whose cell in column equals text, or -1.
    int32_t FindRow(const char* text, int32_t column) const;
    // The first row at or after firstRow whose cell in column begins with text, or -1.
    int32_t FindRowByPrefix(const char* text, int32_t firstRow, int32_t column) const;

    // The value cell of the row whose key cell equals key. When the key is
    // missing, out is the key pointer itself and the result false.
    bool LookupString(const char* key, const char*& out, int32_t valueColumn = 1,
                      int32_t keyColumn = 0) const;
    // LookupString read as a number; out is unchanged when the key is missing.
    bool LookupInt(const char* key, int32_t& out, int32_t valueColumn = 1, int32_t keyColumn = 0) const;
    bool LookupFloat(const char* key, double& out, int32_t valueColumn = 1, int32_t keyColumn = 0) const;

    int32_t GetRowCount() const { return m_rows; }
    int32_t GetColumnCount() const { return m_columns; }
    int32_t GetEncoding() const { return m_encoding; }
    bool HasHeader() const { return m_header; }
    // Lines in a fixed-column table whose cell count was not the column count.
    int32_t GetMismatchedLineCount() const { return m_mismatchedLines; }

    // Forgets the table (the caller's buffer is left as parsed).
    void Clear();

private:
    bool m_header = false;
    int32_t m_rows = 0;
    int32_t m_columns = 0;
    int32_t m_encoding = kEncodingNone;
    int32_t m_mismatchedLines = 0;
    const char** m_cells = nullptr; // m_rows x m_columns
    const char** m_names = nullptr; // m_columns, only with a header
    // A copy of a last line that has no line end, so that its cells can be
    // terminated without writing past the caller's buffer.
    char* m_tail = nullptr;
};
