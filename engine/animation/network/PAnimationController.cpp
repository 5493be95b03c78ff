#include "engine/animation/network/PAnimationController.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationChannel.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/data/PAnimationSetChannelTable.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/network/PAnimationJobData.h"
#include "engine/animation/network/PAnimationNetworkInstance.h"
#include "engine/animation/network/PAnimationNetworkJobs.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

// Floats of a channel's window of keys: the evaluation reads the keys in
// place, from the window's first key on.
constexpr uint32_t kWindowFloats = 32;

int32_t controllerAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationController::classDescriptor(), name);
}

uint32_t constantChunks(uint32_t constantCount)
{
    return (constantCount + PAnimationController::kConstantChunk - 1) / PAnimationController::kConstantChunk;
}

uint32_t payloadSize(uint32_t channelCount)
{
    return uint32_t(sizeof(PAnimationController::Payload) + sizeof(uint32_t) * channelCount);
}

// What the next frame reads of a channel's keys once its cached key is
// `found` (below the key count): the times from the start of the window it
// walks from that key (as buildJobData places it) to the key after it, and
// the values of the keys it blends.
struct KeyRanges {
    const float* times;
    uint32_t timeBytes;
    const float* values;
    uint32_t valueBytes;

    KeyRanges(const PAnimationSetChannelTable::Record& record, uint32_t found)
    {
        const uint32_t keyCount = record.getKeyCount();
        const uint32_t components = record.getComponentCount();
        const uint32_t start = (found > 0 ? found - 1 : 0) & ~3u;
        const uint32_t timesEnd = std::min(keyCount, std::max(start + 1, found + 2));
        const uint32_t keys = found + 1 < keyCount ? 2 : 1;
        times = record.timeKeys + start;
        timeBytes = 4u * (timesEnd - start);
        values = record.valueKeys + size_t(found) * components;
        valueBytes = 4u * components * keys;
    }
    // The first and last lines of both ranges, which the noting holds.
    bool onSameLines(const KeyRanges& other) const
    {
        auto line = [](const void* address) {
            return reinterpret_cast<uintptr_t>(address) / PAnimationFrameLines::kCacheLine;
        };
        const char* timeEnd = reinterpret_cast<const char*>(times) + timeBytes - 1;
        const char* otherTimeEnd = reinterpret_cast<const char*>(other.times) + other.timeBytes - 1;
        const char* valueEnd = reinterpret_cast<const char*>(values) + valueBytes - 1;
        const char* otherValueEnd = reinterpret_cast<const char*>(other.values) + other.valueBytes - 1;
        return line(times) == line(other.times) && line(timeEnd) == line(otherTimeEnd) &&
               line(values) == line(other.values) && line(valueEnd) == line(otherValueEnd);
    }
};

// Tells the network when a channel's cached key moved from `cached` to
// `found` onto other lines, which it then notes anew; out of the
// evaluation's loop, which a key moving seldom reaches.
[[gnu::noinline]] void tellIfKeyLinesMoved(const PAnimationSetChannelTable::Record& record, uint32_t cached,
                                           uint32_t found, bool* linesMoved)
{
    if (cached < record.getKeyCount() && !KeyRanges(record, found).onSameLines(KeyRanges(record, cached)))
        *linesMoved = true;
}

// The last key at or before the time among m keys (0 for none or a time
// before them all), by bisection.
uint32_t searchKeys(const float* keys, uint32_t count, float time)
{
    if (count == 0)
        return 0;
    int64_t low = 0;
    int64_t high = int64_t(count) - 1;
    int64_t mid = high / 2;
    while (low != high) {
        if (time >= keys[mid])
            low = mid + 1 < high ? mid + 1 : high;
        else
            high = mid - 1 > low ? mid - 1 : low;
        mid = (low + high) / 2;
    }
    return uint32_t(mid > 0 && time < keys[mid] ? mid - 1 : mid);
}

