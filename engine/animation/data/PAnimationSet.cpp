/*
 * Holds links to animations and derives from them a list of target names and a table of slots, one
 * slot for each pair of key type and target name that the animations use. rebuild gathers the
 * names and then calls buildSlotTable, which counts, fills and sorts the slots so that findSlot
 * can bisect them. Adding or removing animations does not refresh these tables, so rebuild has to
 * follow. Files store only the animation links. Whoever changes the slots also raises the shared
 * layout count, which tells readers that what they kept of the table is stale.
 */
#include "engine/animation/data/PAnimationSet.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationChannel.h"
#include "engine/animation/data/PAnimationChannelDataBlock.h"
#include "engine/animation/data/PAnimationLayoutChanges.h"
#include "engine/animation/data/PAnimationTargetNameIndex.h"
#include "engine/animation/data/PDatabaseCloneAnimationDeep.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PStringFreeBatch.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

// Length of the pointer array that setTargetNameCount keeps on the stack while it frees names.
constexpr uint32_t kFreeBatchSize = 64;

int32_t setAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationSet::classDescriptor(), name);
}

int32_t animationRefAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationSet::animationRefClass(), name);
}

// Walks the channels and constant channels of every resolved animation in
// set order, calling visit(animation, index within the animation, name, key
// type) for each; channels without a value block (or key type) are passed
// over, as they have no slot.
template <class Visit> void forEachSlotSource(const PAnimationSet& set, Visit visit)
{
    // The order matters to buildSlotTable, where the first source met for a name and key type
    // provides the slot's channel index. In each animation the channels come before the constant
    // channels.
    for (uint32_t a = 0; a < set.getAnimationCount(); ++a) {
        const PAnimation* animation = set.getAnimation(a);
        if (!animation)
            continue;
        for (uint32_t i = 0; i < animation->getChannelCount(); ++i) {
            const PAnimationChannel* channel = animation->getChannel(i);
            if (channel && channel->getValueBlock() && channel->getKeyType())
                visit(i, animation->getChannelTargetName(i), channel->getKeyType());
        }
        for (uint32_t i = 0; i < animation->getConstantChannelCount(); ++i) {
            const PAnimation::ConstantChannel* constant = animation->getConstantChannel(i);
            if (constant->keyType)
                visit(i, constant->targetName, constant->keyType);
        }
    }
}

} // namespace

PAnimationKeyType* PAnimationSlot::getKeyType() const
{
    // The number is the key type's index plus one, which leaves 0 to mean that the slot has no key
    // type.
    return keyTypeNumber ? getAnimationKeyTypeByIndex(keyTypeNumber - 1) : nullptr;
}

PAnimationSet::PAnimationSet(PDatabase* database, const char* name) : PAnimationHierarchyNode(database, name)
{
}

PAnimationSet::~PAnimationSet()
{
    // The links are undone while the entries still exist; only then is the array emptied. The
    // names and slots go last, and that step also raises the layout count.
    releaseLinks();
    resizeLinkArray(&m_animations, 0, this);
    clearNamesAndSlots();
}

PClassDescriptor* PAnimationSet::classDescriptor()
{
    return PElementSchema::find("ANIMATIONSET");
}

PClassDescriptor* PAnimationSet::animationRefClass()
{
    return PElementSchema::find("ANIMATIONREF");
}

const PClassDescriptor* PAnimationSet::getType() const
{
    return classDescriptor();
}

// --- Node interface ---------------------------------------------------------------

uint32_t PAnimationSet::getOutputCount() const
{
    return getAnimationCount();
}

PObject* PAnimationSet::getOutput(uint32_t index)
{
    return getAnimation(index);
}

uint32_t PAnimationSet::getInputCount() const
{
    return 0;
}

PObject* PAnimationSet::getInput(uint32_t)
{
    return nullptr;
}

// A set only puts animations out. It has no inputs, so every index is out of range.
PResult PAnimationSet::setInput(uint32_t, PObject*)
{
    return P_OUT_OF_RANGE;
}

