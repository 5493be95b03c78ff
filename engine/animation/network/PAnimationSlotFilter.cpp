/*
 * Passes the slot values of a single input through to the output, except for a list of blocked
 * slots. That list is kept in ascending order without duplicates as blocks are added, copied into
 * a job block by buildJobData, and read from there by evaluate, which never touches the filter
 * object itself. Scene files name a block by node and key type rather than by slot index, so
 * loading turns names into indices only when the animation set already has slots. Otherwise the
 * names wait in a pending list until postClone can look them up. Saving turns indices back into
 * names and also writes the blocks still waiting.
 */
#include "engine/animation/network/PAnimationSlotFilter.h"

#include <cstring>

#include "engine/animation/data/PAnimation.h"
#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationJobData.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

int32_t filterAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationSlotFilter::classDescriptor(), name);
}

// Attributes of the element written once per block; those of the filter's own element go through
// filterAttribute.
int32_t blockAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationSlotFilter::blockClass(), name);
}

// The payload is the count of blocked slots followed by their indices, as buildJobData lays it
// out. A blocked slot is skipped, not cleared: its output entry keeps whatever it held before the
// call. With slots 2 and 5 blocked out of 6, entries 0, 1, 3 and 4 are written. Without job data,
// context, output or a first input nothing is written and the result is still P_OK.
PResult evaluate(PAnimationSlotValue* output, PAnimationSlotValue* const* inputs, uint32_t inputCount,
                 const void* jobData, void*, const PAnimationEvalContext* context)
{
    if (!jobData || !output || !context || inputCount == 0 || !inputs || !inputs[0])
        return P_OK;
    const uint32_t* payload =
        static_cast<const uint32_t*>(static_cast<const PAnimationJobData*>(jobData)->getPayload());
    const uint32_t blockedCount = payload[0];
    const uint32_t* blocked = payload + 1;
    // This cursor only moves forward, so the cost is the slots plus the blocked entries, not their
    // product. It relies on the order addBlockedSlot maintains: an index out of order would be
    // stepped over and its slot copied.
    uint32_t next = 0;
    for (uint32_t slot = 0; slot < context->slotCount; ++slot) {
        // Both lists ascend: one walk finds every blocked slot.
        while (next < blockedCount && blocked[next] < slot)
            ++next;
        if (next < blockedCount && blocked[next] == slot)
            continue;
        output[slot] = inputs[0][slot];
    }
    return P_OK;
}

} // namespace

PAnimationSlotFilter::PAnimationSlotFilter(PDatabase* database, const char* name)
    : PAnimationDataSource(database, name)
{
}

PAnimationSlotFilter::~PAnimationSlotFilter()
{
    unlinkField(this, &m_dataSource);
    // Pending entries own copies of their node names, which resizing the list alone would not
    // free.
    clearPending();
}

PClassDescriptor* PAnimationSlotFilter::classDescriptor()
{
    return PElementSchema::find("ANIMATIONSLOTFILTER");
}

PClassDescriptor* PAnimationSlotFilter::blockClass()
{
    return PElementSchema::find("ANIMATIONSLOTFILTERBLOCK");
}

const PClassDescriptor* PAnimationSlotFilter::getType() const
{
    return classDescriptor();
}

// --- Inputs -----------------------------------------------------------------------

uint32_t PAnimationSlotFilter::getInputCount() const
{
    return 1;
}

PObject* PAnimationSlotFilter::getInput(uint32_t index)
{
    return index == 0 ? m_dataSource : nullptr;
}

PResult PAnimationSlotFilter::setInput(uint32_t index, PObject* node)
{
    if (index != 0)
        return P_OUT_OF_RANGE;
    // A null node is let past the type check, because setDataSource takes null as the request to
    // unlink.
    if (node && !asAnimationDataSource(node))
        return P_WRONG_TYPE;
    return setDataSource(asAnimationDataSource(node), nullptr);
}

int32_t PAnimationSlotFilter::getInputType(uint32_t index) const
{
    return index == 0 ? P_CONNECTION_SLOT_ARRAY : P_CONNECTION_NONE;
}

PResult PAnimationSlotFilter::getInputName(uint32_t index, char* buffer, uint32_t length) const
{
    return index == 0 ? inputName("Anim Data Source", buffer, length) : P_OUT_OF_RANGE;
}

bool PAnimationSlotFilter::visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument)
{
    // The visitor's leave is called only when enter accepted this node and the whole source below
    // it was walked; a refusal at either point returns false at once.
    if (!visitor->enter(this, argument))
        return false;
    if (m_dataSource && !m_dataSource->visit(visitor, this))
        return false;
    visitor->leave(this, argument);
    return true;
}

