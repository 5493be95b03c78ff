/*
 * Holds a block of bytes as a database object and moves it to and from a parser's elements. The
 * bytes are either owned, from one of two heaps, or not owned, when a reader's block lends them or
 * a caller keeps them; m_owner and m_lender record which, and freeData undoes whichever holds.
 * load takes the size from an attribute, lets PObject read its part, then takes the bytes from the
 * BINARYDATA child, and save writes in the same order. registerClasses has to run before either,
 * since it fills in the attribute's index.
 */
#include "engine/core/objects/PBinaryObject.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/file/PParser.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PLentBlock.h"
#include "engine/core/memory/PMemoryBase.h"

namespace Zaviz {

// Stays 0, which is no attribute, until registerClass writes the number it gives out through the
// pointer in the row below.
int32_t PBinaryObject::s_binaryDataSizeAttribute = 0;

namespace {

const PClassAttribute kBinaryObjectAttributes[] = {
    {"binaryDataSize", &PBinaryObject::s_binaryDataSizeAttribute, P_ATTRIBUTE_INT},
};

// A built-in type: its record never moves, so it is looked up once.
const PDataTypeInfo* byteType()
{
    static const PDataTypeInfo* const type = getDataTypeInfo(getDataTypeIndex("uchar"));
    return type;
}

} // namespace

PClassDescriptor* PBinaryObject::classDescriptor()
{
    // Made and marked once: every later call (each getType of its objects)
    // checks one guard.
    static PClassDescriptor* const made = [] {
        static PClassDescriptor descriptor("BINARYOBJECT", PObject::createInPool<PBinaryObject>,
                                           PObject::classDescriptor(), kBinaryObjectAttributes, 1, 0);
        // Its load touches only the object, its children and its database.
        descriptor.setLoadsApart();
        return &descriptor;
    }();
    return made;
}

// Has a name only: with no create callback createObject refuses it, and load and save handle the
// element themselves. With no parent it is not an object class, so orderClasses leaves it out.
PClassDescriptor* PBinaryObject::dataClass()
{
    static PClassDescriptor descriptor("BINARYDATA", nullptr, nullptr, nullptr, 0, 0);
    return &descriptor;
}

const PClassDescriptor* PBinaryObject::getType() const
{
    return classDescriptor();
}

PResult PBinaryObject::registerClasses()
{
    PClassDescriptor::registerClass(dataClass());
    return PClassDescriptor::registerWithSize(classDescriptor(), sizeof(PBinaryObject));
}

void PBinaryObject::unregisterClasses()
{
    PClassDescriptor::unregister(classDescriptor());
    PClassDescriptor::unregister(dataClass());
}

PBinaryObject::PBinaryObject(PDatabase* database, const char* name) : PObject(database, name)
{
}

PBinaryObject::~PBinaryObject()
{
    freeData();
}

// `*owner` is set even when the result is null, so callers store it only after checking the block.
// The alignment test is made when compiling: where malloc promises less than 16 bytes, the aligned
// heap serves every size.
void* PBinaryObject::allocateOwned(uint32_t size, Owner* owner)
{
    // Blocks of huge pages' size or more keep the aligned heap, which asks
    // for huge pages behind them.
    if constexpr (alignof(std::max_align_t) >= 16) {
        if (size < kHugePageBytes) {
            *owner = Owner::Heap;
            return std::malloc(size);
        }
    }
    *owner = Owner::Aligned;
    return PMemoryBase::operator new(size);
}

// Leaves m_size as it was, so a caller that goes on using the object sets the size itself. The
// resets at the end make a second call do nothing.
void PBinaryObject::freeData()
{
    if (m_owner == Owner::Heap)
        std::free(m_data);
    else if (m_owner == Owner::Aligned)
        PMemoryBase::operator delete(m_data);
    if (m_lender)
        m_lender->giveBack(m_lentSlot);
    m_lender = nullptr;
    m_data = nullptr;
    m_owner = Owner::None;
}

// The copy is made before any member changes, so on false the object still stands on the lent
// bytes. Clearing m_lender keeps freeData from giving back the slot later.
bool PBinaryObject::copyLentData(void* object)
{
    PBinaryObject* self = static_cast<PBinaryObject*>(object);
    Owner owner = Owner::None;
    uint8_t* copy = static_cast<uint8_t*>(allocateOwned(self->m_size, &owner));
    if (!copy)
        return false;
    std::memcpy(copy, self->m_data, self->m_size);
    self->m_data = copy;
    self->m_owner = owner;
    self->m_lender = nullptr;
    return true;
}

// Expects load to have called freeData already: the lent path overwrites m_data and m_lender
// without releasing anything.
PResult PBinaryObject::takeData(PParser* parser, uint32_t size)
{
    const uint8_t* bytes = nullptr;
    PLentBlock* block = nullptr;
    const bool lent = parser->lendData(size, &bytes, &block);
    if (lent && block->lend(this, &PBinaryObject::copyLentData, size, &m_lentSlot)) {
        m_data = const_cast<uint8_t*>(bytes);
        m_size = size;
        m_lender = block;
        return P_OK;
    }
    PResult result = setData(size, nullptr, true);
    if (result != P_OK)
        return result;
    // Bytes the reader has moved past (their block could not list one more
    // borrower) are copied from where they stand.
    if (lent)
        std::memcpy(m_data, bytes, size);
    else
        result = parser->readData(byteType(), m_data, size);
    return result;
}

// `data` must not be the object's own block, because the old data is freed first. `owned` counts
// only when data is given.
PResult PBinaryObject::setData(uint32_t size, void* data, bool owned)
{
    freeData();
    m_size = size;
    if (data) {
        m_data = static_cast<uint8_t*>(data);
        m_owner = owned ? Owner::Aligned : Owner::None;
        return P_OK;
    }
    Owner owner = Owner::None;
    // A size of 0 still asks for one byte, so that a null result can only mean that memory ran
    // out.
    m_data = static_cast<uint8_t*>(allocateOwned(size ? size : 1, &owner));
    if (!m_data)
        return P_OUT_OF_MEMORY;
    m_owner = owner;
    return P_OK;
}

PResult PBinaryObject::load(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    int32_t size = 0;
    if (!parser->readAttribute(s_binaryDataSizeAttribute, &size))
        return P_CORRUPT_DATA;
    // The size comes from the file: it cannot exceed what the element holds.
    if (size < 0 || uint64_t(size) > parser->getElementBytesLeft())
        return P_CORRUPT_DATA;
    // Big data is had once its element is reached: lent, or allocated then.
    const bool big = uint32_t(size) >= kLentDataSize;
    PResult result = P_OK;
    // With the limit at 4096, 4095 bytes get their block here, before the children are read, while
    // 4096 bytes wait for takeData. Size 0 until then matches the missing data if the load stops
    // in between.
    if (big) {
        freeData();
        m_size = 0;
    } else {
        result = setData(uint32_t(size), nullptr, true);
    }
    if (result != P_OK)
        return result;
    result = PObject::load(parser);
    if (result != P_OK || size == 0)
        return result;
    if (!parser->isCurrentElement(dataClass()))
        return P_CORRUPT_DATA;
    if (big)
        result = takeData(parser, uint32_t(size));
    else
        result = parser->readData(byteType(), m_data, uint32_t(size));
    // Past the end of BINARYDATA, onto the end of this object's element.
    for (int step = 0; step < 2 && result == P_OK; ++step) {
        if (!parser->nextElement(true))
            result = parser->getReadResult() != P_OK ? parser->getReadResult() : P_CORRUPT_DATA;
    }
    return result;
}

// An empty object writes no BINARYDATA child, which is why load returns early for size 0 and does
// not look for one.
PResult PBinaryObject::save(PParser* parser)
{
    if (!parser)
        return P_NULL_POINTER;
    const int32_t size = int32_t(m_size);
    PResult result = parser->writeAttribute(s_binaryDataSizeAttribute, P_ATTRIBUTE_INT, &size);
    if (result == P_OK)
        result = PObject::save(parser);
    if (result != P_OK || m_size == 0)
        return result;
    result = parser->beginElement(dataClass());
    if (result == P_OK)
        result = parser->writeData(byteType(), m_data, m_size);
    if (result == P_OK)
        result = parser->endElementWithChildren(dataClass());
    return result;
}

// `clone` must be a PBinaryObject, as the cast is unchecked. The copy gets its own block even when
// this object's bytes are lent, so it does not depend on the lender.
PResult PBinaryObject::cloneInto(PObject* clone, PLinkHandler* handler)
{
    PResult result = PObject::cloneInto(clone, handler);
    if (result != P_OK)
        return result;
    PBinaryObject* copy = static_cast<PBinaryObject*>(clone);
    result = copy->setData(m_size, nullptr, true);
    if (result == P_OK && m_size > 0)
        std::memcpy(copy->m_data, m_data, m_size);
    return result;
}

} // namespace Zaviz
