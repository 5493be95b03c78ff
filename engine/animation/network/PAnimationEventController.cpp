/*
 * Turns the passing of time into events on a network instance. The build step does the work: it
 * reads the time controller, asks the event list for what lies between the last frame's time and
 * this one, and a callback hands each event to the instance. The evaluation function does nothing.
 * The last time is kept in node memory, not in the node, and a build without both links raises
 * nothing.
 */
#include "engine/animation/network/PAnimationEventController.h"

#include "engine/animation/data/PAnimationEventList.h"
#include "engine/animation/network/PAnimationNetworkInstance.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/animation/types/PAnimationHierarchyVisitContext.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkFields.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

int32_t eventAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationEventController::classDescriptor(), name);
}

// Lives on the stack of buildJobData, so it is valid just while the event list calls back.
struct RaiseContext {
    PAnimationNetworkInstance* instance;
    float previousTime;
    float currentTime;
};

// Handlers get the whole interval with the event. After the adjustment for time 0 in buildJobData,
// its start is -1, not 0.
void raise(const PAnimationEventList::Event& event, void* userData)
{
    const RaiseContext* context = static_cast<const RaiseContext*>(userData);
    context->instance->handleEvent(event, context->previousTime, context->currentTime);
}

// The output stays empty: events are raised while the frame begins.
PResult evaluate(PAnimationSlotValue*, PAnimationSlotValue* const*, uint32_t, const void*, void*,
                 const PAnimationEvalContext*)
{
    // The network zeroes the output buffer before this call, so leaving it untouched gives empty
    // slots.
    return P_OK;
}

} // namespace

PAnimationEventController::PAnimationEventController(PDatabase* database, const char* name)
    : PAnimationDataSource(database, name)
{
}

PAnimationEventController::~PAnimationEventController()
{
    unlinkField(this, &m_eventList);
    unlinkField(this, &m_timeController);
}

PClassDescriptor* PAnimationEventController::classDescriptor()
{
    return PElementSchema::find("ANIMATIONEVENTCONTROLLER");
}

const PClassDescriptor* PAnimationEventController::getType() const
{
    return classDescriptor();
}

uint32_t PAnimationEventController::getInputCount() const
{
    return 1;
}

// The event list is a link but not an input, so a walk over the inputs meets just the time
// controller.
PObject* PAnimationEventController::getInput(uint32_t index)
{
    return index == 0 ? m_timeController : nullptr;
}

PResult PAnimationEventController::setInput(uint32_t index, PObject* node)
{
    if (index != 0)
        return P_OUT_OF_RANGE;
    // The check makes the cast below valid. Null passes it and clears the link.
    if (node && !node->isA(PTimeController::classDescriptor()))
        return P_WRONG_TYPE;
    return setTimeController(static_cast<PTimeController*>(node), nullptr);
}

// The buffer plan takes slot-array inputs alone, so this time input gets no buffer and evaluate
// receives no inputs.
int32_t PAnimationEventController::getInputType(uint32_t index) const
{
    return index == 0 ? P_CONNECTION_TIME : P_CONNECTION_NONE;
}

PResult PAnimationEventController::getInputName(uint32_t index, char* buffer, uint32_t length) const
{
    if (index != 0)
        return P_OUT_OF_RANGE;
    return inputName("Time Controller", buffer, length);
}

// A false from the visitor or from the controller's visit goes straight back to the caller,
// without the call to leave.
bool PAnimationEventController::visit(PAnimationHierarchyVisitContext* visitor,
                                      PAnimationHierarchyNode* argument)
{
    if (!visitor->enter(this, argument))
        return false;
    if (m_timeController && !m_timeController->visit(visitor, this))
        return false;
    visitor->leave(this, argument);
    return true;
}

// The network zero-fills this memory when it prepares, so previousTime starts at 0, the value
// buildJobData tests for.
uint32_t PAnimationEventController::getInstanceMemorySize() const
{
    return uint32_t(sizeof(Memory));
}

