/*
 * Keeps the stream slots, the index source and the packet tables of one piece of geometry, and
 * takes them through building, binding, scene files and cloning. Slots come first: setStreamCount
 * makes them, setStream fills them and takes ownership, and the two create methods do both and
 * attach data blocks. Packets come after, since allocatePackets sizes its table of packet sources
 * by the stream count of that moment; load and cloneInto keep this order. save writes its elements
 * in the sequence in which load reads them, so a change to one needs the same change in the other.
 */
#include "engine/render/data/PRenderDataSource.h"

#include <cstring>
#include <new>

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/links/PLinkHandler.h"
#include "engine/core/memory/PMemoryBase.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"

namespace Zaviz {

namespace {

constexpr size_t kPacketAlignment = 128;

int32_t sourceAttribute(const char* name)
{
    return PRenderFile::attribute(PRenderDataSource::classDescriptor(), name);
}

const PDataTypeInfo* uintType()
{
    return getDataTypeInfo(getDataTypeIndex("uint"));
}

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. A count above 0xFFFFFFFC wraps to 0,
// which allocatePackets notices because the result is then smaller than the count.
uint32_t roundedPacketCount(uint32_t packetCount)
{
    return (packetCount + 3) & ~3u;
}

// A unique name from the base in the database, or an empty string.
bool uniqueName(PDatabase* database, const char* base, char (&buffer)[64])
{
    // The reference to an array of 64 keeps its size in the type, so sizeof gives 64 here and not
    // the size of a pointer. Without a database there is nothing to be unique in, and the answer
    // is false.
    return database && database->makeUniqueName(buffer, base, sizeof buffer, -1) == P_OK;
}

} // namespace

PRenderDataSource::PRenderDataSource(PDatabase* database, const char* name)
    : PObject(database, name), m_primitive(PPrimitiveType::kNone)
{
}

PRenderDataSource::~PRenderDataSource()
{
    // The member is cleared before the delete, so while the index source is being destroyed this
    // object no longer points to it.
    if (PRenderIndexSource* source = m_indexSource) {
        m_indexSource = nullptr;
        delete source;
    }
    // m_streamCount keeps its value until the loop has ended, because forgetStream walks the slots
    // up to it. A stream that stands in two slots is cleared from the second while the first is
    // handled, and the later pass then meets null.
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        PRenderStream* stream = m_streams[i];
        m_streams[i] = nullptr;
        destroyStream(stream);
    }
    delete[] m_streams;
    m_streams = nullptr;
    m_streamCount = 0;
    freePackets();
}

PClassDescriptor* PRenderDataSource::classDescriptor()
{
    return PElementSchema::find("RENDERDATASOURCE");
}

PClassDescriptor* PRenderDataSource::packetsClass()
{
    return PElementSchema::find("RENDERDATASOURCEPACKETS");
}

PClassDescriptor* PRenderDataSource::packetSourceClass()
{
    return PElementSchema::find("RENDERDATAPACKETSOURCE");
}

const PClassDescriptor* PRenderDataSource::getType() const
{
    return classDescriptor();
}

// --- Streams -----------------------------------------------------------------------

void PRenderDataSource::destroyStream(PRenderStream* stream)
{
    // A stream that has no owner or another one is left alive; the caller merely drops its pointer
    // to it.
    if (!stream || stream->getOwner() != this)
        return;
    // Forgets itself in every slot that still holds it.
    delete stream;
}

void PRenderDataSource::forgetStream(const PRenderStream* stream)
{
    // The walk goes on after a match, since setStream lets one stream stand in several slots. The
    // slots become null but are not closed up, so the indices of the other streams hold.
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        if (m_streams[i] == stream)
            m_streams[i] = nullptr;
    }
}

