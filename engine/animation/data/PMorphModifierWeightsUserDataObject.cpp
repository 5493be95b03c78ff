/*
 * Stores a resizable array of float weights as an object that can be saved, loaded and cloned. In
 * a file the count is an attribute, followed by the base object's data and then, if there are
 * weights, an element with the values; load and save have to keep the same order. Loading and
 * cloning both size the array through setWeightCount, which keeps the pointer and the count in
 * step.
 */
#include "engine/animation/data/PMorphModifierWeightsUserDataObject.h"

#include <new>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

int32_t weightCountAttribute()
{
    return PRenderFile::attribute(PMorphModifierWeightsUserDataObject::classDescriptor(), "weightCount");
}

const PDataTypeInfo* floatType()
{
    return getDataTypeInfo(getDataTypeIndex("float"));
}

} // namespace

PMorphModifierWeightsUserDataObject::PMorphModifierWeightsUserDataObject(PDatabase* database,
                                                                         const char* name)
    : PObject(database, name)
{
}

PMorphModifierWeightsUserDataObject::~PMorphModifierWeightsUserDataObject()
{
    delete[] m_weights;
}

PClassDescriptor* PMorphModifierWeightsUserDataObject::classDescriptor()
{
    return PElementSchema::find("MORPHMODIFIERWEIGHTS");
}

PClassDescriptor* PMorphModifierWeightsUserDataObject::weightsClass()
{
    return PElementSchema::find("WEIGHTS");
}

const PClassDescriptor* PMorphModifierWeightsUserDataObject::getType() const
{
    return classDescriptor();
}

// Fills the new array before deleting the old one, so a failed allocation leaves weights and count
// as they were. Growing from 2 to 4 keeps both values and appends two zeros; a count of 0 leaves a
// null array.
PResult PMorphModifierWeightsUserDataObject::setWeightCount(uint32_t count)
{
    if (count == m_weightCount)
        return P_OK;
    float* weights = nullptr;
    if (count) {
        weights = new (std::nothrow) float[count];
        if (!weights)
            return P_OUT_OF_MEMORY;
        for (uint32_t i = 0; i < count; ++i)
            weights[i] = i < m_weightCount ? m_weights[i] : 0.0f;
    }
    delete[] m_weights;
    m_weights = weights;
    m_weightCount = count;
    return P_OK;
}

PResult PMorphModifierWeightsUserDataObject::setWeight(uint32_t index, float value)
{
    // This also covers the empty object, whose count of 0 refuses every index before the null
    // array is reached.
    if (index >= m_weightCount)
        return P_OUT_OF_RANGE;
    m_weights[index] = value;
    return P_OK;
}

PResult PMorphModifierWeightsUserDataObject::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t count = 0;
    // A negative count has to be refused before the cast to uint32_t, which would turn -1 into
    // 4294967295.
    if (!parser->readAttribute(weightCountAttribute(), &count) || count < 0)
        return P_CORRUPT_DATA;
    // Every weight takes at least one byte of the file in either encoding:
    // a larger count is damage, not a reason to reserve memory.
    if (uint64_t(count) > parser->getInputBytesLeft())
        return P_CORRUPT_DATA;
    PResult result = setWeightCount(uint32_t(count));
    if (result == P_OK)
        result = PObject::load(parser);
    // save writes no weights element for an empty array, so a zero count ends here instead of
    // expecting one.
    if (result != P_OK || count == 0)
        return result;
    if (!parser->isCurrentElement(weightsClass()))
        return P_CORRUPT_DATA;
    // Reads straight into the array that setWeightCount sized from the same count above.
    result = parser->readData(floatType(), m_weights, m_weightCount);
    return result == P_OK ? PRenderFile::leaveElement(parser) : result;
}

PResult PMorphModifierWeightsUserDataObject::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t count = int32_t(m_weightCount);
    PResult result = parser->writeAttribute(weightCountAttribute(), P_ATTRIBUTE_INT, &count);
    if (result == P_OK)
        result = PObject::save(parser);
    if (result != P_OK || m_weightCount == 0)
        return result;
    result = parser->beginElement(weightsClass());
    if (result == P_OK)
        result = parser->writeData(floatType(), m_weights, m_weightCount);
    if (result == P_OK)
        result = parser->endElement();
    return result;
}

PResult PMorphModifierWeightsUserDataObject::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    // The type is checked before the downcast, since the caller passes the clone as a plain
    // PObject.
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PMorphModifierWeightsUserDataObject* copy = static_cast<PMorphModifierWeightsUserDataObject*>(clone);
    result = copy->setWeightCount(m_weightCount);
    // The copy fills an array of its own. If sizing it failed, the loop does not run and that
    // error is returned.
    for (uint32_t i = 0; i < m_weightCount && result == P_OK; ++i)
        result = copy->setWeight(i, m_weights[i]);
    return result;
}

} // namespace Zaviz