// Handlers may do anything, so this class keeps the default of building on the frame's thread.
// With a job pool, the network first runs the jobs already begun.
void* PAnimationEventController::buildJobData(PAnimationNetworkInstance* instance, uint32_t* size,
                                              void* nodeMemory)
{
    if (size)
        *size = 0;
    // Returns before the memory is touched: previousTime keeps its value while a link is absent,
    // and the next full build covers the time since.
    if (!m_timeController || !m_eventList || !nodeMemory)
        return nullptr;
    Memory* memory = static_cast<Memory*>(nodeMemory);
    const float now = m_timeController->getTime();
    memory->instance = instance;
    memory->currentTime = now;
    // The interval excludes its start: a first frame at 0 starts just
    // before, so that the events at 0 are raised.
    if (memory->previousTime == 0.0f && now == 0.0f)
        memory->previousTime = -1.0f;
    // Without an instance the time still moves on, so the events of that interval are passed over,
    // not saved up.
    if (instance) {
        RaiseContext context{instance, memory->previousTime, now};
        // From 0.5 to 0.75, an event at 0.5 is left out, while those at 0.6 and 0.75 are raised.
        m_eventList->forEachEventInInterval(memory->previousTime, now, raise, &context);
    }
    // Stored after the raising, since setting it earlier would make the interval empty.
    memory->previousTime = now;
    return nullptr;
}

PAnimationEvaluateFunction PAnimationEventController::getEvaluateFunction() const
{
    return evaluate;
}

PResult PAnimationEventController::setEventList(PAnimationEventList* list, PLinkHandler* handler)
{
    if (!list) {
        unlinkField(this, &m_eventList);
        return P_OK;
    }
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, list, &m_eventList);
}

PResult PAnimationEventController::setTimeController(PTimeController* controller, PLinkHandler* handler)
{
    if (!controller) {
        unlinkField(this, &m_timeController);
        return P_OK;
    }
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    return linker->linkField(this, controller, &m_timeController);
}

PResult PAnimationEventController::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* list = nullptr;
    const char* controller = nullptr;
    // Both names are read before either link is requested, so a file lacking one fails with no
    // link under way.
    if (!parser->getStringAttribute(eventAttribute("animationEventlist"), &list) || !list ||
        !parser->getStringAttribute(eventAttribute("timeController"), &controller) || !controller)
        return P_CORRUPT_DATA;
    PResult result = requestFieldLink(this, list, &m_eventList);
    if (result == P_OK)
        result = requestFieldLink(this, controller, &m_timeController);
    return result == P_OK ? PAnimationDataSource::load(parser) : result;
}

PResult PAnimationEventController::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    // The node's own links go before the base part, the order load follows.
    PResult result =
        parser->writeLinkAttribute(eventAttribute("animationEventlist"), P_ATTRIBUTE_LINK, &m_eventList);
    if (result == P_OK)
        result =
            parser->writeLinkAttribute(eventAttribute("timeController"), P_ATTRIBUTE_LINK, &m_timeController);
    return result == P_OK ? PAnimationDataSource::save(parser) : result;
}

PResult PAnimationEventController::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PAnimationDataSource::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The base accepts the clone as its own kind, so the exact class is checked before the cast.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationEventController* copy = static_cast<PAnimationEventController*>(clone);
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    // The handler is given this node's own targets. A null link is skipped, leaving the clone's
    // field as it was.
    if (m_eventList)
        result = linker->linkField(copy, m_eventList, &copy->m_eventList);
    if (result == P_OK && m_timeController)
        result = linker->linkField(copy, m_timeController, &copy->m_timeController);
    return result;
}

PResult PAnimationEventController::releaseLinks()
{
    unlinkField(this, &m_eventList);
    unlinkField(this, &m_timeController);
    return PAnimationDataSource::releaseLinks();
}

} // namespace Zaviz
