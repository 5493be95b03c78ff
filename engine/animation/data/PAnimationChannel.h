// A keyframed channel: a time block (key type "Time", one ascending float per
// key) paired with a value block whose key type is the channel's. Channels
// are sampled by key search and interpolation, and edited in time. Every
// channel is a member of one engine-wide list, kept under its own mutex, so
// that a channel can find the others that share its blocks.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PAnimationChannelDataBlock;
class PAnimationKeyType;

// Membership in the global list of channels.
class PAnimationChannelListEl {
public:
    PAnimationChannelListEl* next = nullptr;
    PAnimationChannelListEl* previous = nullptr;
};

class PAnimationChannel : public PObject, public PAnimationChannelListEl {
public:
    // A closed interval of time, both ends included.
    struct Interval {
        float start;
        float end;
    };

    // Links itself at the head of the global list.
    PAnimationChannel(PDatabase* database, const char* name);
    // Leaves the global list and releases both block links.
    ~PAnimationChannel() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;
    // 22 (with a message) when the two blocks hold different numbers of
    // keys, 6 when a channel with both blocks has no key.
    PResult postClone() override;

    PAnimationChannelDataBlock* getTimeBlock() const { return m_timeBlock; }
    PAnimationChannelDataBlock* getValueBlock() const { return m_valueBlock; }
    // The value block's key type; null without a value block.
    PAnimationKeyType* getKeyType() const;
    // Links through the handler (null: the default handler). The channel
    // tables that sampled the channel are dropped first.
    PResult setTimeBlock(PAnimationChannelDataBlock* block, PLinkHandler* handler);
    PResult setValueBlock(PAnimationChannelDataBlock* block, PLinkHandler* handler);

    // The keys that can be sampled: those that both blocks hold (0 without
    // either block), so that a damaged pair is never read past its end.
    uint32_t getKeyCount() const;
    // The value of a key in the value block; null without a value block or
    // past its key count.
    const float* getValue(uint32_t keyIndex) const;

    // Key search by bisection: the index of the last key at or before the
    // time (0 for a time before the first key) and the unclamped fraction
    // towards the next key (0 at the last key). Index 0, fraction 0 without
    // keys.
    uint32_t findKey(float time, float* fraction) const;
    // The same walking from a hint (a previous answer).
    uint32_t findKeyFromHint(float time, uint32_t hint, float* fraction) const;
    // The value between a key and the next one: four floats (the rotation
    // rule for "Rotation" keys, linear otherwise).
    void sampleAtKey(uint32_t keyIndex, float fraction, float out[4]) const;
    // The value a fraction of the way from key value a to key value b (four
    // floats each): the rotation rule when rotation is set, linear otherwise.
    static void blendKeys(const float a[4], const float b[4], float fraction, bool rotation, float out[4]);
    void sample(float time, float out[4]) const;
    // Samples from the hint and stores the key found into it.
    void sampleFromHint(float time, uint32_t* hint, float out[4]) const;
    // First and last key time: 7 without a time block or keys.
    PResult getTimeRange(float* start, float* end) const;

    // Editing: 7 unless the channel has both blocks and a key.
    // Keeps [start, end] with sampled ends and moves it to time 0; 5 when
    // end is below start.
    PResult clip(float start, float end);
    // Removes the keys with start < t <= end and moves later keys back by
    // end - start.
    PResult removeTimeRange(float start, float end);
    // Removes the keys that lie in any interval (ends included); 1 for null
    // intervals with a count.
    PResult removeKeysInIntervals(const Interval* intervals, uint32_t count);
    // 3 past the count; later keys move down; the resize's result.
    PResult removeKey(uint32_t index);
    // Gives the channel its own copy (in the database) of each block that
    // another channel also uses: 0, or the failing clone's result.
    PResult makeBlocksUnique(PDatabase* database);

    // The number of channels alive (the global list's length).
    static uint32_t getChannelCount();

    // Set by an animation whose channel table took the channel (under the
    // tables' lock); taken back by the next change of its blocks, which then
    // drops such tables.
    void noteInChannelTable() const { m_inChannelTable.store(true, std::memory_order_relaxed); }

private:
    // Drops the channel tables that took the channel, when some may have.
    void clearChannelTables();
    // Both blocks resized to the count (their own results are not reported).
    void resizeBlocks(uint32_t count);
    // Copies key `from` over key `to` in both blocks.
    void moveKey(uint32_t from, uint32_t to);
    bool isEditable() const;

    PAnimationChannelDataBlock* m_timeBlock = nullptr;
    PAnimationChannelDataBlock* m_valueBlock = nullptr;
    mutable std::atomic<bool> m_inChannelTable{false};
};

} // namespace Zaviz
