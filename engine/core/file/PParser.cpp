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

// A load makes one parser, and the slots its file fills (the strings among
// them 4 KB each) are much the same from one file to the next: the store of
// the last parser of the thread is kept, its slots made, for the next one,
// as long as the registry it was made for stands unchanged.
struct PParser::SpareStore {
    void* valueBlock = nullptr;
    StringSlot* stringSlots = nullptr;
    uint8_t* slotKinds = nullptr;
    void** slots = nullptr;
    uint32_t* present = nullptr;
    uint32_t presentMark = 0;
    int32_t slotCount = 0;
    uint32_t registryGeneration = 0;

    SpareStore() = default;
    SpareStore(const SpareStore&) = delete;
    SpareStore& operator=(const SpareStore&) = delete;
    ~SpareStore() { release(); }

    void release()
    {
        while (stringSlots) {
            StringSlot* next = stringSlots->next;
            alignedFree(stringSlots);
            stringSlots = next;
        }
        alignedFree(valueBlock);
        valueBlock = nullptr;
    }
};

PParser::SpareStore& PParser::spareStore()
{
    thread_local SpareStore spare;
    return spare;
}

PParser::PParser(PStream* stream, PDatabase* database) : m_stream(stream), m_database(database)
{
    const int32_t count = PClassDescriptor::getAttributeCount();
    m_slotCount = count > 0 ? count : 0;
    m_registryGeneration = PClassDescriptor::getRegistryGeneration();

    SpareStore& spare = spareStore();
    if (spare.valueBlock && spare.slotCount == m_slotCount && spare.registryGeneration == m_registryGeneration) {
        m_valueBlock = spare.valueBlock;
        m_stringSlots = spare.stringSlots;
        m_slotKinds = spare.slotKinds;
        m_slots = spare.slots;
        m_present = spare.present;
        m_presentMark = spare.presentMark;
        spare.valueBlock = nullptr;
        spare.stringSlots = nullptr;
        // No value of the parser before is present here.
        clearPresentFlags();
        return;
    }
    // A store made for another registry is of no more use.
    spare.release();

    const size_t entries = size_t(m_slotCount) + 1;
    // One block: a 16-byte numeric slot per attribute (index times 16), the
    // present marks, the slot references and what each slot holds. A file
    // uses few of the registry's attributes, so only the kinds are cleared
    // up front (a slot is made when a value first lands in it); string
    // slots (4 KB each) are made on first use.
    const size_t valuesSize = entries * kNumericSlotSize;
    const size_t marksSize = roundUp16(entries * sizeof(uint32_t));
    const size_t slotsSize = roundUp16(entries * sizeof(void*));
    const size_t kindsSize = roundUp16(entries);
    uint8_t* block = static_cast<uint8_t*>(alignedAllocate(valuesSize + marksSize + slotsSize + kindsSize, 16));
    if (!block)
        return;
    m_valueBlock = block;
    m_present = reinterpret_cast<uint32_t*>(block + valuesSize);
    m_slots = reinterpret_cast<void**>(block + valuesSize + marksSize);
    m_slotKinds = block + valuesSize + marksSize + slotsSize;
    std::memset(m_slotKinds, 0, kindsSize);
}

PParser::~PParser()
{
    SpareStore& spare = spareStore();
    if (m_valueBlock && !spare.valueBlock && m_registryGeneration == PClassDescriptor::getRegistryGeneration() &&
        m_slotCount == PClassDescriptor::getAttributeCount()) {
        spare.valueBlock = m_valueBlock;
        spare.stringSlots = m_stringSlots;
        spare.slotKinds = m_slotKinds;
        spare.slots = m_slots;
        spare.present = m_present;
        spare.presentMark = m_presentMark;
        spare.slotCount = m_slotCount;
        spare.registryGeneration = m_registryGeneration;
        return;
    }
    releaseStore();
}

void PParser::releaseStore()
{
    while (m_stringSlots) {
        StringSlot* next = m_stringSlots->next;
        alignedFree(m_stringSlots);
        m_stringSlots = next;
    }
    alignedFree(m_valueBlock);
    m_valueBlock = nullptr;
}

void* PParser::makeFirstSlot(int32_t index)
{
    if (!m_slotKinds || index < 1 || index > m_slotCount)
        return nullptr;
    const PClassAttribute* row = PClassDescriptor::getAttributeByIndex(index);
    if (!row)
        return nullptr;
    void* slot = nullptr;
    uint8_t kind = 0;
    if (isStringSlot(row->type)) {
        StringSlot* made = static_cast<StringSlot*>(alignedAllocate(sizeof(StringSlot), 16));
        if (!made)
            return nullptr;
        made->next = m_stringSlots;
        m_stringSlots = made;
        made->text[0] = '\0';
        slot = made->text;
        kind = kStringSlot;
    } else {
        kind = uint8_t(getValueSize(row->type));
        if (kind == 0)
            return nullptr;
        slot = static_cast<uint8_t*>(m_valueBlock) + size_t(index) * kNumericSlotSize;
    }
    m_slots[index] = slot;
    m_present[index] = m_presentMark - 1;
    m_slotKinds[index] = kind;
    return slot;
}

// After 2^32 elements the marks start again, every made slot's mark
// below the new one.
void PParser::resetPresentMarks()
{
    m_presentMark = 1;
    for (int32_t index = 1; m_slotKinds && index <= m_slotCount; ++index) {
        if (m_slotKinds[index])
            m_present[index] = 0;
    }
}

bool PParser::getAttribute(int32_t index, void* out)
{
    void* slot = getSlot(index);
    if (!slot || !out || m_present[index] != m_presentMark)
        return false;
    const uint8_t kind = m_slotKinds[index];
    if (kind == kStringSlot) {
        *static_cast<const char**>(out) = static_cast<const char*>(slot);
        return true;
    }
    std::memcpy(out, slot, kind);
    return true;
}

bool PParser::getStringAttribute(int32_t index, const char** out)
{
    // An attribute without a slot has no value; one with a slot has the
    // kind of its registry row.
    const void* slot = getSlot(index);
    if (!slot || m_slotKinds[index] != kStringSlot)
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
