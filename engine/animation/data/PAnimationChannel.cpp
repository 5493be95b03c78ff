/*
 * Samples keyframed values over time and edits their keys in place. A sample runs from a key
 * search, which yields an index and a fraction towards the next key, through sampleAtKey to
 * blendKeys. Edits pack the kept keys at the front of both blocks and then resize both, so that
 * times and values stay paired. Blocks can be shared between channels, so makeBlocksUnique has to
 * run before an edit that is meant for one channel alone; it finds the sharers on a mutex-guarded
 * list that the constructor joins and the destructor leaves. The block setters first drop the
 * cached tables that sampled the channel.
 */
#include "engine/animation/data/PAnimationChannel.h"

#include <cmath>
#include <cstring>

#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationChannelDataBlock.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/core/threads/PMutex.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

// The global list: a sentinel head, circular, under its own mutex. Never
// destroyed, so that channels destroyed during exit still find it.
struct ChannelList {
    // The empty circle points at itself, so linking and unlinking need no null checks at either
    // end.
    ChannelList() { head.next = head.previous = &head; }
    PMutex mutex;
    PAnimationChannelListEl head;
    uint32_t count = 0;
};

ChannelList& channelList()
{
    // Built on first use, so a channel constructed during static initialisation finds the list
    // ready; the language makes that first call thread-safe.
    static ChannelList* const list = new ChannelList;
    return *list;
}

int32_t channelAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationChannel::classDescriptor(), name);
}

// Goes by the key type's name; a null key type counts as not a rotation and is blended linearly.
bool isRotation(const PAnimationKeyType* keyType)
{
    return keyType && std::strcmp(keyType->getName(), "Rotation") == 0;
}

// The fraction of the way from key index to the next one; 0 at the last key
// and between two keys of the same time (no direction to go).
float fractionAt(const float* times, uint32_t count, uint32_t index, float time)
{
    if (index + 1 >= count)
        return 0.0f;
    const float span = times[index + 1] - times[index];
    // Not clamped: between times 2 and 4, time 3 gives 0.5, but time 1 at index 0 gives -0.5, so a
    // time before the first key extrapolates backwards.
    return span != 0.0f ? (time - times[index]) / span : 0.0f;
}

} // namespace

PAnimationChannel::PAnimationChannel(PDatabase* database, const char* name) : PObject(database, name)
{
    ChannelList& list = channelList();
    // Both block pointers are already null here from their member initialisers, so a scan that
    // meets the new channel finds no block to compare.
    PMutexLock lock(&list.mutex);
    next = list.head.next;
    previous = &list.head;
    list.head.next->previous = this;
    list.head.next = this;
    ++list.count;
}

PAnimationChannel::~PAnimationChannel()
{
    {
        // Leaves the list before the links go, so that no scan meets a channel that is being taken
        // apart. The inner scope drops the mutex before releaseLinks runs.
        ChannelList& list = channelList();
        PMutexLock lock(&list.mutex);
        previous->next = next;
        next->previous = previous;
        --list.count;
    }
    releaseLinks();
}

uint32_t PAnimationChannel::getChannelCount()
{
    ChannelList& list = channelList();
    PMutexLock lock(&list.mutex);
    return list.count;
}

PClassDescriptor* PAnimationChannel::classDescriptor()
{
    return PElementSchema::find("ANIMATIONCHANNEL");
}

const PClassDescriptor* PAnimationChannel::getType() const
{
    return classDescriptor();
}

PAnimationKeyType* PAnimationChannel::getKeyType() const
{
    return m_valueBlock ? m_valueBlock->getKeyType() : nullptr;
}

void PAnimationChannel::clearChannelTables()
{
    // The flag spares a channel that no table took the search through the animations; its first
    // link during loading costs one atomic read.
    if (!m_inChannelTable.load(std::memory_order_relaxed))
        return;
    // Lowered before the clearing, so that a mark set by a later table build is not wiped out.
    m_inChannelTable.store(false, std::memory_order_relaxed);
    PAnimation::clearChannelTablesReading(this, nullptr);
}

PResult PAnimationChannel::setTimeBlock(PAnimationChannelDataBlock* block, PLinkHandler* handler)
{
    // The tables go before the link is attempted, so they are dropped even when linking fails.
    clearChannelTables();
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, block, &m_timeBlock);
}

