// What the per-frame sampler needs of one animation for one animation set,
// packed into one 16-aligned block so that evaluation touches no object:
// the header, one slot position per channel (in record order) and per
// constant channel, the lengths of the runs of records with one value key
// type (ended by 0), then one record per sampled channel. Built once by the
// animation and kept in its cache until the animation or the set changes.
#pragma once

#include <cstdint>

namespace Zaviz {

class PAnimationSet;

struct PAnimationSetChannelTable {
    // 24 bytes: the count beside the index ahead of the key pointers, so
    // that a small animation's table (header, positions, runs and records)
    // lies in two cache lines.
    struct Record {
        // The channel's index in the animation.
        uint16_t channelIndex;
        uint16_t unused;
        // componentCount << 24 | key count (the keys both blocks hold).
        uint32_t packedCount;
        const float* timeKeys;
        const float* valueKeys;

        uint32_t getComponentCount() const { return packedCount >> 24; }
        uint32_t getKeyCount() const { return packedCount & 0xFFFFFFu; }
    };
    static_assert(sizeof(Record) == 8 + 2 * sizeof(const float*), "a record packs its counts in 8 bytes");

    PAnimationSetChannelTable* next;
    const PAnimationSet* set;
    // Bytes of the header, slot positions and runs, rounded up to 16: the
    // records start there.
    uint16_t leadingSize;
    uint16_t channelCount;
    uint16_t constantChannelCount;
    uint16_t runCount;

    // channelCount positions, then constantChannelCount positions.
    const uint16_t* getSlotPositions() const { return reinterpret_cast<const uint16_t*>(this + 1); }
    // runCount lengths followed by 0.
    const uint16_t* getRuns() const { return getSlotPositions() + channelCount + constantChannelCount; }
    const Record* getRecords() const
    {
        return reinterpret_cast<const Record*>(reinterpret_cast<const uint8_t*>(this) + leadingSize);
    }
};

} // namespace Zaviz
