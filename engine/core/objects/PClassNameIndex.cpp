/*
 * Two open-addressing tables with linear probing: a key's code picks a home slot, and a look-up
 * walks on from there until it meets its key or an empty slot. Those walks end because reserve
 * keeps at least half the slots empty, and they miss nothing because eraseAt closes gaps instead
 * of leaving them. Slots point at descriptors and attribute rows without copying names, so the
 * names have to stay readable and unchanged while entered. Nothing here locks, and growth frees
 * the old slot array, so a look-up must not overlap a change.
 */
#include "engine/core/objects/PClassNameIndex.h"

#include <cstring>

#include "engine/core/datatypes/PHashName.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/objects/PClassDescriptor.h"

namespace Zaviz {

namespace {

// Doubling from here keeps the capacity a power of two, which the position masks depend on.
constexpr uint32_t kSmallestCapacity = 64;

// The name hash keeps five bits of each byte and mixes little into its low
// bits, so a slot is taken from the top bits of the code's product with the
// golden ratio.
uint32_t homeOf(uint32_t code, uint32_t capacity)
{
    // The 32-bit product times the capacity, shifted down by 32, lies in 0 to capacity - 1: code 1
    // with 64 slots gives the top six bits of 0x9E3779B1, slot 39.
    return uint32_t((uint64_t(code * 0x9E3779B1u) * capacity) >> 32);
}

// A row's code: its name's hash mixed with the class it belongs to, so that
// rows of one name in many classes spread over the table.
uint32_t attributeCode(const PClassDescriptor* owner, uint32_t hash)
{
    // The code depends on the descriptor's address, so it holds for this run only.
    const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(owner));
    return hash ^ (uint32_t(bits >> 4) * 0x85EBCA6Bu) ^ uint32_t(bits >> 36);
}

} // namespace

PClassNameIndex::~PClassNameIndex()
{
    alignedFree(m_elements.slots);
    alignedFree(m_attributes.slots);
}

bool PClassNameIndex::reserve(Table* table, uint32_t adding)
{
    // Worked out in 64 bits so that a large count cannot wrap. With 32 of 64 slots taken, one more
    // needs 66, and the table doubles to 128.
    const uint64_t needed = (uint64_t(table->count) + adding) * 2;
    if (needed <= table->capacity)
        return true;
    uint64_t capacity = table->capacity ? table->capacity : kSmallestCapacity;
    while (capacity < needed)
        capacity *= 2;
    if (capacity > UINT32_MAX / sizeof(Slot))
        return false;
    Slot* slots = static_cast<Slot*>(alignedAllocate(size_t(capacity) * sizeof(Slot), 16));
    if (!slots)
        return false;
    std::memset(slots, 0, size_t(capacity) * sizeof(Slot));
    Table grown{slots, uint32_t(capacity), 0};
    // Homes depend on the capacity, so each taken slot is placed anew from its stored code,
    // without hashing its name again.
    for (uint32_t i = 0; i < table->capacity; ++i) {
        if (table->slots[i].entry)
            place(&grown, table->slots[i]);
    }
    alignedFree(table->slots);
    *table = grown;
    return true;
}

// Needs a free slot made by reserve, and enters a duplicate without noticing.
void PClassNameIndex::place(Table* table, const Slot& slot)
{
    const uint32_t mask = table->capacity - 1;
    uint32_t position = homeOf(slot.code, table->capacity);
    while (table->slots[position].entry)
        position = (position + 1) & mask;
    table->slots[position] = slot;
    ++table->count;
}

void PClassNameIndex::eraseAt(Table* table, uint32_t position)
{
    const uint32_t mask = table->capacity - 1;
    uint32_t hole = position;
    for (uint32_t next = (hole + 1) & mask; table->slots[next].entry; next = (next + 1) & mask) {
        // A slot may fill the hole unless its home lies cyclically after the
        // hole, up to the slot itself: it would then be probed for past it.
        const uint32_t home = homeOf(table->slots[next].code, table->capacity);
        // The second case is a run that wraps. With the hole at 63 of 64, a slot at 0 whose home
        // is 63 moves back, while one whose home is 0 stays, since its probe starts there.
        const bool homeAfterHole =
            hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
        if (homeAfterHole)
            continue;
        table->slots[hole] = table->slots[next];
        hole = next;
    }
    table->slots[hole] = Slot{0, nullptr, nullptr};
    --table->count;
}