PResult PAnimationChannel::setValueBlock(PAnimationChannelDataBlock* block, PLinkHandler* handler)
{
    clearChannelTables();
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, block, &m_valueBlock);
}

uint32_t PAnimationChannel::getKeyCount() const
{
    if (!m_timeBlock || !m_valueBlock)
        return 0;
    // With 10 times and 8 values only 8 keys count, so every index below the result is valid in
    // both blocks.
    return minUnsigned(m_timeBlock->getKeyCount(), m_valueBlock->getKeyCount());
}

const float* PAnimationChannel::getValue(uint32_t keyIndex) const
{
    if (!m_valueBlock || keyIndex >= m_valueBlock->getKeyCount())
        return nullptr;
    // Keys lie packed, component count floats apart: key 3 of a four-component type starts at
    // float 12. The widening keeps the product from wrapping at 32 bits.
    return m_valueBlock->getKeys() + size_t(keyIndex) * m_valueBlock->getComponentCount();
}

// --- Sampling ---------------------------------------------------------------

uint32_t PAnimationChannel::findKey(float time, float* fraction) const
{
    const uint32_t count = getKeyCount();
    if (fraction)
        *fraction = 0.0f;
    if (count == 0)
        return 0;
    const float* times = m_timeBlock->getKeys();
    // Signed 64-bit bounds let mid - 1 reach -1 without wrapping.
    int64_t low = 0;
    int64_t high = int64_t(count) - 1;
    int64_t mid = high / 2;
    bool atOrAfter = false;
    // Narrows low and high until they meet, then steps back one key if the time lies before the
    // meeting key. Times 0, 1, 2, 3 with time 1.5: mid 1 is at or before, so low becomes 2; mid 2
    // is after, so high becomes 2; the answer is 2 - 1 = 1, fraction 0.5. Among keys of equal time
    // the last one is found.
    for (;;) {
        atOrAfter = !(time < times[mid]);
        if (low == high)
            break;
        if (atOrAfter)
            low = mid + 1 < high ? mid + 1 : high;
        else
            high = mid - 1 > low ? mid - 1 : low;
        mid = (low + high) / 2;
    }
    const uint32_t index = uint32_t(mid > 0 && !atOrAfter ? mid - 1 : mid);
    if (fraction)
        *fraction = fractionAt(times, count, index, time);
    return index;
}

uint32_t PAnimationChannel::findKeyFromHint(float time, uint32_t hint, float* fraction) const
{
    const uint32_t count = getKeyCount();
    if (fraction)
        *fraction = 0.0f;
    if (count == 0)
        return 0;
    const float* times = m_timeBlock->getKeys();
    // A hint left over from before keys were removed is pulled back to the last key.
    uint32_t index = minUnsigned(hint, count - 1);
    // Strictly below, so a time equal to the next key's stays on the current key: times 0, 1, 2
    // with time 1 and hint 0 give index 0, fraction 1, where findKey gives index 1, fraction 0.
    // With distinct key times both blend to key 1's value. The walk is short when the time moves
    // little between calls.
    while (index + 1 < count && times[index + 1] < time)
        ++index;
    while (index > 0 && times[index] > time)
        --index;
    if (fraction)
        *fraction = fractionAt(times, count, index, time);
    return index;
}

void PAnimationChannel::sampleAtKey(uint32_t keyIndex, float fraction, float out[4]) const
{
    const uint32_t count = getKeyCount();
    const bool hasA = keyIndex < count;
    // Testing keyIndex itself first matters for the largest index, where keyIndex + 1 wraps to 0
    // and would pass as a valid key.
    const bool hasB = keyIndex < count && keyIndex + 1 < count;
    if (!hasA && !hasB) {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
        return;
    }
    // Four floats per key: the spare floats at the block's end keep the
    // last key's read inside it.
    float a[4];
    float b[4];
    std::memcpy(a, getValue(keyIndex), sizeof a);
    if (!hasB) {
        std::memcpy(out, a, sizeof a);
        return;
    }
    std::memcpy(b, getValue(keyIndex + 1), sizeof b);
    blendKeys(a, b, fraction, isRotation(getKeyType()), out);
}