// Builds the new array beside the old one and only then swaps them, so a failed allocation leaves
// the source as it was. A count of 0 leaves a null array.
PResult PRenderDataSource::setStreamCount(uint32_t count, bool keep)
{
    PRenderStream** streams = nullptr;
    if (count) {
        streams = new (std::nothrow) PRenderStream*[count];
        if (!streams)
            return P_OUT_OF_MEMORY;
        std::memset(streams, 0, sizeof(PRenderStream*) * count);
    }
    // With 5 streams, a count of 3 and keep, kept is 3: slots 0 to 2 are carried over and the
    // streams of slots 3 and 4 are destroyed below. Growing from 3 to 5 also keeps 3, and slots 3
    // and 4 stay null from the memset. Without keep it is 0, and the last loop runs over every old
    // slot.
    const uint32_t kept = keep ? (count < m_streamCount ? count : m_streamCount) : 0;
    for (uint32_t i = 0; i < kept; ++i)
        streams[i] = m_streams[i];
    // The array changes first, so that a deleted stream finds no slot.
    PRenderStream** old = m_streams;
    const uint32_t oldCount = m_streamCount;
    m_streams = streams;
    m_streamCount = count;
    for (uint32_t i = kept; i < oldCount; ++i)
        destroyStream(old[i]);
    delete[] old;
    return P_OK;
}

// Puts a stream in an existing slot and makes this source its owner; null just empties the slot. A
// stream without an owner is adopted, and one already owned here may be placed again.
PResult PRenderDataSource::setStream(uint32_t index, PRenderStream* stream)
{
    if (index >= m_streamCount)
        return P_OUT_OF_RANGE;
    if (stream) {
        if (stream->getOwner() && stream->getOwner() != this)
            return P_INVALID_ARGUMENT;
        // Ownership is settled before the slot is written, so when it fails the slot still holds
        // its former content.
        const PResult result = stream->setOwner(this);
        if (result != P_OK)
            return result;
    }
    m_streams[index] = stream;
    return P_OK;
}

void PRenderDataSource::setIndexSource(PRenderIndexSource* source)
{
    // The former index source is released, not deleted: whoever replaces it must hold a pointer to
    // it to free it. Its owner is cleared only if it is still this source. Passing the current
    // source again clears the owner and then restores it.
    if (m_indexSource && m_indexSource->getOwner() == this)
        m_indexSource->setOwner(nullptr);
    m_indexSource = source;
    if (source)
        source->setOwner(this);
}

// Compares type objects by address, not by name, and passes over empty slots. To visit all streams
// of a type, call again with the last result plus 1 until the stream count comes back; a start
// beyond the end gives the count at once.
uint32_t PRenderDataSource::findStream(const PRenderDataType* renderType, uint32_t start) const
{
    for (uint32_t i = start; i < m_streamCount; ++i) {
        if (m_streams[i] && m_streams[i]->getRenderType() == renderType)
            return i;
    }
    return m_streamCount;
}

// Makes a stream under a fresh name but puts it in no slot; it belongs to this source only once
// setStream has accepted it. Without a name the output pointer is not written, so callers set it
// to null first.
PResult PRenderDataSource::makeStreamObject(PRenderStream** stream)
{
    char name[64];
    if (!uniqueName(getDatabase(), "stream", name))
        return P_RESOURCE_UNAVAILABLE;
    PResult result = P_OK;
    *stream = createRenderStream(getDatabase(), name, &result);
    return result;
}

PResult PRenderDataSource::createStreams(uint32_t count, bool keep)
{
    // Must be worked out before setStreamCount changes m_streamCount. With 2 slots, a count of 5
    // and keep, first is 2 and slots 2 to 4 get new streams. A slot below first that was empty
    // stays empty. A failure stops the loop, and the slots filled so far remain.
    const uint32_t first = keep ? (m_streamCount < count ? m_streamCount : count) : 0;
    PResult result = setStreamCount(count, keep);
    for (uint32_t i = first; result == P_OK && i < count; ++i) {
        PRenderStream* stream = nullptr;
        result = makeStreamObject(&stream);
        if (result != P_OK)
            return result;
        result = setStream(i, stream);
        char name[64];
        if (result == P_OK && !uniqueName(getDatabase(), "block", name))
            result = P_RESOURCE_UNAVAILABLE;
        // Each step runs only if the one before succeeded, so block is not touched after a failed
        // creation. The block has a single stream, which is why the render stream is attached at
        // index 0.
        PDataBlock* block = result == P_OK ? createDataBlock(getDatabase(), name, &result) : nullptr;
        if (result == P_OK)
            result = block->setStreamCount(1);
        if (result == P_OK)
            result = stream->setDataBlock(block, 0, nullptr);
    }
    return result;
}

