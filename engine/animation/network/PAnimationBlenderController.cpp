/*
 * Blends the slot arrays of several animation sources into one, slot by slot, and stores, loads
 * and clones the nodes that do so. A node copies its weights into a job data block; the evaluate
 * function later reads that block and the inputs' slot arrays, but not the node itself. Both
 * evaluate functions run the same slot loop and differ only in the rule they pass to it. Inputs
 * and weights are parallel arrays, resized together through the virtual setInputCount, which load
 * and cloneInto call before they fill elements. In a file the inputs' elements come first and the
 * weights' after them, so each derived load or save runs its base part first.
 */
#include "engine/animation/network/PAnimationBlenderController.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/animation/network/PAnimationJobData.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

// Inputs of one blend: at most this many are looked at per slot.
constexpr uint32_t kMaxBlendInputs = PAnimationBlenderController::kMaxInputs;

using BlendRule = bool (*)(float out[4], const PAnimationSlot& slot,
                           const PAnimationSlotValue* const* present, const float* weights, uint32_t count);

// Weighted mean of the inputs present, divided by the sum of their weights, so the weights need
// not add up to 1. Values 10 and 20 with weights 1 and 3 add up to 70 over a sum of 4, which gives
// 17.5. An absent input adds neither value nor weight, so the others share its part.
bool weightedRule(float out[4], const PAnimationSlot& slot, const PAnimationSlotValue* const* present,
                  const float* weights, uint32_t count)
{
    float sum = 0.0f;
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    for (uint32_t j = 0; j < count; ++j) {
        if (!present[j])
            continue;
        const float* v = present[j]->value;
        float weight = weights[j];
        // Added before the sign may be flipped below: the flip changes the side a quaternion joins
        // on, not how much it counts in the divisor.
        sum += weight;
        // A quaternion and its negation are one rotation: each input joins
        // the side of the sphere the sum is on.
        if ((slot.flags & 1u) && out[0] * v[0] + out[1] * v[1] + out[2] * v[2] + out[3] * v[3] < 0.0f)
            weight = -weight;
        for (int i = 0; i < 4; ++i)
            out[i] += v[i] * weight;
    }
    // Written as a negation so that a sum that is not a number is refused as well as zero or a
    // negative one. By now out has been written, so the caller must go by the returned false and
    // not by the value.
    if (!(sum > 0.0f))
        return false;
    for (int i = 0; i < 4; ++i)
        out[i] *= 1.0f / sum;
    return true;
}

// Quaternion product a times b, with the components ordered x, y, z, w. All four results are
// computed before out is written, so out may be the same array as a or b.
void multiply(const float a[4], const float b[4], float out[4])
{
    const float x = a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1];
    const float y = a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0];
    const float z = a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3];
    const float w = a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2];
    out[0] = x;
    out[1] = y;
    out[2] = z;
    out[3] = w;
}

// Input 0 is the base and enters whole, its weight unread; inputs 1 and up are layers scaled by
// their weights. The layers are applied in index order, which matters for rotations because each
// one turns the result of those before it. Without a base the layers start from the identity
// rotation, or from zero for other slots.
bool additiveRule(float out[4], const PAnimationSlot& slot, const PAnimationSlotValue* const* present,
                  const float* weights, uint32_t count)
{
    bool any = false;
    if (slot.flags & 1u) {
        const float identity[4] = {0, 0, 0, 1};
        std::memcpy(out, present[0] ? present[0]->value : identity, 4 * sizeof(float));
        any = present[0] != nullptr;
        for (uint32_t j = 1; j < count; ++j) {
            if (!present[j])
                continue;
            any = true;
            const float* v = present[j]->value;
            float p[4];
            // Scales the layer's rotation by moving from the identity towards it, then brings it
            // back to unit length. A half turn about z, (0, 0, 1, 0), at weight 0.5 gives (0, 0,
            // 0.5, 0.5), normalized to about (0, 0, 0.707, 0.707), a quarter turn. At weight 0 it
            // is the identity and leaves the result as it was.
            for (int i = 0; i < 4; ++i)
                p[i] = identity[i] + (v[i] - identity[i]) * weights[j];
            const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3]);
            if (length > 0.0f) {
                for (float& component : p)
                    component /= length;
            }
            // The conjugate of a unit quaternion is its inverse, hence the normalizing above. The
            // two products give p * out * conjugate; turned holds the first, as the order of the
            // factors matters.
            const float conjugate[4] = {-p[0], -p[1], -p[2], p[3]};
            float turned[4];
            multiply(p, out, turned);
            multiply(turned, conjugate, out);
        }
        return any;
    }
    if (present[0]) {
        std::memcpy(out, present[0]->value, 4 * sizeof(float));
        any = true;
    } else {
        out[0] = out[1] = out[2] = out[3] = 0.0f;
    }
    for (uint32_t j = 1; j < count; ++j) {
        if (!present[j])
            continue;
        any = true;
        // A plain weighted sum with no division: a base of 10 and a layer of 4 at weight 0.25 give
        // 11.
        for (int i = 0; i < 4; ++i)
            out[i] += present[j]->value[i] * weights[j];
    }
    return any;
}

