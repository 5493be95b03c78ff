// Class descriptors and the element-type registry: every engine class has one
// descriptor naming its element type in scene files, its parent, its create
// callback and attribute table, and, after the start-up steps, its place in
// the class order, its pool and its prime (is-a is one 64-bit remainder).
//
// Registration is explicit: descriptors are constructed without side
// effects, and each subsystem registers its classes in order from one
// registration function.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/core/objects/PNameTreeNode.h"

namespace Zaviz {

class PBlockPool;
class PDatabase;
class PObject;

enum PAttributeType : int32_t {
    P_ATTRIBUTE_INT = 1,
    P_ATTRIBUTE_STRING = 2,
    P_ATTRIBUTE_FLOAT = 3,
    P_ATTRIBUTE_FLOAT2 = 4,
    P_ATTRIBUTE_FLOAT3 = 5,
    P_ATTRIBUTE_FLOAT4 = 6,
    // A link: declared as a string, written under this tag.
    P_ATTRIBUTE_LINK = 7,
};

struct PClassAttribute {
    const char* name;
    // Receives the attribute's global index (1..N) at registration.
    int32_t* index;
    PAttributeType type;
};

// Allocates sizeof(T) with poolAllocate from the pool (the heap when null)
// and constructs the object with the database and name, not entering it.
using PCreateCallback = PObject* (*)(PBlockPool* pool, PDatabase* database, const char* name);

// A link of a database's class chain: class-table entries and objects are
// chained together; `object` is null on a class-table entry.
struct PClassChainLink {
    PClassChainLink* next = nullptr;
    PClassChainLink* previous = nullptr;
    PObject* object = nullptr;
};

// One class of the class order in a database: its chain link, depth, class
// and the pool of its object size. The terminator has no class and depth 0.
struct PClassTableEntry : PClassChainLink {
    int32_t depth = 0;
    const class PClassDescriptor* classDescriptor = nullptr;
    PBlockPool* pool = nullptr;
};

// A database's class table: class-order count + 1 entries, chained in order.
struct PClassTable {
    uint32_t entryCount;
    PClassTableEntry* entries;
};

class PClassDescriptor {
public:
    // A class with an element; registers nothing.
    PClassDescriptor(const char* elementName, PCreateCallback create, PClassDescriptor* parent,
                     const PClassAttribute* attributes, int32_t attributeCount, uint32_t flags);
    // A class without element, create callback or attributes.
    explicit PClassDescriptor(PClassDescriptor* parent);
    PClassDescriptor(const PClassDescriptor&) = delete;
    PClassDescriptor& operator=(const PClassDescriptor&) = delete;

    // Numbers the attribute rows on first registration, enters the element
    // name in the index (the first class under a name keeps it; "/" names
    // always enter) and puts the descriptor at the head of the list. 0.
    static PResult registerClass(PClassDescriptor* descriptor);
    static PResult registerWithSize(PClassDescriptor* descriptor, uint32_t objectSize);
    static PResult unregister(PClassDescriptor* descriptor);

    // Null for null; the end-of-children marker for any name beginning "/".
    static PClassDescriptor* findByElementName(const char* name);
    // Own rows in order, then the ancestors'; null when none.
    static const PClassAttribute* findAttribute(const PClassDescriptor* descriptor, const char* name);
    // Valid for 1..N after buildAttributeIndex; null otherwise.
    static const PClassAttribute* getAttributeByIndex(int32_t index);
    // The number N of numbered attribute rows.
    static int32_t getAttributeCount();
    static uint32_t getElementClassCount();
    static uint32_t getRegisteredCount();
    // Changes whenever a class registers or unregisters: what was found by
    // name under one generation holds as long as it stands.
    static uint32_t getRegistryGeneration();
    static PClassDescriptor* getFirstRegistered();

    static bool isA(const PClassDescriptor* descriptor, const PClassDescriptor* other);

