// The name index of a database: its entered objects in an open-addressing
// hash table (linear probing) keyed by their name hashes. Beside the slots
// lies one control byte per slot, free, removed, or in use with seven bits of
// the hash: probes walk the control bytes, small enough to stay in the cache,
// and read a slot only when its seven bits match. A slot keeps the whole hash
// beside the object, so that a probe reads an object's name only when the
// hashes match and growing moves slots without reading any object.
//
// Removal leaves a marker that look-ups step over; slots move only when an
// insertion rebuilds the table, so a walk over the slots sees every object
// once even while objects leave the index under it.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PObject;

class PObjectNameIndex {
public:
    PObjectNameIndex() = default;
    ~PObjectNameIndex();
    PObjectNameIndex(const PObjectNameIndex&) = delete;
    PObjectNameIndex& operator=(const PObjectNameIndex&) = delete;

    // The object named exactly `name` (`hash` is its hashName), or null.
    PObject* find(uint32_t hash, const char* name) const;
    // Enters the object under its name and name hash: 0; 18 when an object
    // of that name is in; 13 when the table cannot grow (nothing changes on
    // failure).
    PResult insert(PObject* object);
    // The same with the object's name hash given, so that the object itself
    // is read only when a name of the same hash is in.
    PResult insert(PObject* object, uint32_t hash);
    // insert for loops that enter many names: most go to the free slot that
    // ends a run holding no removal marker and no name of the same seven
    // bits, which is decided here inline from the control bytes alone, as
    // insert's look through the whole run would decide it; insert takes any
    // other.
    PResult insertInline(PObject* object, uint32_t hash)
    {
        if ((uint64_t(m_count) + m_removed + 1) * 8 <= uint64_t(getSlotCount()) * 7) {
            const uint8_t tag = tagOf(hash);
            for (uint32_t i = homeOf(hash);; i = (i + 1) & m_mask) {
                const uint8_t control = m_control[i];
                if (control == kFree) {
                    m_control[i] = tag;
                    m_slots[i] = Slot{object, hash};
                    ++m_count;
                    return P_OK;
                }
                if (control == tag || control == kRemoved)
                    break;
            }
        }
        return insert(object, hash);
    }
    // Takes the object out, found by its name hash; false when it is not in.
    bool erase(const PObject* object);
    // Starts fetching the slot a name of the hash is looked up in first.
    void prefetch(uint32_t hash) const;
    // Makes room for `count` objects in all, so that entering that many
    // never rebuilds the table: 0, or 13 (the table stays as it is). A
    // table that has the room already is left alone; none shrinks.
    PResult reserve(uint32_t count);

    uint32_t getCount() const { return m_count; }
    // Slots 0 .. getSlotCount() - 1 for walks: the object of a slot, null
    // for a free one.
    uint32_t getSlotCount() const { return m_slots ? m_mask + 1 : 0; }
    PObject* getObjectAt(uint32_t slot) const;
    // The name hash kept in a slot in use (0 for any other), so that a walk
    // can fetch ahead without reading the objects.
    uint32_t getHashAt(uint32_t slot) const;
    // Empties the index without touching its objects, which have been
    // entered elsewhere.
    void forgetAll();

private:
    struct Slot {
        PObject* object;
        uint32_t hash;
    };
    static constexpr uint8_t kFree = 0;
    static constexpr uint8_t kRemoved = 1;

    static uint8_t tagOf(uint32_t hash) { return uint8_t(0x80u | (hash & 0x7Fu)); }
    uint32_t homeOf(uint32_t hash) const { return uint32_t(hash * 2654435769u) >> m_shift; }
    // Rebuilds the table with room for one more object: 0, or 13.
    PResult rebuild();
    // Moves the objects into a new table of `size` slots (a power of two
    // that holds them): 0, or 13 (nothing changes).
    PResult rebuildAt(uint64_t size);
    // The smallest table that holds `count` objects, seven eighths full.
    static uint64_t sizeFor(uint64_t count);

    // One block: the slots, then the control bytes. A slot is read only
    // when its control byte says it is in use.
    Slot* m_slots = nullptr;
    uint8_t* m_control = nullptr;
    uint32_t m_mask = 0;
    uint32_t m_shift = 32;
    uint32_t m_count = 0;
    uint32_t m_removed = 0;
};

} // namespace Zaviz
