#include "engine/core/file/PParser.h"

#include <cstring>

#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/objects/PClassDescriptor.h"

namespace Zaviz {

namespace {

size_t roundUp16(size_t size)
{
    return (size + 15) & ~size_t(15);
}

// Size and alignment of an attribute type's value slot; 0 for a type that
// has no slot.
size_t slotSize(int32_t type, size_t* alignment)
{
    switch (type) {
    case P_ATTRIBUTE_INT:
    case P_ATTRIBUTE_FLOAT:
        *alignment = 4;
        return 4;
    case P_ATTRIBUTE_STRING:
    case P_ATTRIBUTE_LINK:
        *alignment = 1;
        return PParser::kMaxStringLength + 1;
    case P_ATTRIBUTE_FLOAT2:
        *alignment = 8;
        return 8;
    case P_ATTRIBUTE_FLOAT3:
    case P_ATTRIBUTE_FLOAT4:
        *alignment = 16;
        return 16;
    default:
        *alignment = 1;
        return 0;
    }
}

bool isStringSlot(int32_t type)
{
    return type == P_ATTRIBUTE_STRING || type == P_ATTRIBUTE_LINK;
}

} // namespace

int32_t lookupValueByName(const PLookupTableEntry* table, const char* name)
{
    if (!table)
        return 0;
    for (; table->name; ++table) {
        if (name && std::strcmp(table->name, name) == 0)
            return table->value;
    }
    return table->value;
}

const char* lookupNameByValue(const PLookupTableEntry* table, int32_t value)
{
    for (; table && table->name; ++table) {
        if (table->value == value)
            return table->name;
    }
    return "UNKNOWN";
}

uint32_t PParser::getValueSize(int32_t type)
{
    switch (type) {
    case P_ATTRIBUTE_INT:
    case P_ATTRIBUTE_FLOAT:
        return 4;
    case P_ATTRIBUTE_FLOAT2:
        return 8;
    case P_ATTRIBUTE_FLOAT3:
        return 12;
    case P_ATTRIBUTE_FLOAT4:
        return 16;
    default:
        return 0;
    }
}

PClassDescriptor* PParser::classDescriptor()
{
    static PClassDescriptor descriptor(PBase::classDescriptor());
    return &descriptor;
}

const PClassDescriptor* PParser::getType() const
{
    return classDescriptor();
}

PParser::PParser(PStream* stream, PDatabase* database) : m_stream(stream), m_database(database)
{
    const int32_t count = PClassDescriptor::getAttributeCount();
    m_slotCount = count > 0 ? count : 0;
    const size_t entries = size_t(m_slotCount) + 1;

    // One block: the numeric slots (each at its alignment), then the present
    // flags, then the slot references, every part a multiple of 16 bytes.
    // String slots take 4 KB each and most files use few of the registry's
    // string attributes, so each is made when a value first lands in it.
    size_t valuesSize = 0;
    for (int32_t index = 1; index <= m_slotCount; ++index) {
        const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
        size_t alignment = 1;
        const size_t size = row && !isStringSlot(row->type) ? slotSize(row->type, &alignment) : 0;
        if (size > 0)
            valuesSize = (valuesSize + alignment - 1) / alignment * alignment + size;
    }
    valuesSize = roundUp16(valuesSize);
    const size_t flagsSize = roundUp16(entries);
    const size_t slotsSize = roundUp16(entries * sizeof(void*));
    uint8_t* block = static_cast<uint8_t*>(alignedAllocate(valuesSize + flagsSize + slotsSize, 16));
    if (!block)
        return;
    m_valueBlock = block;
    m_present = block + valuesSize;
    m_slots = reinterpret_cast<void**>(block + valuesSize + flagsSize);
    std::memset(block, 0, valuesSize + flagsSize);
    m_slots[0] = nullptr;

    size_t offset = 0;
    for (int32_t index = 1; index <= m_slotCount; ++index) {
        const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
        size_t alignment = 1;
        const size_t size = row && !isStringSlot(row->type) ? slotSize(row->type, &alignment) : 0;
        m_slots[index] = nullptr;
        if (size == 0)
            continue;
        offset = (offset + alignment - 1) / alignment * alignment;
        m_slots[index] = block + offset;
        offset += size;
    }
}

PParser::~PParser()
{
    for (int32_t index = 1; m_slots && index <= m_slotCount; ++index) {
        const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
        if (row && isStringSlot(row->type))
            alignedFree(m_slots[index]);
    }
    alignedFree(m_valueBlock);
}

void* PParser::getSlot(int32_t index) const
{
    if (!m_slots || index < 1 || index > m_slotCount)
        return nullptr;
    return m_slots[index];
}

void* PParser::makeSlot(int32_t index)
{
    void* slot = getSlot(index);
    if (slot || !m_slots || index < 1 || index > m_slotCount)
        return slot;
    const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
    if (!row || !isStringSlot(row->type))
        return nullptr;
    char* text = static_cast<char*>(alignedAllocate(kMaxStringLength + 1, 16));
    if (text)
        text[0] = '\0';
    m_slots[index] = text;
    return text;
}

void PParser::clearPresentFlags()
{
    if (m_present)
        std::memset(m_present, 0, size_t(m_slotCount) + 1);
}

bool PParser::getAttribute(int32_t index, void* out)
{
    void* slot = getSlot(index);
    if (!slot || !out || !m_present[index])
        return false;
    const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
    if (!row)
        return false;
    if (row->type == P_ATTRIBUTE_STRING || row->type == P_ATTRIBUTE_LINK) {
        *static_cast<const char**>(out) = static_cast<const char*>(slot);
        return true;
    }
    const size_t size = getValueSize(row->type);
    if (size == 0)
        return false;
    std::memcpy(out, slot, size);
    return true;
}

bool PParser::getStringAttribute(int32_t index, const char** out)
{
    const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
    if (!row || (row->type != P_ATTRIBUTE_STRING && row->type != P_ATTRIBUTE_LINK))
        return false;
    return getAttribute(index, out);
}

bool PParser::isCurrentElementA(const PClassDescriptor* type) const
{
    return m_currentElement && PClassDescriptor::isA(m_currentElement, type);
}

uint64_t PParser::getElementBytesLeft() const
{
    return UINT64_MAX;
}

uint64_t PParser::getInputBytesLeft() const
{
    return UINT64_MAX;
}

} // namespace Zaviz
