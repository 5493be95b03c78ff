/*
 * Supplies animation time through chains of controllers, each changing the time of its parent.
 * getTime pulls the value: a controller with a parent calls timeOf, which asks the parent in turn,
 * until a controller without one falls back on the animation clock. The interval controller wraps
 * time into a range and the scale-offset controller maps it linearly. Both keep their parent as a
 * link field, set and cleared through the link functions, and share the helpers that load and save
 * that link with two floats.
 */
#include "engine/animation/network/PTimeController.h"

#include <cmath>

#include "engine/animation/data/PAnimationLayoutChanges.h"
#include "engine/animation/network/PAnimationClock.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

// --- The plain controller --------------------------------------------------------

PTimeController::PTimeController(PDatabase* database, const char* name)
    : PAnimationHierarchyNode(database, name)
{
}

PClassDescriptor* PTimeController::classDescriptor()
{
    return PElementSchema::find("TIMECONTROLLER");
}

const PClassDescriptor* PTimeController::getType() const
{
    return classDescriptor();
}

uint32_t PTimeController::getInputCount() const
{
    return 0;
}

PObject* PTimeController::getInput(uint32_t)
{
    return nullptr;
}

PResult PTimeController::setInput(uint32_t, PObject*)
{
    return P_OUT_OF_RANGE;
}

int32_t PTimeController::getInputType(uint32_t) const
{
    return P_CONNECTION_NONE;
}

PResult PTimeController::getInputName(uint32_t, char*, uint32_t) const
{
    return P_OUT_OF_RANGE;
}

int32_t PTimeController::getOutputType(uint32_t) const
{
    return P_CONNECTION_TIME;
}

PResult PTimeController::getOutputName(uint32_t index, char* buffer, uint32_t length) const
{
    if (index != 0)
        return P_OUT_OF_RANGE;
    // Four letters and the terminator need five bytes.
    if (length < 5)
        return P_INSUFFICIENT_DATA;
    return copyName("Time", buffer, length);
}

// When enter refuses, the walk stops and leave is not called for this node.
bool PTimeController::visit(PAnimationHierarchyVisitContext* visitor, PAnimationHierarchyNode* argument)
{
    if (!visitor->enter(this, argument))
        return false;
    visitor->leave(this, argument);
    return true;
}

PTimeController::~PTimeController()
{
    // Reports that the layout has changed whenever a controller of any kind goes away, as derived
    // destructors end here too.
    noteAnimationLayoutChanged();
}

float PTimeController::getTime()
{
    return getAnimationClock();
}

// The depth counter covers the nested calls on the current thread, so each thread follows chains
// on its own. A chain that leads back to itself does not recurse forever: at kMaxChainDepth the
// clock's time is used in place of the next parent's.
float PTimeController::timeOf(PTimeController* parent)
{
    thread_local uint32_t depth = 0;
    if (!parent || depth >= kMaxChainDepth)
        return getAnimationClock();
    ++depth;
    const float time = parent->getTime();
    --depth;
    return time;
}

// --- Controllers with a parent ----------------------------------------------------

PTimeControllerWithParent::~PTimeControllerWithParent()
{
    // In a destructor the call runs this class's version, not one of a more derived class. It
    // unlinks the parent while the field still exists.
    releaseLinks();
}

PResult PTimeControllerWithParent::releaseLinks()
{
    // The own field is unlinked first, then the base class releases what it holds.
    unlinkField(this, &m_parent);
    return PTimeController::releaseLinks();
}

uint32_t PTimeControllerWithParent::getInputCount() const
{
    return 1;
}

PObject* PTimeControllerWithParent::getInput(uint32_t index)
{
    return index == 0 ? m_parent : nullptr;
}

// Null clears the parent and is a success. Other objects must be time controllers, which the class
// test has to settle before the cast; the null handler makes setParent use the default one.
PResult PTimeControllerWithParent::setInput(uint32_t index, PObject* node)
{
    if (index != 0)
        return P_OUT_OF_RANGE;
    if (!node) {
        unlinkField(this, &m_parent);
        return P_OK;
    }
    if (!node->isA(PTimeController::classDescriptor()))
        return P_WRONG_TYPE;
    return setParent(static_cast<PTimeController*>(node), nullptr);
}

int32_t PTimeControllerWithParent::getInputType(uint32_t index) const
{
    return index == 0 ? P_CONNECTION_TIME : P_CONNECTION_NONE;
}

PResult PTimeControllerWithParent::getInputName(uint32_t index, char* buffer, uint32_t length) const
{
    if (index != 0)
        return P_OUT_OF_RANGE;
    return copyName("Parent Time Controller", buffer, length);
}

// The parent is visited between enter and leave, with this node as its argument, so the visitor
// sees the chain as nested. A false from enter or from the parent ends the walk without calling
// leave here.
bool PTimeControllerWithParent::visit(PAnimationHierarchyVisitContext* visitor,
                                      PAnimationHierarchyNode* argument)
{
    if (!visitor->enter(this, argument))
        return false;
    if (m_parent && !m_parent->visit(visitor, this))
        return false;
    visitor->leave(this, argument);
    return true;
}

PResult PTimeControllerWithParent::setParent(PTimeController* parent, PLinkHandler* handler)
{
    // The linker gets the address of m_parent, not just the target, because the field itself is
    // what it links.
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, parent, &m_parent);
}

