/*
 * Turns command-line arguments and setting text into key and value pairs and answers lookups on
 * them. Each source is copied into one block, the separators there are overwritten with
 * terminators, and the entries point into that block, so a list and its block must be dropped
 * together. The static readers reach Find on the live manager through Lookup, or through
 * LookupAnyKey for script keys. Values stay text until a reader converts them.
 */
#include "framework/core/KdBootManager.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "framework/core/KdBootSettings.h"
#include "framework/core/KdLog.h"

namespace {
// The first match wins, so with "A=1 A=2" on the command line A reads as 1.
const KdBootManager::Entry* FindIn(const KdArray<KdBootManager::Entry>& list, const char* key)
{
    for (const KdBootManager::Entry& entry : list) {
        if (std::strcmp(entry.key, key) == 0)
            return &entry;
    }
    return nullptr;
}

// Ends a key or a value in setting text.
bool IsSeparator(char c)
{
    return c == ' ' || c == '\t' || c == '=';
}

// atoi's reading, bounded to the int range instead of overflowing.
int32_t ReadInt(const char* text)
{
    // Where long has 64 bits the comparison below does the bounding; where it has 32, strtol
    // already stops at the same limits. "3000000000" gives 2147483647, "12abc" gives 12 and text
    // without digits gives 0.
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

// The integer value of a setting, brought into the bounds its table entry
// gives (a size that asks for more than the program can use is held).
int32_t ReadBounded(const char* key, const char* text)
{
    const int32_t value = ReadInt(text);
    const KdBootSetting* setting = KdBootSettings::Find(key);
    // Equal bounds mean no bounds. For ProcessBufferSize, held to 0 to 1048576, "-5" reads as 0
    // and "2000000" as 1048576.
    if (!setting || setting->minimum == setting->maximum)
        return value;
    return std::clamp(value, setting->minimum, setting->maximum);
}

// Splits "Key=Value" at the first '='; null for an argument that is no setting.
const char* SettingSplit(const char* argument)
{
    if (!argument)
        return nullptr;
    // "A=b=c" splits into A and "b=c"; "=x" has an empty key and is refused.
    const char* equals = std::strchr(argument, '=');
    if (!equals || equals == argument)
        return nullptr;
    return equals;
}
} // namespace

KdBootManager::~KdBootManager()
{
    Unload();
}

// The first two parameters are not used. Each call replaces the earlier command-line settings, so
// entries and value pointers taken from them are no longer valid.
void KdBootManager::LoadFile(const char*, const char*, const char* const* arguments, int32_t count)
{
    m_commandLineList.Clear();
    delete[] m_commandLineText;
    m_commandLineText = nullptr;
    if (!arguments || count <= 0)
        return;

    // The first pass only measures, so that the text block and the list are each allocated once at
    // their exact size. Both passes must pick arguments with the same SettingSplit test, or the
    // second would overrun them.
    std::size_t textSize = 0;
    uint32_t settingCount = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (SettingSplit(arguments[i])) {
            textSize += std::strlen(arguments[i]) + 1;
            ++settingCount;
        }
    }
    if (settingCount == 0)
        return;

    m_commandLineText = new char[textSize];
    m_commandLineList.Allocate(settingCount);
    char* cursor = m_commandLineText;
    uint32_t setting = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* equals = SettingSplit(arguments[i]);
        if (!equals)
            continue;
        // "Window=sdl" copies 11 bytes with its terminator; the '=' at offset 6 becomes a
        // terminator, the key starts at 0 and the value at 7.
        const std::size_t length = std::strlen(arguments[i]);
        std::memcpy(cursor, arguments[i], length + 1);
        cursor[equals - arguments[i]] = '\0';
        m_commandLineList[setting].key = cursor;
        m_commandLineList[setting].value = cursor + (equals - arguments[i]) + 1;
        ++setting;
        cursor += length + 1;
    }
}

void KdBootManager::ReadSettingText(const char* text, uint32_t size)
{
    m_firstList.Clear();
    delete[] m_firstText;
    m_firstText = nullptr;
    if (!text || size == 0)
        return;

    // The extra byte lets the last line be terminated in place even when the text has no final
    // line end.
    m_firstText = new char[size + 1];
    std::memcpy(m_firstText, text, size);
    m_firstText[size] = '\0';
    char* const end = m_firstText + size;

    char* line = m_firstText;
    while (line < end) {
        char* lineEnd = line;
        while (lineEnd < end && *lineEnd != '\n' && *lineEnd != '\r' && *lineEnd != '\0')
            ++lineEnd;
        // A whole run of line ends is skipped at once, so CR LF and empty lines produce no
        // entries. A zero byte within the text also counts as a line end.
        char* next = lineEnd;
        while (next < end && (*next == '\n' || *next == '\r' || *next == '\0'))
            ++next;
        *lineEnd = '\0';

        if (line < lineEnd && *line != '#' && !IsSeparator(*line)) {
            char* key = line;
            char* cursor = key;
            while (cursor < lineEnd && !IsSeparator(*cursor))
                ++cursor;
            // Both terminators are written only after the value is found. Ending the key here at
            // once would stop the separator scan on the spot and leave every value empty. "Key =
            // abc def" gives "Key" and "abc"; a lone "Key" gets an empty value.
            char* keyEnd = cursor;
            while (cursor < lineEnd && IsSeparator(*cursor))
                ++cursor;
            char* value = cursor;
            while (cursor < lineEnd && !IsSeparator(*cursor))
                ++cursor;
            *cursor = '\0';
            *keyEnd = '\0';
            // Add may move the entries to a larger block, but the texts they point to stay where
            // they are.
            m_firstList.Add(Entry{key, value});
        }
        line = next;
    }
}

