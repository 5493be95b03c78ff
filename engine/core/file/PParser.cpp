#include "engine/core/file/PParser.h"

#include <cstring>

#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/objects/PClassDescriptor.h"

namespace Zaviz {

namespace {

constexpr size_t kPageSize = 4096;

size_t roundUp16(size_t size)
{
    return (size + 15) & ~size_t(15);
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

    // One block: a 16-byte numeric slot per attribute (index times 16), the
    // present flags, and the slot references, which stay null until a value
    // first lands in the slot. A file uses few of the registry's attributes,
    // so nothing is laid out or cleared per attribute up front; string slots
    // (4 KB each) are made on first use.
    //
    // The present flags are cleared for every element read, so the block
    // starts on a page and the flags do not straddle a page boundary when
    // they fit one: stores split across two pages cost many times more.
    const size_t valuesSize = entries * kNumericSlotSize;
    const size_t flagsSize = roundUp16(entries);
    const size_t slotsSize = roundUp16(entries * sizeof(void*));
    size_t flagsOffset = valuesSize;
    if (flagsSize <= kPageSize && valuesSize % kPageSize + flagsSize > kPageSize)
        flagsOffset = (valuesSize + kPageSize - 1) & ~(kPageSize - 1);
    const size_t slotsOffset = flagsOffset + flagsSize;
    uint8_t* block = static_cast<uint8_t*>(alignedAllocate(slotsOffset + slotsSize, kPageSize));
    if (!block)
        return;
    m_valueBlock = block;
    m_present = block + flagsOffset;
    m_slots = reinterpret_cast<void**>(block + slotsOffset);
    std::memset(m_present, 0, flagsSize + slotsSize);
}

PParser::~PParser()
{
    while (m_stringSlots) {
        StringSlot* next = m_stringSlots->next;
        alignedFree(m_stringSlots);
        m_stringSlots = next;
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
    if (!row)
        return nullptr;
    if (isStringSlot(row->type)) {
        StringSlot* made = static_cast<StringSlot*>(alignedAllocate(sizeof(StringSlot), 16));
        if (!made)
            return nullptr;
        made->next = m_stringSlots;
        m_stringSlots = made;
        made->text[0] = '\0';
        slot = made->text;
    } else {
        if (getValueSize(row->type) == 0)
            return nullptr;
        slot = static_cast<uint8_t*>(m_valueBlock) + size_t(index) * kNumericSlotSize;
    }
    m_slots[index] = slot;
    return slot;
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
    const int32_t type = row->type;
    if (isStringSlot(type)) {
        *static_cast<const char**>(out) = static_cast<const char*>(slot);
        return true;
    }
    const size_t size = getValueSize(type);
    if (size == 0)
        return false;
    std::memcpy(out, slot, size);
    return true;
}

bool PParser::getStringAttribute(int32_t index, const char** out)
{
    const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
    if (!row || !isStringSlot(row->type))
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
