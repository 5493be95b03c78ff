// Decides the game's language and region from the "Language", "Region" and
// "LanguageParameter" tables of "Dictionary/Feature" and the boot settings,
// gives the asset groups that select localised data folders, and formats
// times in the language's 12- or 24-hour form.
#pragma once

#include <atomic>
#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"

class KdDictionary;

// The line-breaking family of the language: 0 "Occidental" (also before any
// language is loaded), 1 "Japanese".
extern std::atomic<int32_t> KdLanguageMode;

class KdLanguageManager : public KdSingleton<KdLanguageManager> {
public:
    enum LanguageMode : int32_t { kOccidental = 0, kJapanese = 1 };

    KdLanguageManager() = default;
    ~KdLanguageManager() override;

    // Loads the three tables through the dictionary manager and sets the
    // asset groups, the 24-hour flag and the language mode. A key, row or
    // column missing from the tables falls back (the "Default" region, the
    // "English" language, else the first row) and is logged. False when there
    // is no dictionary manager or a fallback was needed.
    bool Load();
    void Unload();

    // The language's system setting (UseSystemLanguage, on by default) or the
    // boot setting UserLanguage.
    const char* GetLanguageKey();
    // The region's system setting (UseSystemRegion, on by default) or the boot
    // setting UserRegion.
    const char* GetRegionKey();
    virtual const char* GetSystemLanguage() = 0;
    virtual const char* GetSystemRegion() = 0;

    // "<language group>-<region group>".
    const char* GetAssetGroups() const { return m_assetGroups.GetText(); }
    // The language chosen by the last Load.
    const char* GetLanguage() const { return m_language.GetText(); }
    bool Is24Hour() const { return m_use24Hour != 0; }

    // A time "hours:minutes" in the language's form: unchanged with the
    // 24-hour clock, else "hh:mmam" or "hh:mmpm" (0:05 is 12:05am, 12:30 is
    // 12:30pm). A text that is not such a time is copied unchanged. The
    // output is always terminated and cut to size bytes.
    void FormatTime(const char* time, char* out, uint32_t size) const;

private:
    KdDictionary* m_languageTable = nullptr;
    KdDictionary* m_regionTable = nullptr;
    KdDictionary* m_parameterTable = nullptr;
    KdStringStatic<128> m_assetGroups;
    KdStringStatic<128> m_language;
    int32_t m_use24Hour = 1;
};
