/*
 * Works out the language, the asset groups, the clock form and the line-breaking mode through a
 * chain of table lookups in Load. The region comes first, because its asset group names the column
 * of the language table to read; the language found there then selects the parameter row. Lookups
 * that miss fall back, log and clear a shared flag, which Load returns. The results are copied or
 * converted, so they stay available after Unload has given the tables back.
 */
#include "framework/core/KdLanguageManager.h"

#include "framework/core/KdBootManager.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"

#include <cstdio>
#include <cstring>

std::atomic<int32_t> KdLanguageMode{KdLanguageManager::kOccidental};

namespace {

// The row whose first cell is key, else the row of the fallback key, else the
// first row; -1 for an empty table. Clears `exact` when it fell back.
int32_t FindRowOrFallback(const KdDictionary* table, const char* key, const char* fallback, bool& exact)
{
    int32_t row = table->FindRow(key, 0);
    if (row >= 0)
        return row;
    // Load passes one flag through all its lookups: it is cleared here but never set, so a single
    // miss is remembered.
    exact = false;
    KdLog::Printf("KdLanguageManager::Load: no row \"%s\" in \"%s\"", key, table->GetName());
    row = table->FindRow(fallback, 0);
    if (row >= 0)
        return row;
    return table->GetRowCount() > 0 ? 0 : -1;
}

// The cell of the named column, or "" when the row or the column is missing.
const char* CellOfColumn(const KdDictionary* table, int32_t row, const char* column, bool& exact)
{
    const int32_t index = table->FindColumn(column);
    // Row -1 is what FindRowOrFallback gives for an empty table.
    if (row < 0 || index < 0) {
        exact = false;
        KdLog::Printf("KdLanguageManager::Load: no cell \"%s\" in \"%s\"", column, table->GetName());
        return "";
    }
    return table->GetCell(row, index);
}

// The system's key when the boot setting useSystem is on (the default), else
// the boot setting user ("" when missing).
const char* ChooseKey(const char* useSystem, const char* user, const char* system)
{
    bool fromSystem = true;
    KdBootManager::GetBool(useSystem, fromSystem, true);
    if (fromSystem)
        return system;
    const char* key = "";
    KdBootManager::GetString(user, key, "");
    return key;
}

} // namespace

KdLanguageManager::~KdLanguageManager()
{
    Unload();
}

const char* KdLanguageManager::GetLanguageKey()
{
    // The system value is fetched before ChooseKey looks at the setting, so GetSystemLanguage runs
    // even when UserLanguage is used.
    return ChooseKey("UseSystemLanguage", "UserLanguage", GetSystemLanguage());
}

const char* KdLanguageManager::GetRegionKey()
{
    return ChooseKey("UseSystemRegion", "UserRegion", GetSystemRegion());
}

bool KdLanguageManager::Load()
{
    // Gives back the tables of an earlier Load, whose pointers are overwritten below.
    Unload();
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!dictionaries) {
        KdLog::Printf("KdLanguageManager::Load: no dictionary manager");
        return false;
    }
    m_languageTable = dictionaries->Load("Feature", "Language");
    m_parameterTable = dictionaries->Load("Feature", "LanguageParameter");
    m_regionTable = dictionaries->Load("Feature", "Region");

    bool exact = true;
    const int32_t regionRow = FindRowOrFallback(m_regionTable, GetRegionKey(), "Default", exact);
    const char* regionGroup = CellOfColumn(m_regionTable, regionRow, "AssetGroup", exact);

    const int32_t languageRow = FindRowOrFallback(m_languageTable, GetLanguageKey(), "English", exact);
    const char* language = CellOfColumn(m_languageTable, languageRow, regionGroup, exact);
    // A cell that exists but is empty also means English, without counting as a fallback in the
    // result.
    if (!*language)
        language = "English";
    m_language.Assign(language);

    const int32_t parameterRow = FindRowOrFallback(m_parameterTable, language, "English", exact);
    const char* languageGroup = CellOfColumn(m_parameterTable, parameterRow, "AssetGroup", exact);
    const char* timeFormat = CellOfColumn(m_parameterTable, parameterRow, "TimeFormat", exact);
    const char* mode = CellOfColumn(m_parameterTable, parameterRow, "LanguageMode", exact);

    m_assetGroups.Format("%s-%s", languageGroup, regionGroup);
    // Only the exact text "12" selects the 12-hour clock; an empty or missing cell gives 24 hours.
    m_use24Hour = std::strcmp(timeFormat, "12") != 0 ? 1 : 0;
    // Any other text leaves the mode as it was before this Load.
    if (std::strcmp(mode, "Occidental") == 0)
        KdLanguageMode = kOccidental;
    else if (std::strcmp(mode, "Japanese") == 0)
        KdLanguageMode = kJapanese;
    return exact;
}

void KdLanguageManager::Unload()
{
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (dictionaries) {
        dictionaries->Unload(m_languageTable);
        dictionaries->Unload(m_parameterTable);
        dictionaries->Unload(m_regionTable);
    }
    m_languageTable = m_parameterTable = m_regionTable = nullptr;
}

void KdLanguageManager::FormatTime(const char* time, char* out, uint32_t size) const
{
    if (!out || size == 0)
        return;
    const char* text = time ? time : "";
    int hours = 0;
    int minutes = 0;
    char rest = 0;
    // The trailing %c catches extra characters: "12:30" fills two values and passes, "12:30x"
    // fills three and is copied as it is.
    const bool isTime = std::sscanf(text, "%d:%d%c", &hours, &minutes, &rest) == 2 && hours >= 0 &&
                        hours < 24 && minutes >= 0 && minutes < 60;
    if (m_use24Hour || !isTime) {
        std::snprintf(out, size, "%s", text);
        return;
    }
    // Maps hours 0 and 12 to 12 and the others to 1 to 11: 13:05 gives 1 and prints as "01:05pm".
    const int shown = hours % 12 == 0 ? 12 : hours % 12;
    std::snprintf(out, size, "%02d:%02d%s", shown, minutes, hours < 12 ? "am" : "pm");
}
