/*
 * Holds interleaved vertex data as a byte buffer plus a table of stream records that say how to
 * read it. Layout calls fill the table and end in setDataSize, which replaces the buffer and marks
 * the device records changed; uploads and releases are passed on to the render interface. Loading
 * and saving use the same element order, with big-endian components in the file and native ones in
 * memory. The element count, stream table and size can each be set alone, so checkLayout tests
 * them against each other before bytes are walked.
 */
#include "engine/render/data/PDataBlock.h"

#include <bit>
#include <cstring>
#include <new>

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/memory/PMemoryBase.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PRenderDataType.h"

namespace Zaviz {

namespace {

constexpr uint32_t kNullDataType = 36;
constexpr size_t kDataAlignment = 128;
// Extra zeroed bytes after the data. They are not part of m_size, so layout checks, files and
// clones leave them out.
constexpr uint32_t kDataPadding = 16;

// Stream data goes through the parser as single bytes, since one block can mix component sizes;
// convertByteOrder does the swapping per stream.
const PDataTypeInfo* byteType()
{
    return getDataTypeInfo(getDataTypeIndex("uchar"));
}

int32_t blockAttribute(const char* name)
{
    return PRenderFile::attribute(PDataBlock::classDescriptor(), name);
}

int32_t streamAttribute(const char* name)
{
    return PRenderFile::attribute(PDataBlock::streamClass(), name);
}

void resetStream(PDataBlock::Stream& stream)
{
    stream = PDataBlock::Stream{PRenderDataType::nullType(), getDataTypeInfo(kNullDataType), 0, 0};
}

} // namespace

PDataBlock::PDataBlock(PDatabase* database, const char* name) : PRenderInterfaceBound(database, name)
{
}

// The device records are released here because this class's overrides are no longer reached once
// the base destructor runs.
PDataBlock::~PDataBlock()
{
    freeData();
    delete[] m_streams;
    releaseAllBoundData();
}

PClassDescriptor* PDataBlock::classDescriptor()
{
    return PElementSchema::find("DATABLOCK");
}

PClassDescriptor* PDataBlock::streamClass()
{
    return PElementSchema::find("DATABLOCKSTREAM");
}

PClassDescriptor* PDataBlock::dataClass()
{
    return PElementSchema::find("DATABLOCKDATA");
}

const PClassDescriptor* PDataBlock::getType() const
{
    return classDescriptor();
}

// The isA test must come before the static_cast, which does no check of its own. A null object
// gives null.
PDataBlock* asDataBlock(PObject* object)
{
    return object && object->isA(PDataBlock::classDescriptor()) ? static_cast<PDataBlock*>(object) : nullptr;
}

// The result pointer is optional, and a null database reports P_NULL_POINTER. The object belongs
// to this function until addObject accepts it, so both failures after creation delete it and
// return null with the status kept.
PDataBlock* createDataBlock(PDatabase* database, const char* name, PResult* result)
{
    PResult status = P_NULL_POINTER;
    PDataBlock* block = nullptr;
    if (database) {
        PObject* object = database->createObject(PDataBlock::classDescriptor(), name, &status);
        if (object && !object->getName()) {
            delete object;
            status = P_OUT_OF_MEMORY;
        } else if (object) {
            status = database->addObject(object);
            if (status != P_OK)
                delete object;
            else
                block = static_cast<PDataBlock*>(object);
        }
    }
    if (result)
        *result = status;
    return block;
}

// --- Device records -------------------------------------------------------------

PRenderInterfaceBoundData* PDataBlock::createBoundData(PRenderInterface* renderInterface)
{
    return renderInterface->createVertexBufferBinding(this);
}

PRenderInterfaceBoundData* PDataBlock::updateBoundData(PRenderInterface* renderInterface,
                                                       PRenderInterfaceBoundData* data, uint32_t dirty)
{
    return renderInterface->uploadVertexBuffer(this, data, dirty);
}

void PDataBlock::releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data)
{
    renderInterface->releaseVertexBuffer(data);
}

// Hands the base the vertex buffer release function itself, which hides the base overload that
// takes it as a parameter.
void PDataBlock::releaseAllBoundData()
{
    PRenderInterfaceBound::releaseAllBoundData(&PRenderInterface::releaseVertexBuffer);
}

