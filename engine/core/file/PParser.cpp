#include "engine/core/file/PParser.h"

#include <cstring>

#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/objects/PObject.h"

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

// The value store of the last parser this thread destroyed, with the slots
// it made: a thread loads file after file, and the next parser takes the
// store as it stands instead of making it and its slots again. A store is
// taken only under the registry it was made for, whose attribute rows
// gave its slot kinds.
struct PParser::KeptStore {
    void* valueBlock = nullptr;
    StringSlot* stringSlots = nullptr;
    int32_t slotCount = 0;
    uint32_t presentMark = 0;
    uint32_t generation = 0;

    KeptStore() = default;
    ~KeptStore() { release(); }
    KeptStore(const KeptStore&) = delete;
    KeptStore& operator=(const KeptStore&) = delete;

    void release()
    {
        freeStringSlots(stringSlots);
        stringSlots = nullptr;
        alignedFree(valueBlock);
        valueBlock = nullptr;
    }
};

PParser::KeptStore& PParser::keptStore()
{
    thread_local KeptStore kept;
    return kept;
}

void PParser::freeStringSlots(StringSlot* slots)
{
    while (slots) {
        StringSlot* next = slots->next;
        alignedFree(slots);
        slots = next;
    }
}

PParser::PParser(PStream* stream, PDatabase* database)
    : m_stream(stream), m_database(database), m_endOfChildren(PObject::endOfChildrenClass())
{
    const int32_t count = PClassDescriptor::getAttributeCount();
    m_slotCount = count > 0 ? count : 0;
    m_generation = PClassDescriptor::getRegistryGeneration();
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
    KeptStore& kept = keptStore();
    const bool reused = kept.valueBlock && kept.slotCount == m_slotCount && kept.generation == m_generation;
    uint8_t* block = nullptr;
    if (reused) {
        block = static_cast<uint8_t*>(kept.valueBlock);
        m_stringSlots = kept.stringSlots;
        m_presentMark = kept.presentMark;
        kept.valueBlock = nullptr;
        kept.stringSlots = nullptr;
    } else {
        kept.release();
        block = static_cast<uint8_t*>(alignedAllocate(valuesSize + marksSize + slotsSize + kindsSize, 16));
        if (!block)
            return;
    }
    m_valueBlock = block;
    m_present = reinterpret_cast<uint32_t*>(block + valuesSize);
    m_slots = reinterpret_cast<void**>(block + valuesSize + marksSize);
    m_slotKinds = block + valuesSize + marksSize + slotsSize;
    if (reused)
        clearPresentFlags();
    else
        std::memset(m_slotKinds, 0, kindsSize);
}

// The store goes to this thread's next parser when the thread keeps none;
// a nested parser's store, or one made under an older registry, is freed.
PParser::~PParser()
{
    KeptStore& kept = keptStore();
    if (m_valueBlock && !kept.valueBlock && m_generation == PClassDescriptor::getRegistryGeneration()) {
        kept.valueBlock = m_valueBlock;
        kept.stringSlots = m_stringSlots;
        kept.slotCount = m_slotCount;
        kept.presentMark = m_presentMark;
        kept.generation = m_generation;
        return;
    }
    freeStringSlots(m_stringSlots);
    alignedFree(m_valueBlock);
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

bool PParser::getStringReference(int32_t index, void* out) const
{
    *static_cast<const char**>(out) = static_cast<const char*>(m_slots[index]);
    return true;
}

PResult PParser::readDataElement(const PDataTypeInfo* type, void* destination, uint32_t count)
{
    const PResult result = readData(type, destination, count);
    return result == P_OK ? leaveDataElement() : result;
}

bool PParser::lendData(uint32_t, const uint8_t**, PLentBlock**)
{
    return false;
}

bool PParser::readDataChildren(const PDataChild*, uint32_t, PResult*)
{
    return false;
}

PResult PParser::leaveDataElement()
{
    for (int step = 0; step < 2; ++step) {
        if (!nextElement(true))
            return m_readResult != P_OK ? m_readResult : P_CORRUPT_DATA;
        if (step == 0 && m_currentElement != m_endOfChildren)
            return P_CORRUPT_DATA;
    }
    return P_OK;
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
