// The result of a folder listing over the search folders: names in the order
// they were added, with a cursor that starts before the first one.
#pragma once

#include <cstdint>

#include "framework/core/KdList.h"
#include "framework/core/KdString.h"

class KdFileList {
public:
    KdFileList();

    // Empties the list and puts the cursor before the first entry.
    void Clear();
    // Skip a name whose file name is already listed.
    void SetUnique(bool unique) { m_unique = unique; }
    // List the search folder, '\' and the name rather than the name alone.
    void SetFullPaths(bool fullPaths) { m_fullPaths = fullPaths; }

    // Adds the entry `name` found in `folder`, honouring both flags. False
    // when it was skipped as already listed.
    bool Add(const char* folder, const char* name);
    // True when an entry with this file name (the text after the last '\')
    // is listed.
    bool ContainsFileName(const char* name);

    // Moves the cursor to the next entry; false when none remains.
    bool Next();
    // The entry under the cursor; "" before the first and after the last.
    const char* GetCurrent();
    uint32_t GetCount() const { return m_names.GetCount(); }

private:
    KdList<KdStringCopy> m_names;
    KdList<KdStringCopy>::Iterator m_cursor;
    bool m_started = false;
    bool m_unique = true;
    bool m_fullPaths = true;
};
