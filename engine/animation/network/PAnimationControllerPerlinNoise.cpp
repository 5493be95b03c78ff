/*
 * Turns the time of a linked time controller into noise and writes it over the slots of an input
 * data source, or mixes it into the w of rotation slots. buildJobData copies the time into a job
 * block, and evaluate later works from that block and the input slots without touching the node.
 * The two links, source and controller, are shared by the input, visit, load, save and clone
 * methods. setDataSource accepts a source only if it follows this node's animation set, so that
 * set has to be linked first.
 */
#include "engine/animation/network/PAnimationControllerPerlinNoise.h"

#include <cmath>
#include <cstring>

#include "engine/animation/network/PAnimationJobData.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

// Components of one slot lie this far apart on the noise line.
constexpr float kComponentStep = 100.0f;

int32_t noiseAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationControllerPerlinNoise::classDescriptor(), name);
}

// Weights the point by 1/2 and its two neighbours by 1/4 each: noise of 0.8 at i with 0.4 and 0
// beside it gives 0.5. The neighbour indices are computed unsigned because i - 1 or i + 1 would
// overflow at the ends of the int32_t range.
float smoothed(int32_t i)
{
    const uint32_t u = uint32_t(i);
    return PAnimationControllerPerlinNoise::integerNoise(i) / 2.0f +
           PAnimationControllerPerlinNoise::integerNoise(int32_t(u - 1)) / 4.0f +
           PAnimationControllerPerlinNoise::integerNoise(int32_t(u + 1)) / 4.0f;
}

float interpolated(float x)
{
    // Times come from files and clocks: a point past the integer range (or
    // not a number) has no lattice cell, and is taken as 0.
    if (!(std::fabs(x) < 2147483520.0f))
        x = 0.0f;
    // The cast is undefined for values outside int32_t, so the range test must stay before it. For
    // x = 2.25 the cell is 2 and the fraction 0.25, giving 3/4 of smoothed(2) plus 1/4 of
    // smoothed(3).
    const int32_t i = int32_t(x);
    const float low = smoothed(i);
    const float high = smoothed(int32_t(uint32_t(i) + 1));
    return low + (high - low) * (x - float(i));
}

PResult evaluate(PAnimationSlotValue* output, PAnimationSlotValue* const* inputs, uint32_t inputCount,
                 const void* jobData, void*, const PAnimationEvalContext* context)
{
    // Without a job block, as after a failed allocation, or without input slots, the output stays
    // untouched and the call still returns P_OK.
    if (!jobData || !output || !context || inputCount == 0 || !inputs || !inputs[0])
        return P_OK;
    const PAnimationSlotValue* input = inputs[0];
    // x runs on across the slots and does not restart, so a slot's noise depends on the kinds of
    // slots before it. At time 2 a leading rotation samples at 2 and the next slot starts at 102;
    // changing the step of one kind shifts the noise of the slots after it.
    float x = *static_cast<const float*>(static_cast<const PAnimationJobData*>(jobData)->getPayload());
    for (uint32_t slot = 0; slot < context->slotCount; ++slot) {
        output[slot].description = input[slot].description;
        if (input[slot].description.flags & 1u) {
            const float* q = input[slot].value;
            // Noise goes into w alone and the result is scaled back to unit length: (0.6, 0, 0,
            // 0.8) with noise 0.4 becomes (0.6, 0, 0, 1.2), of length about 1.342, and so about
            // (0.447, 0, 0, 0.894).
            float p[4] = {q[0], q[1], q[2], q[3] + PAnimationControllerPerlinNoise::noise(x)};
            const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2] + p[3] * p[3]);
            // Noise can cancel a quaternion that has only w, as 1 plus -1 does; dividing by that
            // zero length would give NaN.
            if (length > 0.0f) {
                for (float& component : p)
                    component /= length;
            }
            if (q[0] * p[0] + q[1] * p[1] + q[2] * p[2] + q[3] * p[3] < 0.0f)
                p[3] = -p[3];
            std::memcpy(output[slot].value, p, sizeof p);
            x += kComponentStep;
        } else {
            for (float& component : output[slot].value) {
                component = PAnimationControllerPerlinNoise::noise(x);
                x += kComponentStep;
            }
        }
    }
    return P_OK;
}

} // namespace

// Hashes i and maps 31 bits of the hash to the range -1 to 1. For i = 0 the hash is 1376312589,
// which gives 1 - 1.2818, about -0.2818. The products overflow, which is defined only because u is
// unsigned.
float PAnimationControllerPerlinNoise::integerNoise(int32_t i)
{
    uint32_t u = uint32_t(i);
    u ^= u << 13;
    const uint32_t v = (u * (u * u * 15731u + 789221u) + 1376312589u) & 0x7FFFFFFFu;
    return float(1.0 - double(v) / 1073741824.0);
}

// Samples at x, 2x, 4x and 8x with weights 1, 1/2, 1/4 and 1/8. For times from 0 up the sum can
// pass 1 but stays within 1.875 either way.
float PAnimationControllerPerlinNoise::noise(float x)
{
    float sum = 0.0f;
    float frequency = 1.0f;
    float amplitude = 1.0f;
    for (int octave = 0; octave < 4; ++octave) {
        sum += interpolated(x * frequency) * amplitude;
        frequency *= 2.0f;
        amplitude *= 0.5f;
    }
    return sum;
}

PAnimationControllerPerlinNoise::PAnimationControllerPerlinNoise(PDatabase* database, const char* name)
    : PAnimationDataSource(database, name)
{
}

PAnimationControllerPerlinNoise::~PAnimationControllerPerlinNoise()
{
    unlinkField(this, &m_dataSource);
    unlinkField(this, &m_timeController);
}