PResult PAnimationSlotFilter::setDataSource(PAnimationDataSource* source, PLinkHandler* handler)
{
    if (!source) {
        unlinkField(this, &m_dataSource);
        return P_OK;
    }
    // Checked before the field is touched, so a source that is turned down leaves the present link
    // as it was.
    const PResult same = checkSameSet(source);
    if (same != P_OK)
        return same;
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, source, &m_dataSource);
}

// --- Blocks -----------------------------------------------------------------------

PResult PAnimationSlotFilter::addBlockedSlot(uint32_t slot)
{
    // Finds the first entry not smaller than the new slot. This is both the insertion place that
    // keeps the list ascending and the only place a duplicate can be.
    const uint32_t count = m_blocked.getCount();
    uint32_t place = 0;
    while (place < count && m_blocked[place] < slot)
        ++place;
    if (place < count && m_blocked[place] == slot)
        return P_OK;
    const PResult result = m_blocked.resize(count + 1);
    if (result != P_OK)
        return result;
    // Moves from the end down so that no entry is overwritten before it has been copied. Adding 4
    // to 2, 5, 9 gives place 1: 9 goes to index 3, 5 to index 2, and 4 is stored at index 1.
    for (uint32_t i = count; i > place; --i)
        m_blocked[i] = m_blocked[i - 1];
    m_blocked[place] = slot;
    return P_OK;
}

PResult PAnimationSlotFilter::addBlock(const char* nodeName, const PAnimationKeyType* keyType)
{
    if (!m_animationSet)
        return P_OK;
    const int32_t slot = m_animationSet->findSlot(keyType, m_animationSet->findTargetName(nodeName));
    // A node and key type the set has no slot for is not an error: there is nothing to block, and
    // the block is dropped.
    return slot < 0 ? P_OK : addBlockedSlot(uint32_t(slot));
}

PResult PAnimationSlotFilter::addPending(const char* nodeName, const PAnimationKeyType* keyType)
{
    const uint32_t count = m_pending.getCount();
    PResult result = m_pending.resize(count + 1);
    if (result != P_OK)
        return result;
    m_pending[count].keyType = keyType;
    m_pending[count].nodeName = copyAnimationText(nodeName);
    if (!m_pending[count].nodeName) {
        // Takes the new entry off again, so that every entry in the list has a name; save would
        // otherwise stop at it.
        m_pending.resize(count);
        return P_OUT_OF_MEMORY;
    }
    return P_OK;
}

void PAnimationSlotFilter::clearPending()
{
    for (uint32_t i = 0; i < m_pending.getCount(); ++i)
        PStringHeap::free(m_pending[i].nodeName);
    m_pending.resize(0);
}

PResult PAnimationSlotFilter::postClone()
{
    PResult result = PAnimationDataSource::postClone();
    // Without a set the names stay pending, and save can still write them.
    if (result != P_OK || !m_animationSet || m_pending.getCount() == 0)
        return result;
    // Slots must exist before addBlock looks them up; in a set not yet rebuilt, the lookups would
    // find nothing and the blocks would be lost.
    result = m_animationSet->rebuild();
    for (uint32_t i = 0; i < m_pending.getCount() && result == P_OK; ++i)
        result = addBlock(m_pending[i].nodeName, m_pending[i].keyType);
    clearPending();
    return result;
}

// --- Evaluation -------------------------------------------------------------------

uint32_t PAnimationSlotFilter::getJobDataSize() const
{
    // Must stay the same sum as in buildJobData: four bytes for the count and four per blocked
    // slot, so three blocked slots need 16 bytes of payload.
    return PAnimationJobData::sizeFor(0, 4 * (m_blocked.getCount() + 1));
}

void* PAnimationSlotFilter::buildJobData(PAnimationNetworkInstance*, uint32_t* size, void*)
{
    const uint32_t count = m_blocked.getCount();
    PAnimationJobData* block = PAnimationJobData::allocate(0, 4 * (count + 1), size);
    if (!block)
        return nullptr;
    uint32_t* payload = static_cast<uint32_t*>(block->getPayload());
    payload[0] = count;
    // memcpy must not be given a null pointer even for zero bytes, so an empty list skips the copy
    // whatever data() returns.
    if (count)
        std::memcpy(payload + 1, m_blocked.data(), 4 * size_t(count));
    return block;
}

PAnimationEvaluateFunction PAnimationSlotFilter::getEvaluateFunction() const
{
    return evaluate;
}

// --- Scene files and clones -------------------------------------------------------