// Reads the parent link and two floats for a derived class, then lets the base class load its
// part. The values go straight into the caller's variables, so they may have changed even when the
// result is an error.
PResult PTimeControllerWithParent::loadParentAndFloats(PParser* parser, const char* first, float* firstValue,
                                                       const char* second, float* secondValue)
{
    if (!parser)
        return P_NULL_POINTER;
    // getType is virtual, so the attributes are looked up in the descriptor of the actual class.
    // This lets one helper serve classes with different attribute names.
    const PClassDescriptor* type = getType();
    const char* parent = nullptr;
    // The link is required but may be empty (no parent).
    if (!parser->getStringAttribute(PRenderFile::attribute(type, "parent"), &parent) || !parent ||
        !parser->readAttribute(PRenderFile::attribute(type, first), firstValue) ||
        !parser->readAttribute(PRenderFile::attribute(type, second), secondValue))
        return P_CORRUPT_DATA;
    // Times that are not finite would reach every time read through it.
    if (!std::isfinite(*firstValue) || !std::isfinite(*secondValue))
        return P_CORRUPT_DATA;
    // The parent is known here only by its string, so the link is requested rather than set. The
    // base part is loaded only if the request succeeds.
    const PResult result = requestFieldLink(this, parent, &m_parent);
    return result == P_OK ? PTimeController::load(parser) : result;
}

// Writes the same attributes as loadParentAndFloats reads, followed by the base part. The first
// failure stops the sequence and is returned.
PResult PTimeControllerWithParent::saveParentAndFloats(PParser* parser, const char* first,
                                                       const float* firstValue, const char* second,
                                                       const float* secondValue)
{
    if (!parser)
        return P_NULL_POINTER;
    const PClassDescriptor* type = getType();
    PResult result =
        parser->writeLinkAttribute(PRenderFile::attribute(type, "parent"), P_ATTRIBUTE_LINK, &m_parent);
    if (result == P_OK)
        result = parser->writeAttribute(PRenderFile::attribute(type, first), P_ATTRIBUTE_FLOAT, firstValue);
    if (result == P_OK)
        result = parser->writeAttribute(PRenderFile::attribute(type, second), P_ATTRIBUTE_FLOAT, secondValue);
    if (result == P_OK)
        result = PTimeController::save(parser);
    return result;
}

// --- Interval controller -----------------------------------------------------------

PClassDescriptor* PTimeIntervalController::classDescriptor()
{
    return PElementSchema::find("TIMEINTERVALCONTROLLER");
}

const PClassDescriptor* PTimeIntervalController::getType() const
{
    return classDescriptor();
}

// Wraps the time since m_startTime into the range and counts from the base. With start 0, base 10
// and range 4, time 9 leaves 1 and gives 11; with range -4 it counts downwards and gives 9.
float PTimeIntervalController::getTime()
{
    const float time = timeOf(m_parent);
    // Splits the range into direction and length, so that the wrapping below works with a positive
    // span.
    const float sign = m_localRange < 0.0f ? -1.0f : 1.0f;
    const float span = m_localRange * sign;
    // An empty interval stands still at its base.
    if (span == 0.0f)
        return m_localBase;
    const float since = time - m_startTime;
    float local = float(std::fmod(double(since), double(span)));
    // fmod keeps the sign of its first argument, so times before the start come out negative. With
    // span 4, a time 1 before the start gives -1, which becomes 3 and continues the same cycle
    // backwards.
    if (local < 0.0f)
        local += span;
    return m_localBase + sign * local;
}

PResult PTimeIntervalController::load(PParser* parser)
{
    // Only the base and the range are stored. The start time is neither loaded nor saved, although
    // cloneInto copies it.
    return loadParentAndFloats(parser, "localBase", &m_localBase, "localRange", &m_localRange);
}

PResult PTimeIntervalController::save(PParser* parser)
{
    return saveParentAndFloats(parser, "localBase", &m_localBase, "localRange", &m_localRange);
}

// The base class goes first and its failure ends the clone. The copy is linked to the same parent
// through the given handler, and the numbers are copied even if that link fails, with the failure
// returned.
PResult PTimeIntervalController::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PTimeController::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The clone arrives as a plain object, so its class must be checked before the cast.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PTimeIntervalController* copy = static_cast<PTimeIntervalController*>(clone);
    if (m_parent)
        result = copy->setParent(m_parent, handler);
    copy->m_startTime = m_startTime;
    copy->m_localBase = m_localBase;
    copy->m_localRange = m_localRange;
    return result;
}

// --- Scale-offset controller -------------------------------------------------------

PClassDescriptor* PTimeScaleOffsetController::classDescriptor()
{
    return PElementSchema::find("TIMESCALEOFFSETCONTROLLER");
}

const PClassDescriptor* PTimeScaleOffsetController::getType() const
{
    return classDescriptor();
}

// The scale applies before the offset: parent time 3, scale 2 and offset 1 give 7. A scale of 0
// holds the time at the offset, and a negative one runs it backwards.
float PTimeScaleOffsetController::getTime()
{
    return timeOf(m_parent) * m_scale + m_offset;
}

PResult PTimeScaleOffsetController::load(PParser* parser)
{
    // The helper refuses values that are not finite, but zero and negative scales are accepted.
    return loadParentAndFloats(parser, "scale", &m_scale, "offset", &m_offset);
}

PResult PTimeScaleOffsetController::save(PParser* parser)
{
    return saveParentAndFloats(parser, "scale", &m_scale, "offset", &m_offset);
}

PResult PTimeScaleOffsetController::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PTimeController::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PTimeScaleOffsetController* copy = static_cast<PTimeScaleOffsetController*>(clone);
    // Without a parent the copy's link is left as it is and no link call is made.
    if (m_parent)
        result = copy->setParent(m_parent, handler);
    copy->m_scale = m_scale;
    copy->m_offset = m_offset;
    return result;
}

} // namespace Zaviz