void PAnimationChannel::blendKeys(const float a[4], const float b[4], float fraction, bool rotation,
                                  float out[4])
{
    // A copy, because the sign may be flipped below; it also lets out be the same array as a or b.
    float first[4];
    std::memcpy(first, a, sizeof first);
    if (rotation) {
        float d = first[0] * b[0] + first[1] * b[1] + first[2] * b[2] + first[3] * b[3];
        // A quaternion and its negation are the same rotation; flipping one end makes the blend
        // take the shorter way round. At fraction 0 the result is then the negated a.
        if (d < 0.0f) {
            d = -d;
            for (float& component : first)
                component = -component;
        }
        // Keys further apart than this are blended along the arc; closer ones fall through to the
        // linear blend below. With d 0 and fraction 0.5 the angle is a quarter turn and both
        // weights are about 0.707, where linear weights would be 0.5.
        if (!(d > 0.7f)) {
            float weightA = 1.0f - fraction;
            float weightB = fraction;
            if (d < 0.999f) {
                const float angle = std::acos(d);
                const float sine = std::sin(angle);
                weightA = std::sin((1.0f - fraction) * angle) / sine;
                weightB = std::sin(fraction * angle) / sine;
            }
            for (int i = 0; i < 4; ++i)
                out[i] = first[i] * weightA + b[i] * weightB;
            return;
        }
    }
    for (int i = 0; i < 4; ++i)
        out[i] = first[i] + (b[i] - first[i]) * fraction;
}

void PAnimationChannel::sample(float time, float out[4]) const
{
    float fraction = 0.0f;
    const uint32_t index = findKey(time, &fraction);
    sampleAtKey(index, fraction, out);
}

void PAnimationChannel::sampleFromHint(float time, uint32_t* hint, float out[4]) const
{
    float fraction = 0.0f;
    const uint32_t index = findKeyFromHint(time, hint ? *hint : 0, &fraction);
    if (hint)
        *hint = index;
    sampleAtKey(index, fraction, out);
}

PResult PAnimationChannel::getTimeRange(float* start, float* end) const
{
    // Reads the time block alone, so the range needs no value block. The times ascend, which makes
    // the first and last keys the extremes.
    if (!m_timeBlock || m_timeBlock->getKeyCount() == 0)
        return P_INSUFFICIENT_INFORMATION;
    const float* times = m_timeBlock->getKeys();
    if (start)
        *start = times[0];
    if (end)
        *end = times[m_timeBlock->getKeyCount() - 1];
    return P_OK;
}

// --- Editing ----------------------------------------------------------------

bool PAnimationChannel::isEditable() const
{
    // A key count above zero lets the edits read times[0] and compute count - 1 without wrapping.
    return m_timeBlock && m_valueBlock && getKeyCount() > 0 && m_timeBlock->getKeyType() &&
           m_valueBlock->getKeyType();
}

// Called last in an edit, once the kept keys are packed at the front; no caller uses a key pointer
// fetched earlier after it.
void PAnimationChannel::resizeBlocks(uint32_t count)
{
    m_timeBlock->setKeyType(nullptr, count);
    m_valueBlock->setKeyType(nullptr, count);
}

// Callers go through the keys in ascending order with `to` never above `from`, so no key is
// overwritten before it has been read.
void PAnimationChannel::moveKey(uint32_t from, uint32_t to)
{
    if (from == to)
        return;
    const uint32_t components = m_valueBlock->getComponentCount();
    float* values = m_valueBlock->getKeys();
    m_timeBlock->getKeys()[to] = m_timeBlock->getKeys()[from];
    std::memmove(values + size_t(to) * components, values + size_t(from) * components,
                 components * sizeof(float));
}

