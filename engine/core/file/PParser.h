// The interface every object's load and save talks to: a reader or writer of
// one scene file in one encoding (binary, XML). A reader stands on one
// element at a time and keeps the attributes of that element in a value
// store with one slot per registry attribute; a writer is driven element by
// element, attribute by attribute.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/links/PLinkProxy.h"
#include "engine/core/objects/PBase.h"

namespace Zaviz {

class PClassDescriptor;
class PDatabase;
class PLentBlock;
class PStream;
struct PDataTypeInfo;

// A row of an enumeration table: rows end with one whose name is null and
// whose value is the default.
struct PLookupTableEntry {
    const char* name;
    int32_t value;
};

// The value of the first row named `name` (byte comparison), else the
// terminating row's default.
int32_t lookupValueByName(const PLookupTableEntry* table, const char* name);
// The name of the first row with the value, else "UNKNOWN".
const char* lookupNameByValue(const PLookupTableEntry* table, int32_t value);

// A data element an object expects among its children: its class, and the
// `count` values of `dataType` its data block holds, read into destination.
struct PDataChild {
    const PClassDescriptor* type;
    const PDataTypeInfo* dataType;
    void* destination;
    uint32_t count;
};

class PParser : public PBase {
public:
    // Longest string value kept, without its terminator.
    static constexpr uint32_t kMaxStringLength = 4095;

    PParser(PStream* stream, PDatabase* database);
    ~PParser() override;
    PParser(const PParser&) = delete;
    PParser& operator=(const PParser&) = delete;

    const PClassDescriptor* getType() const override;
    static PClassDescriptor* classDescriptor();

    // Bytes of a numeric value of the attribute type (4 int and float, 8,
    // 12, 16 two to four floats); 0 for other types.
    static uint32_t getValueSize(int32_t type);

    // 0, or 13 when the value store could not be made.
    PResult getConstructionResult() const { return m_valueBlock ? P_OK : P_OUT_OF_MEMORY; }

    // False unless the current element carried the attribute and its type
    // is 1..6. Numbers are copied into out (4, 8, 12 or 16 bytes); for a
    // string out receives a `const char*` into the parser's slot, valid
    // until the parser moves on. Every encoding stores its values in the
    // same slots, so this is the one reading of them, inline: an object's
    // load asks for a few values of every element.
    bool getAttribute(int32_t index, void* out)
    {
        const uint8_t kind = getPresentKind(index);
        if (kind == 0 || !out)
            return false;
        if (kind == kStringSlot)
            return getStringReference(index, out);
        std::memcpy(out, m_slots[index], kind);
        return true;
    }
    // Writes a link attribute (tag 7) as its link text.
    virtual PResult writeLinkValue(int32_t index, int32_t tag, const PLinkProxyBase& link) = 0;
    // Writes one attribute; for type 2 `value` is the text itself.
    virtual PResult writeAttributeValue(int32_t index, int32_t type, const void* value) = 0;
    // Reads the current element's data block: count elements of the type.
    virtual PResult readData(const PDataTypeInfo* type, void* destination, uint32_t count) = 0;
    // Reads the current element's data block as readData does, then moves
    // past the element's end onto what follows it: 6 when the element
    // holds anything after its data.
    virtual PResult readDataElement(const PDataTypeInfo* type, void* destination, uint32_t count);
    // Where the current element's first children are the data elements
    // given, in their order, each of exactly its class, without attributes
    // and holding exactly its count of values: reads them all as
    // readDataElement would one by one, then moves on to what follows them
    // (*result: 0, or why that step failed). False when the children are
    // anything else or the encoding cannot tell in one step: nothing is
    // read then, and the caller reads the children one by one, which
    // reports any damage. Nodes read their transform and bounds this way.
    virtual bool readDataChildren(const PDataChild* children, uint32_t count, PResult* result);
    // Where the current element's next `size` data bytes stand whole in a
    // block that lends them (a big input read whole): moves past them as
    // readData of `size` bytes would, and gives where they stand and the
    // block, which lives at least until the load ends; the caller asks the
    // block for them (PLentBlock::lend). False, with nothing read, wherever
    // readData must read them (which then reports any damage).
    virtual bool lendData(uint32_t size, const uint8_t** data, PLentBlock** block);
    virtual PResult readHeader() = 0;
    // Moves to the next element in document order and reads its
    // attributes. With end markers, the end of an element's children is
    // reported as the end-of-children class "/". False at the end of the
    // document or when the input is damaged (see getReadResult).
    virtual bool nextElement(bool endMarkers) = 0;
    virtual PResult writeHeader(bool measuring) = 0;
    virtual PResult endDocument() = 0;
    virtual PResult beginElement(const PClassDescriptor* type) = 0;
    // Ends an element without children.
    virtual PResult endElement() = 0;
    virtual PResult endElementWithChildren(const PClassDescriptor* type) = 0;
    virtual PResult writeData(const PDataTypeInfo* type, const void* source, uint32_t count) = 0;

    // Upper bounds for sizes read from the input: the bytes the current
    // element can still deliver, and those of the whole input. Encodings
    // that cannot tell answer UINT64_MAX.
    virtual uint64_t getElementBytesLeft() const;
    virtual uint64_t getInputBytesLeft() const;

    // Why the last nextElement returned false: 0 at the end of the
    // document, 17 when the input ended early, 6 when it is malformed.
    PResult getReadResult() const { return m_readResult; }

