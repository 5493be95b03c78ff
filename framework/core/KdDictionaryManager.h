// Keeps the loaded dictionaries in load order and answers lookups by
// dictionary name. A lookup in a dictionary that is not loaded answers like a
// missing key: the key itself and false.
#pragma once

#include <cstdint>

#include "framework/core/KdList.h"
#include "framework/core/KdSingleton.h"

class KdDictionary;

class KdDictionaryManager : public KdSingleton<KdDictionaryManager> {
public:
    using DictionaryList = KdList<KdDictionary*>;

    KdDictionaryManager() = default;
    // Deletes every dictionary still loaded.
    ~KdDictionaryManager() override;

    // A new dictionary from "<name>.txt" of "Dictionary/<folder>", appended
    // (loading a name twice gives two dictionaries; lookups find the first).
    // Never null: a missing file gives an empty dictionary.
    KdDictionary* Load(const char* folder, const char* name);
    // The same from a path.
    KdDictionary* LoadFile(const char* path);
    // Appends a dictionary made elsewhere (from memory, for example); the
    // manager owns it from then on.
    KdDictionary* Add(KdDictionary* dictionary);
    // One dictionary per file of "Dictionary/<folder>" over the search
    // folders, in listing order. The caller hands the list to UnloadFolder.
    DictionaryList* LoadFolder(const char* folder);
    // Unloads every dictionary of the list and deletes it (null accepted).
    void UnloadFolder(DictionaryList* list);

    // The first loaded dictionary of that name, or null.
    KdDictionary* Find(const char* name);
    // Removes the dictionary and deletes it; null is accepted.
    void Unload(KdDictionary* dictionary);
    void UnloadByName(const char* name);
    uint32_t GetCount() const { return m_dictionaries.GetCount(); }

    int32_t FindRow(const char* dictionary, const char* text, int32_t column);
    bool LookupString(const char* dictionary, const char* key, const char*& out, int32_t valueColumn = 1,
                      int32_t keyColumn = 0);
    bool LookupInt(const char* dictionary, const char* key, int32_t& out, int32_t valueColumn = 1,
                   int32_t keyColumn = 0);
    bool LookupFloat(const char* dictionary, const char* key, double& out, int32_t valueColumn = 1,
                     int32_t keyColumn = 0);

private:
    DictionaryList m_dictionaries;
};
