// Hashed look-ups of the class registry by name: element names to classes,
// and a class with an attribute name to that class's own attribute row.
// The registry keeps it in step as classes register and unregister, so a
// scene-file header maps each of its type and attribute names with one
// probe per class instead of a tree walk or a scan of every inherited row.
#pragma once

#include <cstdint>

namespace Zaviz {

class PClassDescriptor;
struct PClassAttribute;

class PClassNameIndex {
public:
    PClassNameIndex() = default;
    ~PClassNameIndex();
    PClassNameIndex(const PClassNameIndex&) = delete;
    PClassNameIndex& operator=(const PClassNameIndex&) = delete;

    // Enters the class under its element name (`hash` is the name's
    // hashName). The caller enters a name once; false when the table cannot
    // grow, and the class is then not entered.
    bool enterElement(PClassDescriptor* descriptor, uint32_t hash);
    // Removes the class's own entry, if it has one; no memory is needed.
    void removeElement(const PClassDescriptor* descriptor, uint32_t hash);
    // The class entered under exactly this name (byte comparison), or null.
    PClassDescriptor* findElement(const char* name, uint32_t hash) const;

    // Enters every named own row of the class (a repeated name keeps its
    // first row), or none and false when the table cannot grow.
    bool enterAttributes(const PClassDescriptor* descriptor);
    void removeAttributes(const PClassDescriptor* descriptor);
    // The class's own row of exactly this name (`hash` is its hashName),
    // or null; inherited rows are found by asking each ancestor.
    const PClassAttribute* findAttribute(const PClassDescriptor* descriptor, const char* name,
                                         uint32_t hash) const;

private:
    // A taken slot has an entry: the class in the element table, the row
    // in the attribute table. The code is what the slot's place was taken
    // from (the name's hash, for rows mixed with the owning class).
    struct Slot {
        uint32_t code;
        const PClassDescriptor* owner;
        const void* entry;
    };
    struct Table {
        Slot* slots = nullptr;
        uint32_t capacity = 0;
        uint32_t count = 0;
    };

    // Room for `adding` more slots, growing the table to keep it at most
    // half full; false when it cannot grow.
    static bool reserve(Table* table, uint32_t adding);
    static void place(Table* table, const Slot& slot);
    // Empties the slot, moving later slots of its probe run back so that
    // every look-up still reaches them.
    static void eraseAt(Table* table, uint32_t position);

    Table m_elements;
    Table m_attributes;
};

} // namespace Zaviz