    bool readAttribute(int32_t index, void* out) { return getAttribute(index, out); }
    // readAttribute into three floats, for an attribute of three floats:
    // the value is copied by a copy of that fixed size rather than by one
    // of the slot's size.
    bool readFloat3Attribute(int32_t index, float* out)
    {
        if (getPresentKind(index) != 12 || !out)
            return getAttribute(index, out);
        std::memcpy(out, m_slots[index], 12);
        return true;
    }
    // Only for attributes declared as strings (type 2 or 7).
    bool getStringAttribute(int32_t index, const char** out)
    {
        if (getPresentKind(index) != kStringSlot || !out)
            return false;
        *out = static_cast<const char*>(m_slots[index]);
        return true;
    }
    PResult writeAttribute(int32_t index, int32_t type, const void* value)
    {
        return writeAttributeValue(index, type, value);
    }
    // Writes the link member through a read-only proxy (tag 7).
    template <class T> PResult writeLinkAttribute(int32_t index, int32_t tag, T* const* member)
    {
        return writeLinkValue(index, tag, PConstLinkProxy<T>(member));
    }
    bool isCurrentElement(const PClassDescriptor* type) const { return m_currentElement == type; }
    // The reader stands on the end of an element's children.
    bool isAtEndOfChildren() const { return m_currentElement == m_endOfChildren; }
    bool isCurrentElementA(const PClassDescriptor* type) const;
    const PClassDescriptor* getCurrentElement() const { return m_currentElement; }

    PStream* getStream() const { return m_stream; }
    PDatabase* getDatabase() const { return m_database; }

protected:
    // What a slot holds: a string, else the byte size of its number.
    static constexpr uint8_t kStringSlot = 0xFF;

    // The slot of a registry attribute (1..N), null when it has none (a
    // slot is made when a value is first stored).
    void* getSlot(int32_t index) const
    {
        return uint32_t(index) - 1 < uint32_t(m_slotCount) && m_slotKinds && m_slotKinds[index]
                   ? m_slots[index]
                   : nullptr;
    }
    // The slot a reader stores a value in, made on first use. Null when
    // the attribute has no slot (no registry row, a type without values)
    // or out of memory.
    void* makeSlot(int32_t index)
    {
        void* slot = getSlot(index);
        return slot ? slot : makeFirstSlot(index);
    }
    // kStringSlot or the number's size, for an attribute that has a slot.
    uint8_t getSlotKind(int32_t index) const { return m_slotKinds[index]; }
    // The registry attribute count N the store was made for.
    int32_t getSlotCount() const { return m_slotCount; }
    // Forgets the values of the element before: a new mark, so that no
    // flag has to be cleared one by one.
    void clearPresentFlags()
    {
        if (++m_presentMark == 0)
            resetPresentMarks();
    }
    void setPresent(int32_t index) { m_present[index] = m_presentMark; }
    // The value store's arrays, the current mark and the registry
    // attribute count (0 without a store), read once by a reader that
    // stores a block of values: its stores through byte pointers would
    // otherwise have the fields read again after each value.
    struct SlotArrays {
        uint8_t* kinds;
        void** slots;
        uint32_t* present;
        uint32_t mark;
        uint32_t count;
    };
    SlotArrays getSlotArrays() const
    {
        return SlotArrays{m_slotKinds, m_slots, m_present, m_presentMark,
                          m_slotKinds ? uint32_t(m_slotCount) : 0};
    }
    // From the end of a data element's data: onto its end, which must come
    // next, and past it.
    PResult leaveDataElement();
    // What the slot of a value present in the current element holds, 0
    // when the element did not carry it (or it has no slot). The mark of a
    // slot is read only once the slot is made.
    uint8_t getPresentKind(int32_t index) const
    {
        // Indices 1..N: one unsigned comparison sends 0 and negatives out.
        if (uint32_t(index) - 1 >= uint32_t(m_slotCount) || !m_slotKinds)
            return 0;
        const uint8_t kind = m_slotKinds[index];
        return kind && m_present[index] == m_presentMark ? kind : 0;
    }

    PStream* m_stream;
    PDatabase* m_database;
    // The end-of-children class "/", asked for once.
    const PClassDescriptor* const m_endOfChildren;
    const PClassDescriptor* m_currentElement = nullptr;
    PResult m_readResult = P_OK;

private:
    void* makeFirstSlot(int32_t index);
    // Stores the slot's text reference in out (a `const char*`); out of
    // line, so that callers reading numbers never see a pointer stored.
    bool getStringReference(int32_t index, void* out) const;
    void resetPresentMarks();

    // What each slot holds, 0 while it has none; its reference and present
    // mark are set when it is made, and read only then.
    uint8_t* m_slotKinds = nullptr;
    void** m_slots = nullptr;
    // A value is present in the current element when its mark is the
    // element's mark.
    uint32_t* m_present = nullptr;
    uint32_t m_presentMark = 1;
    // Numeric values take at most four floats.
    static constexpr size_t kNumericSlotSize = 16;
    // A string slot, chained to the one made before it.
    struct StringSlot {
        StringSlot* next;
        char text[kMaxStringLength + 1];
    };

    struct KeptStore;
    static KeptStore& keptStore();
    static void freeStringSlots(StringSlot* slots);

    void* m_valueBlock = nullptr;
    StringSlot* m_stringSlots = nullptr;
    int32_t m_slotCount = 0;
    // The registry generation the slot kinds were made under.
    uint32_t m_generation = 0;
};

} // namespace Zaviz