bool PClassNameIndex::enterElement(PClassDescriptor* descriptor, uint32_t hash)
{
    if (!descriptor || !reserve(&m_elements, 1))
        return false;
    place(&m_elements, Slot{hash, descriptor, descriptor});
    return true;
}

void PClassNameIndex::removeElement(const PClassDescriptor* descriptor, uint32_t hash)
{
    if (!descriptor || m_elements.count == 0)
        return;
    const uint32_t mask = m_elements.capacity - 1;
    for (uint32_t position = homeOf(hash, m_elements.capacity); m_elements.slots[position].entry;
         position = (position + 1) & mask) {
        // Matched by pointer, not by name: a class whose name another class holds leaves that
        // entry alone.
        if (m_elements.slots[position].entry == descriptor) {
            eraseAt(&m_elements, position);
            return;
        }
    }
}

PClassDescriptor* PClassNameIndex::findElement(const char* name, uint32_t hash) const
{
    // An empty table may have no slot array and capacity 0, so it is turned away before a mask is
    // formed.
    if (!name || m_elements.count == 0)
        return nullptr;
    const uint32_t mask = m_elements.capacity - 1;
    for (uint32_t position = homeOf(hash, m_elements.capacity); m_elements.slots[position].entry;
         position = (position + 1) & mask) {
        const Slot& slot = m_elements.slots[position];
        if (slot.code == hash && std::strcmp(slot.owner->elementName, name) == 0)
            return const_cast<PClassDescriptor*>(slot.owner);
    }
    return nullptr;
}

bool PClassNameIndex::enterAttributes(const PClassDescriptor* descriptor)
{
    if (!descriptor)
        return false;
    // Room for all the rows is made at once, so the loop cannot fail halfway; a negative row count
    // asks for none.
    if (!reserve(&m_attributes, uint32_t(descriptor->attributeCount > 0 ? descriptor->attributeCount : 0)))
        return false;
    for (int32_t i = 0; i < descriptor->attributeCount; ++i) {
        const PClassAttribute& row = descriptor->attributes[i];
        if (!row.name)
            continue;
        const uint32_t hash = hashName(row.name, 0);
        if (findAttribute(descriptor, row.name, hash))
            continue;
        place(&m_attributes, Slot{attributeCode(descriptor, hash), descriptor, &row});
    }
    return true;
}

void PClassNameIndex::removeAttributes(const PClassDescriptor* descriptor)
{
    if (!descriptor)
        return;
    // Looks for the row itself, so the later row of a repeated name, which was not entered, is
    // simply not found.
    for (int32_t i = 0; i < descriptor->attributeCount && m_attributes.count > 0; ++i) {
        const PClassAttribute* row = &descriptor->attributes[i];
        if (!row->name)
            continue;
        const uint32_t mask = m_attributes.capacity - 1;
        const uint32_t code = attributeCode(descriptor, hashName(row->name, 0));
        for (uint32_t position = homeOf(code, m_attributes.capacity); m_attributes.slots[position].entry;
             position = (position + 1) & mask) {
            // Classes may share one row table: the row is theirs only with
            // the owner.
            const Slot& slot = m_attributes.slots[position];
            if (slot.entry == row && slot.owner == descriptor) {
                eraseAt(&m_attributes, position);
                // The erase may have moved another slot here, so the reference no longer stands
                // for this row.
                break;
            }
        }
    }
}

const PClassAttribute* PClassNameIndex::findAttribute(const PClassDescriptor* descriptor, const char* name,
                                                      uint32_t hash) const
{
    if (!descriptor || !name || m_attributes.count == 0)
        return nullptr;
    const uint32_t mask = m_attributes.capacity - 1;
    const uint32_t code = attributeCode(descriptor, hash);
    for (uint32_t position = homeOf(code, m_attributes.capacity); m_attributes.slots[position].entry;
         position = (position + 1) & mask) {
        const Slot& slot = m_attributes.slots[position];
        if (slot.code != code || slot.owner != descriptor)
            continue;
        const PClassAttribute* row = static_cast<const PClassAttribute*>(slot.entry);
        if (std::strcmp(row->name, name) == 0)
            return row;
    }
    return nullptr;
}

} // namespace Zaviz
