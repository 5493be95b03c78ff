/*
 * Keeps the one registry of class descriptors and answers from it: look-ups by element and
 * attribute name, is-a tests, the class order and the pools objects are made from. registerClass
 * numbers a class's attributes and enters its names. assignPrimes then gives the classes their
 * primes, and orderClasses, which needs them for isA, sorts the object classes and settles which
 * share a pool. createClassTable lays that order out for a database, and createObject finds its
 * pool there by index. Registering a class later does not renew primes, order or attribute index;
 * they have to be built again.
 */
#include "engine/core/objects/PClassDescriptor.h"

#include <atomic>
#include <climits>
#include <cstring>
#include <new>

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PHashName.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PBlockPool.h"
#include "engine/core/objects/PClassNameIndex.h"
#include "engine/core/objects/PObject.h"

namespace Zaviz {

namespace {

// One place in the class order. `depth` is 0 for a root and otherwise one more than that of the
// ancestor it was placed under.
struct OrderedClass {
    PClassDescriptor* descriptor;
    int32_t depth;
};

struct Registry {
    // The list is linked through the descriptors' own `next`, the latest registered class first;
    // the walks below all run in that order.
    PClassDescriptor* head = nullptr;
    uint32_t count = 0;
    PRedBlackTree elementIndex;
    // The names of the element index other than "/", and every registered
    // class's own attribute rows, hashed. Should the table fail to take a
    // name, the tree answers element look-ups instead.
    PClassNameIndex names;
    bool namesHoldEveryElement = true;
    uint32_t generation = 0;
    // The next global attribute index; index 0 is never an attribute.
    int32_t nextAttributeIndex = 1;
    // Owned array from buildAttributeIndex, indexed by global attribute number; slot 0 stays null.
    const PClassAttribute** attributeIndex = nullptr;
    int32_t attributeIndexSize = 0;
    OrderedClass* order = nullptr;
    uint32_t orderCount = 0;
    bool pooling = true;
};

// The registry once made, for the inline reading of registry(): every
// load asks it for counts a few times.
std::atomic<Registry*> g_registry{nullptr};

// The function's static is initialised once even when several threads arrive together, so they all
// store the same pointer. The release store pairs with the acquire load in registry(), which then
// sees a finished Registry.
[[gnu::noinline]] Registry& makeRegistry()
{
    // Never destroyed: descriptors unregister at exit.
    static Registry* const instance = new Registry;
    g_registry.store(instance, std::memory_order_release);
    return *instance;
}

inline Registry& registry()
{
    if (Registry* made = g_registry.load(std::memory_order_acquire)) [[likely]]
        return *made;
    return makeRegistry();
}

constexpr uint32_t kSieveSegment = 4000;

// Rounds down: 4000 gives 63, as 63 * 63 is 3969 and 64 * 64 is 4096. The product is taken in 64
// bits so that it cannot wrap for large values.
uint32_t integerSquareRoot(uint32_t value)
{
    uint32_t root = 0;
    while (uint64_t(root + 1) * (root + 1) <= value)
        ++root;
    return root;
}

} // namespace

// Only stores its arguments; registering is a separate step. The name and the rows are kept by
// pointer and must outlive the descriptor. A null `attributes` forces the count to 0, so loops
// over the rows need no null test.
PClassDescriptor::PClassDescriptor(const char* elementName, PCreateCallback create, PClassDescriptor* parent,
                                   const PClassAttribute* attributes, int32_t attributeCount, uint32_t flags)
    : parent(parent), create(create), attributes(attributes), attributeCount(attributes ? attributeCount : 0),
      flags(flags), elementName(elementName)
{
}

PClassDescriptor::PClassDescriptor(PClassDescriptor* parent)
    : PClassDescriptor(nullptr, nullptr, parent, nullptr, 0, 0)
{
}

// May be called again for the same class: numbering, name and list each have their own guard. Only
// the generation moves on every call.
PResult PClassDescriptor::registerClass(PClassDescriptor* descriptor)
{
    if (!descriptor)
        return P_NULL_POINTER;
    Registry& r = registry();
    ++r.generation;
    // Numbers are given once and survive unregistering, so a class that comes back keeps its old
    // ones. Three rows met when the next number is 1 get 1, 2 and 3 and leave 4; a row without an
    // index variable still uses up a number.
    if (!descriptor->m_attributesNumbered) {
        for (int32_t i = 0; i < descriptor->attributeCount; ++i) {
            if (descriptor->attributes[i].index)
                *descriptor->attributes[i].index = r.nextAttributeIndex;
            ++r.nextAttributeIndex;
        }
        descriptor->m_attributesNumbered = true;
    }
    const char* name = descriptor->elementName;
    if (name && !descriptor->elementNameKey.isInTree()) {
        descriptor->elementNameKey.key = PNameKey{hashName(name, 0), name};
        // Names starting with "/" go into the tree alone, which is where findByElementName looks
        // for them.
        if (name[0] == '/') {
            // For other names the first class to claim one keeps it: a second class with the same
            // name is registered but not found by it.
            r.elementIndex.insert(&descriptor->elementNameKey, PNameTreeNode::compare);
        } else if (!PNameTreeNode::findKey(r.elementIndex, descriptor->elementNameKey.key)) {
            r.elementIndex.insert(&descriptor->elementNameKey, PNameTreeNode::compare);
            if (!r.names.enterElement(descriptor, descriptor->elementNameKey.key.hash))
                r.namesHoldEveryElement = false;
        }
    }
    // Linking a class twice would make the list loop: the head's `next` would point to itself and
    // the walks would never end.
    if (!descriptor->m_registered) {
        descriptor->next = r.head;
        r.head = descriptor;
        descriptor->m_registered = true;
        ++r.count;
        // Without the hashed rows the class's own rows are scanned.
        descriptor->m_attributesHashed = r.names.enterAttributes(descriptor);
    }
    return P_OK;
}

PResult PClassDescriptor::registerWithSize(PClassDescriptor* descriptor, uint32_t objectSize)
{
    if (!descriptor)
        return P_NULL_POINTER;
    descriptor->objectSize = objectSize;
    return registerClass(descriptor);
}

// The class order and the attribute index keep pointing to the class until they are rebuilt or
// released. Its attribute numbers are not handed out again.
PResult PClassDescriptor::unregister(PClassDescriptor* descriptor)
{
    if (!descriptor)
        return P_NULL_POINTER;
    Registry& r = registry();
    ++r.generation;
    // Comes before the erase, because being in the tree is what shows that this class, and not
    // another of the same name, holds the hashed entry.
    if (descriptor->elementNameKey.isInTree() && descriptor->elementName && descriptor->elementName[0] != '/')
        r.names.removeElement(descriptor, descriptor->elementNameKey.key.hash);
    r.elementIndex.erase(&descriptor->elementNameKey);
    if (descriptor->m_attributesHashed) {
        r.names.removeAttributes(descriptor);
        descriptor->m_attributesHashed = false;
    }
    for (PClassDescriptor** link = &r.head; *link; link = &(*link)->next) {
        if (*link == descriptor) {
            *link = descriptor->next;
            descriptor->next = nullptr;
            descriptor->m_registered = false;
            --r.count;
            break;
        }
    }
    return P_OK;
}

// Any name starting with "/" is looked up as "/" alone, so "/BINARYDATA" and "/BINARYOBJECT" find
// the same class. Once a name has failed to enter the hash table, the tree answers for good, as
// the flag is never set back.
PClassDescriptor* PClassDescriptor::findByElementName(const char* name)
{
    if (!name)
        return nullptr;
    const Registry& r = registry();
    if (name[0] == '/' || !r.namesHoldEveryElement)
        return static_cast<PClassDescriptor*>(
            PNameTreeNode::find(r.elementIndex, name[0] == '/' ? "/" : name));
    return r.names.findElement(name, hashName(name, 0));
}

// Walks from the class towards its root, so a row of a derived class hides one of the same name in
// a base. The hash is worked out once and serves each class on the way.
const PClassAttribute* PClassDescriptor::findAttribute(const PClassDescriptor* descriptor, const char* name)
{
    if (!name || !descriptor)
        return nullptr;
    const Registry& r = registry();
    const uint32_t hash = hashName(name, 0);
    for (; descriptor; descriptor = descriptor->parent) {
        if (descriptor->m_attributesHashed) {
            if (const PClassAttribute* row = r.names.findAttribute(descriptor, name, hash))
                return row;
            continue;
        }
        for (int32_t i = 0; i < descriptor->attributeCount; ++i) {
            if (descriptor->attributes[i].name && std::strcmp(descriptor->attributes[i].name, name) == 0)
                return &descriptor->attributes[i];
        }
    }
    return nullptr;
}

// Null before buildAttributeIndex has run, and also for attributes numbered since it last ran,
// whose index lies past the array's end.
const PClassAttribute* PClassDescriptor::getAttributeByIndex(int32_t index)
{
    const Registry& r = registry();
    if (!r.attributeIndex || index < 1 || index >= r.attributeIndexSize)
        return nullptr;
    return r.attributeIndex[index];
}

// Counts the numbers given out so far, those of unregistered classes included. The next number is
// one ahead, as numbering starts at 1.
int32_t PClassDescriptor::getAttributeCount()
{
    return registry().nextAttributeIndex - 1;
}

uint32_t PClassDescriptor::getElementClassCount()
{
    uint32_t count = 0;
    for (const PClassDescriptor* d = registry().head; d; d = d->next) {
        if (d->elementName)
            ++count;
    }
    return count;
}

uint32_t PClassDescriptor::getRegisteredCount()
{
    return registry().count;
}

// Grows with each registering or unregistering, even one that changes nothing else, so a differing
// value tells that earlier look-ups may be out of date.
uint32_t PClassDescriptor::getRegistryGeneration()
{
    return registry().generation;
}

PClassDescriptor* PClassDescriptor::getFirstRegistered()
{
    return registry().head;
}

std::atomic<uint32_t> PClassDescriptor::s_notedClasses{0};

// Works by division: a class's product is its own prime times those of its ancestors, so it
// divides by `other`'s prime only when `other` is among them. Before assignPrimes the primes are 0
// and the answer is false even for a class and itself; the test also keeps the division from a
// zero divisor.
bool PClassDescriptor::isA(const PClassDescriptor* descriptor, const PClassDescriptor* other)
{
    if (!descriptor || !other || other->prime == 0)
        return false;
    // The class itself (the common case on the load's paths) needs no
    // division: its product holds its own prime.
    return descriptor == other || descriptor->primeProduct % other->prime == 0;
}

void PClassDescriptor::notePostClone(const PClassDescriptor* descriptor)
{
    if (!descriptor || descriptor->m_needsPostClone.load(std::memory_order_acquire))
        return;
    // Ancestors first: a noted class always has noted ancestors, so that an
    // object chained under an ancestor's entry (its own class outside the
    // class order) is never passed over, and the walk up can stop at the
    // first noted class.
    notePostClone(descriptor->parent);
    // The exchange lets only one of several threads noting the same class add to the count. In a
    // chain A, B, C from the root, noting C first counts 3, and noting B afterwards returns at
    // once.
    if (!descriptor->m_needsPostClone.exchange(true, std::memory_order_acq_rel))
        s_notedClasses.fetch_add(1, std::memory_order_release);
}

// 0 for the class itself, 1 for its parent, 2 for its grandparent; INT_MAX when `ancestor` is not
// on the way up, which never wins a search for the least distance.
int32_t PClassDescriptor::getDistanceTo(const PClassDescriptor* descriptor, const PClassDescriptor* ancestor)
{
    int32_t distance = 0;
    for (; descriptor; descriptor = descriptor->parent, ++distance) {
        if (descriptor == ancestor)
            return distance;
    }
    return INT_MAX;
}

// Fills a new array with the first `count` primes, which the caller frees with alignedFree; a
// count of 0 gives a null table and P_OK. The sieve works through segments of 4000 numbers, so no
// upper bound for the last prime has to be known.
PResult buildPrimeTable(uint32_t** table, uint32_t count)
{
    if (!table)
        return P_NULL_POINTER;
    *table = nullptr;
    if (count == 0)
        return P_OK;
    uint32_t* primes = static_cast<uint32_t*>(alignedAllocate(sizeof(uint32_t) * count, 16));
    bool* marks = static_cast<bool*>(alignedAllocate(kSieveSegment, 16));
    if (!primes || !marks) {
        alignedFree(primes);
        alignedFree(marks);
        return P_OUT_OF_MEMORY;
    }
    uint32_t found = 0;
    for (uint32_t start = 0; found < count; start += kSieveSegment) {
        const uint32_t end = start + kSieveSegment;
        std::memset(marks, 1, kSieveSegment);
        // A composite below `end` has a divisor no greater than its square root, so larger k need
        // not be tried. For the first segment this is 63.
        const uint32_t limit = integerSquareRoot(end);
        for (uint32_t k = 2; k <= limit; ++k) {
            // The first multiple of k at or above the segment's start: for k 7 and start 4000,
            // 4006 / 7 is 572 and the result 4004. In the first segment it comes out as 0 and is
            // raised to 14, so that 7 itself stays marked as prime.
            uint32_t multiple = (start + k - 1) / k * k;
            if (multiple < 2 * k)
                multiple = 2 * k;
            for (; multiple < end; multiple += k)
                marks[multiple - start] = false;
        }
        // 0 and 1 are never struck out above, so the first segment is read from 2.
        for (uint32_t n = start < 2 ? 2 : start; n < end && found < count; ++n) {
            if (marks[n - start])
                primes[found++] = n;
        }
    }
    alignedFree(marks);
    *table = primes;
    return P_OK;
}

// Run after the classes are registered and before orderClasses. All primes are given anew, so
// products from an earlier run mean nothing beside the new ones.
PResult PClassDescriptor::assignPrimes()
{
    Registry& r = registry();
    uint32_t* primes = nullptr;
    const PResult built = buildPrimeTable(&primes, r.count);
    if (built != P_OK)
        return built;

    // A class's height is the longest chain of registered descendants below it: 0 for a leaf, and
    // 2, 1, 0 for a chain A, B, C from the root.
    int32_t greatestHeight = 0;
    for (PClassDescriptor* d = r.head; d; d = d->next)
        d->m_height = 0;
    for (PClassDescriptor* d = r.head; d; d = d->next) {
        int32_t distance = 1;
        for (PClassDescriptor* ancestor = d->parent; ancestor; ancestor = ancestor->parent, ++distance) {
            if (ancestor->m_height < distance)
                ancestor->m_height = distance;
            if (greatestHeight < distance)
                greatestHeight = distance;
        }
    }

    // The greatest heights take the smallest primes, since those primes enter the most products of
    // long chains. The chain A, B, C gets 2, 3, 5 and the products 2, 6, 30: 30 % 3 is 0, so C is
    // a B, while 6 % 5 is 1, so B is no C. Each class has one height, so `next` ends at the
    // registered count.
    uint32_t next = 0;
    for (int32_t height = greatestHeight; height >= 0; --height) {
        for (PClassDescriptor* d = r.head; d; d = d->next) {
            if (d->m_height == height)
                d->prime = primes[next++];
        }
    }
    alignedFree(primes);

    // An overflowing product would make is-a answer wrongly; refuse instead.
    for (PClassDescriptor* d = r.head; d; d = d->next) {
        uint64_t product = d->prime;
        for (const PClassDescriptor* ancestor = d->parent; ancestor; ancestor = ancestor->parent) {
            if (__builtin_mul_overflow(product, uint64_t(ancestor->prime), &product)) {
                printf("PClassDescriptor::assignPrimes: prime product of %s overflows\n",
                       d->elementName ? d->elementName : "(no element)");
                return P_SYSTEM_ERROR;
            }
        }
        d->primeProduct = product;
    }
    return P_OK;
}

// Needs the primes of assignPrimes: without them isA finds no object class and the order comes out
// empty. The old order is released first, so there is none if the allocation fails.
PResult PClassDescriptor::orderClasses()
{
    Registry& r = registry();
    releaseClassOrder();
    const PClassDescriptor* objectClass = PObject::classDescriptor();

    uint32_t count = 0;
    for (const PClassDescriptor* d = r.head; d; d = d->next) {
        if (isA(d, objectClass))
            ++count;
    }
    OrderedClass* order = nullptr;
    if (count > 0) {
        order = static_cast<OrderedClass*>(alignedAllocate(sizeof(OrderedClass) * count, 16));
        if (!order)
            return P_OUT_OF_MEMORY;
    }
    uint32_t filled = 0;
    for (PClassDescriptor* d = r.head; d; d = d->next) {
        if (isA(d, objectClass))
            order[filled++] = OrderedClass{d, 0};
    }

    // Places the classes depth first, with slots below j done and the rest still to choose from.
    // `cursor` is the placed class whose descendants are wanted; when none are left it steps back
    // through the placed ones. For A with children B and D, and C under B, the order can be A, B,
    // C, D with depths 0, 1, 2, 1: after C, the cursor steps back past C and B to A and finds D.
    int64_t cursor = -1;
    for (uint32_t j = 0; j < count; ++j) {
        int64_t chosen = -1;
        int32_t depth = 0;
        while (cursor >= 0 && chosen < 0) {
            int32_t bestDistance = INT_MAX;
            for (uint32_t k = j; k < count; ++k) {
                if (!isA(order[k].descriptor, order[cursor].descriptor))
                    continue;
                const int32_t distance = getDistanceTo(order[k].descriptor, order[cursor].descriptor);
                // The nearest descendant is taken, so a child comes before a grandchild. On equal
                // distance the one earlier in the array stays.
                if (distance < bestDistance) {
                    bestDistance = distance;
                    chosen = k;
                }
            }
            if (chosen >= 0)
                depth = order[cursor].depth + 1;
            else
                --cursor;
        }
        // No placed class has descendants left, so a new root starts at depth 0: a class with no
        // ancestor among those still unplaced.
        if (chosen < 0) {
            for (uint32_t k = j; k < count && chosen < 0; ++k) {
                bool hasUnplacedAncestor = false;
                for (uint32_t m = j; m < count && !hasUnplacedAncestor; ++m)
                    hasUnplacedAncestor = m != k && isA(order[k].descriptor, order[m].descriptor);
                if (!hasUnplacedAncestor)
                    chosen = k;
            }
            // Unreachable for a forest of classes; keep the array order.
            if (chosen < 0)
                chosen = j;
        }
        // Swaps the chosen class into slot j; the class that stood there moves to the freed slot
        // and remains to be placed. The next pass starts from the class just placed.
        const OrderedClass placed = order[chosen];
        order[chosen] = order[j];
        order[j] = OrderedClass{placed.descriptor, depth};
        cursor = j;
    }

    // The sizes are erased, not just ignored: switching pooling on and ordering again does not
    // bring them back; registerWithSize does.
    if (!r.pooling) {
        for (PClassDescriptor* d = r.head; d; d = d->next)
            d->objectSize = 0;
    }
    // Classes outside the order keep -1, for which getTableEntry answers null.
    for (PClassDescriptor* d = r.head; d; d = d->next)
        d->classIndex = -1;
    for (uint32_t i = 0; i < count; ++i) {
        PClassDescriptor* d = order[i].descriptor;
        d->classIndex = int32_t(i);
        d->poolName = d->elementName;
        d->poolIndex = int32_t(i);
        if (d->objectSize == 0)
            continue;
        // Classes of equal size share the pool of the first of them in the order: sizes 96, 128,
        // 96 give pool indices 0, 1, 0. A class of size 0 has no pool, so its index is left alone.
        for (uint32_t k = 0; k < i; ++k) {
            if (order[k].descriptor->objectSize == d->objectSize) {
                d->poolIndex = int32_t(k);
                break;
            }
        }
    }
    r.order = order;
    r.orderCount = count;
    // Databases made under an earlier order follow the new one.
    return PDatabase::rebuildClassTables();
}

// Makes a direct table from attribute number to row, replacing the last one. It is sized by the
// next free number, so with 4 next it has slots 0 to 3. Numbers of classes no longer registered
// stay null.
PResult PClassDescriptor::buildAttributeIndex()
{
    Registry& r = registry();
    releaseAttributeIndex();
    const int32_t size = r.nextAttributeIndex;
    const PClassAttribute** index =
        static_cast<const PClassAttribute**>(alignedAllocate(sizeof(PClassAttribute*) * size, 16));
    if (!index)
        return P_OUT_OF_MEMORY;
    for (int32_t i = 0; i < size; ++i)
        index[i] = nullptr;
    for (const PClassDescriptor* d = r.head; d; d = d->next) {
        for (int32_t i = 0; i < d->attributeCount; ++i) {
            const PClassAttribute& row = d->attributes[i];
            if (row.index && *row.index > 0 && *row.index < size)
                index[*row.index] = &row;
        }
    }
    r.attributeIndex = index;
    r.attributeIndexSize = size;
    return P_OK;
}

void PClassDescriptor::releaseClassOrder()
{
    Registry& r = registry();
    alignedFree(r.order);
    r.order = nullptr;
    r.orderCount = 0;
}

void PClassDescriptor::releaseAttributeIndex()
{
    Registry& r = registry();
    alignedFree(r.attributeIndex);
    r.attributeIndex = nullptr;
    r.attributeIndexSize = 0;
}

uint32_t PClassDescriptor::getClassOrderCount()
{
    return registry().orderCount;
}

const PClassDescriptor* PClassDescriptor::getOrderedClass(uint32_t position, int32_t* depth)
{
    const Registry& r = registry();
    if (position >= r.orderCount)
        return nullptr;
    if (depth)
        *depth = r.order[position].depth;
    return r.order[position].descriptor;
}

// Read by orderClasses only, so a change has no effect until the classes are ordered again.
void PClassDescriptor::setPooling(bool on)
{
    registry().pooling = on;
}

bool PClassDescriptor::isPooling()
{
    return registry().pooling;
}

// Header and entries share one block, which destroyClassTable frees with a single call. There is
// one entry more than ordered classes, and this last one gets no class; the index checks elsewhere
// use `index + 1` to stay short of it. The pools come later, when getPoolEntry is first asked for
// them.
PClassTable* PClassDescriptor::createClassTable()
{
    const Registry& r = registry();
    const uint32_t entryCount = r.orderCount + 1;
    void* block = alignedAllocate(sizeof(PClassTable) + sizeof(PClassTableEntry) * entryCount, 16);
    if (!block)
        return nullptr;
    PClassTable* table = new (block) PClassTable;
    table->entryCount = entryCount;
    table->entries = reinterpret_cast<PClassTableEntry*>(static_cast<uint8_t*>(block) + sizeof(PClassTable));
    for (uint32_t i = 0; i < entryCount; ++i) {
        PClassTableEntry* entry = new (&table->entries[i]) PClassTableEntry;
        if (i < r.orderCount) {
            entry->depth = r.order[i].depth;
            entry->classDescriptor = r.order[i].descriptor;
        }
        entry->previous = i > 0 ? &table->entries[i - 1] : nullptr;
        if (i > 0)
            table->entries[i - 1].next = entry;
    }
    return table;
}

PResult PClassDescriptor::destroyClassTable(PClassTable* table)
{
    if (!table)
        return P_NULL_POINTER;
    // The pools are separate allocations reached only through the entries, so they go before the
    // block that holds the entries.
    for (uint32_t i = 0; i < table->entryCount; ++i) {
        if (table->entries[i].pool)
            table->entries[i].pool->destroyAndFree(1);
    }
    alignedFree(table);
    return P_OK;
}

PClassTableEntry* PClassDescriptor::getTableEntry(PClassTable* table, const PClassDescriptor* descriptor)
{
    if (!table || !descriptor || descriptor->classIndex < 0)
        return nullptr;
    const uint32_t index = uint32_t(descriptor->classIndex);
    if (index + 1 >= table->entryCount)
        return nullptr;
    PClassTableEntry* entry = &table->entries[index];
    // A table laid out under another order may hold a different class at this index; then the
    // answer is null.
    return entry->classDescriptor == descriptor ? entry : nullptr;
}

namespace {

// The entry that holds the pool of the class's object size, made on demand:
// 0, 3 when the table does not hold the class's pool entry, 13 when no pool
// can be made (the entry is then left without pool).
PResult getPoolEntry(PClassTable* table, const PClassDescriptor* descriptor, PClassTableEntry** poolEntry)
{
    *poolEntry = nullptr;
    // P_OK with a null entry means that the class is not pooled, which callers must tell apart
    // from an error.
    if (descriptor->objectSize == 0 || descriptor->poolIndex < 0)
        return P_OK;
    const uint32_t index = uint32_t(descriptor->poolIndex);
    if (!table || index + 1 >= table->entryCount)
        return P_OUT_OF_RANGE;
    PClassTableEntry* entry = &table->entries[index];
    // The entry may belong to another class of the same size, so sizes are compared, not
    // descriptors. A mismatch shows that the table does not fit the present order.
    if (!entry->classDescriptor || entry->classDescriptor->objectSize != descriptor->objectSize)
        return P_OUT_OF_RANGE;
    if (!entry->pool) {
        // Each block has room for the pool's header ahead of the object's size. The chunk size
        // comes from the class that owns the entry, the name from whichever class asks first.
        entry->pool = new PBlockPool(descriptor->objectSize + uint32_t(kPoolHeaderSize),
                                     uint32_t(entry->classDescriptor->blocksPerChunk), descriptor->poolName);
        if (!entry->pool)
            return P_OUT_OF_MEMORY;
    }
    *poolEntry = entry;
    return P_OK;
}

} // namespace

// `result` may be null. A pooled class needs a database, as without a class table getPoolEntry
// answers P_OUT_OF_RANGE; an unpooled class can be made without one.
PObject* PClassDescriptor::createObject(const PClassDescriptor* descriptor, PDatabase* database,
                                        const char* name, PResult* result)
{
    PResult code = P_OK;
    PObject* object = nullptr;
    if (!descriptor) {
        code = P_NULL_POINTER;
    } else if (!descriptor->create) {
        code = P_INSUFFICIENT_INFORMATION;
    } else {
        PClassTableEntry* entry = nullptr;
        code = getPoolEntry(database ? database->getClassTable() : nullptr, descriptor, &entry);
        // Failing to get a pool is not final: `entry` is still null, and the create callback is
        // called without a pool.
        if (code == P_OUT_OF_MEMORY)
            code = P_OK;
        if (code == P_OK) {
            object = descriptor->create(entry ? entry->pool : nullptr, database, name);
            code = object ? P_OK : P_OUT_OF_MEMORY;
        }
    }
    if (result)
        *result = code;
    return object;
}

// P_OK with a null pool covers both a class without pooling and a pool that could not be made, so
// callers test the pool as well as the result.
PResult PClassDescriptor::getObjectPool(const PClassDescriptor* descriptor, PDatabase* database,
                                        PBlockPool** pool)
{
    *pool = nullptr;
    if (!descriptor)
        return P_NULL_POINTER;
    PClassTableEntry* entry = nullptr;
    const PResult code = getPoolEntry(database ? database->getClassTable() : nullptr, descriptor, &entry);
    if (code != P_OK)
        return code == P_OUT_OF_MEMORY ? P_OK : code;
    *pool = entry ? entry->pool : nullptr;
    return P_OK;
}

// Does nothing and succeeds for an unpooled class. Unlike createObject it reports a pool that
// cannot be made, since there is then nothing to reserve in. The pool is shared by classes of the
// same size, so they may use up the room too.
PResult PClassDescriptor::reserveObjects(const PClassDescriptor* descriptor, PDatabase* database,
                                         uint32_t count, bool backAhead)
{
    if (!descriptor || !database)
        return P_NULL_POINTER;
    if (descriptor->objectSize == 0)
        return P_OK;
    PClassTableEntry* entry = nullptr;
    const PResult result = getPoolEntry(database->getClassTable(), descriptor, &entry);
    if (result != P_OK)
        return result;
    if (!entry)
        return P_OK;
    return entry->pool->grow(count, backAhead) ? P_OK : P_OUT_OF_MEMORY;
}

// Null when the class has no pool in this database, or when the pool itself answers null. Asking
// makes the pool if it is not there yet.
uint8_t* PClassDescriptor::lendObjects(const PClassDescriptor* descriptor, PDatabase* database,
                                       uint32_t count)
{
    if (!descriptor || !database || descriptor->objectSize == 0)
        return nullptr;
    PClassTableEntry* entry = nullptr;
    if (getPoolEntry(database->getClassTable(), descriptor, &entry) != P_OK || !entry)
        return nullptr;
    return entry->pool->lendRun(count);
}

bool PClassDescriptor::borrowObjects(const PClassDescriptor* descriptor, PDatabase* database, uint8_t* start,
                                     uint32_t count)
{
    if (!descriptor || !database || descriptor->objectSize == 0)
        return false;
    PClassTableEntry* entry = nullptr;
    if (getPoolEntry(database->getClassTable(), descriptor, &entry) != P_OK || !entry)
        return false;
    return entry->pool->borrowRun(start, count);
}

// The walk starts at the class itself, so a name repeated within one class is found as well as one
// from a base; the row is told from its doubles by address. It goes on after a match, so that each
// one is printed.
bool PClassDescriptor::checkAttributeNames(const PClassDescriptor* descriptor, const PClassAttribute* row)
{
    if (!descriptor || !row || !row->name)
        return true;
    bool clean = true;
    for (const PClassDescriptor* other = descriptor; other; other = other->parent) {
        for (int32_t i = 0; i < other->attributeCount; ++i) {
            const PClassAttribute& candidate = other->attributes[i];
            if (&candidate == row || !candidate.name || std::strcmp(candidate.name, row->name) != 0)
                continue;
            printf("Attribute %s:%s matches base class %s:%s\n",
                   descriptor->elementName ? descriptor->elementName : "", row->name,
                   other->elementName ? other->elementName : "", candidate.name);
            clean = false;
        }
    }
    return clean;
}

// Checks all rows even after a failure, to report every clash in one run. Two equal names within
// one class are printed twice, once from either row.
bool PClassDescriptor::checkAllAttributeNames()
{
    bool clean = true;
    for (const PClassDescriptor* d = registry().head; d; d = d->next) {
        for (int32_t i = 0; i < d->attributeCount; ++i) {
            if (!checkAttributeNames(d, &d->attributes[i]))
                clean = false;
        }
    }
    return clean;
}

} // namespace Zaviz