// --- Local data -------------------------------------------------------------------

void PDataBlock::freeData()
{
    // Only memory allocated by setDataSize is freed. A pointer from setExternalData has m_owned
    // false and is merely forgotten.
    if (m_data && m_owned)
        freeLocalData(m_data);
    m_data = nullptr;
    m_owned = false;
}

// The size is not touched; setLayoutSize sets it separately. Since freeData leaves m_owned false,
// the new pointer will not be freed by this block, and its memory must outlive its use here.
void PDataBlock::setExternalData(void* data)
{
    freeData();
    m_data = static_cast<uint8_t*>(data);
}

// Remakes the buffer at the stored size. It comes back zeroed, not with its earlier contents, so
// the caller has to fill it again. A block of size 0 needs no buffer and succeeds at once.
PResult PDataBlock::createLocalData()
{
    return m_size != 0 ? setDataSize(m_size) : P_OK;
}

// Unlike freeData this keeps an external pointer attached. m_size also stays, so that
// createLocalData can later allocate the same amount.
void PDataBlock::releaseLocalData()
{
    if (m_data && m_owned) {
        freeLocalData(m_data);
        m_data = nullptr;
        m_owned = false;
    }
}

// Old contents are not carried over: even a call with the present size gives a fresh zeroed
// buffer. Without local data only the size and the change marks are updated, and m_data stays as
// it is.
PResult PDataBlock::setDataSize(uint32_t bytes)
{
    if (hasLocalData()) {
        // The new buffer is obtained before the old one is freed, so a failed allocation leaves
        // data and size intact. The sum is made in size_t, so that with a 64-bit size_t a size
        // near 4 GB does not wrap to a tiny allocation.
        void* buffer = PMemoryBase::allocateAligned(size_t(bytes) + kDataPadding, kDataAlignment);
        if (!buffer)
            return P_OUT_OF_MEMORY;
        std::memset(buffer, 0, size_t(bytes) + kDataPadding);
        freeData();
        m_data = static_cast<uint8_t*>(buffer);
        m_owned = true;
    }
    // Must run before m_size is overwritten, since the second argument compares the old size with
    // the new one.
    markChanged(hasLocalData(), bytes != m_size);
    m_size = bytes;
    return P_OK;
}

void* PDataBlock::getData()
{
    noteLocalDataAccess(m_data);
    return m_data;
}

// --- Streams ------------------------------------------------------------------------

PResult PDataBlock::setStreamCount(uint32_t count)
{
    // An equal count returns early and keeps the present records as they are; they are not reset
    // to null types.
    if (count == m_streamCount)
        return P_OK;
    Stream* streams = nullptr;
    if (count) {
        streams = new (std::nothrow) Stream[count];
        if (!streams)
            return P_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            resetStream(streams[i]);
    }
    // The old table goes only after the new one exists. A count of 0 leaves a null table, and
    // pointers from getStream to the old records become invalid.
    delete[] m_streams;
    m_streams = streams;
    m_streamCount = count;
    return P_OK;
}

// Each stream starts where the one before it ends, and all share one stride. For example, a
// 12-byte and a 4-byte type with 100 elements give offsets 0 and 12, stride 16 and 1600 bytes. A
// null data type takes no room.
PResult PDataBlock::setStreams(uint32_t elementCount, uint32_t streamCount, const StreamType* streams)
{
    if (!streams)
        return P_NULL_POINTER;
    PResult result = setStreamCount(streamCount);
    if (result != P_OK)
        return result;
    uint64_t stride = 0;
    for (uint32_t i = 0; i < streamCount; ++i)
        stride += streams[i].dataType ? streams[i].dataType->elementSize : 0;
    // Multiplied in 64 bits so that an oversized request is seen and refused instead of wrapping:
    // 70000 elements of 70000 bytes make 4900000000, more than UINT32_MAX.
    const uint64_t bytes = stride * elementCount;
    if (bytes > UINT32_MAX)
        return P_OUT_OF_RANGE;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < streamCount; ++i) {
        m_streams[i].dataType = streams[i].dataType;
        m_streams[i].renderType = streams[i].renderType;
        m_streams[i].offset = offset;
        m_streams[i].stride = uint32_t(stride);
        offset += streams[i].dataType ? streams[i].dataType->elementSize : 0;
    }
    result = setDataSize(uint32_t(bytes));
    // The counts change only once the data has been sized, so a failed allocation does not raise
    // them above what the buffer holds.
    if (result == P_OK)
        m_elementCount = m_clonedElementCount = elementCount;
    return result;
}