// Keeps the streams already in slots below the new count, adds the rest, and moves them all onto
// one new block. With 2 streams and a streamCount of 4, slots 2 and 3 get new streams and all four
// then use the block. The list needs streamCount entries, those for kept streams included.
PResult PRenderDataSource::createInterleavedStreams(uint32_t streamCount, const StreamTypeIndex* streams,
                                                    uint32_t elementCount)
{
    if (!streams)
        return P_NULL_POINTER;
    const uint32_t first = m_streamCount < streamCount ? m_streamCount : streamCount;
    PResult result = setStreamCount(streamCount, true);
    if (result != P_OK)
        return result;
    char name[64];
    if (!uniqueName(getDatabase(), "block", name))
        return P_RESOURCE_UNAVAILABLE;
    PDataBlock* block = createDataBlock(getDatabase(), name, &result);
    if (!block)
        return result;
    // The cast below reads one struct as the other, so their fields must agree in order and type.
    // The assert compares only the sizes; a change to either struct has to be made in both.
    static_assert(sizeof(StreamTypeIndex) == sizeof(PDataBlock::StreamTypeIndex), "one layout");
    result = block->initialize(elementCount, streamCount,
                               reinterpret_cast<const PDataBlock::StreamTypeIndex*>(streams));
    // No stream refers to the block yet, so it can be deleted here directly.
    if (result != P_OK) {
        delete block;
        return result;
    }
    for (uint32_t i = first; i < streamCount; ++i) {
        PRenderStream* stream = nullptr;
        result = makeStreamObject(&stream);
        if (result == P_OK)
            result = setStream(i, stream);
        if (result != P_OK)
            return result;
    }
    // Starts at 0 and not at first, so that kept streams leave their former blocks too. Slot i
    // takes stream i of the block, which ties the slot order to the order of the list.
    for (uint32_t i = 0; i < streamCount; ++i) {
        if (!m_streams[i])
            continue;
        result = m_streams[i]->setDataBlock(block, int32_t(i), nullptr);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

// --- Packets --------------------------------------------------------------------------

void PRenderDataSource::freePackets()
{
    // The first two arrays come from allocateAligned and go back through PMemoryBase; the other
    // two come from new[]. Mixing the pairs would hand memory to the wrong allocator.
    // allocatePackets also calls this when only some of the four could be had.
    PMemoryBase::operator delete(m_packetStorage);
    PMemoryBase::operator delete(m_packetLists);
    delete[] m_packetMaxima;
    delete[] m_packetSources;
    m_packetStorage = nullptr;
    m_packetLists = nullptr;
    m_packetMaxima = nullptr;
    m_packetSources = nullptr;
    m_packetSourceCount = 0;
    m_packetCount = 0;
    m_packetListCount = 0;
}

// Lays all lists in one block of storage, with m_packetLists pointing into it. A packetCount of 5
// with 3 lists is rounded to 8 entries per list, 24 entries or 96 bytes in all, and list 2 starts
// at entry 16. A count of 0 is refused before the old packets are freed; a failed allocation comes
// after that and leaves none.
PResult PRenderDataSource::allocatePackets(uint32_t packetCount, uint32_t packetListCount)
{
    if (packetCount == 0 || packetListCount == 0)
        return P_EMPTY_STRING;
    const uint32_t rounded = roundedPacketCount(packetCount);
    const uint64_t entries = uint64_t(rounded) * packetListCount;
    if (rounded < packetCount || entries * sizeof(uint32_t) > SIZE_MAX / 2)
        return P_OUT_OF_MEMORY;
    freePackets();
    const size_t storageBytes = size_t(entries) * sizeof(uint32_t);
    m_packetStorage = static_cast<uint32_t*>(PMemoryBase::allocateAligned(storageBytes, kPacketAlignment));
    m_packetLists = static_cast<uint32_t**>(
        PMemoryBase::allocateAligned(sizeof(uint32_t*) * packetListCount, kPacketAlignment));
    m_packetMaxima = new (std::nothrow) uint32_t[packetListCount];
    // One entry per stream slot at this moment. m_packetSourceCount records the size, and
    // setPacketSource checks against it.
    m_packetSources = new (std::nothrow) int32_t[m_streamCount ? m_streamCount : 1];
    if (!m_packetStorage || !m_packetLists || !m_packetMaxima || !m_packetSources) {
        freePackets();
        return P_OUT_OF_MEMORY;
    }
    // Zeroes the rounding entries as well. The methods that fill a list write only packetCount
    // entries, so the padding stays 0.
    std::memset(m_packetStorage, 0, storageBytes);
    for (uint32_t list = 0; list < packetListCount; ++list) {
        m_packetLists[list] = m_packetStorage + size_t(list) * rounded;
        m_packetMaxima[list] = 0;
    }
    // -1 means that the stream reads no packet list; 0 would already name the first list.
    for (uint32_t stream = 0; stream < m_streamCount; ++stream)
        m_packetSources[stream] = -1;
    m_packetSourceCount = m_streamCount;
    m_packetCount = packetCount;
    m_packetListCount = packetListCount;
    return P_OK;
}

PResult PRenderDataSource::fillPacketList(uint32_t list, uint32_t value)
{
    if (list >= m_packetListCount)
        return P_OUT_OF_RANGE;
    for (uint32_t i = 0; i < m_packetCount; ++i)
        m_packetLists[list][i] = value;
    // All entries are equal, so the value is the maximum and no search is needed.
    m_packetMaxima[list] = value;
    return P_OK;
}

PResult PRenderDataSource::setPacketList(uint32_t list, const uint32_t* values)
{
    if (!values)
        return P_NULL_POINTER;
    if (list >= m_packetListCount)
        return P_OUT_OF_RANGE;
    uint32_t maximum = 0;
    for (uint32_t i = 0; i < m_packetCount; ++i) {
        m_packetLists[list][i] = values[i];
        if (values[i] > maximum)
            maximum = values[i];
    }
    m_packetMaxima[list] = maximum;
    return P_OK;
}

PResult PRenderDataSource::setPacketSource(uint32_t stream, int32_t list)
{
    // A packet source indexes the packet lists later: -1 or a list there is.
    if (stream >= m_packetSourceCount || list < -1 || (list >= 0 && uint32_t(list) >= m_packetListCount))
        return P_OUT_OF_RANGE;
    m_packetSources[stream] = list;
    return P_OK;
}

// --- Binding ---------------------------------------------------------------------------

PResult PRenderDataSource::bind(PRenderInterface* renderInterface)
{
    // Takes the index source, then each filled slot; empty slots are passed over. unbind visits
    // the same objects, so streams should not be exchanged between the two calls, or a release
    // would reach a stream that was never bound.
    if (m_indexSource)
        m_indexSource->getBoundData(renderInterface);
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        if (m_streams[i])
            m_streams[i]->bind(renderInterface);
    }
    return P_OK;
}

PResult PRenderDataSource::unbind(PRenderInterface* renderInterface)
{
    if (m_indexSource)
        m_indexSource->releaseBoundData(renderInterface);
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        if (m_streams[i])
            m_streams[i]->unbind(renderInterface);
    }
    return P_OK;
}

