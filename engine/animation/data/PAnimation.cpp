/*
 * Keeps an animation's channels and constant channels, edits, loads, saves and clones them, and
 * builds a compact table per animation set that tells which slot each of them drives. Both kinds
 * live in arrays of exactly the current count, which are reallocated when the count changes and
 * own their target names. Tables are built on demand by getChannelTable and dropped by edits that
 * change slots or move keys, so the next request rebuilds them. Animations that have tables are
 * linked in one process-wide list under one lock, through which an edit of a shared channel or
 * block finds them.
 */
#include "engine/animation/data/PAnimation.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "engine/animation/data/PAnimationChannelDataBlock.h"
#include "engine/animation/data/PAnimationLayoutChanges.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/data/PAnimationSetChannelTable.h"
#include "engine/animation/data/PAnimationTargetNameIndex.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/core/threads/PMutex.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

// The tables' lock, under which tables are built and published, and the
// list of the animations that have tables, so that an edit of a channel or
// block can find the tables that took it. Never destroyed, so that
// animations destroyed during exit still find it.
struct TabledAnimations {
    PMutex mutex;
    PAnimation* head = nullptr;
};

// The function-local static is made on first use, and C++ makes that initialisation happen once
// even when several threads arrive together.
TabledAnimations& tabledAnimations()
{
    static TabledAnimations* const tabled = new TabledAnimations;
    return *tabled;
}

int32_t animationAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimation::classDescriptor(), name);
}

int32_t channelRefAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimation::channelRefClass(), name);
}

int32_t constantAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimation::constantChannelClass(), name);
}

// Null means either a count of 0 or a failed allocation, so callers test the count as well. No
// constructor runs: T has to be valid as all zero bytes, which gives new entries null links, names
// and key types. The array is released with alignedFree.
template <class T> T* allocateZeroed(uint32_t count)
{
    if (count == 0)
        return nullptr;
    T* array = static_cast<T*>(alignedAllocate(sizeof(T) * size_t(count), 16));
    if (array)
        std::memset(static_cast<void*>(array), 0, sizeof(T) * size_t(count));
    return array;
}

// Replaces an owned name by a copy of the text: 1 for a null text, 13 when
// the copy cannot be had (the old name is freed all the same).
PResult replaceName(char** name, const char* text)
{
    if (!text)
        return P_NULL_POINTER;
    // The copy is made after the old name is freed, so the text must not point into that name.
    PStringHeap::free(*name);
    *name = copyAnimationText(text);
    return *name ? P_OK : P_OUT_OF_MEMORY;
}

// Rounds up to a multiple of step, which must not be 0: with a step of 16, 33 becomes 48 and 32
// stays 32.
uint32_t roundUp(uint32_t value, uint32_t step)
{
    return (value + step - 1) / step * step;
}

} // namespace

// The copy includes the terminating zero and belongs to the caller, who releases it with
// PStringHeap::free. Null comes back for a null text as well as for a failed allocation.
char* copyAnimationText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    char* copy = PStringHeap::allocate(length + 1);
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

PAnimation::PAnimation(PDatabase* database, const char* name) : PObject(database, name)
{
}

// Links are released first, while the arrays that hold the link fields still exist. Setting the
// counts to 0 then frees the names and the arrays.
PAnimation::~PAnimation()
{
    releaseLinks();
    setChannelCount(0);
    setConstantChannelCount(0);
    clearChannelTables();
}

PClassDescriptor* PAnimation::classDescriptor()
{
    return PElementSchema::find("ANIMATION");
}

PClassDescriptor* PAnimation::channelRefClass()
{
    return PElementSchema::find("CHANNELREF");
}

PClassDescriptor* PAnimation::constantChannelClass()
{
    return PElementSchema::find("CONSTANTCHANNEL");
}

const PClassDescriptor* PAnimation::getType() const
{
    return classDescriptor();
}

// --- Channels ---------------------------------------------------------------

