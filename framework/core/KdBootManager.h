// Boot settings: named text values looked up with a default given by each
// reader. Three lists are searched in order: the command line ("Key=Value"
// arguments), then the second list, then the first; keys match exactly.
// The keys the program reads are listed in KdBootSettings.
#pragma once

#include <cstdint>

#include "framework/core/KdArray.h"
#include "framework/core/KdSingleton.h"

class KdBootManager : public KdSingleton<KdBootManager> {
public:
    // A setting; the texts belong to the manager's copy of their source.
    struct Entry {
        const char* key = nullptr;
        const char* value = nullptr;
    };

    KdBootManager() = default;
    ~KdBootManager() override;

    // Reads the settings of the start-up: the settings file (no file is read
    // yet: the file layer is not part of this library) and every "Key=Value"
    // argument, split at the first '='. Arguments without '=' or with an empty
    // key (the program's own path, for example) are skipped.
    void LoadFile(const char* fileName, const char* second, const char* const* arguments, int32_t count);
    // Fills the first list from setting text: one setting a line (CR LF or LF);
    // a line starting with '#' is a comment; the key runs to the first blank,
    // tab, '=' or line end, the blanks, tabs and '=' after it are skipped, and
    // the value runs to the next blank, tab, '=' or line end (the rest of the
    // line is ignored). The text is copied.
    void ReadSettingText(const char* text, uint32_t size);
    // Forgets every setting.
    void Unload();

    // The command-line list first, then the second list, then the first.
    const Entry* Find(const char* key) const;
    // One warning line for each command-line setting the program does not
    // read (a misspelt key) and each value that does not read cleanly as its
    // kind (the value still reads as the lookups below say). Answers the
    // number of warnings.
    int32_t CheckCommandLine() const;

    // Lookups with a default. They answer the default when the key is missing
    // and also when no boot manager exists yet, so that a reader running before
    // the manager is made still gets its default.
    static void GetString(const char* key, const char*& out, const char* defaultValue);
    // An integer whose table entry has bounds (ProcessBufferSize) is held to
    // them.
    static void GetInt(const char* key, int32_t& out, int32_t defaultValue);
    static void GetFloat(const char* key, float& out, float defaultValue);
    // True unless the value is exactly "0" (an empty value is true).
    static bool GetBool(const char* key, bool& out, bool defaultValue);

    // Lookups without a default: the output changes only when the key exists.
    // They answer whether it did.
    static bool GetString(const char* key, const char*& out);
    static bool GetInt(const char* key, int32_t& out);
    static bool GetFloat(const char* key, float& out);
    static bool GetBool(const char* key, bool& out);
    // For keys that scripts name, which no table can list.
    static bool GetScriptInt(const char* key, int32_t& out);

private:
    // The setting of that key on the live manager, or null. A key that the
    // settings table (KdBootSettings) does not list is reported once: every
    // setting the program reads belongs in the table that qorv --help prints.
    static const Entry* Lookup(const char* key);
    static const Entry* LookupAnyKey(const char* key);

    KdArray<Entry> m_firstList;
    KdArray<Entry> m_secondList;
    KdArray<Entry> m_commandLineList;
    // The copies the lists point into, keys and values each terminated.
    char* m_firstText = nullptr;
    char* m_commandLineText = nullptr;
};