// --- Scene files and clones --------------------------------------------------------------

PResult PRenderDataSource::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t streamCount = 0;
    // Each stream takes up at least one byte of the file, so a count above the bytes left is
    // corrupt. The check comes before setStreamCount allocates an array of that size.
    if (!parser->readAttribute(sourceAttribute("streamCount"), &streamCount) || streamCount < 0 ||
        uint64_t(streamCount) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    const char* primitive = nullptr;
    m_primitive = parser->getStringAttribute(sourceAttribute("primitive"), &primitive) && primitive
                      ? PPrimitiveType::fromName(primitive)
                      : uint32_t(PPrimitiveType::kNone);
    int32_t packetCount = 0;
    int32_t packetListCount = 0;
    // Both attributes must be there; with only one of them the source is loaded as having no
    // packets.
    const bool packets = parser->readAttribute(sourceAttribute("packetCount"), &packetCount) &&
                         parser->readAttribute(sourceAttribute("packetListCount"), &packetListCount);
    // Every list is read from the file: its entries lie in it.
    if (packets && (packetCount < 0 || packetListCount < 0 ||
                    uint64_t(packetCount) * uint64_t(packetListCount) * 4 > parser->getInputBytesLeft()))
        return P_CORRUPT_DATA;
    PResult result = PObject::load(parser);
    if (result != P_OK)
        return result;
    // The index source is optional and recognised by the class of the element the parser stands
    // at, so it has to precede the streams.
    if (parser->isCurrentElementA(PRenderIndexSource::classDescriptor())) {
        PObject* object = nullptr;
        result = getDatabase()->loadObject(parser, &object);
        if (result != P_OK)
            return result;
        // An object of another class has no owner yet and is deleted here. Once setIndexSource has
        // run, the destructor takes care of it, even if a later step fails.
        PRenderIndexSource* source = asRenderIndexSource(object);
        if (!source) {
            delete object;
            return P_CORRUPT_DATA;
        }
        setIndexSource(source);
        result = PRenderFile::advance(parser);
        if (result != P_OK)
            return result;
    }
    result = setStreamCount(uint32_t(streamCount), false);
    for (uint32_t i = 0; result == P_OK && i < m_streamCount; ++i) {
        PObject* object = nullptr;
        result = getDatabase()->loadObject(parser, &object);
        if (result != P_OK)
            return result;
        // The class is checked before the static_cast, which would accept any object the file
        // names.
        if (!object || !object->isA(PRenderStream::classDescriptor())) {
            delete object;
            return P_CORRUPT_DATA;
        }
        result = setStream(i, static_cast<PRenderStream*>(object));
        if (result == P_OK)
            result = PRenderFile::advance(parser);
    }
    if (result != P_OK || !packets)
        return result;
    result = allocatePackets(uint32_t(packetCount), uint32_t(packetListCount));
    // save leaves out both packet attributes when either count is 0, so a file that states a 0 is
    // corrupt and not merely empty.
    if (result != P_OK)
        return result == P_EMPTY_STRING ? P_CORRUPT_DATA : result;
    for (uint32_t list = 0; list < m_packetListCount; ++list) {
        int32_t maximum = 0;
        if (!parser->isCurrentElement(packetsClass()) ||
            !parser->readAttribute(PRenderFile::attribute(packetsClass(), "maxElementCount"), &maximum))
            return P_CORRUPT_DATA;
        m_packetMaxima[list] = uint32_t(maximum);
        // Reads packetCount entries, not the rounded number: the padding exists only in memory.
        result = parser->readData(uintType(), m_packetLists[list], m_packetCount);
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
        if (result != P_OK)
            return result;
    }
    // One element per stream, in slot order. setPacketSource compares the index with the list
    // count, so this must follow allocatePackets, and an index beyond the lists makes the file
    // corrupt.
    for (uint32_t stream = 0; stream < m_streamCount; ++stream) {
        int32_t source = 0;
        if (!parser->isCurrentElement(packetSourceClass()) ||
            !parser->readAttribute(PRenderFile::attribute(packetSourceClass(), "packetSource"), &source) ||
            setPacketSource(stream, source) != P_OK)
            return P_CORRUPT_DATA;
        result = PRenderFile::leaveElement(parser);
        if (result != P_OK)
            return result;
    }
    return P_OK;
}

