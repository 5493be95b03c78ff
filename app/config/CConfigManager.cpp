/*
 * Answers configuration questions from a list of loaded dictionary tables. LoadTables fills the
 * list, and every getter goes through Find, which returns raw text that the getter then converts.
 * The getters differ in how they treat a missing key: one group reports it and leaves the output
 * alone, the other writes the given default. Texts handed out point into the tables, so
 * UnloadTables ends their validity.
 */
#include "app/config/CConfigManager.h"

#include <cstdlib>
#include <cstring>

#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdString.h"

namespace {

// The file name of a path: the text after its last '/' or '\'.
const char* FileNameOf(const char* path)
{
    // "Dictionary/Feature/Config.txt" gives "Config.txt"; a path without a separator is returned
    // whole, and one ending in a separator gives an empty text.
    const char* name = path;
    for (const char* at = path; *at; ++at) {
        if (*at == '/' || *at == '\\')
            name = at + 1;
    }
    return name;
}

} // namespace

CConfigManager::~CConfigManager()
{
    UnloadTables();
}

void CConfigManager::LoadTables(const char* folder, const char* fileName)
{
    KdFileManager* files = KdFileManager::GetInstance();
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!files || !dictionaries || !folder || !fileName)
        return;
    files->ListFolder(folder, KdFileManager::kKindFile);
    // The paths are copied first: loading a table runs searches of its own.
    KdList<KdStringCopy> paths;
    while (files->NextListedFile())
        paths.PushBack(KdStringCopy(files->GetListedFileName()));
    for (KdStringCopy& path : paths) {
        // The whole name must match, so "MyConfig.txt" is passed over. The result of LoadFile is
        // stored unchecked, and Find skips null entries. A second LoadTables call appends behind
        // the tables already loaded, which therefore keep precedence.
        if (std::strcmp(FileNameOf(path.GetText()), fileName) == 0)
            m_tables.PushBack(dictionaries->LoadFile(path.GetText()));
    }
}

void CConfigManager::UnloadTables()
{
    // Without the dictionary manager the tables went with it.
    if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance()) {
        for (KdDictionary* table : m_tables)
            dictionaries->Unload(table);
    }
    m_tables.Clear();
}

const char* CConfigManager::Find(const char* key) const
{
    // A null key counts as missing, so the getters take their usual path for a key that was not
    // found.
    if (!key)
        return nullptr;
    for (KdDictionary* table : m_tables) {
        const char* value = nullptr;
        if (table && table->LookupString(key, value, 1, 0))
            return value;
    }
    return nullptr;
}

bool CConfigManager::GetString(const char* key, const char*& out)
{
    const char* value = Find(key);
    if (!value) {
        OnKeyMissing(key);
        return false;
    }
    out = value;
    return true;
}

bool CConfigManager::GetInt(const char* key, int32_t& out)
{
    const char* value = Find(key);
    if (!value) {
        OnKeyMissing(key);
        return false;
    }
    out = std::atoi(value);
    return true;
}

bool CConfigManager::GetBool(const char* key, bool& out)
{
    const char* value = Find(key);
    if (!value) {
        OnKeyMissing(key);
        return false;
    }
    // The comparison is textual, not numeric: "0" is false, while "00", "false" and an empty text
    // are true.
    out = std::strcmp(value, "0") != 0;
    return true;
}

void CConfigManager::GetStringDefault(const char* key, const char*& out, const char* defaultValue) const
{
    const char* value = Find(key);
    // The default is passed on as a pointer, not copied, so it must live as long as the caller
    // uses out.
    out = value ? value : defaultValue;
}

void CConfigManager::GetIntDefault(const char* key, int32_t& out, int32_t defaultValue) const
{
    const char* value = Find(key);
    out = value ? std::atoi(value) : defaultValue;
}

void CConfigManager::GetFloat(const char* key, float& out, float defaultValue) const
{
    const char* value = Find(key);
    out = value ? static_cast<float>(std::atof(value)) : defaultValue;
}

bool CConfigManager::GetBoolDefault(const char* key, bool& out, bool defaultValue) const
{
    const char* value = Find(key);
    out = value ? std::strcmp(value, "0") != 0 : defaultValue;
    // This is the value, not whether the key was found as in GetBool; a false answer may come from
    // the table or from the default.
    return out;
}
