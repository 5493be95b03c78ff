/*
 * Keeps a list of timed events and reports those that fall within a span of time. The interval
 * query and insertEvent both rely on ascending times, but setEvent and load store events as they
 * come, so sortEvents has to run first when the order is not known. Loading sizes the array from
 * the stored count and then fills it element by element; saving writes the same count and elements
 * back, and cloning copies the records in array order.
 */
#include "engine/animation/data/PAnimationEventList.h"

#include <algorithm>
#include <cmath>

#include "engine/core/file/PParser.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

int32_t listAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationEventList::classDescriptor(), name);
}

int32_t eventAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationEventList::eventClass(), name);
}

} // namespace

PAnimationEventList::PAnimationEventList(PDatabase* database, const char* name) : PObject(database, name)
{
}

PClassDescriptor* PAnimationEventList::classDescriptor()
{
    return PElementSchema::find("ANIMATIONEVENTLIST");
}

PClassDescriptor* PAnimationEventList::eventClass()
{
    return PElementSchema::find("ANIMATIONEVENT");
}

const PClassDescriptor* PAnimationEventList::getType() const
{
    return classDescriptor();
}

PResult PAnimationEventList::setEventCount(uint32_t count)
{
    return m_events.resize(count);
}

PResult PAnimationEventList::setEvent(uint32_t index, const Event& event)
{
    if (index >= m_events.getCount())
        return P_OUT_OF_RANGE;
    m_events[index] = event;
    return P_OK;
}

const PAnimationEventList::Event* PAnimationEventList::getEvent(uint32_t index) const
{
    return index < m_events.getCount() ? &m_events[index] : nullptr;
}

// Works from the end like one step of an insertion sort. Inserting time 2 into 1, 2, 2, 5 moves
// the 5 up one place, stops at the second 2 and stores the event at index 3.
PResult PAnimationEventList::insertEvent(const Event& event)
{
    const uint32_t count = m_events.getCount();
    const PResult result = m_events.resize(count + 1);
    if (result != P_OK)
        return result;
    uint32_t place = count;
    while (place > 0 && m_events[place - 1].time > event.time) {
        m_events[place] = m_events[place - 1];
        --place;
    }
    m_events[place] = event;
    return P_OK;
}

PResult PAnimationEventList::sortEvents()
{
    const uint32_t count = m_events.getCount();
    if (count == 0)
        return P_INSUFFICIENT_INFORMATION;
    // Times come from files: a time that is not a number sorts last, so that
    // the order stays a strict one.
    Event* events = m_events.data();
    // With a plain "less than", a NaN would count as equal to every number, which breaks the
    // ordering std::sort requires. Here numbers precede NaNs, and two NaNs are equivalent.
    std::sort(events, events + count, [](const Event& a, const Event& b) {
        return a.time < b.time || (!std::isnan(a.time) && std::isnan(b.time));
    });
    return P_OK;
}

PResult PAnimationEventList::forEachEventInInterval(float start, float end, Callback callback,
                                                    void* userData) const
{
    if (!callback)
        return P_NULL_POINTER;
    const uint32_t count = m_events.getCount();
    uint32_t index = 0;
    // Skips the events up to and including start. That makes the interval open at its beginning,
    // so an event reported at the end of one span is not repeated when the next span starts there.
    while (index < count && !(m_events[index].time > start))
        ++index;
    // The time wrapped. With events at 0.25, 0.5 and 0.75, a span from 0.6 to 0.3 reports 0.75
    // here, then restarts at index 0, reports 0.25 and stops at 0.5.
    if (start > end) {
        for (; index < count; ++index)
            callback(m_events[index], userData);
        index = 0;
    }
    // Without a wrap the scan goes on from the first event after start. When start equals end,
    // that event is already past end and nothing is reported.
    for (; index < count && !(m_events[index].time > end); ++index)
        callback(m_events[index], userData);
    return P_OK;
}

PResult PAnimationEventList::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t count = 0;
    // Every event is an element of its own in the file.
    if (!parser->readAttribute(listAttribute("eventCount"), &count) || count < 0 ||
        uint64_t(count) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    // Sized before the elements are read, so the loop below can store by index. The check above
    // bounds the count by the bytes left, as an element takes at least one.
    PResult result = setEventCount(uint32_t(count));
    if (result == P_OK)
        result = PObject::load(parser);
    for (uint32_t i = 0; result == P_OK && i < m_events.getCount(); ++i) {
        Event event{};
        // A wrong element or a missing attribute ends the load at once; the events read so far
        // stay in the list and the others keep their initial records.
        if (!parser->isCurrentElement(eventClass()) ||
            !parser->readAttribute(eventAttribute("animationEventTime"), &event.time) ||
            !parser->readAttribute(eventAttribute("animationEventId"), &event.id))
            return P_CORRUPT_DATA;
        m_events[i] = event;
        result = PRenderFile::leaveElement(parser);
    }
    return result;
}

PResult PAnimationEventList::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t count = int32_t(m_events.getCount());
    PResult result = parser->writeAttribute(listAttribute("eventCount"), P_ATTRIBUTE_INT, &count);
    if (result == P_OK)
        result = PObject::save(parser);
    for (uint32_t i = 0; result == P_OK && i < m_events.getCount(); ++i) {
        result = parser->beginElement(eventClass());
        if (result == P_OK)
            result = parser->writeAttribute(eventAttribute("animationEventTime"), P_ATTRIBUTE_FLOAT,
                                            &m_events[i].time);
        if (result == P_OK)
            result =
                parser->writeAttribute(eventAttribute("animationEventId"), P_ATTRIBUTE_INT, &m_events[i].id);
        if (result == P_OK)
            result = parser->endElement();
    }
    return result;
}

PResult PAnimationEventList::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationEventList* copy = static_cast<PAnimationEventList*>(clone);
    // An empty list leaves the clone's events as they are.
    if (m_events.getCount() == 0)
        return P_OK;
    result = copy->setEventCount(m_events.getCount());
    for (uint32_t i = 0; result == P_OK && i < m_events.getCount(); ++i)
        copy->m_events[i] = m_events[i];
    return result;
}

} // namespace Zaviz