PResult PAnimationChannel::clip(float start, float end)
{
    if (!isEditable())
        return P_INSUFFICIENT_INFORMATION;
    if (end < start)
        return P_INVALID_ARGUMENT;
    const uint32_t count = getKeyCount();
    const uint32_t components = m_valueBlock->getComponentCount();
    // Both ends are sampled from the channel as it stands.
    float startValue[4];
    float endValue[4];
    // Has to come before any key is rewritten: when both ends fall between the same two keys,
    // writing the start key first would change what the end is blended from. Only the key type's
    // components are copied back, which relies on there being at most four.
    sample(start, startValue);
    sample(end, endValue);
    float* times = m_timeBlock->getKeys();
    float* values = m_valueBlock->getKeys();

    uint32_t first = 0;
    if (times[0] < start) {
        // Finds the last key at or before start and turns it into the new first key, unless it
        // lies exactly there. Times 0, 1, 2, 3 clipped to 0.5..2.5 keep all four keys: 0 becomes
        // 0.5, 3 becomes 2.5, and after the shift they read 0, 0.5, 1.5, 2.
        while (first + 1 < count && !(start < times[first + 1]))
            ++first;
        if (times[first] != start) {
            std::memcpy(values + size_t(first) * components, startValue, components * sizeof(float));
            times[first] = start;
        }
    }
    uint32_t last = count - 1;
    if (times[last] > end) {
        // Finds the first key at or after end, never going below first, so at least one key is
        // left even when the whole interval lies outside the keys.
        while (last >= first + 1 && !(end > times[last - 1]))
            --last;
        if (times[last] != end) {
            std::memcpy(values + size_t(last) * components, endValue, components * sizeof(float));
            times[last] = end;
        }
    }
    const uint32_t kept = last - first + 1;
    // Each time is shifted once, after its move; the sources still to be read lie further on and
    // are unshifted.
    for (uint32_t i = 0; i < kept; ++i) {
        moveKey(first + i, i);
        times[i] -= start;
    }
    if (kept != count)
        resizeBlocks(kept);
    return P_OK;
}

PResult PAnimationChannel::removeTimeRange(float start, float end)
{
    if (!isEditable())
        return P_INSUFFICIENT_INFORMATION;
    const uint32_t count = getKeyCount();
    float* times = m_timeBlock->getKeys();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const float time = times[i];
        // Open at start and closed at end: removing 1..2 from times 0, 1, 2, 3 keeps the key at 1,
        // drops the one at 2 and moves 3 to 2. No keys are sampled at the cut, and a range over
        // all keys leaves the channel empty.
        if (start < time && time <= end)
            continue;
        moveKey(i, kept);
        if (time > end)
            times[kept] = time - (end - start);
        ++kept;
    }
    if (kept != count)
        resizeBlocks(kept);
    return P_OK;
}

PResult PAnimationChannel::removeKeysInIntervals(const Interval* intervals, uint32_t intervalCount)
{
    if (!isEditable())
        return P_INSUFFICIENT_INFORMATION;
    if (!intervals && intervalCount)
        return P_NULL_POINTER;
    const uint32_t count = getKeyCount();
    const float* times = m_timeBlock->getKeys();
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        bool inside = false;
        // One hit is enough, so overlapping intervals do no harm. Key i is still unmoved here,
        // since kept never passes i. The remaining keys keep their times, so sampling then blends
        // across the gap.
        for (uint32_t k = 0; k < intervalCount && !inside; ++k)
            inside = intervals[k].start <= times[i] && times[i] <= intervals[k].end;
        if (inside)
            continue;
        moveKey(i, kept);
        ++kept;
    }
    if (kept != count)
        resizeBlocks(kept);
    return P_OK;
}

PResult PAnimationChannel::removeKey(uint32_t index)
{
    if (!m_timeBlock || !m_valueBlock)
        return P_INSUFFICIENT_INFORMATION;
    const uint32_t count = getKeyCount();
    if (index >= count)
        return P_OUT_OF_RANGE;
    for (uint32_t i = index + 1; i < count; ++i)
        moveKey(i, i - 1);
    // Both blocks are resized even if the first resize fails; the first failure is the one
    // returned.
    const PResult timeResult = m_timeBlock->setKeyType(nullptr, count - 1);
    const PResult valueResult = m_valueBlock->setKeyType(nullptr, count - 1);
    return timeResult != P_OK ? timeResult : valueResult;
}