PResult PAnimation::setChannelCount(uint32_t count)
{
    // An unchanged count returns before anything is touched, so the existing tables stay valid.
    if (count == m_channelCount)
        return P_OK;
    // The new array is allocated before the old one is changed, so running out of memory leaves
    // the animation as it was.
    ChannelReference* channels = allocateZeroed<ChannelReference>(count);
    if (count && !channels)
        return P_OUT_OF_MEMORY;
    // Entries up to the smaller count are carried over, and the loop further down drops the rest.
    // Going from 5 to 3 carries 0 to 2 and drops 3 and 4; going from 3 to 5 leaves 3 and 4 zeroed.
    const uint32_t carried = minUnsigned(count, m_channelCount);
    // Links follow their members through the resolver.
    for (uint32_t i = 0; i < carried; ++i) {
        moveFieldLink(&m_channels[i].channel, &channels[i].channel);
        channels[i].targetName = m_channels[i].targetName;
    }
    // Dropped entries give up their link and their name before the old array is freed. Carried
    // names are not freed, since the new array has taken over their pointers.
    for (uint32_t i = carried; i < m_channelCount; ++i) {
        unlinkField(this, &m_channels[i].channel);
        PStringHeap::free(m_channels[i].targetName);
    }
    alignedFree(m_channels);
    m_channels = channels;
    m_channelCount = count;
    clearChannelTables();
    return P_OK;
}

// Without a handler the link is made through the shared link resolver; cloning code can pass its
// own. The tables go first because they hold key addresses of the channel being replaced.
PResult PAnimation::setChannel(uint32_t index, PAnimationChannel* channel, PLinkHandler* handler)
{
    if (index >= m_channelCount)
        return P_OUT_OF_RANGE;
    if (!channel)
        return P_NULL_POINTER;
    clearChannelTables();
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, channel, &m_channels[index].channel);
}

// A table stores slots found through the target name, so a new name makes them stale.
PResult PAnimation::setChannelTargetName(uint32_t index, const char* name)
{
    if (index >= m_channelCount)
        return P_OUT_OF_RANGE;
    if (!name)
        return P_NULL_POINTER;
    clearChannelTables();
    return replaceName(&m_channels[index].targetName, name);
}

// Null arguments are refused before the array grows, so they add no entry. Each call reallocates
// the array; for many channels it is cheaper to set the count once and then fill the entries by
// index.
PResult PAnimation::addChannel(PAnimationChannel* channel, const char* name)
{
    if (!channel || !name)
        return P_NULL_POINTER;
    const uint32_t index = m_channelCount;
    PResult result = setChannelCount(index + 1);
    if (result == P_OK)
        result = setChannel(index, channel, nullptr);
    if (result == P_OK)
        result = setChannelTargetName(index, name);
    return result;
}

// Removes the first entry that refers to the channel, and a channel listed twice needs two calls.
// The last entry fills the gap, so order is not kept: removing B from A, B, C, D leaves A, D, C.
PResult PAnimation::removeChannel(PAnimationChannel* channel)
{
    for (uint32_t i = 0; i < m_channelCount; ++i) {
        if (m_channels[i].channel != channel)
            continue;
        const uint32_t last = m_channelCount - 1;
        if (i != last) {
            // The old link is taken off before the last entry's link moves into the same field.
            // When the entry is already the last, setChannelCount does the unlinking and freeing
            // instead.
            unlinkField(this, &m_channels[i].channel);
            moveFieldLink(&m_channels[last].channel, &m_channels[i].channel);
            PStringHeap::free(m_channels[i].targetName);
            m_channels[i].targetName = m_channels[last].targetName;
            // The name now belongs to entry i. Without this null, the shrink below would free it
            // while entry i still points to it.
            m_channels[last].targetName = nullptr;
        }
        return setChannelCount(last);
    }
    return P_NOT_FOUND;
}

// Null stands both for an index out of range and for an entry whose link is not set.
PAnimationChannel* PAnimation::getChannel(uint32_t index) const
{
    return index < m_channelCount ? m_channels[index].channel : nullptr;
}

const char* PAnimation::getChannelTargetName(uint32_t index) const
{
    return index < m_channelCount ? m_channels[index].targetName : nullptr;
}

// --- Constant channels -----------------------------------------------------