PResult evaluate(PAnimationSlotValue* output, PAnimationSlotValue* const*, uint32_t, const void* jobData,
                 void* nodeMemory, const PAnimationEvalContext* context)
{
    if (!jobData || !output || !context || !nodeMemory)
        return P_OK;
    const PAnimationJobData* block = static_cast<const PAnimationJobData*>(jobData);
    const PAnimationController::Payload* payload =
        static_cast<const PAnimationController::Payload*>(block->getPayload());
    const uint32_t* starts = reinterpret_cast<const uint32_t*>(payload + 1);
    const PAnimationJobDataEntry* entries = block->getEntries();
    const uint32_t channelCount = payload->channelCount;
    const float time = payload->time;
    const PAnimationSetChannelTable* table =
        static_cast<const PAnimationSetChannelTable*>(entries[0].address);
    const uint16_t* positions = table->getSlotPositions();
    uint32_t* memory = static_cast<uint32_t*>(nodeMemory);

    // Constant channels: their value as it stands.
    uint32_t constant = 0;
    for (uint32_t chunk = 0; constant < payload->constantCount; ++chunk) {
        const PAnimationJobDataEntry& entry = entries[1 + chunk];
        const PAnimation::ConstantChannel* records =
            static_cast<const PAnimation::ConstantChannel*>(entry.address);
        const uint32_t inChunk = entry.size / uint32_t(sizeof(PAnimation::ConstantChannel));
        for (uint32_t i = 0; i < inChunk && constant < payload->constantCount; ++i, ++constant) {
            const uint32_t slot = positions[channelCount + constant];
            if (slot >= context->slotCount)
                continue;
            std::memcpy(output[slot].value, records[i].value, sizeof output[slot].value);
            output[slot].description = context->slotTable[slot];
        }
    }

    const uint16_t* runs = table->getRuns();
    const PAnimationSetChannelTable::Record* records = table->getRecords();
    uint32_t channel = 0;
    for (uint32_t run = 0; runs[run] != 0 && channel < channelCount; ++run) {
        const uint32_t slotOfRun = positions[channel];
        const uint32_t flags = slotOfRun < context->slotCount ? context->slotTable[slotOfRun].flags : 0;
        const uint32_t runComponents = records[channel].getComponentCount();
        const uint32_t window = kWindowFloats / (runComponents ? runComponents : 1);
        for (uint32_t k = channel; k < channel + runs[run] && k < channelCount; ++k) {
            const float* allTimes = records[k].timeKeys;
            const float* allValues = records[k].valueKeys;
            const uint32_t count = records[k].getKeyCount();
            const uint32_t components = records[k].getComponentCount();
            const uint32_t start = starts[k];
            const float* times = allTimes + start;
            uint32_t found = 0;
            if (times[0] <= time) {
                const int64_t limit = int64_t(window - 1 < count - start ? window - 1 : count - start);
                // The cached key walked to the time within the window (the
                // cached key lies in the channel's keys, so every time read
                // does), when the time lies within it; else by bisection.
                int64_t index = 0;
                bool inWindow = limit > 0;
                if (inWindow) {
                    index = int64_t(memory[k]) - int64_t(start);
                    while (index >= 0 && time < times[index])
                        --index;
                    if (index < 0)
                        index = 0;
                    // A key at exactly the time is reached, as the
                    // bisection reaches it, so that a stepped channel
                    // holds that key's value whatever key was cached.
                    while (index + 1 < limit && times[index + 1] <= time)
                        ++index;
                    // Times ascend (loading refuses blocks that do not): a
                    // later key of the window past the time puts the
                    // window's last at or past it too, so that its line
                    // is read only when the walk reached it.
                    inWindow = index + 1 < limit || time <= times[limit - 1];
                }
                found = inWindow ? start + uint32_t(index) : start + searchKeys(times, count - start, time);
            } else {
                found = searchKeys(allTimes, start, time);
            }
            // A cached key that moved may read other lines next frame.
            if (found != memory[k]) {
                if (context->linesMoved)
                    tellIfKeyLinesMoved(records[k], memory[k], found, context->linesMoved);
                memory[k] = found;
            }
            float value[4];
            const float* key = allValues + size_t(found) * components;
            if (time <= allTimes[found] || found + 1 >= count || (flags & 8u)) {
                std::memcpy(value, key, sizeof value);
            } else {
                const float span = allTimes[found + 1] - allTimes[found];
                const float fraction = span != 0.0f ? (time - allTimes[found]) / span : 0.0f;
                PAnimationChannel::blendKeys(key, key + components, fraction, (flags & 1u) != 0, value);
            }
            const uint32_t slot = positions[k];
            if (slot >= context->slotCount)
                continue;
            std::memcpy(output[slot].value, value, sizeof value);
            output[slot].description = context->slotTable[slot];
        }
        channel += runs[run];
    }
    return P_OK;
}

} // namespace