PResult PAnimationSlotFilter::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* source = nullptr;
    int32_t blockCount = 0;
    parser->getStringAttribute(filterAttribute("animDataSource"), &source);
    parser->readAttribute(filterAttribute("blockCount"), &blockCount);
    // Every block is an element of its own in the file.
    if (blockCount < 0 || uint64_t(blockCount) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    PResult result = source ? requestFieldLink(this, source, &m_dataSource) : P_OK;
    // The base class reads its part between the filter's attributes and the block elements, the
    // order in which save writes them.
    if (result == P_OK)
        result = PAnimationDataSource::load(parser);
    for (int32_t i = 0; i < blockCount && result == P_OK; ++i) {
        const char* nodeName = nullptr;
        const char* typeName = nullptr;
        if (!parser->isCurrentElement(blockClass()) ||
            !parser->getStringAttribute(blockAttribute("blockNodeName"), &nodeName) || !nodeName ||
            !parser->getStringAttribute(blockAttribute("blockKeyType"), &typeName))
            return P_CORRUPT_DATA;
        const PAnimationKeyType* keyType = findAnimationKeyType(typeName);
        if (!keyType)
            return P_CORRUPT_DATA;
        // A set read earlier in the file has no slots until it is rebuilt:
        // its blocks wait like those of a set not linked yet.
        const bool slotsKnown = m_animationSet && m_animationSet->getSlotCount() > 0;
        result = slotsKnown ? addBlock(nodeName, keyType) : addPending(nodeName, keyType);
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
    }
    return result;
}

PResult PAnimationSlotFilter::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // Blocks still waiting for the set are kept too.
    const uint32_t listed = m_animationSet ? m_blocked.getCount() : 0;
    // The loop below runs over both lists as one: with 3 listed and 2 pending blocks the count is
    // 5, and index 3 reads the first pending entry. Without a set the stored indices cannot be
    // turned into names, so only pending blocks are counted.
    const int32_t blockCount = int32_t(listed + m_pending.getCount());
    PResult result =
        parser->writeLinkAttribute(filterAttribute("animDataSource"), P_ATTRIBUTE_LINK, &m_dataSource);
    if (result == P_OK)
        result = parser->writeAttribute(filterAttribute("blockCount"), P_ATTRIBUTE_INT, &blockCount);
    if (result == P_OK)
        result = PAnimationDataSource::save(parser);
    for (uint32_t i = 0; i < uint32_t(blockCount) && result == P_OK; ++i) {
        const char* nodeName = nullptr;
        const PAnimationKeyType* keyType = nullptr;
        if (i < listed) {
            const PAnimationSlot* slot = m_animationSet->getSlot(m_blocked[i]);
            nodeName = slot ? m_animationSet->getTargetName(slot->targetNameIndex) : nullptr;
            keyType = slot ? slot->getKeyType() : nullptr;
        } else {
            nodeName = m_pending[i - listed].nodeName;
            keyType = m_pending[i - listed].keyType;
        }
        // The block count is already written by now, so a block that cannot be named fails the
        // save instead of being left out, which would make the count disagree with the elements.
        if (!nodeName || !keyType)
            return P_NOT_INITIALISED;
        result = parser->beginElement(blockClass());
        if (result == P_OK)
            result = parser->writeAttribute(blockAttribute("blockNodeName"), P_ATTRIBUTE_STRING, nodeName);
        if (result == P_OK)
            result = parser->writeAttribute(blockAttribute("blockKeyType"), P_ATTRIBUTE_STRING,
                                            keyType->getName());
        if (result == P_OK)
            result = parser->endElement();
    }
    return result;
}

PResult PAnimationSlotFilter::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationSlotFilter* copy = static_cast<PAnimationSlotFilter*>(clone);
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    if (m_dataSource)
        result = linker->linkField(copy, m_dataSource, &copy->m_dataSource);
    // Resolved blocks are copied as indices, while addPending duplicates each name, so that the
    // copy and this filter each free their own.
    for (uint32_t i = 0; i < m_blocked.getCount() && result == P_OK; ++i)
        result = copy->addBlockedSlot(m_blocked[i]);
    for (uint32_t i = 0; i < m_pending.getCount() && result == P_OK; ++i)
        result = copy->addPending(m_pending[i].nodeName, m_pending[i].keyType);
    return result;
}

PResult PAnimationSlotFilter::releaseLinks()
{
    // Only the link is dropped here; the blocked and pending lists are left as they are.
    unlinkField(this, &m_dataSource);
    return PAnimationDataSource::releaseLinks();
}

} // namespace Zaviz