int32_t PAnimationSet::getInputType(uint32_t) const
{
    return P_CONNECTION_NONE;
}

PResult PAnimationSet::getInputName(uint32_t, char*, uint32_t) const
{
    return P_OUT_OF_RANGE;
}

int32_t PAnimationSet::getOutputType(uint32_t index) const
{
    return index < getAnimationCount() ? P_CONNECTION_ANIMATION : P_CONNECTION_NONE;
}

PResult PAnimationSet::getOutputName(uint32_t index, char* buffer, uint32_t length) const
{
    if (index >= getAnimationCount())
        return P_OUT_OF_RANGE;
    const PAnimation* animation = getAnimation(index);
    // An unresolved or unnamed animation gives an empty name, which still needs one byte of buffer
    // for the terminator.
    return copyName(animation && animation->getName() ? animation->getName() : "", buffer, length);
}

bool PAnimationSet::visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument)
{
    // A set has no inputs to walk, so it is left as soon as it is entered. When the visitor
    // refuses entry, leave is not called.
    const bool entered = visitor->enter(this, argument);
    if (entered)
        visitor->leave(this, argument);
    return entered;
}

// --- Animations -------------------------------------------------------------------

PResult PAnimationSet::setAnimationCount(uint32_t count)
{
    return resizeLinkArray(&m_animations, count, this);
}

PResult PAnimationSet::setAnimation(uint32_t index, PAnimation* animation, PLinkHandler* handler)
{
    if (!animation)
        return P_NULL_POINTER;
    if (index >= getAnimationCount())
        return P_OUT_OF_RANGE;
    // Without a handler the link is made through the shared link resolver; cloneInto falls back
    // the same way.
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, animation, &m_animations.data()[index]);
}

PResult PAnimationSet::addAnimation(PAnimation* animation)
{
    if (!animation)
        return P_NULL_POINTER;
    const uint32_t index = getAnimationCount();
    const PResult result = setAnimationCount(index + 1);
    return result == P_OK ? setAnimation(index, animation, nullptr) : result;
}

PResult PAnimationSet::removeAnimation(PAnimation* animation)
{
    const uint32_t count = getAnimationCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (m_animations.get(i) != animation)
            continue;
        const uint32_t last = count - 1;
        // The last link moves into the gap, so the order is not kept: removing A from A, B, C
        // leaves C, B. The entry is unlinked before the move because it still holds the link to
        // the removed animation. Only the first match is removed.
        if (i != last) {
            unlinkField(this, &m_animations.data()[i]);
            moveFieldLink(&m_animations.data()[last], &m_animations.data()[i]);
        }
        return setAnimationCount(last);
    }
    return P_NOT_FOUND;
}

bool PAnimationSet::containsAnimation(const PAnimation* animation) const
{
    for (uint32_t i = 0; i < getAnimationCount(); ++i) {
        if (m_animations.get(i) == animation)
            return true;
    }
    return false;
}

PAnimation* PAnimationSet::findAnimationByName(const char* name) const
{
    if (!name)
        return nullptr;
    for (uint32_t i = 0; i < getAnimationCount(); ++i) {
        PAnimation* animation = m_animations.get(i);
        // Animation names match without regard to case, unlike target names, which findTargetName
        // compares exactly. The first match in set order is returned.
        if (animation && animation->getName() && strcasecmp(animation->getName(), name) == 0)
            return animation;
    }
    return nullptr;
}

// --- Target names -----------------------------------------------------------------

PResult PAnimationSet::setTargetNameCount(uint32_t count)
{
    const uint32_t old = m_targetNames.getCount();
    // The array holds bare pointers to strings the set owns, so the names past the new count must
    // be freed before the entries vanish. The slots are not touched, although they refer to names
    // by index; the callers see to them.
    if (count < old) {
        const char* pending[kFreeBatchSize];
        PStringFreeBatch batch(pending, kFreeBatchSize);
        for (uint32_t i = count; i < old; ++i) {
            batch.add(m_targetNames[i]);
            m_targetNames[i] = nullptr;
        }
    }
    return m_targetNames.resize(count);
}