// Resolves every index into a temporary list first, so a bad index or null render type is refused
// before the block itself is changed. With no streams the list still has one entry, which gives
// setStreams a non-null pointer.
PResult PDataBlock::initialize(uint32_t elementCount, uint32_t streamCount, const StreamTypeIndex* streams)
{
    if (!streams)
        return P_NULL_POINTER;
    StreamType* types = new (std::nothrow) StreamType[streamCount ? streamCount : 1];
    if (!types)
        return P_OUT_OF_MEMORY;
    PResult result = P_OK;
    for (uint32_t i = 0; i < streamCount && result == P_OK; ++i) {
        types[i].dataType = getDataTypeInfo(streams[i].dataType);
        types[i].renderType = streams[i].renderType;
        if (!types[i].dataType || !types[i].renderType)
            result = P_INVALID_ARGUMENT;
    }
    if (result == P_OK)
        result = setStreams(elementCount, streamCount, types);
    delete[] types;
    return result;
}

PResult PDataBlock::setStreamTypes(uint32_t elementCount, const PDataTypeInfo* dataType,
                                   PRenderDataType* renderType)
{
    const StreamType stream{dataType, renderType};
    return setStreams(elementCount, 1, &stream);
}

// Sets the count alone: the buffer is neither resized nor checked here. A count too large for the
// size is reported by checkLayout.
PResult PDataBlock::setElementCount(uint32_t count)
{
    m_elementCount = m_clonedElementCount = count;
    return P_OK;
}

PResult PDataBlock::setStreamRenderType(uint32_t index, PRenderDataType* renderType)
{
    if (index >= m_streamCount)
        return P_OUT_OF_RANGE;
    m_streams[index].renderType = renderType;
    return P_OK;
}

PResult PDataBlock::setStreamLayout(uint32_t index, const PDataTypeInfo* dataType,
                                    PRenderDataType* renderType, uint32_t stride, uint32_t offset)
{
    if (index >= m_streamCount)
        return P_OUT_OF_RANGE;
    m_streams[index].dataType = dataType;
    m_streams[index].renderType = renderType;
    m_streams[index].stride = stride;
    m_streams[index].offset = offset;
    return P_OK;
}

// The pointer leads into the stream table, so it stays valid only until setStreamCount replaces
// that table. An index past the end gives null.
const PDataBlock::Stream* PDataBlock::getStream(uint32_t index) const
{
    return index < m_streamCount ? &m_streams[index] : nullptr;
}

PResult PDataBlock::checkLayout() const
{
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        const Stream& stream = m_streams[i];
        // Held in 64 bits so that the sums with offset and stride below cannot wrap. Streams
        // without a data type or with empty elements take no bytes and are skipped, as is
        // everything when there are no elements.
        const uint64_t elementSize = stream.dataType ? stream.dataType->elementSize : 0;
        if (m_elementCount == 0 || elementSize == 0)
            continue;
        // Interleaved elements must not run into the next one, and the last
        // one must end inside the data.
        if (m_elementCount > 1 && stream.offset + elementSize > stream.stride)
            return P_CORRUPT_DATA;
        // The last element needs no full stride after it. With 100 elements, stride 16, offset 12
        // and a 4-byte type, the end is 99 * 16 + 12 + 4 = 1600, which just fits a size of 1600.
        const uint64_t end = uint64_t(m_elementCount - 1) * stream.stride + stream.offset + elementSize;
        if (end > m_size)
            return P_CORRUPT_DATA;
    }
    return P_OK;
}