PResult PRenderDataSource::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t streamCount = int32_t(m_streamCount);
    const int32_t packetCount = int32_t(m_packetCount);
    const int32_t packetListCount = int32_t(m_packetListCount);
    const bool packets = m_packetCount != 0 && m_packetListCount != 0;
    PResult result = parser->writeAttribute(sourceAttribute("streamCount"), P_ATTRIBUTE_INT, &streamCount);
    if (result == P_OK && packets)
        result = parser->writeAttribute(sourceAttribute("packetCount"), P_ATTRIBUTE_INT, &packetCount);
    if (result == P_OK && packets)
        result =
            parser->writeAttribute(sourceAttribute("packetListCount"), P_ATTRIBUTE_INT, &packetListCount);
    // An absent primitive is how kNone is stored; load turns the missing attribute back into it.
    if (result == P_OK && m_primitive != PPrimitiveType::kNone)
        result = parser->writeAttribute(sourceAttribute("primitive"), P_ATTRIBUTE_STRING,
                                        PPrimitiveType::toName(m_primitive));
    if (result == P_OK)
        result = PObject::save(parser);
    if (result == P_OK && m_indexSource)
        result = m_indexSource->saveElement(parser);
    for (uint32_t i = 0; result == P_OK && i < m_streamCount; ++i) {
        // Every slot is one element: the loader reads as many as the count.
        if (!m_streams[i])
            return P_NOT_INITIALISED;
        result = m_streams[i]->saveElement(parser);
    }
    if (result != P_OK || !packets)
        return result;
    for (uint32_t list = 0; result == P_OK && list < m_packetListCount; ++list) {
        // The attribute is a signed int: a maximum of 0xFFFFFFFF is written as -1, and the cast in
        // load restores it.
        const int32_t maximum = int32_t(m_packetMaxima[list]);
        result = parser->beginElement(packetsClass());
        if (result == P_OK)
            result = parser->writeAttribute(PRenderFile::attribute(packetsClass(), "maxElementCount"),
                                            P_ATTRIBUTE_INT, &maximum);
        if (result == P_OK)
            result = parser->writeData(uintType(), m_packetLists[list], m_packetCount);
        if (result == P_OK)
            result = parser->endElement();
    }
    for (uint32_t stream = 0; result == P_OK && stream < m_streamCount; ++stream) {
        const int32_t source = getPacketSource(stream);
        result = parser->beginElement(packetSourceClass());
        if (result == P_OK)
            result = parser->writeAttribute(PRenderFile::attribute(packetSourceClass(), "packetSource"),
                                            P_ATTRIBUTE_INT, &source);
        if (result == P_OK)
            result = parser->endElement();
    }
    return result;
}