PAnimationController::PAnimationController(PDatabase* database, const char* name)
    : PAnimationDataSource(database, name)
{
}

PAnimationController::~PAnimationController()
{
    unlinkField(this, &m_animation);
    unlinkField(this, &m_timeController);
}

PClassDescriptor* PAnimationController::classDescriptor()
{
    return PElementSchema::find("ANIMATIONCONTROLLER");
}

const PClassDescriptor* PAnimationController::getType() const
{
    return classDescriptor();
}

// --- Inputs -----------------------------------------------------------------------

uint32_t PAnimationController::getInputCount() const
{
    return 2;
}

PObject* PAnimationController::getInput(uint32_t index)
{
    if (index == 0)
        return m_timeController;
    return index == 1 ? m_animation : nullptr;
}

PResult PAnimationController::setInput(uint32_t index, PObject* node)
{
    if (index == 0) {
        if (node && !node->isA(PTimeController::classDescriptor()))
            return P_WRONG_TYPE;
        return setTimeController(static_cast<PTimeController*>(node), nullptr);
    }
    if (index == 1) {
        if (node && !node->isA(PAnimation::classDescriptor()))
            return P_WRONG_TYPE;
        return setAnimation(static_cast<PAnimation*>(node), nullptr);
    }
    return P_OUT_OF_RANGE;
}

int32_t PAnimationController::getInputType(uint32_t index) const
{
    if (index == 0)
        return P_CONNECTION_TIME;
    return index == 1 ? P_CONNECTION_ANIMATION : P_CONNECTION_NONE;
}

PResult PAnimationController::getInputName(uint32_t index, char* buffer, uint32_t length) const
{
    if (index == 0)
        return inputName("Time Controller", buffer, length);
    if (index == 1)
        return inputName("Animation", buffer, length);
    return P_OUT_OF_RANGE;
}

bool PAnimationController::visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument)
{
    if (!visitor->enter(this, argument))
        return false;
    if (m_timeController && !m_timeController->visit(visitor, this))
        return false;
    visitor->leave(this, argument);
    return true;
}

PResult PAnimationController::setAnimation(PAnimation* animation, PLinkHandler* handler)
{
    if (animation) {
        if (!m_animationSet)
            return P_INSUFFICIENT_DATA;
        if (!m_animationSet->containsAnimation(animation))
            return P_NOT_FOUND;
    }
    if (!animation) {
        unlinkField(this, &m_animation);
        return P_OK;
    }
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, animation, &m_animation);
}

PResult PAnimationController::setTimeController(PTimeController* controller, PLinkHandler* handler)
{
    if (!controller) {
        unlinkField(this, &m_timeController);
        return P_OK;
    }
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, controller, &m_timeController);
}

// --- Evaluation -------------------------------------------------------------------

uint32_t PAnimationController::getInstanceMemorySize() const
{
    // Two channels of one animation may feed one slot, so the channels are
    // counted as well as the slots.
    const uint32_t slots = m_animationSet ? m_animationSet->getSlotCount() : 0;
    const uint32_t channels = m_animation ? m_animation->getChannelCount() : 0;
    return 4 * (slots > channels ? slots : channels);
}

