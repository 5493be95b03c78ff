/*
 * Keeps a table of buffer entries and hands out indices into it. acquire asks pick for a free
 * entry and grows the table when there is none; release frees an entry but keeps its capacity,
 * which later picks compare against.
 */
#include "engine/animation/network/PNetworkOptimizeBufferAllocator.h"

namespace Zaviz {

// With free, accepted capacities 4, 8 and 16, a request for 6 takes the 8 in the first pass, while
// one for 20 takes the 16 in the second. Equal capacities go to the lower index.
int32_t PNetworkOptimizeBufferAllocator::pick(uint32_t size, const PBufferAcceptance& acceptance) const
{
    int32_t best = -1;
    for (uint32_t i = 0; i < m_entries.getCount(); ++i) {
        const Entry& entry = m_entries[i];
        if (entry.inUse || entry.capacity == 0 || entry.capacity < size || !acceptance.accept(int32_t(i)))
            continue;
        if (best < 0 || entry.capacity < m_entries[uint32_t(best)].capacity)
            best = int32_t(i);
    }
    if (best >= 0)
        return best;
    for (uint32_t i = 0; i < m_entries.getCount(); ++i) {
        const Entry& entry = m_entries[i];
        if (entry.inUse || entry.capacity == 0 || !acceptance.accept(int32_t(i)))
            continue;
        if (best < 0 || entry.capacity > m_entries[uint32_t(best)].capacity)
            best = int32_t(i);
    }
    if (best >= 0)
        return best;
    // Capacity 0 marks an entry that has no size yet, so the acceptance test is not asked here.
    for (uint32_t i = 0; i < m_entries.getCount(); ++i) {
        if (!m_entries[i].inUse && m_entries[i].capacity == 0)
            return int32_t(i);
    }
    return -1;
}

int32_t PNetworkOptimizeBufferAllocator::acquire(uint32_t size, const PBufferAcceptance& acceptance)
{
    for (;;) {
        const int32_t found = pick(size, acceptance);
        if (found >= 0) {
            Entry& entry = m_entries[uint32_t(found)];
            entry.inUse = 1;
            if (entry.capacity < size)
                entry.capacity = size;
            return found;
        }
        const uint32_t count = m_entries.getCount();
        // Growth goes from 0 to 16, 32 and then 64 entries.
        const uint32_t grown = count + 16 > 2 * count ? count + 16 : 2 * count;
        if (m_entries.resize(grown) != P_OK)
            return -1;
    }
}

void PNetworkOptimizeBufferAllocator::release(int32_t buffer)
{
    // An index outside the table, such as the -1 of a failed acquire, is ignored.
    if (buffer >= 0 && uint32_t(buffer) < m_entries.getCount())
        m_entries[uint32_t(buffer)].inUse = 0;
}

} // namespace Zaviz
