/*
 * Resolves a text id into the indicator's stored message; text starts as the id, which remains
 * without a dictionary.
 */
#include "app/saveload/CHAutoSave.h"

#include "framework/core/KdDictionaryManager.h"

void CHAutoSave::SetMessage(const char* textId)
{
    if (!textId || !*textId) {
        ClearMessage();
        return;
    }
    const char* text = textId;
    if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
        dictionaries->LookupString("Menu", textId, text);
    m_message = text ? text : textId;
}
