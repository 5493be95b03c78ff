/*
 * Keeps a list of vertex indices with the primitive, range and restart value needed to draw it,
 * and passes it to render interfaces as index buffers. The indices are either a buffer the source
 * allocates or a pointer lent by the caller, and m_owned tells which, so that only the former is
 * freed. Giving the source new indices clears the range, so the range has to be set or computed
 * after the data is in place; load() and cloneInto() follow that order. Scene files hold the
 * settings as attributes and the indices as a separate data element.
 */
#include "engine/render/data/PRenderIndexSource.h"

#include <cstring>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PParser.h"
#include "engine/core/memory/PMemoryBase.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRenderFile.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/data/PRenderDataSource.h"

namespace Zaviz {

namespace {

// Stands for "no format": a new source starts with it, getFormatIndex() answers it for a null
// format, and save() writes no format attribute for it.
constexpr uint32_t kNullDataType = 36;
constexpr size_t kIndexAlignment = 128;
constexpr size_t kIndexPadding = 16;

int32_t sourceAttribute(const char* name)
{
    return PRenderFile::attribute(PRenderIndexSource::classDescriptor(), name);
}

// Null fails the test as well, so m_format can be passed unchecked after clearIndices() has set it
// to null.
bool isIndexFormat(const PDataTypeInfo* format)
{
    return format && (format->index == PRenderIndexSource::kFormatUInt ||
                      format->index == PRenderIndexSource::kFormatUShort ||
                      format->index == PRenderIndexSource::kFormatUByte);
}

} // namespace

PRenderIndexSource::PRenderIndexSource(PDatabase* database, const char* name)
    : PRenderInterfaceBound(database, name), m_format(getDataTypeInfo(kNullDataType)),
      m_primitive(PPrimitiveType::kNone)
{
}

PRenderIndexSource::~PRenderIndexSource()
{
    // The owner is told to forget the source before anything is released. Its type is checked
    // first, because the cast is only valid for a render data source.
    if (PObject* owner = getOwner()) {
        if (owner->isA(PRenderDataSource::classDescriptor()))
            static_cast<PRenderDataSource*>(owner)->forgetIndexSource(this);
    }
    freeIndices();
    releaseAllBoundData();
}

PClassDescriptor* PRenderIndexSource::classDescriptor()
{
    return PElementSchema::find("RENDERINDEXSOURCE");
}

PClassDescriptor* PRenderIndexSource::dataClass()
{
    return PElementSchema::find("INDEXSOURCEDATA");
}

const PClassDescriptor* PRenderIndexSource::getType() const
{
    return classDescriptor();
}

PRenderIndexSource* asRenderIndexSource(PObject* object)
{
    return object && object->isA(PRenderIndexSource::classDescriptor())
               ? static_cast<PRenderIndexSource*>(object)
               : nullptr;
}

// --- Device records ------------------------------------------------------------------

PRenderInterfaceBoundData* PRenderIndexSource::createBoundData(PRenderInterface* renderInterface)
{
    return renderInterface->createIndexBufferBinding(this);
}

PRenderInterfaceBoundData* PRenderIndexSource::updateBoundData(PRenderInterface* renderInterface,
                                                               PRenderInterfaceBoundData* data,
                                                               uint32_t dirty)
{
    return renderInterface->uploadIndexBuffer(this, data, dirty);
}

void PRenderIndexSource::releaseBoundData(PRenderInterface* renderInterface, PRenderInterfaceBoundData* data)
{
    renderInterface->releaseIndexBuffer(data);
}

// The base class does the walk over the records; this version only names releaseIndexBuffer as the
// function that gives each of them back.
void PRenderIndexSource::releaseAllBoundData()
{
    PRenderInterfaceBound::releaseAllBoundData(&PRenderInterface::releaseIndexBuffer);
}

// --- Indices ----------------------------------------------------------------------------

void PRenderIndexSource::freeIndices()
{
    // Lent indices are only forgotten here. Clearing both members afterwards makes a second call
    // harmless.
    if (m_indices && m_owned)
        freeLocalData(m_indices);
    m_indices = nullptr;
    m_owned = false;
}

// Makes a buffer for the format, count and primitive the source already has. The new indices are
// all zero and the range is cleared, so both have to be filled in again. A source still holding
// the null data type gets P_INVALID_ARGUMENT.
PResult PRenderIndexSource::createLocalData()
{
    return allocateIndices(m_format, m_count, m_primitive);
}

// Count, format and range stay, unlike in clearIndices(), so createLocalData() can later make a
// buffer of the same size.
void PRenderIndexSource::releaseLocalData()
{
    if (m_indices && m_owned)
        freeLocalData(m_indices);
    m_indices = nullptr;
    m_owned = false;
}

PResult PRenderIndexSource::allocateIndices(const PDataTypeInfo* format, uint32_t count, uint32_t primitive)
{
    // Tested before any member is touched, so a refused format leaves the source as it was.
    if (!isIndexFormat(format))
        return P_INVALID_ARGUMENT;
    m_primitive = primitive;
    setIndexRange(0, 0);
    if (!hasLocalData())
        return setIndexData(count, format, nullptr);
    // The count is widened before the multiplication, so it is not done in 32 bits. Six ushort
    // indices need 6 * 2 + 16 = 28 bytes.
    const size_t bytes = size_t(count) * format->elementSize + kIndexPadding;
    // Allocated before the old buffer is freed, so when memory runs out the old indices, count and
    // format are still in place.
    void* buffer = PMemoryBase::allocateAligned(bytes, kIndexAlignment);
    if (!buffer)
        return P_OUT_OF_MEMORY;
    std::memset(buffer, 0, bytes);
    freeIndices();
    m_indices = buffer;
    m_owned = true;
    m_capacity = count;
    // Has to run before m_format and m_count are replaced, since it compares the old values with
    // the new. Allocating 300 ushort indices over 300 ushort indices passes false as the second
    // argument; 301 of them pass true.
    markChanged(true, format != m_format || count != m_count);
    m_format = format;
    m_count = count;
    return P_OK;
}

// The caller keeps ownership and must keep the data alive while the source points to it. The data
// must not be the source's own buffer, because that is freed before the new pointer is stored. The
// primitive is left alone.
PResult PRenderIndexSource::setIndexData(uint32_t count, const PDataTypeInfo* format, void* data)
{
    setIndexRange(0, 0);
    freeIndices();
    // Compares with the old capacity, so it must come before m_capacity is overwritten below.
    markChanged(data != nullptr, count != m_capacity);
    m_indices = data;
    m_owned = false;
    m_count = m_capacity = count;
    m_format = format;
    return P_OK;
}

// The primitive and the restart settings survive; the format becomes null, which getFormatIndex()
// reports as the null data type.
void PRenderIndexSource::clearIndices()
{
    setIndexRange(0, 0);
    releaseLocalData();
    freeIndices();
    m_format = nullptr;
    m_count = m_capacity = 0;
}

uint32_t PRenderIndexSource::getFormatIndex() const
{
    return m_format ? m_format->index : kNullDataType;
}

uint32_t PRenderIndexSource::getIndex(uint32_t position) const
{
    // The 0 returned here is also a valid index, so a caller that has to tell the two apart must
    // check the position against the count itself.
    if (!m_indices || position >= m_count || !isIndexFormat(m_format))
        return 0;
    switch (m_format->index) {
    case kFormatUInt:
        return static_cast<const uint32_t*>(m_indices)[position];
    case kFormatUShort:
        return static_cast<const uint16_t*>(m_indices)[position];
    // Only uchar can arrive here, as isIndexFormat() has already turned away everything but the
    // three index formats.
    default:
        return static_cast<const uint8_t*>(m_indices)[position];
    }
}

// getIndex() widens narrow values with zero bits, so the restart index has to lose its high bits
// before the two can be equal. The default 0xFFFFFFFF becomes 0xFFFF for ushort and 0xFF for
// uchar.
uint32_t PRenderIndexSource::narrowedRestart() const
{
    if (!m_format || m_format->index == kFormatUInt)
        return m_restartIndex;
    return m_format->index == kFormatUShort ? (m_restartIndex & 0xFFFF) : (m_restartIndex & 0xFF);
}

// With restart on, the ushort indices 0xFFFF, 5, 2, 9 and the default restart index give 2 to 9:
// the first is skipped, 5 starts both ends, 2 lowers the minimum and 9 raises the maximum. On an
// error return the stored range is unchanged.
PResult PRenderIndexSource::computeIndexRange()
{
    if (!m_indices || m_count == 0)
        return P_INSUFFICIENT_INFORMATION;
    if (!isIndexFormat(m_format))
        return P_INVALID_ARGUMENT;
    const uint32_t restart = narrowedRestart();
    uint32_t position = 0;
    // The range must start from a real index. Starting from a restart value such as 0xFFFF would
    // leave that value as the maximum.
    if (m_primitiveRestart) {
        while (position < m_count && getIndex(position) == restart)
            ++position;
        if (position == m_count)
            return P_INVALID_ARGUMENT;
    }
    uint32_t minimum = getIndex(position);
    uint32_t maximum = minimum;
    for (++position; position < m_count; ++position) {
        const uint32_t value = getIndex(position);
        if (m_primitiveRestart && value == restart)
            continue;
        if (value < minimum)
            minimum = value;
        else if (value > maximum)
            maximum = value;
    }
    setIndexRange(minimum, maximum);
    return P_OK;
}

// Two separate checks: the stored range against the caller's limits, then each index against the
// stored range. A range that no longer fits the data therefore shows up even when it lies within
// the limits.
bool PRenderIndexSource::validate(uint32_t lowest, uint32_t highest) const
{
    bool valid = true;
    if (m_minimumIndex < lowest) {
        Zaviz::printf("Render index source minimumIndex %d falls outside of specified range %d->%d\n",
                      int32_t(m_minimumIndex), int32_t(lowest), int32_t(highest));
        valid = false;
    }
    if (m_maximumIndex > highest) {
        Zaviz::printf("Render index source maximumIndex %d falls outside of specified range %d->%d\n",
                      int32_t(m_maximumIndex), int32_t(lowest), int32_t(highest));
        valid = false;
    }
    // Returns at once, because without a known index width the values below cannot be read.
    if (!isIndexFormat(m_format)) {
        Zaviz::printf("Render index source has unrecognized index data type\n");
        return false;
    }
    const uint32_t restart = narrowedRestart();
    // A source without indices skips the loop, and only its range and format are judged.
    for (uint32_t position = 0; m_indices && position < m_count; ++position) {
        const uint32_t value = getIndex(position);
        if (m_primitiveRestart && value == restart)
            continue;
        if (value < m_minimumIndex || value > m_maximumIndex) {
            Zaviz::printf("Index #%d (value=%d) falls outside of permissable range %d->%d\n",
                          int32_t(position), int32_t(value), int32_t(m_minimumIndex),
                          int32_t(m_maximumIndex));
            valid = false;
        }
    }
    return valid;
}

bool PRenderIndexSource::draw(PRenderInterface* renderInterface, uint32_t vertexCount)
{
    if (!renderInterface)
        return false;
    // The count decides, not the pointer. With a count of 0 the vertices are drawn in order from
    // vertex 0, using this source's primitive.
    if (m_count != 0)
        return renderInterface->drawIndexSource(this);
    return renderInterface->drawArrays(m_primitive, 0, vertexCount);
}

// --- Scene files and clones ------------------------------------------------------------

PResult PRenderIndexSource::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const char* primitive = nullptr;
    // A missing or empty name keeps the current primitive, while a name that is not known makes
    // the file corrupt.
    if (parser->getStringAttribute(sourceAttribute("primitive"), &primitive) && primitive && *primitive) {
        m_primitive = PPrimitiveType::fromName(primitive);
        if (m_primitive == PPrimitiveType::kNone)
            return P_CORRUPT_DATA;
    }
    int32_t minimum = 0;
    int32_t maximum = 0;
    parser->readAttribute(sourceAttribute("minimumIndex"), &minimum);
    parser->readAttribute(sourceAttribute("maximumIndex"), &maximum);
    // Compared as unsigned, because save() casts unsigned values to int32_t. A reversed range
    // becomes 0 to 0, which leads to a computed range at the end.
    if (uint32_t(maximum) < uint32_t(minimum))
        minimum = maximum = 0;
    int32_t restart = 0;
    // The attribute's presence switches restart on and its value is the restart index, so a stored
    // 0 means restart at index 0.
    const bool restartOn = parser->readAttribute(sourceAttribute("primitiveRestart"), &restart);
    setPrimitiveRestart(restartOn, restartOn ? uint32_t(restart) : 0xFFFFFFFFu);
    int32_t count = 0;
    const char* formatName = nullptr;
    if (!parser->readAttribute(sourceAttribute("count"), &count) ||
        !parser->getStringAttribute(sourceAttribute("format"), &formatName) || !formatName)
        return P_CORRUPT_DATA;
    const uint32_t formatIndex = getDataTypeIndex(formatName);
    const PDataTypeInfo* format = getDataTypeInfo(formatIndex);
    if (formatIndex == kNoDataType || !format || count < 0)
        return P_CORRUPT_DATA;
    m_format = format;
    m_count = uint32_t(count);
    PResult result = PRenderInterfaceBound::load(parser);
    if (result != P_OK)
        return result;
    if (hasLocalData() && m_count != 0) {
        if (!parser->isCurrentElement(dataClass()))
            return P_CORRUPT_DATA;
        // The indices lie in the file: a count beyond it is corrupt, not a
        // reason to allocate.
        if (uint64_t(m_count) * format->elementSize > parser->getInputBytesLeft())
            return P_CORRUPT_DATA;
        // This clears the range, which is why the values read from the file are only stored after
        // the data.
        result = allocateIndices(format, m_count, m_primitive);
        // A source that keeps no buffer of its own (dynamic) passes over it.
        if (result == P_OK && m_indices)
            result = parser->readData(format, m_indices, m_count);
        if (result == P_OK)
            result = PRenderFile::leaveElement(parser);
        if (result != P_OK)
            return result;
    }
    setIndexRange(uint32_t(minimum), uint32_t(maximum));
    // Equal ends count as no range given, which is also what missing attributes produce, so the
    // range is taken from the indices when there are any.
    if (m_minimumIndex == m_maximumIndex && m_indices)
        computeIndexRange();
    return P_OK;
}

