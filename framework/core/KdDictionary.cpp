/*
 * Builds a text table from a file or from memory and keeps the bytes under it alive. The file
 * constructors get bytes and a handle from the file manager and pass them to ParseLoaded, while
 * CopyOf parses a private copy. The destructor gives back whichever of the two the table holds.
 */
#include "framework/core/KdDictionary.h"

#include "framework/core/KdFileManager.h"
#include "framework/core/KdPath.h"

#include <cstring>

KdDictionary::KdDictionary(const char* folder, const char* name) : m_name(name ? name : "")
{
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files)
        return;
    KdStringCopy dictionaryFolder;
    dictionaryFolder.Format("%s/%s", "Dictionary", folder ? folder : "");
    KdStringCopy fileName;
    fileName.Format("%s.txt", name ? name : "");
    void* data = nullptr;
    uint32_t size = 0;
    m_handle =
        files->LoadFile(dictionaryFolder.GetText(), fileName.GetText(), data, size, KdFileManager::kKindFile);
    ParseLoaded(data, size);
}

KdDictionary::KdDictionary(const char* path)
{
    // The name is set before the file manager is asked for, so even a table without a file can be
    // found by name.
    GetFileTitle(path, m_name);
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files)
        return;
    void* data = nullptr;
    uint32_t size = 0;
    m_handle = files->LoadPath(path, data, size, true);
    ParseLoaded(data, size);
}

KdDictionary::KdDictionary(char* data, uint32_t size, const char* name)
{
    GetFileTitle(name, m_name);
    m_loaded = data != nullptr && Parse(data, size, true);
}

KdDictionary* KdDictionary::CopyOf(const void* data, uint32_t size, const char* name)
{
    if (!data)
        size = 0;
    // The extra byte holds the terminator; null data still allocates it but is not parsed.
    char* copy = new char[static_cast<size_t>(size) + 1];
    if (size > 0)
        std::memcpy(copy, data, size);
    copy[size] = '\0';
    KdDictionary* dictionary = new KdDictionary(data ? copy : nullptr, size, name);
    dictionary->m_copy = copy;
    return dictionary;
}

KdDictionary::~KdDictionary()
{
    // The table is emptied before the bytes it was parsed from are freed.
    Clear();
    delete[] m_copy;
    if (m_handle) {
        if (KdFileManager* files = KdFileManager::GetInstance())
            files->Release(m_handle);
    }
}

void KdDictionary::ParseLoaded(void* data, uint32_t size)
{
    if (!m_handle)
        return;
    m_loaded = Parse(static_cast<char*>(data), size, true);
}