PResult PAnimation::setConstantChannelCount(uint32_t count)
{
    // Works like setChannelCount, with no links to move.
    if (count == m_constantCount)
        return P_OK;
    ConstantChannel* constants = allocateZeroed<ConstantChannel>(count);
    if (count && !constants)
        return P_OUT_OF_MEMORY;
    const uint32_t carried = minUnsigned(count, m_constantCount);
    // A plain byte copy is enough, as an entry holds only values, a key type pointer and a name
    // pointer, whose ownership passes to the new array. The test keeps a null array, as with a
    // count of 0, out of memcpy.
    if (carried)
        std::memcpy(constants, m_constants, sizeof(ConstantChannel) * carried);
    for (uint32_t i = carried; i < m_constantCount; ++i)
        PStringHeap::free(m_constants[i].targetName);
    alignedFree(m_constants);
    m_constants = constants;
    m_constantCount = count;
    clearChannelTables();
    return P_OK;
}

// The tables stay, because they hold the slots of constant channels but not their values.
PResult PAnimation::setConstantChannelValue(uint32_t index, const float value[4])
{
    if (index >= m_constantCount)
        return P_OUT_OF_RANGE;
    if (!value)
        return P_NULL_POINTER;
    std::memcpy(m_constants[index].value, value, sizeof m_constants[index].value);
    return P_OK;
}

PResult PAnimation::setConstantChannelTargetName(uint32_t index, const char* name)
{
    if (index >= m_constantCount)
        return P_OUT_OF_RANGE;
    if (!name)
        return P_NULL_POINTER;
    clearChannelTables();
    return replaceName(&m_constants[index].targetName, name);
}

// The slot is found from key type and target name together, so a change of either drops the
// tables. The key type itself is not owned by the entry.
PResult PAnimation::setConstantChannelKeyType(uint32_t index, PAnimationKeyType* keyType)
{
    if (index >= m_constantCount)
        return P_OUT_OF_RANGE;
    if (!keyType)
        return P_NULL_POINTER;
    clearChannelTables();
    m_constants[index].keyType = keyType;
    return P_OK;
}

// The last constant takes the place of the removed one, so indices held by callers may afterwards
// mean another constant. Its name pointer is cleared in the old place to keep the shrink from
// freeing it.
PResult PAnimation::removeConstantChannel(uint32_t index)
{
    if (index >= m_constantCount)
        return P_OUT_OF_RANGE;
    const uint32_t last = m_constantCount - 1;
    if (index != last) {
        PStringHeap::free(m_constants[index].targetName);
        m_constants[index] = m_constants[last];
        m_constants[last].targetName = nullptr;
    }
    return setConstantChannelCount(last);
}

// The pointer leads into the array itself and is dead once the number of constant channels
// changes.
const PAnimation::ConstantChannel* PAnimation::getConstantChannel(uint32_t index) const
{
    return index < m_constantCount ? &m_constants[index] : nullptr;
}

// Start and end may be equal. No table is dropped, since tables record no time range.
PResult PAnimation::setConstantChannelRange(float start, float end)
{
    if (end < start)
        return P_OUT_OF_RANGE;
    m_constantStart = start;
    m_constantEnd = end;
    return P_OK;
}

PResult PAnimation::getConstantChannelRange(float* start, float* end) const
{
    if (!hasConstantRange())
        return P_NOT_INITIALISED;
    if (start)
        *start = m_constantStart;
    if (end)
        *end = m_constantEnd;
    return P_OK;
}

// --- Time ranges and editing --------------------------------------------------

PResult PAnimation::getTimeRange(float* start, float* end) const
{
    // The limits start inverted, so the first range met replaces both. The result spans
    // everything: channels over 0 to 2 and 1 to 5 with a constant range of -1 to 3 give -1 to 5.
    // One channel that is unlinked or has no range fails the whole call, and the outputs are then
    // not written.
    float first = FLT_MAX;
    float last = -FLT_MAX;
    if (m_channelCount == 0 && !hasConstantRange())
        return P_INSUFFICIENT_INFORMATION;
    for (uint32_t i = 0; i < m_channelCount; ++i) {
        float channelStart = 0.0f;
        float channelEnd = 0.0f;
        const PAnimationChannel* channel = m_channels[i].channel;
        if (!channel || channel->getTimeRange(&channelStart, &channelEnd) != P_OK)
            return P_INSUFFICIENT_INFORMATION;
        first = std::min(first, channelStart);
        last = std::max(last, channelEnd);
    }
    if (hasConstantRange()) {
        first = std::min(first, m_constantStart);
        last = std::max(last, m_constantEnd);
    }
    if (start)
        *start = first;
    if (end)
        *end = last;
    return P_OK;
}

