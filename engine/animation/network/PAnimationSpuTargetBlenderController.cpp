/*
 * Passes an animation slot array through unchanged and gives evaluators the addresses of the node
 * matrices that its slots drive. For a frame, buildJobData turns the set's slot table and the
 * instance's bound targets into a list of matrix addresses, while copyInput, handed out by
 * getEvaluateFunction, moves the slot values from input to output without reading that list. Both
 * go by the same slot index, so entry i of the list belongs to value i. The single input is a link
 * field that setDataSource, load and cloneInto fill and that releaseLinks and the destructor
 * clear.
 */
#include "engine/animation/network/PAnimationSpuTargetBlenderController.h"

#include <cstring>

#include "engine/animation/data/PAnimationSet.h"
#include "engine/animation/network/PAnimationJobData.h"
#include "engine/animation/network/PAnimationNetworkInstance.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/scene/PNode.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

int32_t spuAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationSpuTargetBlenderController::classDescriptor(), name);
}

// A slot with one of these bits drives part of a node's local matrix; buildJobData leaves the
// entry of other slots null.
constexpr uint32_t kTransformFlags =
    PAnimationKeyType::P_KEY_ROTATION | PAnimationKeyType::P_KEY_SCALE | PAnimationKeyType::P_KEY_TRANSLATION;

PResult copyInput(PAnimationSlotValue* output, PAnimationSlotValue* const* inputs, uint32_t inputCount,
                  const void*, void*, const PAnimationEvalContext* context)
{
    // The copy covers slotCount records of 32 bytes, 3200 bytes for 100 slots, so both arrays must
    // be laid out for the same set. With no input linked the output stays as the caller
    // zero-filled it.
    if (output && context && inputCount > 0 && inputs && inputs[0])
        std::memcpy(static_cast<void*>(output), inputs[0], sizeof(PAnimationSlotValue) * context->slotCount);
    return P_OK;
}

} // namespace

PAnimationSpuTargetBlenderController::PAnimationSpuTargetBlenderController(PDatabase* database,
                                                                           const char* name)
    : PAnimationDataSource(database, name)
{
}

PAnimationSpuTargetBlenderController::~PAnimationSpuTargetBlenderController()
{
    // The link was made with the address of this field, so it has to go before the object's memory
    // does.
    unlinkField(this, &m_dataSource);
}

PClassDescriptor* PAnimationSpuTargetBlenderController::classDescriptor()
{
    return PElementSchema::find("ANIMATIONSPUTARGETBLENDERCONTROLLER");
}

const PClassDescriptor* PAnimationSpuTargetBlenderController::getType() const
{
    return classDescriptor();
}

uint32_t PAnimationSpuTargetBlenderController::getInputCount() const
{
    return 1;
}

PObject* PAnimationSpuTargetBlenderController::getInput(uint32_t index)
{
    return index == 0 ? m_dataSource : nullptr;
}

PResult PAnimationSpuTargetBlenderController::setInput(uint32_t index, PObject* node)
{
    if (index != 0)
        return P_OUT_OF_RANGE;
    if (node && !asAnimationDataSource(node))
        return P_WRONG_TYPE;
    return setDataSource(asAnimationDataSource(node), nullptr);
}

int32_t PAnimationSpuTargetBlenderController::getInputType(uint32_t index) const
{
    return index == 0 ? P_CONNECTION_SLOT_ARRAY : P_CONNECTION_NONE;
}

PResult PAnimationSpuTargetBlenderController::getInputName(uint32_t index, char* buffer,
                                                           uint32_t length) const
{
    if (index != 0)
        return P_OUT_OF_RANGE;
    return inputName("Anim Data Source", buffer, length);
}

bool PAnimationSpuTargetBlenderController::visit(PAnimationHierarchyVisitContext* visitor,
                                                 PAnimationHierarchyNode* argument)
{
    // A false from enter skips the input as well as leave; a false from the input's own visit also
    // returns without leave.
    if (!visitor->enter(this, argument))
        return false;
    if (m_dataSource && !m_dataSource->visit(visitor, this))
        return false;
    visitor->leave(this, argument);
    return true;
}

