/*
 * Owns dictionaries in a list in load order and passes lookups by name to the first match. Load
 * and LoadFile build a dictionary and hand it to Add, which takes ownership; LoadFolder also
 * returns a list that only refers to those dictionaries. Unloading one, by pointer, by name or by
 * folder list, goes through Unload.
 */
#include "framework/core/KdDictionaryManager.h"

#include "framework/core/KdDictionary.h"
#include "framework/core/KdFileManager.h"

#include <cstring>

KdDictionaryManager::~KdDictionaryManager()
{
    for (KdDictionary* dictionary : m_dictionaries)
        delete dictionary;
    m_dictionaries.Clear();
}

KdDictionary* KdDictionaryManager::Load(const char* folder, const char* name)
{
    return Add(new KdDictionary(folder, name));
}

KdDictionary* KdDictionaryManager::LoadFile(const char* path)
{
    return Add(new KdDictionary(path));
}

KdDictionary* KdDictionaryManager::Add(KdDictionary* dictionary)
{
    if (dictionary)
        m_dictionaries.PushBack(dictionary);
    return dictionary;
}

KdDictionaryManager::DictionaryList* KdDictionaryManager::LoadFolder(const char* folder)
{
    DictionaryList* list = new DictionaryList();
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files)
        return list;
    KdStringCopy dictionaryFolder;
    dictionaryFolder.Format("%s/%s", "Dictionary", folder ? folder : "");
    // The listing keeps a file name once, from the first search folder that has it, so a later
    // folder's file of the same name is not loaded.
    files->ListFolder(dictionaryFolder.GetText(), KdFileManager::kKindFile);
    // Copy the paths first: loading a file runs searches of its own.
    KdList<KdStringCopy> paths;
    while (files->NextListedFile())
        paths.PushBack(KdStringCopy(files->GetListedFileName()));
    for (KdStringCopy& path : paths)
        list->PushBack(LoadFile(path.GetText()));
    return list;
}

void KdDictionaryManager::UnloadFolder(DictionaryList* list)
{
    if (!list)
        return;
    for (KdDictionary* dictionary : *list)
        Unload(dictionary);
    delete list;
}

KdDictionary* KdDictionaryManager::Find(const char* name)
{
    if (!name)
        return nullptr;
    // The scan follows load order with exact letter case: of two dictionaries named "Item" the
    // first answers, and after UnloadByName("Item") the second does.
    for (KdDictionary* dictionary : m_dictionaries) {
        if (std::strcmp(dictionary->GetName(), name) == 0)
            return dictionary;
    }
    return nullptr;
}

void KdDictionaryManager::Unload(KdDictionary* dictionary)
{
    if (!dictionary)
        return;
    // A pointer that is not in the list is left alone, so a dictionary unloaded by name and then
    // again through its folder list is deleted once.
    if (m_dictionaries.Remove(dictionary))
        delete dictionary;
}

void KdDictionaryManager::UnloadByName(const char* name)
{
    Unload(Find(name));
}

int32_t KdDictionaryManager::FindRow(const char* dictionary, const char* text, int32_t column)
{
    const KdDictionary* found = Find(dictionary);
    return found ? found->FindRow(text, column) : -1;
}

bool KdDictionaryManager::LookupString(const char* dictionary, const char* key, const char*& out,
                                       int32_t valueColumn, int32_t keyColumn)
{
    const KdDictionary* found = Find(dictionary);
    if (!found) {
        // The result is the caller's own text here, so it lives only as long as the key does.
        out = key;
        return false;
    }
    return found->LookupString(key, out, valueColumn, keyColumn);
}

bool KdDictionaryManager::LookupInt(const char* dictionary, const char* key, int32_t& out,
                                    int32_t valueColumn, int32_t keyColumn)
{
    const KdDictionary* found = Find(dictionary);
    // With the dictionary missing, out is not written and keeps the caller's value.
    return found && found->LookupInt(key, out, valueColumn, keyColumn);
}

bool KdDictionaryManager::LookupFloat(const char* dictionary, const char* key, double& out,
                                      int32_t valueColumn, int32_t keyColumn)
{
    const KdDictionary* found = Find(dictionary);
    return found && found->LookupFloat(key, out, valueColumn, keyColumn);
}
