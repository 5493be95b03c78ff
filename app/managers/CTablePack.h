// A pack of text tables: one scene database in a folder below "Dictionary"
// whose binary objects each hold a table, used in place of loose table files
// when the game's assets are packed. The tables are copied out when the pack
// opens, so the database goes at once; a table is found by its name (the
// object's name without its extension).
#pragma once

#include <cstdint>

#include "framework/core/KdDictionaryManager.h"

class KdDictionary;

class CTablePack {
public:
    CTablePack() = default;
    ~CTablePack() { Close(); }
    CTablePack(const CTablePack&) = delete;
    CTablePack& operator=(const CTablePack&) = delete;

    // Opens "Dictionary/<folder>/<fileName>" along the search folders. False
    // (logged) when there is no such pack, it cannot be read, or the
    // dictionary manager cannot read packs; the pack then has no table.
    bool Open(const char* folder, const char* fileName);
    // Unloads the pack's tables.
    void Close();

    bool IsOpen() const { return m_tables != nullptr; }
    // The pack's table of that name, null when it has none.
    KdDictionary* Find(const char* name) const;
    // The pack's tables in pack order, null while closed.
    KdDictionaryManager::DictionaryList* GetTables() const { return m_tables; }

private:
    KdDictionaryManager::DictionaryList* m_tables = nullptr;
};
