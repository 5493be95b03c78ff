/*
 * Collects the names of a folder listing in order and walks them with a cursor. m_started tells
 * the place before the first entry from the end, as the iterator can stand at End() in both.
 */
#include "framework/core/KdFileList.h"

#include "framework/core/KdPath.h"

#include <cstring>

KdFileList::KdFileList() : m_cursor(m_names.End())
{
}

void KdFileList::Clear()
{
    m_names.Clear();
    m_cursor = m_names.End();
    m_started = false;
}

bool KdFileList::ContainsFileName(const char* name)
{
    for (KdStringCopy& listed : m_names) {
        // Only the last path part is compared, in exact letter case: a listed "a\x.txt" keeps out
        // "x.txt" from another folder.
        if (std::strcmp(FindFileNamePart(listed.GetText()), name) == 0)
            return true;
    }
    return false;
}

bool KdFileList::Add(const char* folder, const char* name)
{
    if (m_unique && ContainsFileName(name))
        return false;
    KdStringCopy entry;
    if (m_fullPaths)
        JoinPath(folder, name, entry);
    else
        entry.Assign(name);
    m_names.PushBack(entry);
    return true;
}

bool KdFileList::Next()
{
    if (!m_started) {
        m_started = true;
        m_cursor = m_names.Begin();
    } else if (m_cursor != m_names.End()) {
        ++m_cursor;
    }
    return m_cursor != m_names.End();
}

const char* KdFileList::GetCurrent()
{
    if (!m_started || m_cursor == m_names.End())
        return "";
    return m_cursor->GetText();
}
