/*
 * Stores one run of float keys, resizes it, and moves it to and from scene files and clones. Every
 * change of storage goes through setKeyType, which load and cloneInto call before they fill the
 * keys. The key type decides how many floats a key takes, so storage exists only once a type is
 * set, and a block without one saves and loads as bare attributes. An atomic flag remembers that
 * an animation's channel table may have taken the keys, and setKeyType drops such tables before it
 * replaces the storage.
 */
#include "engine/animation/data/PAnimationChannelDataBlock.h"

#include <cmath>
#include <cstring>

#include "engine/animation/data/PAnimation.h"
#include "engine/core/datatypes/PAnimationKeyType.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/PRenderFile.h"

namespace Zaviz {

namespace {

int32_t blockAttribute(const char* name)
{
    return PRenderFile::attribute(PAnimationChannelDataBlock::classDescriptor(), name);
}

const PDataTypeInfo* floatType()
{
    return getDataTypeInfo(getDataTypeIndex("float"));
}

// Floats of the keys themselves, without the spare floats.
uint64_t keyFloats(uint32_t keyCount, uint32_t componentCount)
{
    // Widened before the multiplication, so that a product beyond 32 bits still reaches the
    // callers' size checks whole.
    return uint64_t(keyCount) * componentCount;
}

// Times are read by bisection, so a time block must not go backwards.
bool timesAscend(const float* times, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        // Every comparison with a NaN is false, so the order test alone would let one through.
        // Equal neighbours pass: 0, 1, 1, 2 is accepted, 0, 2, 1 is not.
        if (std::isnan(times[i]) || (i > 0 && times[i] < times[i - 1]))
            return false;
    }
    return true;
}

} // namespace

PAnimationChannelDataBlock::PAnimationChannelDataBlock(PDatabase* database, const char* name)
    : PObject(database, name)
{
}

PAnimationChannelDataBlock::~PAnimationChannelDataBlock()
{
    alignedFree(m_keys);
}

PClassDescriptor* PAnimationChannelDataBlock::classDescriptor()
{
    return PElementSchema::find("ANIMATIONCHANNELDATABLOCK");
}

PClassDescriptor* PAnimationChannelDataBlock::keysClass()
{
    return PElementSchema::find("KEYS");
}

const PClassDescriptor* PAnimationChannelDataBlock::getType() const
{
    return classDescriptor();
}

uint32_t PAnimationChannelDataBlock::getComponentCount() const
{
    return m_keyType ? m_keyType->getComponentCount() : 0;
}

void PAnimationChannelDataBlock::clearChannelTables()
{
    // Most blocks are resized before any table took them; the flag spares them the search through
    // the tables.
    if (!m_inChannelTable.load(std::memory_order_relaxed))
        return;
    m_inChannelTable.store(false, std::memory_order_relaxed);
    PAnimation::clearChannelTablesReading(nullptr, this);
}

PResult PAnimationChannelDataBlock::setKeyType(PAnimationKeyType* keyType, uint32_t keyCount)
{
    if (!keyType && !m_keyType)
        return P_INSUFFICIENT_INFORMATION;
    // Even a resize that fails stores the key type.
    clearChannelTables();
    // Read before the type is replaced, because the floats now stored were laid out by the old
    // type.
    const uint32_t oldComponents = getComponentCount();
    if (keyType)
        m_keyType = keyType;
    const uint32_t components = getComponentCount();
    const uint64_t used = keyFloats(keyCount, components);
    // Two keys of three components use 6 floats and get max(4, 3) = 4 spare ones, so 10 floats or
    // 40 bytes are allocated.
    const uint64_t total = used + maxUnsigned(4, components);
    if (total * sizeof(float) > UINT32_MAX)
        return P_OUT_OF_MEMORY;
    float* keys = static_cast<float*>(alignedAllocate(size_t(total) * sizeof(float), 16));
    if (!keys)
        return P_OUT_OF_MEMORY;
    // Clears the new keys and the spare floats alike, so a read past the last key finds zeros.
    std::memset(keys, 0, size_t(total) * sizeof(float));
    const uint64_t oldUsed = keyFloats(m_keyCount, oldComponents);
    // Counted in floats: shrinking 4 keys of three components to 2 carries min(6, 12) = 6 floats.
    const uint64_t carried = used < oldUsed ? used : oldUsed;
    if (m_keys && carried)
        std::memcpy(keys, m_keys, size_t(carried) * sizeof(float));
    // The old storage goes only after the copy; the failures above return with the keys and the
    // count untouched.
    alignedFree(m_keys);
    m_keys = keys;
    m_keyCount = keyCount;
    return P_OK;
}