PClassDescriptor* PAnimationControllerPerlinNoise::classDescriptor()
{
    return PElementSchema::find("ANIMATIONCONTROLLERPERLINNOISE");
}

const PClassDescriptor* PAnimationControllerPerlinNoise::getType() const
{
    return classDescriptor();
}

uint32_t PAnimationControllerPerlinNoise::getInputCount() const
{
    return 2;
}

// Index 0 and 1 must name the same inputs here as in setInput, getInputType and getInputName.
PObject* PAnimationControllerPerlinNoise::getInput(uint32_t index)
{
    if (index == 0)
        return m_dataSource;
    return index == 1 ? m_timeController : nullptr;
}

// The class is tested before the cast because static_cast checks nothing. A null node passes the
// test and makes the setter clear the link.
PResult PAnimationControllerPerlinNoise::setInput(uint32_t index, PObject* node)
{
    if (index == 0) {
        if (node && !asAnimationDataSource(node))
            return P_WRONG_TYPE;
        return setDataSource(asAnimationDataSource(node), nullptr);
    }
    if (index == 1) {
        if (node && !node->isA(PTimeController::classDescriptor()))
            return P_WRONG_TYPE;
        return setTimeController(static_cast<PTimeController*>(node), nullptr);
    }
    return P_OUT_OF_RANGE;
}

int32_t PAnimationControllerPerlinNoise::getInputType(uint32_t index) const
{
    if (index == 0)
        return P_CONNECTION_SLOT_ARRAY;
    return index == 1 ? P_CONNECTION_TIME : P_CONNECTION_NONE;
}

PResult PAnimationControllerPerlinNoise::getInputName(uint32_t index, char* buffer, uint32_t length) const
{
    if (index == 0)
        return inputName("Anim Data Source", buffer, length);
    if (index == 1)
        return inputName("Time controller", buffer, length);
    return P_OUT_OF_RANGE;
}

// Walks the source before the controller. A false from enter or from either input ends the walk at
// once, and leave is then not called for this node.
bool PAnimationControllerPerlinNoise::visit(PAnimationHierarchyVisitContext* visitor,
                                            PAnimationHierarchyNode* argument)
{
    if (!visitor->enter(this, argument))
        return false;
    if (m_dataSource && !m_dataSource->visit(visitor, this))
        return false;
    if (m_timeController && !m_timeController->visit(visitor, this))
        return false;
    visitor->leave(this, argument);
    return true;
}

// Clearing comes before the set check, so it works on a node that has no set. A source that fails
// the check leaves the present link as it was.
PResult PAnimationControllerPerlinNoise::setDataSource(PAnimationDataSource* source, PLinkHandler* handler)
{
    if (!source) {
        unlinkField(this, &m_dataSource);
        return P_OK;
    }
    const PResult same = checkSameSet(source);
    if (same != P_OK)
        return same;
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, source, &m_dataSource);
}

PResult PAnimationControllerPerlinNoise::setTimeController(PTimeController* controller, PLinkHandler* handler)
{
    if (!controller) {
        unlinkField(this, &m_timeController);
        return P_OK;
    }
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, controller, &m_timeController);
}

uint32_t PAnimationControllerPerlinNoise::getJobDataSize() const
{
    return 32;
}

// Samples the time now, so that evaluate needs no access to the controller; without one the time
// is 0. The payload is a single float, and evaluate reads it back as such, so both must change
// together.
void* PAnimationControllerPerlinNoise::buildJobData(PAnimationNetworkInstance*, uint32_t* size, void*)
{
    PAnimationJobData* block = PAnimationJobData::allocate(0, uint32_t(sizeof(float)), size);
    if (block)
        *static_cast<float*>(block->getPayload()) = m_timeController ? m_timeController->getTime() : 0.0f;
    return block;
}

PAnimationEvaluateFunction PAnimationControllerPerlinNoise::getEvaluateFunction() const
{
    return evaluate;
}

PResult PAnimationControllerPerlinNoise::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // Both attributes are read before either link is requested, so a missing one fails the load
    // before this node has asked for anything.
    const char* source = nullptr;
    const char* controller = nullptr;
    if (!parser->getStringAttribute(noiseAttribute("animDataSource"), &source) || !source ||
        !parser->getStringAttribute(noiseAttribute("timeController"), &controller) || !controller)
        return P_CORRUPT_DATA;
    PResult result = requestFieldLink(this, source, &m_dataSource);
    if (result == P_OK)
        result = requestFieldLink(this, controller, &m_timeController);
    return result == P_OK ? PAnimationDataSource::load(parser) : result;
}

PResult PAnimationControllerPerlinNoise::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result =
        parser->writeLinkAttribute(noiseAttribute("animDataSource"), P_ATTRIBUTE_LINK, &m_dataSource);
    if (result == P_OK)
        result =
            parser->writeLinkAttribute(noiseAttribute("timeController"), P_ATTRIBUTE_LINK, &m_timeController);
    return result == P_OK ? PAnimationDataSource::save(parser) : result;
}

// The base part runs first and links the animation set. The class test must precede the cast,
// since the base accepts a clone of any data source class. Inputs that are null here are skipped,
// and the first failed link ends the copy.
PResult PAnimationControllerPerlinNoise::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationControllerPerlinNoise* copy = static_cast<PAnimationControllerPerlinNoise*>(clone);
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    if (m_dataSource)
        result = linker->linkField(copy, m_dataSource, &copy->m_dataSource);
    if (result == P_OK && m_timeController)
        result = linker->linkField(copy, m_timeController, &copy->m_timeController);
    return result;
}

PResult PAnimationControllerPerlinNoise::releaseLinks()
{
    unlinkField(this, &m_dataSource);
    unlinkField(this, &m_timeController);
    return PAnimationDataSource::releaseLinks();
}

} // namespace Zaviz
