/*
 * Keeps an indexed array of render data sources and is the owner of the ones it holds. A source
 * enters a slot through setSegment, from load and cloneInto as well, so the owner check covers
 * those paths too. setSegmentCount sizes the array and deletes what a shrink drops; the destructor
 * calls it with zero. The array must be sized before it is filled, because setSegment refuses an
 * index at or past the count.
 */
#include "engine/render/scene/PSegmentSet.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/data/PRenderDataSource.h"

namespace Zaviz {

PSegmentSet::PSegmentSet(PDatabase* database, const char* name) : PObject(database, name)
{
}

PSegmentSet::~PSegmentSet()
{
    setSegmentCount(0);
}

PClassDescriptor* PSegmentSet::classDescriptor()
{
    return PElementSchema::find("SEGMENTSET");
}

const PClassDescriptor* PSegmentSet::getType() const
{
    return classDescriptor();
}

PResult PSegmentSet::setSegmentCount(uint32_t count)
{
    const uint32_t old = m_segments.getCount();
    // Segments dropped by a shrink would keep the set as their owner while
    // nothing reaches them any more: they go with the slots.
    for (uint32_t i = count; i < old; ++i) {
        // The slot is cleared before the delete, so the set no longer shows a segment whose
        // destructor is running. Going from 5 to 2 deletes slots 2, 3 and 4; a growth never enters
        // the loop.
        PRenderDataSource* segment = m_segments[i];
        m_segments[i] = nullptr;
        delete segment;
    }
    return m_segments.resize(count);
}

PResult PSegmentSet::setSegment(uint32_t index, PRenderDataSource* source)
{
    if (index >= m_segments.getCount())
        return P_OUT_OF_RANGE;
    PRenderDataSource* old = m_segments[index];
    if (source == old)
        return source ? P_INVALID_ARGUMENT : P_OK;
    // The new source gets its owner before the old one is let go, so a failed setOwner leaves the
    // slot and its old segment as they were.
    if (source) {
        if (source->getOwner())
            return P_INVALID_ARGUMENT;
        const PResult result = source->setOwner(this);
        if (result != P_OK)
            return result;
    }
    if (old && old->getOwner() == this)
        old->setOwner(nullptr);
    m_segments[index] = source;
    return P_OK;
}

PResult PSegmentSet::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t count = 0;
    // A segment takes at least one byte of input, so a count above the bytes left is refused
    // before the array is sized.
    if (!parser->readAttribute(PRenderFile::attribute(classDescriptor(), "segmentCount"), &count) ||
        count < 0 || uint64_t(count) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    PResult result = setSegmentCount(uint32_t(count));
    if (result == P_OK)
        result = PObject::load(parser);
    for (uint32_t i = 0; result == P_OK && i < uint32_t(count); ++i) {
        if (!parser->isCurrentElementA(PRenderDataSource::classDescriptor()))
            return P_CORRUPT_DATA;
        PObject* object = nullptr;
        result = getDatabase()->loadObject(parser, &object);
        if (result != P_OK)
            return result;
        if (!object || !object->isA(PRenderDataSource::classDescriptor()))
            return P_CORRUPT_DATA;
        result = setSegment(i, static_cast<PRenderDataSource*>(object));
        if (result == P_OK)
            result = PRenderFile::advance(parser);
    }
    // With a segmentCount of 2 and three segment elements, the third stands where the end marker
    // must be, and the load fails.
    if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
        result = P_CORRUPT_DATA;
    return result;
}

PResult PSegmentSet::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t count = int32_t(m_segments.getCount());
    PResult result = parser->writeAttribute(PRenderFile::attribute(classDescriptor(), "segmentCount"),
                                            P_ATTRIBUTE_INT, &count);
    if (result == P_OK)
        result = PObject::save(parser);
    for (uint32_t i = 0; result == P_OK && i < m_segments.getCount(); ++i) {
        if (m_segments[i])
            result = m_segments[i]->saveElement(parser);
    }
    return result;
}

PResult PSegmentSet::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PSegmentSet* copy = static_cast<PSegmentSet*>(clone);
    result = copy->setSegmentCount(m_segments.getCount());
    if (result != P_OK)
        return result;
    PLinkHandler* linker = handler ? handler : PLinkHandlerLinkResolver::instance();
    // Segments keep their index in the copy: an empty slot is skipped and does not move the later
    // ones down.
    for (uint32_t i = 0; i < m_segments.getCount(); ++i) {
        if (!m_segments[i])
            continue;
        PObject* segment = linker->cloneObject(m_segments[i], copy->getDatabase(), &result);
        if (result != P_OK)
            return result;
        if (segment && segment->isA(PRenderDataSource::classDescriptor()))
            copy->setSegment(i, static_cast<PRenderDataSource*>(segment));
    }
    return P_OK;
}

} // namespace Zaviz
