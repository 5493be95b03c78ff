/*
 * Builds lookup keys in a buffer of the caller and turns keys into display text. Both lookups
 * start from the key as fallback and return "" rather than null. Since the result can be the key
 * pointer itself, the key's buffer must outlive the text.
 */
#include "game/tools/notepad/NotepadTexts.h"

#include <cstdio>

#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdUIManager.h"

namespace NotepadTexts {

const char* MakeKey(char (&key)[kKeySize], const char* id, const char* suffix)
{
    // snprintf returns the length it wanted to write: a 130-character key returns 130 and leaves
    // the first 127.
    const int length = std::snprintf(key, sizeof key, "%s%s", id ? id : "", suffix ? suffix : "");
    if (length >= int(sizeof key))
        KdLog::Printf("NotepadTexts::MakeKey: the key \"%s\" is cut to %d characters\n", key, kKeySize - 1);
    return key;
}

const char* Translate(const KdDictionary* table, const char* key)
{
    const char* text = key;
    if (table && key)
        table->LookupString(key, text);
    return text ? text : "";
}

const char* LookupMenuText(const char* key)
{
    const char* text = key;
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (dictionaries && key)
        dictionaries->LookupString(KdUIManager::GetTextTableName(), key, text);
    return text ? text : "";
}

} // namespace NotepadTexts
