#include "engine/core/database/PObjectNameIndex.h"

#include <cstring>

#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PThreadKeptBlocks.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

namespace {

constexpr uint32_t kSmallestTable = 64;
// Slot indices and counts stay 32-bit.
constexpr uint64_t kLargestTable = uint64_t(1) << 30;

// Tables of the smallest size freed on this thread are kept (by their count
// of slots) for the next index that takes one on it: small databases made and
// dropped one after another (small files loaded in turn) then take their
// table back without the C library's search of its bins, which a table of the
// smallest size, past its per-thread cache, would otherwise cost every time.
using KeptTables = PThreadKeptBlocks<PObjectNameIndex, 2>;

// A table of `size` slots of `bytes` in all, at the alignment of a line.
void* allocateTable(uint64_t size, size_t bytes)
{
    if (size == kSmallestTable) {
        if (void* table = KeptTables::take(kSmallestTable))
            return table;
    }
    return alignedAllocate(bytes, 64);
}

// Frees (or keeps) a table of `size` slots; nothing for null.
void freeTable(void* table, uint64_t size)
{
    if (!table)
        return;
    if (size != kSmallestTable || !KeptTables::keep(table, kSmallestTable))
        alignedFree(table);
}

} // namespace

// Name hashes of names that differ only in their last letters lie close
// together: the home slot is taken from the high bits of their product with
// a large odd constant (homeOf), which spreads them over the table. The table
// is at most seven eighths full, counting removal markers: a probe runs over
// control bytes, dozens to a cache line, and reads a slot only when the seven
// bits of the hash match.

PObjectNameIndex::~PObjectNameIndex()
{
    freeTable(m_slots, getSlotCount());
}

PObject* PObjectNameIndex::find(uint32_t hash, const char* name) const
{
    if (!m_slots || !name)
        return nullptr;
    const uint8_t tag = tagOf(hash);
    for (uint32_t i = homeOf(hash);; i = (i + 1) & m_mask) {
        const uint8_t control = m_control[i];
        if (control == kFree)
            return nullptr;
        if (control == tag && m_slots[i].hash == hash && std::strcmp(m_slots[i].object->getName(), name) == 0)
            return m_slots[i].object;
    }
}

PResult PObjectNameIndex::insert(PObject* object)
{
    return insert(object, object->getNameHash());
}

PResult PObjectNameIndex::insert(PObject* object, uint32_t hash)
{
    if ((uint64_t(m_count) + m_removed + 1) * 8 > uint64_t(getSlotCount()) * 7) {
        const PResult rebuilt = rebuild();
        if (rebuilt != P_OK)
            return rebuilt;
    }
    // The whole run is looked through for the name; the object goes to the
    // first removal marker on the way, else to the free slot that ends it.
    const uint8_t tag = tagOf(hash);
    uint32_t target = 0;
    bool placed = false;
    for (uint32_t i = homeOf(hash);; i = (i + 1) & m_mask) {
        const uint8_t control = m_control[i];
        if (control == kFree) {
            if (!placed)
                target = i;
            break;
        }
        if (control == kRemoved) {
            if (!placed) {
                target = i;
                placed = true;
            }
            continue;
        }
        if (control == tag && m_slots[i].hash == hash &&
            std::strcmp(m_slots[i].object->getName(), object->getName()) == 0)
            return P_DUPLICATE_NAME;
    }
    if (m_control[target] == kRemoved)
        --m_removed;
    m_control[target] = tag;
    m_slots[target] = Slot{object, hash};
    ++m_count;
    return P_OK;
}

bool PObjectNameIndex::erase(const PObject* object)
{
    if (!m_slots)
        return false;
    for (uint32_t i = homeOf(object->getNameHash());; i = (i + 1) & m_mask) {
        const uint8_t control = m_control[i];
        if (control == kFree)
            return false;
        if (control != kRemoved && m_slots[i].object == object) {
            m_control[i] = kRemoved;
            m_slots[i].object = nullptr;
            --m_count;
            ++m_removed;
            return true;
        }
    }
}

void PObjectNameIndex::prefetch(uint32_t hash) const
{
    if (!m_slots)
        return;
    const uint32_t home = homeOf(hash);
    __builtin_prefetch(&m_control[home]);
    // A new name mostly takes its home slot.
    __builtin_prefetch(&m_slots[home], 1);
}

PObject* PObjectNameIndex::getObjectAt(uint32_t slot) const
{
    if (!m_slots || slot > m_mask || m_control[slot] == kFree || m_control[slot] == kRemoved)
        return nullptr;
    return m_slots[slot].object;
}

uint32_t PObjectNameIndex::getHashAt(uint32_t slot) const
{
    if (!m_slots || slot > m_mask || m_control[slot] == kFree || m_control[slot] == kRemoved)
        return 0;
    return m_slots[slot].hash;
}

void PObjectNameIndex::forgetAll()
{
    freeTable(m_slots, getSlotCount());
    m_slots = nullptr;
    m_control = nullptr;
    m_mask = 0;
    m_shift = 32;
    m_count = 0;
    m_removed = 0;
}

PResult PObjectNameIndex::reserve(uint32_t count)
{
    if (uint64_t(count) * 8 <= uint64_t(getSlotCount()) * 7)
        return P_OK;
    const uint64_t size = sizeFor(count);
    if (size > kLargestTable)
        return P_OUT_OF_MEMORY;
    return rebuildAt(size);
}

uint64_t PObjectNameIndex::sizeFor(uint64_t count)
{
    uint64_t size = kSmallestTable;
    while (count * 8 > size * 7 && size <= kLargestTable)
        size *= 2;
    return size;
}

PResult PObjectNameIndex::rebuild()
{
    // Twice the size once the objects fill more than seven sixteenths of
    // it, else the same size without the removal markers.
    uint64_t size = m_slots ? uint64_t(m_mask) + 1 : kSmallestTable;
    if (m_slots && (uint64_t(m_count) + 1) * 16 > size * 7)
        size *= 2;
    if (size > kLargestTable)
        return P_OUT_OF_MEMORY;
    return rebuildAt(size);
}

PResult PObjectNameIndex::rebuildAt(uint64_t size)
{
    // Every control byte is set below, and a slot is read only where its
    // control byte says it is taken: a kept table needs no clearing.
    void* block = allocateTable(size, (sizeof(Slot) + 1) * size_t(size));
    if (!block)
        return P_OUT_OF_MEMORY;

    Slot* oldSlots = m_slots;
    const uint8_t* oldControl = m_control;
    const uint32_t oldSize = getSlotCount();
    m_slots = static_cast<Slot*>(block);
    m_control = reinterpret_cast<uint8_t*>(m_slots + size);
    std::memset(m_control, kFree, size_t(size));
    m_mask = uint32_t(size - 1);
    m_shift = 32;
    for (uint64_t rest = size; rest > 1; rest >>= 1)
        --m_shift;
    m_removed = 0;
    // Names in the table are distinct: each entry goes to the first free
    // slot of its run.
    for (uint32_t k = 0; k < oldSize; ++k) {
        if (oldControl[k] == kFree || oldControl[k] == kRemoved)
            continue;
        uint32_t i = homeOf(oldSlots[k].hash);
        while (m_control[i] != kFree)
            i = (i + 1) & m_mask;
        m_control[i] = oldControl[k];
        m_slots[i] = oldSlots[k];
    }
    freeTable(oldSlots, oldSize);
    return P_OK;
}

} // namespace Zaviz
