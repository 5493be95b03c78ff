/*
 * Feeds a file's bytes to the parser and keeps the file's handle for as long as the table is in
 * use, because the cells point into those bytes.
 */
#include "framework/core/KdTextTable.h"

#include "framework/core/KdFileManager.h"

// A count below 1 becomes 1, since the parser takes 0 as a request to count the columns itself.
KdTextTable::KdTextTable(int32_t columns) : m_columns(columns > 0 ? columns : 1)
{
}

KdTextTable::~KdTextTable()
{
    Unload();
}

bool KdTextTable::Load(const char* path)
{
    Unload();
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files)
        return false;
    void* data = nullptr;
    uint32_t size = 0;
    m_handle = files->LoadPath(path, data, size, true);
    if (!m_handle)
        return false;
    return Parse(static_cast<char*>(data), size);
}

bool KdTextTable::Parse(char* buffer, uint32_t size)
{
    m_loaded = m_parser.Parse(buffer, size, true, m_columns);
    return m_loaded;
}

void KdTextTable::Unload()
{
    m_parser.Clear();
    m_loaded = false;
    if (m_handle) {
        if (KdFileManager* files = KdFileManager::GetInstance())
            files->Release(m_handle);
        m_handle = nullptr;
    }
}