uint32_t PAnimationController::getJobDataSize() const
{
    if (!m_animation)
        return 0;
    const uint32_t channels = m_animation->getChannelCount();
    const uint32_t constants = m_animation->getConstantChannelCount();
    return PAnimationJobData::sizeFor(1 + (constants ? 1 : 0), payloadSize(channels));
}

uint32_t PAnimationController::getWorkingSize() const
{
    if (!m_animation)
        return 0;
    const PAnimationSetChannelTable* table =
        m_animationSet ? m_animation->getChannelTable(m_animationSet) : nullptr;
    const uint32_t leading = table ? table->leadingSize : 0;
    return 176 * m_animation->getChannelCount() + leading + 32 * m_animation->getConstantChannelCount();
}

void* PAnimationController::buildJobData(PAnimationNetworkInstance* instance, uint32_t* size,
                                         void* nodeMemory)
{
    if (size)
        *size = 0;
    if (!m_animation || !m_animationSet || !nodeMemory)
        return nullptr;
    // The table and the time controller's class from the instance's frame
    // view while it holds for these links: the animation's and the time
    // controller's lines are then not read. Only while the walks fetch
    // ahead: shorter walks find those lines in the caches.
    const PAnimationSetChannelTable* table = nullptr;
    bool plainTime = false;
    const bool viewing = instance && animationNetworksFetchedAhead();
    const bool viewed = viewing && instance->controllerView(this, m_animation, m_animationSet,
                                                            m_timeController, &table, &plainTime);
    if (!viewed) {
        table = m_animation->getChannelTable(m_animationSet);
        if (viewing) {
            plainTime = m_timeController && typeid(*m_timeController) == typeid(PTimeController);
            instance->noteControllerView(this, m_animation, m_animationSet, m_timeController, table,
                                         plainTime);
        }
    }
    if (!table)
        return nullptr;
    const uint32_t channelCount = table->channelCount;
    const uint32_t constantCount = table->constantChannelCount;
    // The table, then the constant channels' chunks: the windows lie in the
    // payload, and their keys are read in place through the table.
    const uint32_t entryCount = 1 + constantChunks(constantCount);
    PAnimationJobData* block = PAnimationJobData::allocate(entryCount, payloadSize(channelCount), size);
    if (!block)
        return nullptr;
    Payload* payload = static_cast<Payload*>(block->getPayload());
    uint32_t* starts = reinterpret_cast<uint32_t*>(payload + 1);
    // The plain class's time is the clock.
    payload->time = !m_timeController ? 0.0f : plainTime ? getAnimationClock() : m_timeController->getTime();
    payload->channelCount = channelCount;
    payload->constantCount = constantCount;
    // Whether the noting may leave out the lines the view spared.
    payload->fromView = viewed ? 1u : 0u;

    PAnimationJobDataEntry* entries = block->getEntries();
    uint32_t* memory = static_cast<uint32_t*>(nodeMemory);
    const PAnimationSetChannelTable::Record* records = table->getRecords();
    for (uint32_t k = 0; k < channelCount; ++k) {
        const uint32_t keyCount = records[k].getKeyCount();
        // The table holds only channels with keys.
        const uint32_t cached = memory[k] < keyCount - 1 ? memory[k] : keyCount - 1;
        // Stored only when it changed: the node memory's line then stays
        // unwritten while the keys do not move.
        if (memory[k] != cached)
            memory[k] = cached;
        starts[k] = (cached > 0 ? cached - 1 : 0) & ~3u;
    }
    entries[0] = PAnimationJobDataEntry{table->leadingSize, 0, table};
    if (constantCount == 0)
        return block;
    // Read only for an animation that has constant channels: the field may
    // lie on a line of the animation that the frame reads nothing else of.
    const PAnimation::ConstantChannel* constants = m_animation->getConstantChannels();
    for (uint32_t chunk = 0, done = 0; done < constantCount; ++chunk) {
        const uint32_t count = constantCount - done < kConstantChunk ? constantCount - done : kConstantChunk;
        entries[1 + chunk] = PAnimationJobDataEntry{count * uint32_t(sizeof(PAnimation::ConstantChannel)), 0,
                                                    constants + done};
        done += count;
    }
    return block;
}