// The frame both blenders share: per slot, the inputs that carry it, then
// the rule.
PResult blendSlots(BlendRule rule, PAnimationSlotValue* output, PAnimationSlotValue* const* inputs,
                   uint32_t inputCount, const void* jobData, const PAnimationEvalContext* context)
{
    // Without job data, inputs or output there is nothing to blend, which counts as success and
    // leaves the output untouched.
    if (!jobData || !output || !context || !inputs)
        return P_OK;
    const uint32_t* payload =
        static_cast<const uint32_t*>(static_cast<const PAnimationJobData*>(jobData)->getPayload());
    // The payload is the weight count followed by the weights. The smallest of that count, the
    // inputs handed in and the size of present bounds every loop: 3 weights and 5 inputs blend the
    // first 3.
    uint32_t count = payload[0] < inputCount ? payload[0] : inputCount;
    if (count > kMaxBlendInputs)
        count = kMaxBlendInputs;
    const float* weights = reinterpret_cast<const float*>(payload + 1);
    const PAnimationSlotValue* present[kMaxBlendInputs];
    // One slot index is used for the table, the output and every input, so each array needs
    // slotCount elements in the same slot order. The output must not be one of the inputs, as a
    // rule writes out before it has read them all.
    for (uint32_t slot = 0; slot < context->slotCount; ++slot) {
        bool any = false;
        for (uint32_t j = 0; j < count; ++j) {
            // Absent inputs stay in the list as null instead of being closed up, so that index j
            // still finds its own weight and the additive rule can tell whether input 0 is there.
            present[j] = inputs[j] && !inputs[j][slot].isEmpty() ? &inputs[j][slot] : nullptr;
            any = any || present[j];
        }
        if (!any)
            continue;
        // Only a rule that succeeds gives the slot its description; after a refusal the value may
        // be overwritten but the description is left alone.
        if (rule(output[slot].value, context->slotTable[slot], present, weights, count))
            output[slot].description = context->slotTable[slot];
    }
    return P_OK;
}

PResult evaluateWeighted(PAnimationSlotValue* output, PAnimationSlotValue* const* inputs, uint32_t inputCount,
                         const void* jobData, void*, const PAnimationEvalContext* context)
{
    return blendSlots(weightedRule, output, inputs, inputCount, jobData, context);
}

PResult evaluateAdditive(PAnimationSlotValue* output, PAnimationSlotValue* const* inputs, uint32_t inputCount,
                         const void* jobData, void*, const PAnimationEvalContext* context)
{
    return blendSlots(additiveRule, output, inputs, inputCount, jobData, context);
}

} // namespace

// --- Blender base -------------------------------------------------------------------

PAnimationBlenderController::PAnimationBlenderController(PDatabase* database, const char* name)
    : PAnimationDataSource(database, name)
{
}

// Shrinking to zero releases the links the inputs still hold.
PAnimationBlenderController::~PAnimationBlenderController()
{
    resizeLinkArray(&m_inputs, 0, this);
}

PClassDescriptor* PAnimationBlenderController::classDescriptor()
{
    return PElementSchema::find("ANIMATIONBLENDERCONTROLLER");
}

PClassDescriptor* PAnimationBlenderController::inputClass()
{
    return PElementSchema::find("BLENDERINPUT");
}

const PClassDescriptor* PAnimationBlenderController::getType() const
{
    return classDescriptor();
}

uint32_t PAnimationBlenderController::getInputCount() const
{
    return m_inputs.getCount();
}

PObject* PAnimationBlenderController::getInput(uint32_t index)
{
    return m_inputs.get(index);
}

// The checks run in a fixed order: type, then animation set, then index. An object of the wrong
// type is therefore reported as such even when the index is out of range too. The set must agree
// because blendSlots matches inputs by slot index alone.
PResult PAnimationBlenderController::setInput(uint32_t index, PObject* node)
{
    if (!node) {
        if (index >= m_inputs.getCount())
            return P_OUT_OF_RANGE;
        unlinkField(this, &m_inputs.data()[index]);
        return P_OK;
    }
    PAnimationDataSource* source = asAnimationDataSource(node);
    if (!source)
        return P_WRONG_TYPE;
    const PResult same = checkSameSet(source);
    if (same != P_OK)
        return same;
    if (index >= m_inputs.getCount())
        return P_OUT_OF_RANGE;
    return PLinkHandlerLinkResolver::instance()->linkField(this, source, &m_inputs.data()[index]);
}

