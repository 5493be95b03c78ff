// The game's tuning answers, read from the "Config.txt" tables of a table
// folder: a key in column 0, its value in column 1. Every table of that
// exact file name that the folder listing yields is loaded; a lookup takes
// the first table, in load order, that has the key.
#pragma once

#include <cstdint>

#include "framework/core/KdList.h"
#include "framework/core/KdSingleton.h"

class KdDictionary;

class CConfigManager : public KdSingleton<CConfigManager> {
public:
    CConfigManager() = default;
    // Unloads the tables still loaded.
    ~CConfigManager() override;

    // Loads every listed file of the folder (over the search folders, each
    // file name once) whose file name equals fileName exactly.
    void LoadTables(const char* folder, const char* fileName);
    // Unloads every table through the dictionary manager and forgets them.
    void UnloadTables();
    uint32_t GetTableCount() const { return m_tables.GetCount(); }

    // The value text of the first table that has the key, or null. The text
    // stays valid while the tables are loaded.
    const char* Find(const char* key) const;

    // Without default: out is left untouched (and OnKeyMissing called) when
    // the key is missing; the answer says whether it was found.
    bool GetString(const char* key, const char*& out);
    // Read as by atoi: a text that is no number gives 0.
    bool GetInt(const char* key, int32_t& out);
    // False exactly when the value is "0".
    bool GetBool(const char* key, bool& out);

    // With default: out is the default when the key is missing.
    void GetStringDefault(const char* key, const char*& out, const char* defaultValue) const;
    void GetIntDefault(const char* key, int32_t& out, int32_t defaultValue) const;
    // Read as by atof.
    void GetFloat(const char* key, float& out, float defaultValue) const;
    // Also answers the value.
    bool GetBoolDefault(const char* key, bool& out, bool defaultValue) const;

protected:
    // Called by the getters without default for a missing key.
    virtual void OnKeyMissing(const char* key) { (void)key; }

private:
    // Mutable because the list is walked only through non-const iterators.
    mutable KdList<KdDictionary*> m_tables;
};