// Works on the buffer passed in, which must hold m_size bytes in this block's layout; load passes
// the block's own data and save a copy. The layout is checked before the first swap, so a refused
// buffer is unchanged. Swapping twice restores the input, so one routine serves both directions.
PResult PDataBlock::convertByteOrder(void* data) const
{
    if (!data)
        return P_NULL_POINTER;
    const PResult layout = checkLayout();
    if (layout != P_OK)
        return layout;
    uint8_t* bytes = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i < m_streamCount; ++i) {
        const Stream& stream = m_streams[i];
        if (!stream.dataType)
            continue;
        const uint32_t componentSize = uint32_t(stream.dataType->componentSize);
        // Single bytes have no order to change, and components of other sizes are left as they
        // are.
        if (componentSize != 2 && componentSize != 4)
            continue;
        const uint32_t components = stream.dataType->componentCount;
        for (uint32_t element = 0; element < m_elementCount; ++element) {
            uint8_t* value = bytes + size_t(element) * stream.stride + stream.offset;
            for (uint32_t component = 0; component < components; ++component, value += componentSize) {
                if (componentSize == 2) {
                    std::swap(value[0], value[1]);
                } else {
                    // Exchanges the outer pair, then the inner one: bytes 12 34 56 78 become 78 56
                    // 34 12.
                    std::swap(value[0], value[3]);
                    std::swap(value[1], value[2]);
                }
            }
        }
    }
    return P_OK;
}

// --- Scene files and clones -------------------------------------------------------------------

PResult PDataBlock::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t streamCount = 0;
    int32_t elementCount = 0;
    int32_t size = 0;
    // The block's own attributes are read before the base load, because after that call the parser
    // is expected to stand at the first stream element.
    if (!parser->readAttribute(blockAttribute("streamCount"), &streamCount) ||
        !parser->readAttribute(blockAttribute("elementCount"), &elementCount) ||
        !parser->readAttribute(blockAttribute("size"), &size))
        return P_CORRUPT_DATA;
    // Counts and sizes come from the file: each stream takes an element of
    // its own, and kept data lies in the file.
    int32_t localData = 1;
    // This base class attribute is read early because setDataSize has to know whether to allocate,
    // and the size check below applies only to data kept in the file.
    parser->readAttribute(PRenderFile::attribute(PRenderInterfaceBound::classDescriptor(), "localData"),
                          &localData);
    // The size is compared as unsigned because save writes it through int32_t: 3000000000 is
    // stored as -1294967296 and the cast restores it. Negative counts are refused outright.
    if (streamCount < 0 || elementCount < 0 || uint64_t(streamCount) > parser->getInputBytesLeft() ||
        (localData != 0 && uint64_t(uint32_t(size)) > parser->getInputBytesLeft()))
        return P_CORRUPT_DATA;
    setElementCount(uint32_t(elementCount));
    // Must precede setDataSize, which then records the size without allocating a buffer.
    if (localData == 0)
        setLocalData(false);
    PResult result = setDataSize(uint32_t(size));
    if (result == P_OK)
        result = setStreamCount(uint32_t(streamCount));
    if (result == P_OK)
        result = PRenderInterfaceBound::load(parser);
    for (uint32_t i = 0; result == P_OK && i < m_streamCount; ++i) {
        // A missing stream element would have the next element read as one.
        if (!parser->isCurrentElement(streamClass()))
            return P_CORRUPT_DATA;
        Stream& stream = m_streams[i];
        const char* renderType = nullptr;
        // An unknown or absent render type is tolerated and leaves the record's type as it was.
        // The data type below is required, since the layout check and the byte swapping depend on
        // its sizes.
        if (parser->getStringAttribute(streamAttribute("renderType"), &renderType) && renderType) {
            if (PRenderDataType* type = PRenderDataType::find(renderType))
                stream.renderType = type;
        }
        int32_t stride = 0;
        int32_t offset = 0;
        const char* dataType = nullptr;
        if (!parser->readAttribute(streamAttribute("stride"), &stride) ||
            !parser->readAttribute(streamAttribute("offset"), &offset) ||
            !parser->getStringAttribute(streamAttribute("dataType"), &dataType) || !dataType || !*dataType)
            return P_CORRUPT_DATA;
        const uint32_t typeIndex = getDataTypeIndex(dataType);
        stream.dataType = getDataTypeInfo(typeIndex);
        if (typeIndex == kNoDataType || !stream.dataType || stride < 0 || offset < 0)
            return P_CORRUPT_DATA;
        stream.stride = uint32_t(stride);
        stream.offset = uint32_t(offset);
        result = PRenderFile::leaveElement(parser);
    }
    if (result != P_OK)
        return result;
    // Strides and offsets came from the file, so they are tested before any data is read and
    // before convertByteOrder steps through it.
    result = checkLayout();
    // The same condition decides in save whether a data element is written; the two must stay
    // alike, or load would look for an element that is not there.
    if (result != P_OK || !hasLocalData() || !m_data || m_size == 0)
        return result;
    if (!parser->isCurrentElement(dataClass()))
        return P_CORRUPT_DATA;
    result = parser->readData(byteType(), m_data, m_size);
    if (result == P_OK && std::endian::native == std::endian::little)
        result = convertByteOrder(m_data);
    if (result == P_OK)
        result = PRenderFile::leaveElement(parser);
    return result;
}