PAnimationBuildFunction PAnimationController::getBuildFunction() const
{
    return [](PAnimationDataSource* node, PAnimationNetworkInstance* instance, uint32_t* size,
              void* nodeMemory) {
        return static_cast<PAnimationController*>(node)->PAnimationController::buildJobData(instance, size,
                                                                                            nodeMemory);
    };
}

PAnimationEvaluateFunction PAnimationController::getEvaluateFunction() const
{
    return evaluate;
}

void PAnimationController::noteFrameLines(PAnimationFrameLines* lines, const void* jobData,
                                          const void* nodeMemory) const
{
    // The fields the build reads; not the class, as the build is called as
    // a function.
    lines->add(&m_animationSet);
    lines->add(&m_animation);
    const PAnimationJobData* block = static_cast<const PAnimationJobData*>(jobData);
    const Payload* payload = block ? static_cast<const Payload*>(block->getPayload()) : nullptr;
    // A build that took the frame view read neither the animation's table
    // list nor the time controller.
    const bool viewed = payload && payload->fromView == 1u;
    if (m_animation && !viewed)
        lines->add(m_animation->getChannelTableHead());
    if (m_timeController && !viewed)
        lines->add(m_timeController);
    if (!jobData || !nodeMemory)
        return;
    const PAnimationJobDataEntry* entries = block->getEntries();
    const uint32_t channelCount = payload->channelCount;
    if (block->entryCount == 0)
        return;
    const PAnimationSetChannelTable* table =
        static_cast<const PAnimationSetChannelTable*>(entries[0].address);
    // The table's header, positions and runs, then its records.
    lines->addRange(table,
                    uint64_t(entries[0].size) + sizeof(PAnimationSetChannelTable::Record) * channelCount, 4);
    // The keys about the time each channel reached (see KeyRanges).
    const PAnimationSetChannelTable::Record* records = table->getRecords();
    const uint32_t* memory = static_cast<const uint32_t*>(nodeMemory);
    for (uint32_t k = 0; k < channelCount; ++k) {
        if (memory[k] >= records[k].getKeyCount())
            continue;
        const KeyRanges ranges(records[k], memory[k]);
        lines->addRange(ranges.times, ranges.timeBytes, 2);
        lines->addRange(ranges.values, ranges.valueBytes, 2);
    }
    for (uint32_t i = 1; i < block->entryCount; ++i)
        lines->addRange(entries[i].address, entries[i].size, 2);
}

// --- Scene files and clones -------------------------------------------------------

PResult PAnimationController::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* animation = nullptr;
    const char* controller = nullptr;
    if (!parser->getStringAttribute(controllerAttribute("animation"), &animation) || !animation ||
        !parser->getStringAttribute(controllerAttribute("timeController"), &controller) || !controller)
        return P_CORRUPT_DATA;
    PResult result = requestFieldLink(this, animation, &m_animation);
    if (result == P_OK)
        result = requestFieldLink(this, controller, &m_timeController);
    return result == P_OK ? PAnimationDataSource::load(parser) : result;
}

PResult PAnimationController::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result =
        parser->writeLinkAttribute(controllerAttribute("animation"), P_ATTRIBUTE_LINK, &m_animation);
    if (result == P_OK)
        result = parser->writeLinkAttribute(controllerAttribute("timeController"), P_ATTRIBUTE_LINK,
                                            &m_timeController);
    return result == P_OK ? PAnimationDataSource::save(parser) : result;
}

PResult PAnimationController::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationController* copy = static_cast<PAnimationController*>(clone);
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    if (m_animation)
        result = linker->linkField(copy, m_animation, &copy->m_animation);
    if (result == P_OK && m_timeController)
        result = linker->linkField(copy, m_timeController, &copy->m_timeController);
    return result;
}

PResult PAnimationController::releaseLinks()
{
    unlinkField(this, &m_animation);
    unlinkField(this, &m_timeController);
    return PAnimationDataSource::releaseLinks();
}

} // namespace Zaviz
