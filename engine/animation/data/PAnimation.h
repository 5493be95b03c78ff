// An animation: channels, each under the name of the target it drives, and
// constant channels that hold one value for the whole constant time range.
// Per animation set it was sampled through, it keeps a channel table in a
// cache that every change of its channels or names clears, and every change
// of the blocks of a channel it samples or of their keys.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/animation/data/PAnimationChannel.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

class PAnimationChannelDataBlock;
class PAnimationKeyType;
class PAnimationSet;
struct PAnimationSetChannelTable;

class PAnimation : public PObject {
public:
    struct ChannelReference {
        PAnimationChannel* channel;
        char* targetName;
    };
    // 32 bytes: the value first, so that the sampler reads it as four floats.
    struct ConstantChannel {
        float value[4];
        char* targetName;
        PAnimationKeyType* keyType;
    };

    PAnimation(PDatabase* database, const char* name);
    // Frees the names and the channel tables and releases the links.
    ~PAnimation() override;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();
    static PClassDescriptor* channelRefClass();
    static PClassDescriptor* constantChannelClass();

    PResult load(PParser* parser) override;
    PResult save(PParser* parser) override;
    PResult cloneInto(PObject* clone, PLinkHandler* handler) override;
    PResult releaseLinks() override;

    // Channels: 3 for an index out of range, 1 for a missing object or
    // text, 13 when storage cannot be had.
    PResult setChannelCount(uint32_t count);
    PResult setChannel(uint32_t index, PAnimationChannel* channel, PLinkHandler* handler);
    PResult setChannelTargetName(uint32_t index, const char* name);
    PResult addChannel(PAnimationChannel* channel, const char* name);
    // The last channel takes its place; 19 when absent.
    PResult removeChannel(PAnimationChannel* channel);
    uint32_t getChannelCount() const { return m_channelCount; }
    PAnimationChannel* getChannel(uint32_t index) const;
    const char* getChannelTargetName(uint32_t index) const;

    // Constant channels, with the same answers.
    PResult setConstantChannelCount(uint32_t count);
    PResult setConstantChannelValue(uint32_t index, const float value[4]);
    PResult setConstantChannelTargetName(uint32_t index, const char* name);
    PResult setConstantChannelKeyType(uint32_t index, PAnimationKeyType* keyType);
    PResult removeConstantChannel(uint32_t index);
    uint32_t getConstantChannelCount() const { return m_constantCount; }
    const ConstantChannel* getConstantChannel(uint32_t index) const;
    const ConstantChannel* getConstantChannels() const { return m_constants; }

    // 3 when end is below start.
    PResult setConstantChannelRange(float start, float end);
    // 21 when the animation has no constant range (end below start).
    PResult getConstantChannelRange(float* start, float* end) const;
    bool hasConstantRange() const { return !(m_constantEnd < m_constantStart); }

    // The span of every channel's keys and of the constant range: 7 without
    // either, or when a channel has no keys.
    PResult getTimeRange(float* start, float* end) const;

    // Editing every channel (each first given blocks of its own in the
    // animation's database). clip: 5 when end is below start; 3 when the
    // clipped constant range would be inverted. The other two: 7 without
    // channels; they leave the constant range alone.
    PResult clip(float start, float end);
    PResult removeTimeRange(float start, float end);
    PResult removeKeysInIntervals(const PAnimationChannel::Interval* intervals, uint32_t count);

    // The cached channel table for the set, built on first request; null
    // when it cannot be built (storage, counts past 16 bits, or a channel or
    // constant channel that the set has no slot for). Several threads may ask
    // at once (networks sharing the animation are evaluated on the workers):
    // one builds, the others find its table.
    const PAnimationSetChannelTable* getChannelTable(const PAnimationSet* set);
    // Where the tables' list starts: fetched ahead of a frame that looks
    // its table up.
    const void* getChannelTableHead() const { return &m_tables; }
    // Not while any thread may be asking for a table.
    void clearChannelTables();
    // Clears the tables of every animation that has some and samples the
    // channel, or a channel on the block (either may be null): their keys
    // are about to move or be freed, or their count or type to change. The
    // same rule as clearChannelTables.
    static void clearChannelTablesReading(const PAnimationChannel* channel,
                                          const PAnimationChannelDataBlock* block);

private:
    PAnimationSetChannelTable* buildChannelTable(const PAnimationSet* set) const;
    // Under the tables' lock.
    void clearChannelTablesLocked();
    bool samples(const PAnimationChannel* channel, const PAnimationChannelDataBlock* block) const;

    ChannelReference* m_channels = nullptr;
    uint32_t m_channelCount = 0;
    ConstantChannel* m_constants = nullptr;
    uint32_t m_constantCount = 0;
    float m_constantStart = 1.0f;
    float m_constantEnd = -1.0f;
    std::atomic<PAnimationSetChannelTable*> m_tables{nullptr};
    // The list of animations that have tables, under the tables' lock.
    PAnimation* m_tabledPrevious = nullptr;
    PAnimation* m_tabledNext = nullptr;
};

// A copy of the text on the string heap (null for null or out of memory).
char* copyAnimationText(const char* text);

} // namespace Zaviz