// After this, entries from Find and texts from GetString point to freed memory.
void KdBootManager::Unload()
{
    m_commandLineList.Clear();
    delete[] m_commandLineText;
    m_commandLineText = nullptr;
    m_secondList.Clear();
    m_firstList.Clear();
    delete[] m_firstText;
    m_firstText = nullptr;
}

const KdBootManager::Entry* KdBootManager::Find(const char* key) const
{
    if (!key)
        return nullptr;
    if (const Entry* entry = FindIn(m_commandLineList, key))
        return entry;
    if (const Entry* entry = FindIn(m_secondList, key))
        return entry;
    return FindIn(m_firstList, key);
}

// Only the command-line list is checked. A bad integer is shown with the number GetInt would give,
// through the same ReadBounded: "ProcessBufferSize=12x" is reported as reading 12.
int32_t KdBootManager::CheckCommandLine() const
{
    int32_t warnings = 0;
    for (const Entry& entry : m_commandLineList) {
        const KdBootSetting* setting = KdBootSettings::Find(entry.key);
        if (!setting) {
            KdLog::Warning("KdBootManager",
                           "\"%s=%s\": the program reads no setting \"%s\" (qorv --help lists them)",
                           entry.key, entry.value, entry.key);
            ++warnings;
            continue;
        }
        const char* why = "";
        if (KdBootSettings::IsClean(*setting, entry.value, why))
            continue;
        if (setting->kind == KdBootSetting::Kind::Integer)
            KdLog::Warning("KdBootManager", "\"%s=%s\": the value %s; it reads as %d", entry.key, entry.value,
                           why, static_cast<int>(ReadBounded(entry.key, entry.value)));
        else
            KdLog::Warning("KdBootManager", "\"%s=%s\": the value %s", entry.key, entry.value, why);
        ++warnings;
    }
    return warnings;
}

// The report does not change the answer: an unlisted key is still looked up. The lock guards the
// shared set of reported keys, and insert tells whether the key is new to it.
const KdBootManager::Entry* KdBootManager::Lookup(const char* key)
{
    if (key && !KdBootSettings::Find(key)) {
        // Reported once a key: readers run every frame.
        static std::mutex lock;
        static std::set<std::string> reported;
        const std::lock_guard<std::mutex> hold(lock);
        if (reported.insert(key).second)
            KdLog::Warning("KdBootManager", "the setting \"%s\" is read but not listed in KdBootSettings",
                           key);
    }
    return LookupAnyKey(key);
}

const KdBootManager::Entry* KdBootManager::LookupAnyKey(const char* key)
{
    const KdBootManager* manager = GetInstance();
    return manager ? manager->Find(key) : nullptr;
}

void KdBootManager::GetString(const char* key, const char*& out, const char* defaultValue)
{
    if (!GetString(key, out))
        out = defaultValue;
}

void KdBootManager::GetInt(const char* key, int32_t& out, int32_t defaultValue)
{
    if (!GetInt(key, out))
        out = defaultValue;
}

void KdBootManager::GetFloat(const char* key, float& out, float defaultValue)
{
    if (!GetFloat(key, out))
        out = defaultValue;
}

// Answers the setting's value, unlike the form without a default, which answers whether the key
// exists.
bool KdBootManager::GetBool(const char* key, bool& out, bool defaultValue)
{
    if (!GetBool(key, out))
        out = defaultValue;
    return out;
}

bool KdBootManager::GetString(const char* key, const char*& out)
{
    const Entry* entry = Lookup(key);
    if (!entry)
        return false;
    out = entry->value;
    return true;
}

// Goes past the settings table, so an unlisted key raises no warning and no table bounds are
// applied.
bool KdBootManager::GetScriptInt(const char* key, int32_t& out)
{
    const Entry* entry = LookupAnyKey(key);
    if (!entry)
        return false;
    out = ReadInt(entry->value);
    return true;
}

bool KdBootManager::GetInt(const char* key, int32_t& out)
{
    const Entry* entry = Lookup(key);
    if (!entry)
        return false;
    out = ReadBounded(key, entry->value);
    return true;
}

bool KdBootManager::GetFloat(const char* key, float& out)
{
    const Entry* entry = Lookup(key);
    if (!entry)
        return false;
    // Text that holds no number reads as 0, and the answer is still true because the key exists.
    out = static_cast<float>(std::atof(entry->value));
    return true;
}

bool KdBootManager::GetBool(const char* key, bool& out)
{
    const Entry* entry = Lookup(key);
    if (!entry)
        return false;
    out = std::strcmp(entry->value, "0") != 0;
    return true;
}
