// A tab-separated table with a fixed column count read from a data file: the
// first line is a header and every further line a row (used for the file
// table and for index files). A line with fewer cells gives empty texts, with
// more cells the extra ones are ignored.
#pragma once

#include <cstdint>

#include "framework/core/KdTextParser.h"

class KdTextTable {
public:
    explicit KdTextTable(int32_t columns = 2);
    ~KdTextTable();
    KdTextTable(const KdTextTable&) = delete;
    KdTextTable& operator=(const KdTextTable&) = delete;

    // Loads the whole file through the file manager and parses it. False when
    // there is no file manager or the file cannot be read.
    bool Load(const char* path);
    // Parses a buffer that the caller keeps alive (and lets the table change).
    bool Parse(char* buffer, uint32_t size);
    // Forgets the table and releases its file.
    void Unload();

    bool IsLoaded() const { return m_loaded; }
    // The cell of a data row (the header is not counted); "" outside the table.
    const char* GetCell(int32_t row, int32_t column) const { return m_parser.GetCell(row, column); }
    int32_t GetRowCount() const { return m_parser.GetRowCount(); }
    int32_t GetColumnCount() const { return m_columns; }
    int32_t GetEncoding() const { return m_parser.GetEncoding(); }

private:
    KdTextParser m_parser;
    int32_t m_columns;
    bool m_loaded = false;
    void* m_handle = nullptr;
};
