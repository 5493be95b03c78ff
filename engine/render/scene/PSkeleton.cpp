/*
 * Stores a growable array of matrices and reads, writes and clones it. The count, not the
 * capacity, bounds what callers can reach; storage is replaced only when a count exceeds the
 * capacity. load sizes the array from the count attribute, lets the object part load, then fills
 * one matrix per element, and save writes the same order. A matrix travels as 16 floats, column
 * after column.
 */
#include "engine/render/scene/PSkeleton.h"

#include <new>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

const PDataTypeInfo* floatType()
{
    return getDataTypeInfo(getDataTypeIndex("float"));
}

int32_t countAttribute()
{
    return PRenderFile::attribute(PSkeleton::classDescriptor(), "matrixCount");
}

// From a data element onto what follows its end marker.
PResult leaveDataElement(PParser* parser)
{
    // The first advance must land on the element's end marker, so a data element with a child is
    // refused; the second steps past the marker.
    PResult result = PRenderFile::advance(parser);
    if (result != P_OK)
        return result;
    if (!parser->isCurrentElement(PObject::endOfChildrenClass()))
        return P_CORRUPT_DATA;
    return PRenderFile::advance(parser);
}

} // namespace

PSkeleton::PSkeleton(PDatabase* database, const char* name) : PObject(database, name)
{
}

PSkeleton::~PSkeleton()
{
    delete[] m_matrices;
}

PClassDescriptor* PSkeleton::classDescriptor()
{
    return PElementSchema::find("SKELETON");
}

PClassDescriptor* PSkeleton::inverseBindMatrixClass()
{
    return PElementSchema::find("INVERSEBINDMATRIX");
}

const PClassDescriptor* PSkeleton::getType() const
{
    return classDescriptor();
}

PResult PSkeleton::setMatrixCount(uint32_t count)
{
    // Growth past the capacity moves the matrices, so pointers taken earlier from
    // getInverseBindMatrix no longer hold. The old array is freed only after the kept matrices are
    // copied.
    if (count > m_capacity) {
        Matrix4* matrices = new (std::nothrow) Matrix4[count];
        if (!matrices)
            return P_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            matrices[i] = i < m_matrixCount ? m_matrices[i] : Matrix4::constructIdentity();
        delete[] m_matrices;
        m_matrices = matrices;
        m_capacity = count;
    } else {
        // A shrink leaves old values in the storage, so slots that come back into use are reset.
        // Going from 4 to 2 and then to 3 makes matrix 2 the identity, not its former value.
        for (uint32_t i = m_matrixCount; i < count; ++i)
            m_matrices[i] = Matrix4::constructIdentity();
    }
    m_matrixCount = count;
    return P_OK;
}

PResult PSkeleton::setMatrix(uint32_t index, const Matrix4& matrix)
{
    if (index >= m_matrixCount)
        return P_OUT_OF_RANGE;
    m_matrices[index] = matrix;
    return P_OK;
}

PResult PSkeleton::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t count = 0;
    // Each matrix takes at least 64 bytes of input: a larger count is
    // damaged data, not a reason to allocate.
    if (!parser->readAttribute(countAttribute(), &count) || count < 0 ||
        uint64_t(count) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    PResult result = setMatrixCount(uint32_t(count));
    if (result == P_OK)
        result = PObject::load(parser);
    for (uint32_t i = 0; result == P_OK && i < m_matrixCount; ++i) {
        if (!parser->isCurrentElement(inverseBindMatrixClass()))
            return P_CORRUPT_DATA;
        float values[16];
        result = parser->readData(floatType(), values, 16);
        if (result != P_OK)
            return result;
        // Column c takes values 4c to 4c + 3: values[13], for example, becomes col[3].y. save
        // fills the array by the same rule, and the two must stay in step.
        for (int column = 0; column < 4; ++column)
            m_matrices[i].col[column] = Vector4::constructXYZW(
                values[column * 4], values[column * 4 + 1], values[column * 4 + 2], values[column * 4 + 3]);
        // Moves on to the next matrix element or, after the last one, to the skeleton's own end
        // marker, which is checked below.
        result = leaveDataElement(parser);
    }
    if (result == P_OK && !parser->isCurrentElement(PObject::endOfChildrenClass()))
        result = P_CORRUPT_DATA;
    return result;
}

PResult PSkeleton::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t count = int32_t(m_matrixCount);
    PResult result = parser->writeAttribute(countAttribute(), P_ATTRIBUTE_INT, &count);
    if (result == P_OK)
        result = PObject::save(parser);
    for (uint32_t i = 0; result == P_OK && i < m_matrixCount; ++i) {
        float values[16];
        for (int column = 0; column < 4; ++column) {
            const Vector4& c = m_matrices[i].col[column];
            values[column * 4] = c.x;
            values[column * 4 + 1] = c.y;
            values[column * 4 + 2] = c.z;
            values[column * 4 + 3] = c.w;
        }
        result = parser->beginElement(inverseBindMatrixClass());
        if (result == P_OK)
            result = parser->writeData(floatType(), values, 16);
        if (result == P_OK)
            result = parser->endElement();
    }
    return result;
}

PResult PSkeleton::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PSkeleton* copy = static_cast<PSkeleton*>(clone);
    // The copy is sized first because setMatrix refuses an index at or past the count; the
    // identities a growth puts in are then overwritten.
    result = copy->setMatrixCount(m_matrixCount);
    for (uint32_t i = 0; result == P_OK && i < m_matrixCount; ++i)
        result = copy->setMatrix(i, m_matrices[i]);
    return result;
}

} // namespace Zaviz