// Writes the attributes, one element per stream and then the data, in the order load reads them.
// The stream elements carry no index, so their order alone ties them to the table.
PResult PDataBlock::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t streamCount = int32_t(m_streamCount);
    const int32_t size = int32_t(m_size);
    const int32_t elementCount = int32_t(m_elementCount);
    PResult result = parser->writeAttribute(blockAttribute("streamCount"), P_ATTRIBUTE_INT, &streamCount);
    if (result == P_OK)
        result = parser->writeAttribute(blockAttribute("size"), P_ATTRIBUTE_INT, &size);
    if (result == P_OK)
        result = parser->writeAttribute(blockAttribute("elementCount"), P_ATTRIBUTE_INT, &elementCount);
    if (result == P_OK)
        result = PRenderInterfaceBound::save(parser);
    for (uint32_t i = 0; result == P_OK && i < m_streamCount; ++i) {
        const Stream& stream = m_streams[i];
        // The type's name is what load uses to find it again, so a stream without one cannot be
        // stored. A missing render type is simply left out.
        if (!stream.dataType || !stream.dataType->name)
            return P_NOT_INITIALISED;
        const int32_t offset = int32_t(stream.offset);
        const int32_t stride = int32_t(stream.stride);
        result = parser->beginElement(streamClass());
        if (result == P_OK && stream.renderType && stream.renderType->getName())
            result = parser->writeAttribute(streamAttribute("renderType"), P_ATTRIBUTE_STRING,
                                            stream.renderType->getName());
        if (result == P_OK)
            result = parser->writeAttribute(streamAttribute("dataType"), P_ATTRIBUTE_STRING,
                                            stream.dataType->name);
        if (result == P_OK)
            result = parser->writeAttribute(streamAttribute("offset"), P_ATTRIBUTE_INT, &offset);
        if (result == P_OK)
            result = parser->writeAttribute(streamAttribute("stride"), P_ATTRIBUTE_INT, &stride);
        if (result == P_OK)
            result = parser->endElement();
    }
    if (result != P_OK || !hasLocalData() || !m_data || m_size == 0)
        return result;
    // The file holds big-endian components: a converted copy is written.
    uint8_t* copy = static_cast<uint8_t*>(PMemoryBase::operator new(m_size));
    if (!copy)
        return P_OUT_OF_MEMORY;
    std::memcpy(copy, m_data, m_size);
    if (std::endian::native == std::endian::little)
        result = convertByteOrder(copy);
    if (result == P_OK)
        result = parser->beginElement(dataClass());
    if (result == P_OK)
        result = parser->writeData(byteType(), copy, m_size);
    if (result == P_OK)
        result = parser->endElement();
    // Reached on success and failure alike, because no step after the allocation returns early.
    PMemoryBase::operator delete(copy);
    return result;
}

// The clone gets its own stream table, but the records still point at the same data and render
// types.
PResult PDataBlock::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PRenderInterfaceBound::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PDataBlock* copy = asDataBlock(clone);
    if (!copy)
        return P_WRONG_TYPE;
    result = copy->setStreamCount(m_streamCount);
    if (result != P_OK)
        return result;
    for (uint32_t i = 0; i < m_streamCount; ++i)
        copy->m_streams[i] = m_streams[i];
    // Takes m_clonedElementCount rather than m_elementCount; the setters here keep the two equal.
    copy->setElementCount(m_clonedElementCount);
    result = copy->setDataSize(m_size);
    // Bytes are copied only when both sides have a buffer. If only the clone has one, it keeps the
    // zeroes from setDataSize.
    if (result == P_OK && m_data && copy->m_data && m_size)
        std::memcpy(copy->m_data, m_data, m_size);
    return result;
}

} // namespace Zaviz