int32_t PAnimationBlenderController::getInputType(uint32_t index) const
{
    return index < m_inputs.getCount() ? P_CONNECTION_SLOT_ARRAY : P_CONNECTION_NONE;
}

PResult PAnimationBlenderController::getInputName(uint32_t index, char* buffer, uint32_t length) const
{
    if (index >= m_inputs.getCount())
        return P_OUT_OF_RANGE;
    // The text takes 17 characters, an index at most 10 digits and the terminator 1, so 28 of the
    // 32 bytes at most.
    char name[32];
    std::snprintf(name, sizeof name, "Anim Data Source %u", index);
    return inputName(name, buffer, length);
}

// A false from enter or from an input ends the walk at once and is passed up; leave is then not
// called for this node. Empty inputs are skipped.
bool PAnimationBlenderController::visit(PAnimationHierarchyVisitContext* visitor,
                                        PAnimationHierarchyNode* argument)
{
    if (!visitor->enter(this, argument))
        return false;
    for (uint32_t i = 0; i < m_inputs.getCount(); ++i) {
        PAnimationDataSource* input = m_inputs.get(i);
        if (input && !input->visit(visitor, this))
            return false;
    }
    visitor->leave(this, argument);
    return true;
}

PResult PAnimationBlenderController::setInputCount(uint32_t count)
{
    return resizeLinkArray(&m_inputs, count, this);
}

// The count is checked before anything is allocated: 33 is refused, and so is a count larger than
// the bytes left in the file. The data source part is read next and must leave the parser on the
// first input element.
PResult PAnimationBlenderController::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t count = 0;
    // Every input is an element of its own in the file.
    if (!parser->readAttribute(PRenderFile::attribute(classDescriptor(), "inputCount"), &count) ||
        count < 0 || uint32_t(count) > kMaxInputs || uint64_t(count) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    // This call is virtual, so a weighted blender gets its weights sized here too. It comes before
    // the loop, which hands out the addresses of the array's elements.
    PResult result = setInputCount(uint32_t(count));
    if (result == P_OK)
        result = PAnimationDataSource::load(parser);
    const int32_t inputAttribute = PRenderFile::attribute(inputClass(), "input");
    for (uint32_t i = 0; i < m_inputs.getCount() && result == P_OK; ++i) {
        const char* link = nullptr;
        if (!parser->isCurrentElement(inputClass()) || !parser->getStringAttribute(inputAttribute, &link) ||
            !link)
            return P_CORRUPT_DATA;
        result = requestFieldLink(this, link, &m_inputs.data()[i]);
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
    }
    return result;
}

// Mirrors the order load reads in. An empty input still gets its element, because load expects
// exactly as many as inputCount says.
PResult PAnimationBlenderController::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t count = int32_t(m_inputs.getCount());
    PResult result = parser->writeAttribute(PRenderFile::attribute(classDescriptor(), "inputCount"),
                                            P_ATTRIBUTE_INT, &count);
    if (result == P_OK)
        result = PAnimationDataSource::save(parser);
    const int32_t inputAttribute = PRenderFile::attribute(inputClass(), "input");
    for (uint32_t i = 0; i < m_inputs.getCount() && result == P_OK; ++i) {
        result = parser->beginElement(inputClass());
        if (result == P_OK)
            result = parser->writeLinkAttribute(inputAttribute, P_ATTRIBUTE_LINK, &m_inputs.data()[i]);
        if (result == P_OK)
            result = parser->endElement();
    }
    return result;
}

// Sizes the copy through the virtual setInputCount, which gives a weighted copy room for its
// weights as well. Empty inputs are not linked but keep their index, so inputs and weights still
// pair up.
PResult PAnimationBlenderController::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationBlenderController* copy = static_cast<PAnimationBlenderController*>(clone);
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    result = copy->setInputCount(m_inputs.getCount());
    for (uint32_t i = 0; i < m_inputs.getCount() && result == P_OK; ++i) {
        if (PAnimationDataSource* input = m_inputs.get(i))
            result = linker->linkField(copy, input, &copy->m_inputs.data()[i]);
    }
    return result;
}

// Clears the links but keeps the count, so the weights of a derived blender still match their
// inputs.
PResult PAnimationBlenderController::releaseLinks()
{
    for (uint32_t i = 0; i < m_inputs.getCount(); ++i)
        unlinkField(this, &m_inputs.data()[i]);
    return PAnimationDataSource::releaseLinks();
}

// --- Weights ------------------------------------------------------------------------