PResult PAnimationSet::setTargetName(uint32_t index, const char* name)
{
    if (index >= m_targetNames.getCount())
        return P_OUT_OF_RANGE;
    if (!name)
        return P_NULL_POINTER;
    // The former text is freed first, so an entry must hold either null or a string from the
    // string heap. When the copy fails, the entry is left null.
    PStringHeap::free(m_targetNames[index]);
    m_targetNames[index] = copyAnimationText(name);
    return m_targetNames[index] ? P_OK : P_OUT_OF_MEMORY;
}

PResult PAnimationSet::addTargetName(const char* name)
{
    if (!name)
        return P_NULL_POINTER;
    const uint32_t index = m_targetNames.getCount();
    const PResult result = m_targetNames.resize(index + 1);
    return result == P_OK ? setTargetName(index, name) : result;
}

int32_t PAnimationSet::findTargetName(const char* name) const
{
    if (!name)
        return -1;
    for (uint32_t i = 0; i < m_targetNames.getCount(); ++i) {
        // Entries can be null after a failed copy and are passed over. The first exact match wins.
        if (m_targetNames[i] && std::strcmp(m_targetNames[i], name) == 0)
            return int32_t(i);
    }
    return -1;
}

const char* PAnimationSet::getTargetName(uint32_t index) const
{
    return index < m_targetNames.getCount() ? m_targetNames[index] : nullptr;
}

// --- Slots ------------------------------------------------------------------------

const PAnimationSlot* PAnimationSet::getSlot(uint32_t index) const
{
    return index < m_slots.getCount() ? &m_slots[index] : nullptr;
}