PResult PAnimation::clip(float start, float end)
{
    if (end < start)
        return P_INVALID_ARGUMENT;
    // Key storage moves: the tables' key addresses would be stale.
    clearChannelTables();
    for (uint32_t i = 0; i < m_channelCount; ++i) {
        PAnimationChannel* channel = m_channels[i].channel;
        if (!channel)
            continue;
        channel->makeBlocksUnique(getDatabase());
        const PResult result = channel->clip(start, end);
        if (result != P_OK)
            return result;
    }
    if (!hasConstantRange())
        return P_OK;
    // The constant range is cut to the window and then shifted so that the window's start becomes
    // time 0. A range of 1 to 5 clipped to 2 to 4 becomes 0 to 2.
    const float rangeStart = std::max(m_constantStart, start) - start;
    const float rangeEnd = std::min(m_constantEnd, end) - start;
    return setConstantChannelRange(rangeStart, rangeEnd);
}

PResult PAnimation::removeTimeRange(float start, float end)
{
    if (m_channelCount == 0)
        return P_INSUFFICIENT_INFORMATION;
    // The tables are dropped before the first key is touched, since their records point straight
    // into the key storage. The edit stops at the first channel that fails, and channels before it
    // stay edited.
    clearChannelTables();
    for (uint32_t i = 0; i < m_channelCount; ++i) {
        PAnimationChannel* channel = m_channels[i].channel;
        if (!channel)
            continue;
        channel->makeBlocksUnique(getDatabase());
        const PResult result = channel->removeTimeRange(start, end);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

PResult PAnimation::removeKeysInIntervals(const PAnimationChannel::Interval* intervals, uint32_t count)
{
    if (m_channelCount == 0)
        return P_INSUFFICIENT_INFORMATION;
    // As in removeTimeRange, the records' key addresses must be gone before keys are removed. The
    // same intervals are applied to every linked channel.
    clearChannelTables();
    for (uint32_t i = 0; i < m_channelCount; ++i) {
        PAnimationChannel* channel = m_channels[i].channel;
        if (!channel)
            continue;
        channel->makeBlocksUnique(getDatabase());
        const PResult result = channel->removeKeysInIntervals(intervals, count);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

// --- Channel tables -------------------------------------------------------------

const PAnimationSetChannelTable* PAnimation::getChannelTable(const PAnimationSet* set)
{
    if (!set)
        return nullptr;
    // A table is complete before it is published at the head, and never
    // changes after: readers walk the list without the lock.
    auto find = [this, set]() -> PAnimationSetChannelTable* {
        for (PAnimationSetChannelTable* table = m_tables.load(std::memory_order_acquire); table;
             table = table->next) {
            if (table->set == set)
                return table;
        }
        return nullptr;
    };
    // The common case takes no lock. A table belongs to the animation and is freed when the tables
    // are cleared, so a pointer to it must not be used after that.
    if (PAnimationSetChannelTable* found = find())
        return found;
    TabledAnimations& tabled = tabledAnimations();
    PMutexLock lock(&tabled.mutex);
    // Another thread may have built the same table while this one waited for the lock. Searching
    // again keeps one table per set.
    if (PAnimationSetChannelTable* found = find())
        return found;
    PAnimationSetChannelTable* table = buildChannelTable(set);
    // A failed build is not remembered, so the next request tries again.
    if (!table)
        return nullptr;
    // Relaxed order is enough here, because the list head is changed only under the lock this
    // thread holds.
    table->next = m_tables.load(std::memory_order_relaxed);
    // No earlier table means the animation is not yet in the tabled list, so it joins at the head.
    // An animation is in that list exactly while it has tables; a second table must not link it
    // again.
    if (!table->next) {
        m_tabledPrevious = nullptr;
        m_tabledNext = tabled.head;
        if (tabled.head)
            tabled.head->m_tabledPrevious = this;
        tabled.head = this;
    }
    // The release store pairs with the acquire load in the search, so a reader that sees this
    // pointer also sees the finished table and its next pointer.
    m_tables.store(table, std::memory_order_release);
    return table;
}

void PAnimation::clearChannelTables()
{
    // An animation without tables (being made or loaded) is in no list.
    if (!m_tables.load(std::memory_order_acquire))
        return;
    PMutexLock lock(&tabledAnimations().mutex);
    clearChannelTablesLocked();
}

// The caller holds the tables' lock. Taking the whole list in one exchange means that later
// searches find nothing, and an animation that had no tables leaves the tabled list untouched.
void PAnimation::clearChannelTablesLocked()
{
    PAnimationSetChannelTable* table = m_tables.exchange(nullptr, std::memory_order_acq_rel);
    if (!table)
        return;
    TabledAnimations& tabled = tabledAnimations();
    // Without a predecessor this animation is the head of the list, so the head moves on instead.
    if (m_tabledPrevious)
        m_tabledPrevious->m_tabledNext = m_tabledNext;
    else
        tabled.head = m_tabledNext;
    if (m_tabledNext)
        m_tabledNext->m_tabledPrevious = m_tabledPrevious;
    m_tabledPrevious = nullptr;
    m_tabledNext = nullptr;
    // Frames that kept a table of this animation read it no more.
    noteAnimationLayoutChanged();
    while (table) {
        PAnimationSetChannelTable* next = table->next;
        alignedFree(table);
        table = next;
    }
}

// Called for an edit of a channel or block that any number of animations may share. The lock is
// held for the whole walk, which is why the Locked form is used for clearing.
void PAnimation::clearChannelTablesReading(const PAnimationChannel* channel,
                                           const PAnimationChannelDataBlock* block)
{
    TabledAnimations& tabled = tabledAnimations();
    PMutexLock lock(&tabled.mutex);
    for (PAnimation* animation = tabled.head; animation;) {
        // Clearing takes the animation out of the list and nulls its next pointer, so the
        // successor is read beforehand.
        PAnimation* next = animation->m_tabledNext;
        if (animation->samples(channel, block))
            animation->clearChannelTablesLocked();
        animation = next;
    }
}

// Either argument may be null. A null channel matches nothing, as unlinked entries are skipped,
// but a null block needs its own test: a channel without a time or value block would otherwise
// match it.
bool PAnimation::samples(const PAnimationChannel* channel, const PAnimationChannelDataBlock* block) const
{
    for (uint32_t i = 0; i < m_channelCount; ++i) {
        const PAnimationChannel* sampled = m_channels[i].channel;
        if (!sampled)
            continue;
        if (sampled == channel ||
            (block && (sampled->getTimeBlock() == block || sampled->getValueBlock() == block)))
            return true;
    }
    return false;
}

PAnimationSetChannelTable* PAnimation::buildChannelTable(const PAnimationSet* set) const
{
    // Positions, indices and counts are 16 bits wide in the table.
    if (m_channelCount > 0xFFFF || m_constantCount > 0xFFFF)
        return nullptr;
    // Maps each target name of the set to its index, so that channels need no search through all
    // the names. Only running out of memory stops the build; other results of add are passed over.
    PAnimationTargetNameIndex names;
    for (uint32_t i = 0; i < set->getTargetNameCount(); ++i) {
        if (names.add(set->getTargetName(i), i) == P_OUT_OF_MEMORY)
            return nullptr;
    }

    // Pairs a finished record with the slot to sort by and the key type that divides the sorted
    // records into runs.
    struct Item {
        uint32_t slot;
        uint32_t keyTypeIndex;
        PAnimationSetChannelTable::Record record;
    };
    // Sized for the case that every channel can be sampled; itemCount tells how many entries are
    // really used.
    Item* items = allocateZeroed<Item>(m_channelCount);
    if (m_channelCount && !items)
        return nullptr;
    uint16_t* constantSlots = allocateZeroed<uint16_t>(m_constantCount);
    if (m_constantCount && !constantSlots) {
        alignedFree(items);
        return nullptr;
    }
    bool complete = true;
    uint32_t itemCount = 0;
    for (uint32_t i = 0; i < m_channelCount && complete; ++i) {
        // Only channels that can be sampled are described: both blocks, a
        // key type and keys, never more than the keys both blocks hold.
        const PAnimationChannel* channel = m_channels[i].channel;
        // A channel skipped here is read again once its blocks or keys
        // change: those changes drop the table.
        if (channel) {
            channel->noteInChannelTable();
            if (channel->getTimeBlock())
                channel->getTimeBlock()->noteInChannelTable();
            if (channel->getValueBlock())
                channel->getValueBlock()->noteInChannelTable();
        }
        const uint32_t keyCount = channel ? channel->getKeyCount() : 0;
        PAnimationKeyType* keyType = channel ? channel->getKeyType() : nullptr;
        if (!keyType || keyCount == 0)
            continue;
        // One channel without a slot in this set fails the whole table instead of being left out.
        // The two limits come from packedCount, which has 24 bits for the key count and 8 for the
        // component count.
        const int32_t slot = set->findSlot(keyType, names.find(m_channels[i].targetName));
        if (slot < 0 || keyCount > 0xFFFFFF || keyType->getComponentCount() > 0xFF) {
            complete = false;
            break;
        }
        Item& item = items[itemCount++];
        item.slot = uint32_t(slot);
        item.keyTypeIndex = keyType->getIndex();
        item.record.channelIndex = uint16_t(i);
        // These are raw addresses into the blocks' key storage, not copies. Whatever moves or
        // frees that storage has to drop the table.
        item.record.timeKeys = channel->getTimeBlock()->getKeys();
        item.record.valueKeys = channel->getValueBlock()->getKeys();
        // Components go in the top byte and keys in the lower 24 bits: 3 components and 100 keys
        // give 0x03000064.
        item.record.packedCount = keyType->getComponentCount() << 24 | keyCount;
    }
    for (uint32_t i = 0; i < m_constantCount && complete; ++i) {
        const int32_t slot = set->findSlot(m_constants[i].keyType, names.find(m_constants[i].targetName));
        // A negative slot ends the loop and discards the build, so the value cast and stored for
        // it is never used.
        complete = slot >= 0;
        constantSlots[i] = uint16_t(slot);
    }
    PAnimationSetChannelTable* table = nullptr;
    if (complete) {
        // Records are ordered by slot. The sort is stable, so channels that drive the same slot
        // keep their order from the animation.
        std::stable_sort(items, items + itemCount,
                         [](const Item& a, const Item& b) { return a.slot < b.slot; });
        // A run is a stretch of neighbouring records with the same key type. Key type indices 0,
        // 0, 1, 1, 1 make two runs, while 0, 1, 0 makes three.
        uint32_t runCount = 0;
        for (uint32_t i = 0; i < itemCount; ++i) {
            if (i == 0 || items[i].keyTypeIndex != items[i - 1].keyTypeIndex)
                ++runCount;
        }
        const uint32_t positions = itemCount + m_constantCount;
        // Adds one entry beyond the runs and rounds to an even number, so at least one zero entry
        // follows the last run: 2 runs take 4 entries, as do 3.
        const uint32_t runEntries = roundUp(runCount + 1, 2);
        // The leading part is the header, then 2 bytes per position and per run entry, padded so
        // the records start on a multiple of 16. With 3 channels, 2 constants and 2 runs that is
        // 10 + 8 bytes after the header. The offset is stored in 16 bits, so a larger leading part
        // yields no table.
        const uint32_t leading =
            roundUp(uint32_t(sizeof(PAnimationSetChannelTable)) + 2 * positions + 2 * runEntries, 16);
        const uint32_t size =
            roundUp(leading + uint32_t(sizeof(PAnimationSetChannelTable::Record)) * itemCount, 16);
        // On a line of its own: a frame reads the table from its header
        // on, and a table of a few channels then takes two lines, not three.
        if (leading <= 0xFFFF)
            table = static_cast<PAnimationSetChannelTable*>(alignedAllocate(size, 64));
        if (table) {
            // The run lengths below are counted up from this zero, and the padding and spare run
            // entries stay 0.
            std::memset(static_cast<void*>(table), 0, size);
            table->set = set;
            table->leadingSize = uint16_t(leading);
            table->channelCount = uint16_t(itemCount);
            table->constantChannelCount = uint16_t(m_constantCount);
            table->runCount = uint16_t(runCount);
            uint16_t* slotPositions = const_cast<uint16_t*>(table->getSlotPositions());
            PAnimationSetChannelTable::Record* records =
                const_cast<PAnimationSetChannelTable::Record*>(table->getRecords());
            // Position i and record i describe the same channel, so both arrays are filled in the
            // sorted order.
            for (uint32_t i = 0; i < itemCount; ++i) {
                slotPositions[i] = uint16_t(items[i].slot);
                records[i] = items[i].record;
            }
            // Constants follow the channels unsorted: position itemCount + i belongs to constant i
            // of the animation.
            for (uint32_t i = 0; i < m_constantCount; ++i)
                slotPositions[itemCount + i] = constantSlots[i];
            uint16_t* runs = const_cast<uint16_t*>(table->getRuns());
            uint32_t run = 0;
            for (uint32_t i = 0; i < itemCount; ++i) {
                // Uses the same test as the count above, so run ends at runCount - 1 and stays
                // within the reserved entries.
                if (i > 0 && items[i].keyTypeIndex != items[i - 1].keyTypeIndex)
                    ++run;
                ++runs[run];
            }
        }
    }
    // Both scratch arrays are given back whether or not a table was made; the table holds its own
    // copies.
    alignedFree(items);
    alignedFree(constantSlots);
    return table;
}

// --- Scene files and clones -------------------------------------------------------

PResult PAnimation::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t channelCount = 0;
    int32_t constantCount = 0;
    // The channel count is required, whereas a missing constant count leaves 0.
    if (!parser->readAttribute(animationAttribute("channelCount"), &channelCount))
        return P_CORRUPT_DATA;
    parser->readAttribute(animationAttribute("constantChannelCount"), &constantCount);
    // Every channel is an element of its own in the file.
    const uint64_t available = parser->getInputBytesLeft();
    // An element takes at least one byte, so a count above the bytes left cannot be true. Testing
    // this before the arrays are sized keeps a damaged file from asking for a huge allocation. The
    // sum is formed in 64 bits and cannot wrap.
    if (channelCount < 0 || constantCount < 0 || uint64_t(channelCount) + uint64_t(constantCount) > available)
        return P_CORRUPT_DATA;
    float rangeStart = 0.0f;
    float rangeEnd = 0.0f;
    // The range is taken only when both times are present.
    if (parser->readAttribute(animationAttribute("constantChannelStartTime"), &rangeStart) &&
        parser->readAttribute(animationAttribute("constantChannelEndTime"), &rangeEnd)) {
        if (!std::isfinite(rangeStart) || !std::isfinite(rangeEnd))
            return P_CORRUPT_DATA;
        m_constantStart = rangeStart;
        m_constantEnd = rangeEnd;
    }
    PResult result = setChannelCount(uint32_t(channelCount));
    if (result == P_OK)
        result = setConstantChannelCount(uint32_t(constantCount));
    if (result == P_OK)
        result = PObject::load(parser);
    for (uint32_t i = 0; result == P_OK && i < m_channelCount; ++i) {
        if (!parser->isCurrentElement(channelRefClass()))
            return P_CORRUPT_DATA;
        const char* link = nullptr;
        const char* target = nullptr;
        // The link text must not be empty, but an empty target name is accepted, as save writes
        // one for an entry without a name.
        if (!parser->getStringAttribute(channelRefAttribute("channel"), &link) || !link || !*link ||
            !parser->getStringAttribute(channelRefAttribute("targetName"), &target) || !target)
            return P_CORRUPT_DATA;
        result = replaceName(&m_channels[i].targetName, target);
        // The link is only requested by name here, so the channel need not be set yet when load
        // returns.
        if (result == P_OK)
            result = requestFieldLink(this, link, &m_channels[i].channel);
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
    }
    for (uint32_t i = 0; result == P_OK && i < m_constantCount; ++i) {
        if (!parser->isCurrentElement(constantChannelClass()))
            return P_CORRUPT_DATA;
        float value[4];
        const char* target = nullptr;
        const char* typeName = nullptr;
        if (!parser->readAttribute(constantAttribute("value"), value) ||
            !parser->getStringAttribute(constantAttribute("targetName"), &target) || !target ||
            !parser->getStringAttribute(constantAttribute("keyType"), &typeName))
            return P_CORRUPT_DATA;
        // The file names the key type by text. An unknown name fails the load, since no slot could
        // be found for the constant.
        PAnimationKeyType* keyType = findAnimationKeyType(typeName);
        if (!keyType)
            return P_CORRUPT_DATA;
        std::memcpy(m_constants[i].value, value, sizeof value);
        m_constants[i].keyType = keyType;
        result = replaceName(&m_constants[i].targetName, target);
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
    }
    return result;
}

// Writes in the order load reads: counts and range as attributes, then one element per channel,
// then one per constant channel.
PResult PAnimation::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t channelCount = int32_t(m_channelCount);
    const int32_t constantCount = int32_t(m_constantCount);
    PResult result =
        parser->writeAttribute(animationAttribute("channelCount"), P_ATTRIBUTE_INT, &channelCount);
    if (result == P_OK)
        result = parser->writeAttribute(animationAttribute("constantChannelCount"), P_ATTRIBUTE_INT,
                                        &constantCount);
    // The two times are written together or not at all, matching load, which ignores a lone one.
    if (result == P_OK && hasConstantRange()) {
        result = parser->writeAttribute(animationAttribute("constantChannelStartTime"), P_ATTRIBUTE_FLOAT,
                                        &m_constantStart);
        if (result == P_OK)
            result = parser->writeAttribute(animationAttribute("constantChannelEndTime"), P_ATTRIBUTE_FLOAT,
                                            &m_constantEnd);
    }
    if (result == P_OK)
        result = PObject::save(parser);
    for (uint32_t i = 0; result == P_OK && i < m_channelCount; ++i) {
        const char* target = m_channels[i].targetName ? m_channels[i].targetName : "";
        result = parser->beginElement(channelRefClass());
        if (result == P_OK)
            result = parser->writeLinkAttribute(channelRefAttribute("channel"), P_ATTRIBUTE_LINK,
                                                &m_channels[i].channel);
        if (result == P_OK)
            result = parser->writeAttribute(channelRefAttribute("targetName"), P_ATTRIBUTE_STRING, target);
        if (result == P_OK)
            result = parser->endElement();
    }
    for (uint32_t i = 0; result == P_OK && i < m_constantCount; ++i) {
        const ConstantChannel& constant = m_constants[i];
        // An entry made by raising the count has no key type until one is set, and load would
        // refuse a constant without one.
        if (!constant.keyType)
            return P_NOT_INITIALISED;
        result = parser->beginElement(constantChannelClass());
        if (result == P_OK)
            result = parser->writeAttribute(constantAttribute("value"), P_ATTRIBUTE_FLOAT4, constant.value);
        if (result == P_OK)
            result = parser->writeAttribute(constantAttribute("targetName"), P_ATTRIBUTE_STRING,
                                            constant.targetName ? constant.targetName : "");
        if (result == P_OK)
            result = parser->writeAttribute(constantAttribute("keyType"), P_ATTRIBUTE_STRING,
                                            constant.keyType->getName());
        if (result == P_OK)
            result = parser->endElement();
    }
    return result;
}

PResult PAnimation::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The type is checked before the cast below, which is itself unchecked.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimation* copy = static_cast<PAnimation*>(clone);
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    result = copy->setChannelCount(m_channelCount);
    // Links go through the handler, which decides what the copy refers to. Names are duplicated
    // because each animation frees its own, and null names are skipped since replaceName reports
    // them as an error.
    for (uint32_t i = 0; result == P_OK && i < m_channelCount; ++i) {
        if (m_channels[i].channel)
            result = linker->linkField(copy, m_channels[i].channel, &copy->m_channels[i].channel);
        if (result == P_OK && m_channels[i].targetName)
            result = replaceName(&copy->m_channels[i].targetName, m_channels[i].targetName);
    }
    if (result == P_OK)
        result = copy->setConstantChannelCount(m_constantCount);
    for (uint32_t i = 0; result == P_OK && i < m_constantCount; ++i) {
        std::memcpy(copy->m_constants[i].value, m_constants[i].value, sizeof m_constants[i].value);
        // Key types are shared between original and copy. Tables are not copied; the clone builds
        // its own when first asked.
        copy->m_constants[i].keyType = m_constants[i].keyType;
        if (m_constants[i].targetName)
            result = replaceName(&copy->m_constants[i].targetName, m_constants[i].targetName);
    }
    copy->m_constantStart = m_constantStart;
    copy->m_constantEnd = m_constantEnd;
    return result;
}

PResult PAnimation::releaseLinks()
{
    // Out of the tabled list before the channels go: an edit on another
    // thread walks that list under its lock and reads the channels of every
    // animation in it.
    clearChannelTables();
    // Only the links go. The entries, their names and the counts stay until the counts are changed
    // or the animation is destroyed.
    for (uint32_t i = 0; i < m_channelCount; ++i)
        unlinkField(this, &m_channels[i].channel);
    return PObject::releaseLinks();
}

} // namespace Zaviz