PClassDescriptor* PAnimationWeightedInputsBlender::weightClass()
{
    return PElementSchema::find("BLENDERWEIGHT");
}

// The weights are resized first: when their storage cannot be had, the inputs are not touched.
PResult PAnimationWeightedInputsBlender::setInputCount(uint32_t count)
{
    const PResult result = m_weights.resize(count);
    return result == P_OK ? PAnimationBlenderController::setInputCount(count) : result;
}

PResult PAnimationWeightedInputsBlender::setWeight(uint32_t index, float weight)
{
    if (index >= m_weights.getCount())
        return P_OUT_OF_RANGE;
    m_weights[index] = weight;
    return P_OK;
}

// Must agree with the allocation in buildJobData: no entries, and 4 bytes for the count and for
// each weight, so 3 weights make a payload of 16 bytes.
uint32_t PAnimationWeightedInputsBlender::getJobDataSize() const
{
    return PAnimationJobData::sizeFor(0, 4 * (m_weights.getCount() + 1));
}

// The weights are copied, so a later setWeight does not reach a block already built. Neither the
// instance nor the node memory is used.
void* PAnimationWeightedInputsBlender::buildJobData(PAnimationNetworkInstance*, uint32_t* size, void*)
{
    // The payload begins with the weight count, so that the evaluation
    // never reads past the weights.
    const uint32_t count = m_weights.getCount();
    PAnimationJobData* block = PAnimationJobData::allocate(0, 4 * (count + 1), size);
    if (!block)
        return nullptr;
    uint32_t* payload = static_cast<uint32_t*>(block->getPayload());
    payload[0] = count;
    // An empty array may have no storage, and memcpy must not be given a null pointer even for
    // zero bytes.
    if (count)
        std::memcpy(payload + 1, m_weights.data(), 4 * size_t(count));
    return block;
}

// The base load has sized the weights through setInputCount, so the loop expects one element per
// input. When the base part fails, including on a null parser, the loop does not run.
PResult PAnimationWeightedInputsBlender::load(PParser* parser)
{
    PResult result = PAnimationBlenderController::load(parser);
    const int32_t weightAttribute = PRenderFile::attribute(weightClass(), "weight");
    for (uint32_t i = 0; i < m_weights.getCount() && result == P_OK; ++i) {
        // A weight that is not finite would reach every value blended.
        if (!parser->isCurrentElement(weightClass()) ||
            !parser->readAttribute(weightAttribute, &m_weights[i]) || !std::isfinite(m_weights[i]))
            return P_CORRUPT_DATA;
        result = PRenderFile::leaveElement(parser);
    }
    return result;
}

PResult PAnimationWeightedInputsBlender::save(PParser* parser)
{
    PResult result = PAnimationBlenderController::save(parser);
    const int32_t weightAttribute = PRenderFile::attribute(weightClass(), "weight");
    for (uint32_t i = 0; i < m_weights.getCount() && result == P_OK; ++i) {
        result = parser->beginElement(weightClass());
        if (result == P_OK)
            result = parser->writeAttribute(weightAttribute, P_ATTRIBUTE_FLOAT, &m_weights[i]);
        if (result == P_OK)
            result = parser->endElement();
    }
    return result;
}

// The base part has already given the copy as many weights as this node has, so each index is in
// range for setWeight.
PResult PAnimationWeightedInputsBlender::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationBlenderController::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PAnimationWeightedInputsBlender* copy = static_cast<PAnimationWeightedInputsBlender*>(clone);
    for (uint32_t i = 0; i < m_weights.getCount() && result == P_OK; ++i)
        result = copy->setWeight(i, m_weights[i]);
    return result;
}

// --- The two blenders ---------------------------------------------------------------

PClassDescriptor* PAnimationWeightedBlenderController::classDescriptor()
{
    return PElementSchema::find("ANIMATIONWEIGHTEDBLENDERCONTROLLER");
}

const PClassDescriptor* PAnimationWeightedBlenderController::getType() const
{
    return classDescriptor();
}

// The weighted and additive classes share their storage, files and job data; this function and the
// class descriptor are what tells them apart.
PAnimationEvaluateFunction PAnimationWeightedBlenderController::getEvaluateFunction() const
{
    return evaluateWeighted;
}

PClassDescriptor* PAnimationAdditiveBlenderController::classDescriptor()
{
    return PElementSchema::find("ANIMATIONADDITIVEBLENDERCONTROLLER");
}

const PClassDescriptor* PAnimationAdditiveBlenderController::getType() const
{
    return classDescriptor();
}

PAnimationEvaluateFunction PAnimationAdditiveBlenderController::getEvaluateFunction() const
{
    return evaluateAdditive;
}

} // namespace Zaviz