    // Whether objects of the class (or of a class chained under it) may have
    // a postClone of their own. Noted as such an object is made, on its class
    // and every ancestor, so that walks after a load or clone can pass over
    // the classes that keep the base's, which does nothing.
    static void notePostClone(const PClassDescriptor* descriptor);
    static bool needsPostClone(const PClassDescriptor* descriptor)
    {
        return descriptor && descriptor->m_needsPostClone.load(std::memory_order_acquire);
    }
    // Whether any class has been noted so: until one is, no database holds
    // an object whose postClone does anything, and the walks after a load
    // need not look.
    static bool anyNeedsPostClone() { return s_notedClasses.load(std::memory_order_acquire) != 0; }
    // Whether an object of the class loads with no effect beyond itself, its
    // subtree and its database's own records, so that a part of a file can
    // be loaded into a database of its own on another thread and its objects
    // moved over afterwards. Marked once, when the class is made; never for
    // a class merely because its parent is.
    void setLoadsApart() { m_loadsApart = true; }
    bool loadsApart() const { return m_loadsApart; }
    // Parent steps up to the ancestor; 2,147,483,647 when it is none.
    static int32_t getDistanceTo(const PClassDescriptor* descriptor, const PClassDescriptor* ancestor);

    // Start-up steps, in this order: 0, 13 out of memory, or 9 when a prime
    // product does not fit 64 bits.
    static PResult assignPrimes();
    static PResult orderClasses();
    static PResult buildAttributeIndex();
    static void releaseClassOrder();
    static void releaseAttributeIndex();
    // The class order: classes that are-a PObject, depth first from PObject.
    static uint32_t getClassOrderCount();
    static const PClassDescriptor* getOrderedClass(uint32_t position, int32_t* depth);
    // When off, ordering clears every object size, so no class gets a pool.
    static void setPooling(bool on);
    static bool isPooling();

    // Result 7 without create callback, 3 when the database's class table
    // does not hold the class, 13 when the callback makes nothing.
    static PObject* createObject(const PClassDescriptor* descriptor, PDatabase* database, const char* name,
                                 PResult* result);
    // The pool createObject makes the class's objects in for the database
    // (null: the heap, as when the pool cannot be made); 3 when the
    // database's class table does not hold the class.
    static PResult getObjectPool(const PClassDescriptor* descriptor, PDatabase* database, PBlockPool** pool);
    // Room for `count` more objects in the class's pool: 0 or 13.
    // Without `backAhead` a large reservation is backed on first use.
    static PResult reserveObjects(const PClassDescriptor* descriptor, PDatabase* database, uint32_t count,
                                  bool backAhead = true);
    // Room for `count` objects of the class taken from what the database's
    // pool has reserved, for another database's pool to make them in
    // (borrowObjects): its start, null when the pool has not that many left.
    static uint8_t* lendObjects(const PClassDescriptor* descriptor, PDatabase* database, uint32_t count);
    // The database's pool for the class makes its first `count` objects in
    // the room lent at `start`: false when it cannot.
    static bool borrowObjects(const PClassDescriptor* descriptor, PDatabase* database, uint8_t* start,
                              uint32_t count);
    // Null when out of memory.
    static PClassTable* createClassTable();
    // Frees the table and every pool it holds; 1 for null.
    static PResult destroyClassTable(PClassTable* table);
    // The table's entry for the class (its class-order position), or null
    // when the table was made for another order and does not hold it.
    static PClassTableEntry* getTableEntry(PClassTable* table, const PClassDescriptor* descriptor);

    // Reports every attribute whose name repeats one of the class or an
    // ancestor; false when any was found.
    static bool checkAttributeNames(const PClassDescriptor* descriptor, const PClassAttribute* row);
    static bool checkAllAttributeNames();

    PClassDescriptor* next = nullptr;
    PClassDescriptor* parent;
    PCreateCallback create;
    uint32_t objectSize = 0;
    int32_t blocksPerChunk = 20;
    const PClassAttribute* attributes;
    int32_t attributeCount;
    uint32_t flags;
    int32_t classIndex = -1;
    int32_t poolIndex = -1;
    const char* poolName = nullptr;
    uint32_t prime = 0;
    uint64_t primeProduct = 0;
    PNameTreeNode elementNameKey{this};
    const char* elementName;

private:
    bool m_registered = false;
    // Set once and never cleared; objects are made on loading threads.
    mutable std::atomic<bool> m_needsPostClone{false};
    // Classes whose note is set.
    static std::atomic<uint32_t> s_notedClasses;
    bool m_attributesNumbered = false;
    bool m_loadsApart = false;
    // The own attribute rows are in the registry's hashed name index.
    bool m_attributesHashed = false;
    // Height in the class forest while primes are assigned.
    int32_t m_height = 0;
};

// Fills *table with the first `count` primes (an allocated array freed with
// alignedFree; null for 0): 0, or 13 when out of memory.
PResult buildPrimeTable(uint32_t** table, uint32_t count);

} // namespace Zaviz
