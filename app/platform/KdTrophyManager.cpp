/*
 * Keeps one byte per row of the trophy table and turns trophy ids into rows through the data set
 * before touching a flag. Until Init has loaded the table the flag count is zero, so setting a
 * flag does nothing and reading one answers false. Unlocks go on to the platform hook without a
 * look at the flag.
 */
#include "app/platform/KdTrophyManager.h"

#include <cstring>

#include "app/platform/KdTrophyManagerStaticDataSet.h"

KdTrophyManager::KdTrophyManager(KdTrophyManagerStaticDataSet* dataSet) : m_dataSet(dataSet)
{
}

KdTrophyManager::~KdTrophyManager()
{
    FreeFrozen();
    delete m_dataSet;
}

void KdTrophyManager::Init()
{
    // Lets Init run again: the old array is freed first, and a missing or empty table leaves the
    // count at zero.
    FreeFrozen();
    if (!m_dataSet)
        return;
    m_dataSet->Load();
    const int32_t count = m_dataSet->GetCount();
    if (count <= 0)
        return;
    m_frozen = new uint8_t[count];
    std::memset(m_frozen, 0, static_cast<size_t>(count));
    m_frozenCount = count;
}

void KdTrophyManager::Shutdown()
{
    FreeFrozen();
    if (m_dataSet)
        m_dataSet->Unload();
}

void KdTrophyManager::ResetFrozen()
{
    if (m_frozen)
        std::memset(m_frozen, 0, static_cast<size_t>(m_frozenCount));
}

int32_t KdTrophyManager::UnlockTrophy(int32_t id)
{
    return PlatformUnlock(id);
}

bool KdTrophyManager::IsTrophyUnlocked(int32_t id)
{
    return PlatformIsUnlocked(id);
}

void KdTrophyManager::UnlockFrozen()
{
    for (int32_t row = 0; row < m_frozenCount; ++row) {
        if (!m_frozen[row])
            continue;
        // Cleared before the unlock, so an override of UnlockTrophy that reads the flag finds it
        // down.
        m_frozen[row] = 0;
        UnlockTrophy(m_dataSet->GetTrophyId(row));
    }
}

void KdTrophyManager::SetTrophyFrozen(int32_t id, bool flag)
{
    const int32_t row = m_dataSet ? m_dataSet->FindTrophy(id) : -1;
    if (row < 0 || row >= m_frozenCount)
        return;
    m_frozen[row] = flag ? 1 : 0;
}

bool KdTrophyManager::GetTrophyFrozen(int32_t id) const
{
    const int32_t row = m_dataSet ? m_dataSet->FindTrophy(id) : -1;
    return row >= 0 && row < m_frozenCount && m_frozen[row] != 0;
}

void KdTrophyManager::FreeFrozen()
{
    delete[] m_frozen;
    m_frozen = nullptr;
    m_frozenCount = 0;
}