PResult PAnimationChannel::makeBlocksUnique(PDatabase* database)
{
    bool timeShared = false;
    bool valueShared = false;
    {
        ChannelList& list = channelList();
        PMutexLock lock(&list.mutex);
        // The sentinel is a bare list element, not a channel, so the loop has to stop before the
        // cast reaches it.
        for (PAnimationChannelListEl* element = list.head.next; element != &list.head;
             element = element->next) {
            const PAnimationChannel* other = static_cast<const PAnimationChannel*>(element);
            if (other == this)
                continue;
            timeShared = timeShared || (m_timeBlock && other->m_timeBlock == m_timeBlock);
            valueShared = valueShared || (m_valueBlock && other->m_valueBlock == m_valueBlock);
        }
    }
    PResult result = P_OK;
    // Cloning happens after the mutex is released. If two channels share a block and both come
    // through here in turn, the first gets a copy and the second, now alone, keeps the original. A
    // failure on the value block leaves the new time block in place.
    if (timeShared) {
        PObject* copy = m_timeBlock->clone(database, &result);
        if (!copy)
            return result != P_OK ? result : P_OUT_OF_MEMORY;
        result = setTimeBlock(static_cast<PAnimationChannelDataBlock*>(copy), nullptr);
        if (result != P_OK)
            return result;
    }
    if (valueShared) {
        PObject* copy = m_valueBlock->clone(database, &result);
        if (!copy)
            return result != P_OK ? result : P_OUT_OF_MEMORY;
        result = setValueBlock(static_cast<PAnimationChannelDataBlock*>(copy), nullptr);
    }
    return result;
}

// --- Scene files and clones -------------------------------------------------------

PResult PAnimationChannel::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* timeText = nullptr;
    const char* valueText = nullptr;
    // Both texts are checked before either link is requested, so a missing value block leaves no
    // request for the time block behind.
    if (!parser->getStringAttribute(channelAttribute("timeBlock"), &timeText) || !timeText || !*timeText ||
        !parser->getStringAttribute(channelAttribute("valueBlock"), &valueText) || !valueText || !*valueText)
        return P_CORRUPT_DATA;
    PResult result = requestFieldLink(this, timeText, &m_timeBlock);
    if (result == P_OK)
        result = requestFieldLink(this, valueText, &m_valueBlock);
    if (result == P_OK)
        result = PObject::load(parser);
    return result;
}

PResult PAnimationChannel::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result =
        parser->writeLinkAttribute(channelAttribute("timeBlock"), P_ATTRIBUTE_LINK, &m_timeBlock);
    if (result == P_OK)
        result = parser->writeLinkAttribute(channelAttribute("valueBlock"), P_ATTRIBUTE_LINK, &m_valueBlock);
    if (result == P_OK)
        result = PObject::save(parser);
    return result;
}

PResult PAnimationChannel::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationChannel* copy = static_cast<PAnimationChannel*>(clone);
    // The handler is given the source's own blocks; no keys are copied here.
    if (m_timeBlock)
        result = copy->setTimeBlock(m_timeBlock, handler);
    if (result == P_OK && m_valueBlock)
        result = copy->setValueBlock(m_valueBlock, handler);
    return result;
}

PResult PAnimationChannel::releaseLinks()
{
    unlinkField(this, &m_timeBlock);
    unlinkField(this, &m_valueBlock);
    return PObject::releaseLinks();
}

PResult PAnimationChannel::postClone()
{
    // A channel lacking a block passes; the checks below concern a complete pair only.
    if (!m_timeBlock || !m_valueBlock)
        return P_OK;
    const char* name = getName() ? getName() : "";
    if (m_timeBlock->getKeyCount() != m_valueBlock->getKeyCount()) {
        Zaviz::printf("Different numbers of time and value keys for PAnimationDataBlock %s", name);
        return P_LINK_INVALIDATED;
    }
    // The counts are known to be equal here, so an empty time block means that both are empty.
    if (m_timeBlock->getKeyCount() == 0) {
        Zaviz::printf("PAnimationChannel::postClone: channel %s has no keys\n", name);
        return P_CORRUPT_DATA;
    }
    // Times are one float a key: a block of another key type read as times
    // would give the keys of its first components.
    if (m_timeBlock->getKeyType() != findAnimationKeyType("Time")) {
        Zaviz::printf("PAnimationChannel::postClone: the time block of channel %s does not hold times\n",
                      name);
        return P_CORRUPT_DATA;
    }
    return P_OK;
}

} // namespace Zaviz