uint32_t PAnimationSpuTargetBlenderController::getJobDataSize() const
{
    // The size must follow the same formula as the allocation in buildJobData: with 10 slots and
    // 8-byte pointers the payload is 11 * 8 = 88 bytes.
    const uint32_t slots = m_animationSet ? m_animationSet->getSlotCount() : 0;
    return PAnimationJobData::sizeFor(0, uint32_t(sizeof(void*)) * (slots + 1));
}

void* PAnimationSpuTargetBlenderController::buildJobData(PAnimationNetworkInstance* instance, uint32_t* size,
                                                         void*)
{
    const uint32_t slots = m_animationSet ? m_animationSet->getSlotCount() : 0;
    PAnimationJobData* block = PAnimationJobData::allocate(0, uint32_t(sizeof(void*)) * (slots + 1), size);
    if (!block)
        return nullptr;
    // The payload is zero-filled: unbound slots and the terminator stay null.
    Matrix4** transforms = static_cast<Matrix4**>(block->getPayload());
    // Rotation, scale and translation of one node are separate slots with one target record, so
    // their entries hold the same address. If slots 0 and 1 turn and move a node and slot 2 is a
    // light colour, the list is address, same address, null, null. A null can thus stand before
    // the end, and a reader has to count slots to find the terminator. Without an instance the
    // whole list stays null.
    for (uint32_t i = 0; instance && i < slots; ++i) {
        const PAnimationSlot* slot = m_animationSet->getSlot(i);
        if (!(slot->flags & kTransformFlags))
            continue;
        const PAnimationTargetRecord* record = instance->getTargetRecord(slot->targetNameIndex);
        PNode* node = record ? PNode::asNode(record->object) : nullptr;
        // The address points into the live node, so an entry holds only while that node exists and
        // keeps its matrix in place.
        if (node)
            transforms[i] = const_cast<Matrix4*>(&node->getLocalTransform());
    }
    return block;
}

PAnimationEvaluateFunction PAnimationSpuTargetBlenderController::getEvaluateFunction() const
{
    return copyInput;
}

PResult PAnimationSpuTargetBlenderController::setDataSource(PAnimationDataSource* source,
                                                            PLinkHandler* handler)
{
    if (!source) {
        unlinkField(this, &m_dataSource);
        return P_OK;
    }
    // Slot i must mean the same target and key type on both sides, since copyInput goes by index
    // alone.
    const PResult same = checkSameSet(source);
    if (same != P_OK)
        return same;
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, source, &m_dataSource);
}

PResult PAnimationSpuTargetBlenderController::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* source = nullptr;
    if (parser->getStringAttribute(spuAttribute("dataSource"), &source) && source) {
        const PResult result = requestFieldLink(this, source, &m_dataSource);
        if (result != P_OK)
            return result;
    }
    return PAnimationDataSource::load(parser);
}

PResult PAnimationSpuTargetBlenderController::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result = P_OK;
    // Left out when there is no input, which load accepts: the attribute is optional for this
    // class.
    if (m_dataSource)
        result = parser->writeLinkAttribute(spuAttribute("dataSource"), P_ATTRIBUTE_LINK, &m_dataSource);
    return result == P_OK ? PAnimationDataSource::save(parser) : result;
}

PResult PAnimationSpuTargetBlenderController::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The static cast below relies on this check, because the clone arrives as a plain PObject.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationSpuTargetBlenderController* copy = static_cast<PAnimationSpuTargetBlenderController*>(clone);
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    if (m_dataSource)
        result = linker->linkField(copy, m_dataSource, &copy->m_dataSource);
    return result;
}

PResult PAnimationSpuTargetBlenderController::releaseLinks()
{
    unlinkField(this, &m_dataSource);
    return PAnimationDataSource::releaseLinks();
}

} // namespace Zaviz