bool PAnimationChannelDataBlock::isIdentical(const PAnimationChannelDataBlock* other) const
{
    if (!other || other->m_keyType != m_keyType || other->m_keyCount != m_keyCount)
        return false;
    const uint64_t count = keyFloats(m_keyCount, getComponentCount());
    for (uint64_t i = 0; i < count; ++i) {
        // Float equality: 0 and -0 match, while a NaN matches nothing, so a block that holds one
        // is not even identical to itself. The spare floats are left out.
        if (!(m_keys[i] == other->m_keys[i]))
            return false;
    }
    return true;
}

PResult PAnimationChannelDataBlock::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t keyCount = 0;
    if (!parser->readAttribute(blockAttribute("keyCount"), &keyCount) || keyCount < 0)
        return P_CORRUPT_DATA;
    const char* typeName = nullptr;
    PAnimationKeyType* keyType = nullptr;
    if (parser->getStringAttribute(blockAttribute("keyType"), &typeName) && typeName && *typeName) {
        keyType = findAnimationKeyType(typeName);
        if (!keyType)
            return P_CORRUPT_DATA;
    }
    PResult result = P_OK;
    if (keyType) {
        // The keys lie in the file: a count the input cannot hold is damage.
        const uint64_t bytes = keyFloats(uint32_t(keyCount), keyType->getComponentCount()) * sizeof(float);
        // Checked before setKeyType, so a damaged count cannot cause a huge allocation.
        if (bytes > parser->getInputBytesLeft())
            return P_CORRUPT_DATA;
        result = setKeyType(keyType, uint32_t(keyCount));
    }
    // The attributes are read first; after the base class has loaded, the parser has to stand on
    // the keys element.
    if (result == P_OK)
        result = PObject::load(parser);
    if (result != P_OK || !m_keyType)
        return result;
    if (!parser->isCurrentElement(keysClass()))
        return P_CORRUPT_DATA;
    // The narrowing loses nothing, since setKeyType refuses storage of more than UINT32_MAX bytes.
    result = parser->readData(floatType(), m_keys, uint32_t(keyFloats(m_keyCount, getComponentCount())));
    // Only keys of the type named "Time" must ascend; values of other types may go up and down.
    if (result == P_OK && std::strcmp(m_keyType->getName(), "Time") == 0 && !timesAscend(m_keys, m_keyCount))
        result = P_CORRUPT_DATA;
    if (result == P_OK)
        result = PRenderFile::leaveElement(parser);
    return result;
}

PResult PAnimationChannelDataBlock::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t keyCount = int32_t(m_keyCount);
    PResult result = parser->writeAttribute(blockAttribute("keyCount"), P_ATTRIBUTE_INT, &keyCount);
    if (result == P_OK && m_keyType)
        result = parser->writeAttribute(blockAttribute("keyType"), P_ATTRIBUTE_STRING, m_keyType->getName());
    if (result == P_OK)
        result = PObject::save(parser);
    if (result != P_OK || !m_keyType)
        return result;
    result = parser->beginElement(keysClass());
    if (result == P_OK)
        result = parser->writeData(floatType(), m_keys, uint32_t(keyFloats(m_keyCount, getComponentCount())));
    if (result == P_OK)
        result = parser->endElement();
    return result;
}

PResult PAnimationChannelDataBlock::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    if (!clone->isA(classDescriptor()))
        return P_WRONG_TYPE;
    PAnimationChannelDataBlock* copy = static_cast<PAnimationChannelDataBlock*>(clone);
    if (!m_keyType)
        return P_OK;
    // A clone whose keys cannot be had is no copy: the clone fails with 13.
    result = copy->setKeyType(m_keyType, m_keyCount);
    // setKeyType has given the copy the same type and count, so both arrays hold at least this
    // many floats.
    if (result == P_OK)
        std::memcpy(copy->m_keys, m_keys, size_t(keyFloats(m_keyCount, getComponentCount())) * sizeof(float));
    return result;
}

} // namespace Zaviz