int32_t PAnimationSet::findSlot(const PAnimationKeyType* keyType, int32_t targetNameIndex) const
{
    // A negative index is accepted and finds nothing, so the result of findTargetName can be
    // passed in unchecked.
    if (!keyType || targetNameIndex < 0)
        return -1;
    // The key type index fills the top 8 bits and the name index the bits below: type 2 with name
    // 5 gives 2 * 16777216 + 5 = 33554437. It has to match the slot's own sort key, which also
    // orders the table.
    const uint32_t key = keyType->getIndex() << 24 | uint32_t(targetNameIndex);
    // The table is sorted by descending sort key.
    int32_t low = 0;
    // An empty table gives -1 here, so the loop does not run.
    int32_t high = int32_t(m_slots.getCount()) - 1;
    while (low <= high) {
        const int32_t mid = low + (high - low) / 2;
        const uint32_t midKey = m_slots[uint32_t(mid)].getSortKey();
        if (midKey == key)
            return mid;
        // Keys fall as the index rises, so a middle key that is too large means the wanted slot
        // lies further on.
        if (midKey > key)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}

void PAnimationSet::clearNamesAndSlots()
{
    noteAnimationLayoutChanged();
    setTargetNameCount(0);
    m_slots.resize(0);
}

PResult PAnimationSet::rebuild()
{
    // The old names and slots are dropped before any check, so a failure further down leaves an
    // empty table and not a stale one.
    noteAnimationLayoutChanged();
    setTargetNameCount(0);
    m_slots.resize(0);
    // The names are gathered first (pointing into the animations) and
    // stored in one resize, so that a large set does not regrow per name.
    uint64_t referenceCount = 0;
    for (uint32_t a = 0; a < getAnimationCount(); ++a) {
        PAnimation* animation = getAnimation(a);
        if (!animation)
            continue;
        // The channel tables go together with the slots of the old layout.
        animation->clearChannelTables();
        // Slots and channel tables index channels with 16 bits.
        if (animation->getChannelCount() > kMaxTableEntries ||
            animation->getConstantChannelCount() > kMaxTableEntries)
            return P_OUT_OF_RANGE;
        referenceCount += uint64_t(animation->getChannelCount()) + animation->getConstantChannelCount();
    }
    // Without any channels the set correctly ends up with no names and no slots.
    if (referenceCount == 0)
        return P_OK;
    // Keeps the byte size within 32 bits. With 8-byte pointers that allows 536870911 references.
    if (referenceCount * sizeof(const char*) > UINT32_MAX)
        return P_OUT_OF_MEMORY;
    // Sized for the worst case in which every reference has a different name. Channels named hip,
    // knee and hip make 3 references but only 2 names.
    const char** gathered =
        static_cast<const char**>(alignedAllocate(sizeof(const char*) * size_t(referenceCount), 16));
    if (!gathered)
        return P_OUT_OF_MEMORY;
    PAnimationTargetNameIndex names;
    PResult result = P_OK;
    uint32_t nameCount = 0;
    // Keeps the first occurrence of each name, so names are numbered in the order the animations
    // mention them. Once an add has failed, the later calls do nothing and the first error is
    // kept.
    auto merge = [&](const char* name) {
        if (result != P_OK || !name || names.find(name) >= 0)
            return;
        result = names.add(name, nameCount);
        if (result == P_OK)
            gathered[nameCount++] = name;
    };
    for (uint32_t a = 0; a < getAnimationCount() && result == P_OK; ++a) {
        const PAnimation* animation = getAnimation(a);
        if (!animation)
            continue;
        for (uint32_t i = 0; i < animation->getChannelCount(); ++i)
            merge(animation->getChannelTargetName(i));
        for (uint32_t i = 0; i < animation->getConstantChannelCount(); ++i)
            merge(animation->getConstantChannel(i)->targetName);
    }
    // Slots store the name index in 16 bits, so the number of names is limited like the number of
    // channels.
    if (result == P_OK && nameCount > kMaxTableEntries)
        result = P_OUT_OF_RANGE;
    // Zeroed, so that the entries not yet filled are null if a copy fails below and
    // clearNamesAndSlots runs over them.
    if (result == P_OK)
        result = m_targetNames.resizeZeroed(nameCount);
    for (uint32_t i = 0; i < nameCount && result == P_OK; ++i) {
        m_targetNames[i] = copyAnimationText(gathered[i]);
        if (!m_targetNames[i])
            result = P_OUT_OF_MEMORY;
    }
    // Only the array is freed. The strings it points to belong to the animations, and the set now
    // has copies of its own.
    alignedFree(gathered);
    if (result == P_OK)
        result = buildSlotTable();
    if (result != P_OK)
        clearNamesAndSlots();
    return result;
}

// Needs the target names in place, since a source whose name is not in the list gets no slot. It
// counts the slots of each name, fills the table in a second identical pass, sorts it by key, and
// finally records an order grouped by name.
PResult PAnimationSet::buildSlotTable()
{
    // Raised here as well as in rebuild, because removeUnusedTargetNames calls this method
    // directly.
    noteAnimationLayoutChanged();
    const uint32_t nameCount = getTargetNameCount();
    PAnimationTargetNameIndex names;
    for (uint32_t i = 0; i < nameCount; ++i) {
        const PResult result = names.add(getTargetName(i), i);
        // Only a lack of memory ends the build; any other result of adding a name is passed over.
        if (result == P_OUT_OF_MEMORY)
            return result;
    }
    struct NameWork {
        uint32_t mark;
        uint32_t count;
        uint32_t start;
    };
    NameWork* work = nullptr;
    if (nameCount) {
        work = static_cast<NameWork*>(alignedAllocate(sizeof(NameWork) * nameCount, 16));
        if (!work)
            return P_OUT_OF_MEMORY;
        std::memset(work, 0, sizeof(NameWork) * nameCount);
    }
    // Each pass goes key type by key type; a name is counted (or given a
    // slot) once per key type: the mark holds the key type index + 1 that
    // last met it.
    const uint32_t keyTypeCount = getAnimationKeyTypeCount();
    for (uint32_t k = 0; k < keyTypeCount; ++k) {
        forEachSlotSource(*this, [&](uint32_t, const char* name, const PAnimationKeyType* keyType) {
            const int32_t index = names.find(name);
            // Marks are k + 1 and not k, so that the zeroed records do not look as if key type 0
            // had already met them.
            if (keyType->getIndex() != k || index < 0 || work[index].mark == k + 1)
                return;
            work[index].mark = k + 1;
            ++work[index].count;
        });
    }
    uint32_t total = 0;
    for (uint32_t i = 0; i < nameCount; ++i) {
        // A running sum gives each name its own range in the name-grouped order: counts of 2 and 1
        // give starts 0 and 2 and a total of 3.
        work[i].start = total;
        total += work[i].count;
        // Without this reset, a name would still carry the mark of the last key type that counted
        // it, and the second pass would skip its slot for that type.
        work[i].mark = 0;
    }
    PResult result = total > kMaxTableEntries ? P_OUT_OF_RANGE : m_slots.resizeZeroed(total);
    if (result != P_OK) {
        alignedFree(work);
        return result;
    }
    uint32_t filled = 0;
    for (uint32_t k = 0; k < keyTypeCount; ++k) {
        forEachSlotSource(*this, [&](uint32_t channel, const char* name, const PAnimationKeyType* keyType) {
            const int32_t index = names.find(name);
            // The same tests as in the counting pass, so both agree on the slots. The last one
            // also keeps the writes inside the table.
            if (keyType->getIndex() != k || index < 0 || work[index].mark == k + 1 || filled == total)
                return;
            work[index].mark = k + 1;
            // The last field stays 0 until the table is sorted, because it refers to final
            // positions.
            m_slots[filled++] =
                PAnimationSlot{k + 1, uint16_t(index), uint16_t(channel), keyType->getFlags(), 0};
        });
    }
    PAnimationSlot* slots = m_slots.data();
    // This is the descending order findSlot bisects. Slots of one key type end up side by side,
    // with the higher name indices first.
    std::sort(slots, slots + total, [](const PAnimationSlot& a, const PAnimationSlot& b) {
        return a.getSortKey() > b.getSortKey();
    });
    for (uint32_t position = 0; position < total; ++position) {
        const uint32_t name = slots[position].targetNameIndex;
        // Read as a list, nameMajorMap visits the slots name by name. If the sorted slots have the
        // names 1, 0, 0 and the starts are 0 and 2, position 0 is written to entry 2 and positions
        // 1 and 2 to entries 0 and 1, giving 1, 2, 0. The map is independent of the slot that
        // happens to carry each entry.
        slots[work[name].start++].nameMajorMap = position;
    }
    alignedFree(work);
    return P_OK;
}

PResult PAnimationSet::removeUnusedTargetNames()
{
    const uint32_t count = getTargetNameCount();
    if (count == 0)
        return P_OK;
    bool* used = static_cast<bool*>(alignedAllocate(count, 16));
    if (!used)
        return P_OUT_OF_MEMORY;
    std::memset(used, 0, count);
    for (uint32_t a = 0; a < getAnimationCount(); ++a) {
        const PAnimation* animation = getAnimation(a);
        if (!animation)
            continue;
        for (uint32_t i = 0; i < animation->getChannelCount(); ++i) {
            // A missing or unlisted name gives -1 and marks nothing.
            const int32_t index = findTargetName(animation->getChannelTargetName(i));
            if (index >= 0)
                used[index] = true;
        }
        for (uint32_t i = 0; i < animation->getConstantChannelCount(); ++i) {
            const int32_t index = findTargetName(animation->getConstantChannel(i)->targetName);
            if (index >= 0)
                used[index] = true;
        }
    }
    // The last used name fills the first gap, again and again.
    uint32_t end = count;
    // With a, b, c, d of which a and d are used, b is freed and d takes its place; then c is freed
    // and the list ends as a, d. Names can change their order, but each string is moved and not
    // copied.
    for (uint32_t i = 0; i < end; ++i) {
        if (used[i])
            continue;
        PStringHeap::free(m_targetNames[i]);
        m_targetNames[i] = nullptr;
        // Drops unused names from the tail first, so that the name moved into the gap is a used
        // one.
        while (end > i + 1 && !used[end - 1]) {
            PStringHeap::free(m_targetNames[end - 1]);
            m_targetNames[end - 1] = nullptr;
            --end;
        }
        // Nothing used is left above the gap, so the list ends at the gap itself.
        if (end == i + 1) {
            end = i;
            break;
        }
        m_targetNames[i] = m_targetNames[end - 1];
        // Cleared because the string now belongs to the gap's entry; otherwise setTargetNameCount
        // would free it with the tail.
        m_targetNames[end - 1] = nullptr;
        --end;
    }
    alignedFree(used);
    PResult result = setTargetNameCount(end);
    // The slots index names by position: they follow the new order.
    for (uint32_t a = 0; a < getAnimationCount(); ++a) {
        if (PAnimation* animation = getAnimation(a))
            animation->clearChannelTables();
    }
    if (result == P_OK)
        result = buildSlotTable();
    return result;
}

PResult PAnimationSet::mergeIdenticalChannelDataBlocks()
{
    // Channels in order, animation by animation.
    uint32_t channelCount = 0;
    for (uint32_t a = 0; a < getAnimationCount(); ++a) {
        if (const PAnimation* animation = getAnimation(a))
            channelCount += animation->getChannelCount();
    }
    if (channelCount == 0)
        return P_OK;
    PAnimationChannel** channels =
        static_cast<PAnimationChannel**>(alignedAllocate(sizeof(PAnimationChannel*) * channelCount, 16));
    if (!channels)
        return P_OUT_OF_MEMORY;
    // Lists null channels too, so that the entries match the count taken above; the pair loop
    // skips them.
    uint32_t listed = 0;
    for (uint32_t a = 0; a < getAnimationCount(); ++a) {
        const PAnimation* animation = getAnimation(a);
        for (uint32_t i = 0; animation && i < animation->getChannelCount(); ++i)
            channels[listed++] = animation->getChannel(i);
    }
    auto merge = [](PAnimationChannel* keeper, PAnimationChannel* other, bool time) {
        PAnimationChannelDataBlock* kept = time ? keeper->getTimeBlock() : keeper->getValueBlock();
        PAnimationChannelDataBlock* dropped = time ? other->getTimeBlock() : other->getValueBlock();
        // Once two channels share a block, the later comparisons stop at kept == dropped. If three
        // channels have equal blocks, the first round gives all of them the first block, and the
        // pair of the second and third has nothing left to do.
        if (!kept || !dropped || kept == dropped || !kept->isIdentical(dropped))
            return;
        Zaviz::printf("AnimationChannelDataBlocks %s and %s are identical, merging...\n",
                      kept->getName() ? kept->getName() : "", dropped->getName() ? dropped->getName() : "");
        // Only this channel's link changes. The dropped block is not deleted here, as other
        // channels may use it.
        if (time)
            other->setTimeBlock(kept, nullptr);
        else
            other->setValueBlock(kept, nullptr);
    };
    // Compares each pair once, and the earlier channel's block is kept. The work grows with the
    // square of the channel count. Time blocks are matched with time blocks and value blocks with
    // value blocks.
    for (uint32_t first = 0; first < listed; ++first) {
        for (uint32_t second = first + 1; second < listed; ++second) {
            if (!channels[first] || !channels[second])
                continue;
            merge(channels[first], channels[second], true);
            merge(channels[first], channels[second], false);
        }
    }
    alignedFree(channels);
    return P_OK;
}

PAnimation* PAnimationSet::cloneAnimation(PAnimation* animation, PAnimationSet* source, PDatabase* database)
{
    // The animation must belong to the given source set; otherwise nothing is cloned.
    if (!animation || !source || !source->containsAnimation(animation))
        return nullptr;
    PDatabase* target = database ? database : animation->getDatabase();
    PDatabaseCloneAnimationDeep cloner(animation->getDatabase(), target);
    PResult result = P_OK;
    PObject* object = animation->cloneWithHandler(target, &cloner, &result);
    if (!object)
        return nullptr;
    // The clone counts only once the cloner has finished its part; if that fails, it is deleted
    // before it enters the set.
    if (cloner.finish() != P_OK) {
        delete object;
        return nullptr;
    }
    PAnimation* clone = static_cast<PAnimation*>(object);
    // A clone from another set can bring names this set does not know. They are added at the end,
    // so the indices held by existing slots stay valid. The slots themselves are not rebuilt here.
    if (source != this) {
        for (uint32_t i = 0; i < clone->getChannelCount(); ++i) {
            const char* name = clone->getChannelTargetName(i);
            if (name && findTargetName(name) < 0)
                addTargetName(name);
        }
        for (uint32_t i = 0; i < clone->getConstantChannelCount(); ++i) {
            const char* name = clone->getConstantChannel(i)->targetName;
            if (name && findTargetName(name) < 0)
                addTargetName(name);
        }
    }
    if (addAnimation(clone) != P_OK)
        return nullptr;
    return clone;
}

// --- Scene files and clones -------------------------------------------------------

PResult PAnimationSet::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t count = 0;
    // Each animation takes a reference element in the file, so a count above the bytes left cannot
    // be right and is refused before the array grows.
    if (!parser->readAttribute(setAttribute("animationCount"), &count) || count < 0 ||
        uint64_t(count) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    // The array has its full size before any link is requested, because each request is given the
    // address of its entry.
    PResult result = setAnimationCount(uint32_t(count));
    if (result == P_OK)
        result = PAnimationHierarchyNode::load(parser);
    for (uint32_t i = 0; result == P_OK && i < getAnimationCount(); ++i) {
        if (!parser->isCurrentElement(animationRefClass()))
            return P_CORRUPT_DATA;
        const char* link = nullptr;
        if (!parser->getStringAttribute(animationRefAttribute("animation"), &link) || !link || !*link)
            return P_CORRUPT_DATA;
        // The file names the animation by a link string. The walks over the set skip entries that
        // are still null.
        result = requestFieldLink(this, link, &m_animations.data()[i]);
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
    }
    return result;
}

// Target names and slots are not written, since they can be derived again from the animations.
PResult PAnimationSet::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t count = int32_t(getAnimationCount());
    PResult result = parser->writeAttribute(setAttribute("animationCount"), P_ATTRIBUTE_INT, &count);
    if (result == P_OK)
        result = PAnimationHierarchyNode::save(parser);
    for (uint32_t i = 0; result == P_OK && i < getAnimationCount(); ++i) {
        result = parser->beginElement(animationRefClass());
        if (result == P_OK)
            result = parser->writeLinkAttribute(animationRefAttribute("animation"), P_ATTRIBUTE_LINK,
                                                &m_animations.data()[i]);
        if (result == P_OK)
            result = parser->endElement();
    }
    return result;
}

