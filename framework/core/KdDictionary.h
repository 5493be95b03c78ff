// A text table with a header, named after its file: loaded from a folder
// below "Dictionary", from a path, or from memory. A file that cannot be
// loaded gives an empty table, whose lookups answer the key.
#pragma once

#include <cstdint>

#include "framework/core/KdString.h"
#include "framework/core/KdTextParser.h"

class KdDictionary : public KdTextParser {
public:
    // "<name>.txt" of the folder "Dictionary/<folder>" along the search folders.
    KdDictionary(const char* folder, const char* name);
    // The file at path; the name is its file name without extension.
    explicit KdDictionary(const char* path);
    // A table in memory that the caller keeps alive (the parse changes it);
    // the name is given without its extension.
    KdDictionary(char* data, uint32_t size, const char* name);
    ~KdDictionary() override;
    // A table from a copy of the bytes, which the caller may free at once;
    // the name is given without its extension.
    static KdDictionary* CopyOf(const void* data, uint32_t size, const char* name);

    const char* GetName() const { return m_name.GetText(); }
    // True when a file or buffer was parsed (a missing file leaves it false).
    bool IsLoaded() const { return m_loaded; }

private:
    void ParseLoaded(void* data, uint32_t size);

    void* m_handle = nullptr; // the file manager's handle; null for memory tables
    char* m_copy = nullptr;   // the bytes of a table made by CopyOf
    KdStringCopy m_name;
    bool m_loaded = false;
};
