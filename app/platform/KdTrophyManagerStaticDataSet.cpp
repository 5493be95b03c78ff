/*
 * Finds trophies by a linear walk over a dictionary table that is borrowed from the dictionary
 * manager and handed back to it on Unload. Before Load, or after a failed one, the count is zero
 * and a search ends at -1.
 */
#include "app/platform/KdTrophyManagerStaticDataSet.h"

#include <cstdlib>

#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"

int32_t KdTrophyManagerStaticDataSet::FindTrophy(int32_t id) const
{
    const int32_t count = GetCount();
    // With a duplicate id the lowest row wins, so later rows of that id are not reached through a
    // search.
    for (int32_t row = 0; row < count; ++row) {
        if (GetTrophyId(row) == id)
            return row;
    }
    return -1;
}

KdTrophyManagerStaticDataSetQORV::~KdTrophyManagerStaticDataSetQORV()
{
    Unload();
}

bool KdTrophyManagerStaticDataSetQORV::Load()
{
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!dictionaries)
        return false;
    // A repeated Load gives the old table back before its pointer is overwritten.
    Unload();
    m_table = dictionaries->Load(kFolder, kTable);
    return m_table != nullptr;
}

void KdTrophyManagerStaticDataSetQORV::Unload()
{
    // Without the dictionary manager the table went with it.
    if (m_table) {
        if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
            dictionaries->Unload(m_table);
    }
    m_table = nullptr;
}

int32_t KdTrophyManagerStaticDataSetQORV::GetCount() const
{
    return m_table ? m_table->GetRowCount() : 0;
}

int32_t KdTrophyManagerStaticDataSetQORV::GetTrophyId(int32_t row) const
{
    if (row < 0 || row >= GetCount())
        return -1;
    // Cells hold text; one that does not start with a number reads as id 0.
    return std::atoi(m_table->GetCell(row, 0));
}