PResult PAnimationSet::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationHierarchyNode::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationSet* copy = static_cast<PAnimationSet*>(clone);
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    result = copy->setAnimationCount(getAnimationCount());
    for (uint32_t i = 0; result == P_OK && i < getAnimationCount(); ++i) {
        // Unresolved entries stay empty in the copy, so the others keep their indices.
        if (PAnimation* animation = m_animations.get(i))
            result = linker->linkField(copy, animation, &copy->m_animations.data()[i]);
    }
    // The names are copied but the slots are not; postClone relies on that to tell that the table
    // has yet to be built.
    if (result == P_OK)
        result = copy->setTargetNameCount(getTargetNameCount());
    for (uint32_t i = 0; result == P_OK && i < getTargetNameCount(); ++i) {
        if (getTargetName(i))
            result = copy->setTargetName(i, getTargetName(i));
    }
    return result;
}

PResult PAnimationSet::releaseLinks()
{
    // Undoes the links but keeps the length of the array; the destructor empties it afterwards.
    for (uint32_t i = 0; i < getAnimationCount(); ++i)
        unlinkField(this, &m_animations.data()[i]);
    return PAnimationHierarchyNode::releaseLinks();
}

PResult PAnimationSet::postClone()
{
    // A set that already has slots is left alone. Otherwise rebuild gathers the names anew from
    // the linked animations and replaces those that cloneInto copied.
    return getSlotCount() == 0 ? rebuild() : P_OK;
}

} // namespace Zaviz