PResult PRenderDataSource::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone || !clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PRenderDataSource* copy = static_cast<PRenderDataSource*>(clone);
    PDatabase* database = copy->getDatabase();
    // Copies a child through the handler when there is one, else directly, always into the
    // database of the clone. A failure is left in result, which the callers look at when they get
    // null.
    auto cloneOf = [&](PObject* source) -> PObject* {
        return handler ? handler->cloneObject(source, database, &result) : source->clone(database, &result);
    };
    if (m_indexSource) {
        PRenderIndexSource* source = asRenderIndexSource(cloneOf(m_indexSource));
        if (!source)
            return result != P_OK ? result : P_WRONG_TYPE;
        copy->setIndexSource(source);
    }
    // Drops whatever streams the clone had. Empty slots are left empty and not closed up, so that
    // the packet sources below still belong to the same stream indices.
    result = copy->setStreamCount(m_streamCount, false);
    for (uint32_t i = 0; result == P_OK && i < m_streamCount; ++i) {
        if (!m_streams[i])
            continue;
        PObject* stream = cloneOf(m_streams[i]);
        if (!stream)
            return result != P_OK ? result : P_OUT_OF_MEMORY;
        result = copy->setStream(i, static_cast<PRenderStream*>(stream));
    }
    copy->m_primitive = m_primitive;
    if (result != P_OK || m_packetCount == 0 || m_packetListCount == 0)
        return result;
    result = copy->allocatePackets(m_packetCount, m_packetListCount);
    // setPacketList finds each maximum again from the entries, so m_packetMaxima needs no copying.
    for (uint32_t list = 0; result == P_OK && list < m_packetListCount; ++list)
        result = copy->setPacketList(list, m_packetLists[list]);
    for (uint32_t stream = 0; result == P_OK && stream < m_packetSourceCount; ++stream)
        result = copy->setPacketSource(stream, m_packetSources[stream]);
    return result;
}

} // namespace Zaviz