PResult PRenderIndexSource::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    PResult result = P_OK;
    if (m_primitive != PPrimitiveType::kNone)
        result = parser->writeAttribute(sourceAttribute("primitive"), P_ATTRIBUTE_STRING,
                                        PPrimitiveType::toName(m_primitive));
    const int32_t minimum = int32_t(m_minimumIndex);
    const int32_t maximum = int32_t(m_maximumIndex);
    const int32_t restart = int32_t(m_restartIndex);
    const int32_t count = int32_t(m_count);
    // Zero ends are left out, since load() starts both from 0.
    if (result == P_OK && minimum != 0)
        result = parser->writeAttribute(sourceAttribute("minimumIndex"), P_ATTRIBUTE_INT, &minimum);
    if (result == P_OK && maximum != 0)
        result = parser->writeAttribute(sourceAttribute("maximumIndex"), P_ATTRIBUTE_INT, &maximum);
    if (result == P_OK && m_primitiveRestart)
        result = parser->writeAttribute(sourceAttribute("primitiveRestart"), P_ATTRIBUTE_INT, &restart);
    if (result == P_OK && m_format && m_format->index != kNullDataType)
        result = parser->writeAttribute(sourceAttribute("format"), P_ATTRIBUTE_STRING, m_format->name);
    if (result == P_OK)
        result = parser->writeAttribute(sourceAttribute("count"), P_ATTRIBUTE_INT, &count);
    if (result == P_OK)
        result = PRenderInterfaceBound::save(parser);
    // The data element is written only when there are local indices in a drawable format;
    // otherwise the attributes are all that is saved.
    if (result != P_OK || !hasLocalData() || !isIndexFormat(m_format) || !m_indices || m_count == 0)
        return result;
    result = parser->beginElement(dataClass());
    if (result == P_OK)
        result = parser->writeData(m_format, m_indices, m_count);
    if (result == P_OK)
        result = parser->endElement();
    return result;
}

PResult PRenderIndexSource::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PRenderInterfaceBound::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PRenderIndexSource* copy = asRenderIndexSource(clone);
    if (!copy)
        return P_WRONG_TYPE;
    // Set here because the branch without indices goes through setIndexData(), which does not
    // touch the primitive.
    copy->m_primitive = m_primitive;
    copy->setPrimitiveRestart(m_primitiveRestart, m_restartIndex);
    if (m_indices && isIndexFormat(m_format)) {
        result = copy->allocateIndices(m_format, m_count, m_primitive);
        // A copy without local data has null indices after allocateIndices() and gets none.
        // Otherwise just the indices are copied, and the padding keeps its zeros.
        if (result == P_OK && copy->m_indices && copy->m_indices != m_indices)
            std::memcpy(copy->m_indices, m_indices, size_t(m_count) * m_format->elementSize);
    } else {
        result = copy->setIndexData(m_count, m_format, nullptr);
    }
    // Must follow the calls above, as both of them reset the range to 0.
    copy->setIndexRange(m_minimumIndex, m_maximumIndex);
    copy->markChanged(true, true);
    return result;
}

} // namespace Zaviz
