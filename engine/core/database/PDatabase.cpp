#include "engine/core/database/PDatabase.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseMonitor.h"
#include "engine/core/database/PDatabaseTree.h"
#include "engine/core/datatypes/PHashName.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/io/PStreamScheme.h"
#include "engine/core/io/PSystem.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PStringFreeBatch.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/objects/PUserDataListElement.h"

namespace Zaviz {

const char PDatabase::kInternalDatabaseName[] = "ZavizInternalDatabase";
int32_t PDatabase::s_creatorAttribute = 0;
int32_t PDatabase::s_creationMachineAttribute = 0;
int32_t PDatabase::s_creationDateAttribute = 0;
int32_t PDatabase::s_scaleAttribute = 0;
int32_t PDatabase::s_upAttribute = 0;

namespace {

const PClassAttribute kDatabaseAttributes[] = {
    {"creator", &PDatabase::s_creatorAttribute, P_ATTRIBUTE_STRING},
    {"creationMachine", &PDatabase::s_creationMachineAttribute, P_ATTRIBUTE_STRING},
    {"creationDate", &PDatabase::s_creationDateAttribute, P_ATTRIBUTE_STRING},
    {"scale", &PDatabase::s_scaleAttribute, P_ATTRIBUTE_FLOAT3},
    {"up", &PDatabase::s_upAttribute, P_ATTRIBUTE_FLOAT3},
};

// Names are freed in batches of this many while a database is destroyed.
constexpr uint32_t kNameFreeBatch = 16;

std::atomic<PDatabase*> g_internalDatabase{nullptr};
std::atomic<uint32_t> g_liveDatabases{0};
// The suffix counter of unique object names: process-wide, never reset.
std::atomic<uint32_t> g_uniqueNameCounter{0};
std::atomic<const PAnimationNetworkHooks*> g_animationHooks{nullptr};
std::atomic<PDatabase::ReleaseMemoryCallback> g_releaseMemory{nullptr};
uint32_t g_nextDatabaseId = 1;

char* copyToStringHeap(const char* text)
{
    const size_t length = std::strlen(text);
    char* copy = PStringHeap::allocate(length + 1);
    if (copy)
        std::memcpy(copy, text, length + 1);
    return copy;
}

uint32_t countLinkEntries(const PDatabaseLinkEntry* list)
{
    uint32_t count = 0;
    for (; list; list = list->next)
        ++count;
    return count;
}

PObject* objectOf(PRedBlackTreeNode* node)
{
    return node ? static_cast<PObject*>(static_cast<PNameTreeNode*>(node)->getOwner()) : nullptr;
}

} // namespace

PClassDescriptor* PDatabase::classDescriptor()
{
    static PClassDescriptor descriptor("ZAVZDATABASE", nullptr, PBase::classDescriptor(), kDatabaseAttributes, 5, 0);
    return &descriptor;
}

const PClassDescriptor* PDatabase::getType() const
{
    return classDescriptor();
}

PResult PDatabase::registerClasses()
{
    return PClassDescriptor::registerClass(classDescriptor());
}

void PDatabase::unregisterClasses()
{
    PClassDescriptor::unregister(classDescriptor());
}

void* PDatabase::operator new(std::size_t size) noexcept
{
    return alignedAllocate(size, 16);
}

void PDatabase::operator delete(void* block) noexcept
{
    alignedFree(block);
}

PResult PDatabase::initialiseLocks()
{
    PResult result = PDatabaseTree::linkCountMutex().initialise();
    if (result == P_OK)
        result = PDatabaseTree::dependencyMutex().initialise();
    if (result == P_OK)
        result = PDatabaseTree::idMutex().initialise();
    if (result == P_OK)
        result = PDatabaseTree::lockBitsMutex().initialise();
    return result;
}

void PDatabase::terminateLocks()
{
    PDatabaseTree::linkCountMutex().terminate();
    PDatabaseTree::dependencyMutex().terminate();
    PDatabaseTree::idMutex().terminate();
    PDatabaseTree::lockBitsMutex().terminate();
}

bool PDatabase::isInternal(const PDatabase* database)
{
    return database && g_internalDatabase.load() == database;
}

// --- Life and identity ---------------------------------------------------

PDatabase::PDatabase(const char*, const char*) {}

uint32_t PDatabase::createDatabase(const char* name, const char* path, PResult* result)
{
    PResult code = P_OK;
    uint32_t id = 0;
    if (!name) {
        code = P_NULL_POINTER;
    } else {
        PDatabaseTree::WriteGuard guard;
        PDatabase* existing = findByNameLocked(name, std::strlen(name));
        if (existing) {
            id = existing->getID();
            code = P_DUPLICATE_NAME;
        } else {
            PDatabase* database = new PDatabase(name, path);
            code = database ? database->construct(name, path) : P_OUT_OF_MEMORY;
            if (code == P_OK) {
                id = database->getID();
            } else {
                delete database;
            }
        }
    }
    if (result)
        *result = code;
    return id;
}

PResult PDatabase::construct(const char* name, const char* path)
{
    ++g_liveDatabases;
    m_name = copyToStringHeap(name);
    if (!m_name)
        return P_OUT_OF_MEMORY;
    {
        PMutexLock lock(&PDatabaseTree::idMutex());
        m_treeNode.id = g_nextDatabaseId++;
    }
    {
        PDatabaseTree::WriteGuard guard;
        const PResult entered = PDatabaseTree::insert(this);
        if (entered != P_OK)
            return entered;
    }
    if (path && setPath(path) != P_OK)
        return P_OUT_OF_MEMORY;
    uint32_t size = kTextFieldSize;
    if (getUserName(m_creator, &size) != P_OK)
        m_creator[0] = '\0';
    size = kTextFieldSize;
    if (getComputerName(m_creationMachine, &size) != P_OK)
        m_creationMachine[0] = '\0';
    formatTimeStamp(m_creationDate, kTextFieldSize);
    m_classTable = PClassDescriptor::createClassTable();
    return m_classTable ? P_OK : P_OUT_OF_MEMORY;
}

uint32_t PDatabase::getInternalDatabase()
{
    static std::mutex guard;
    std::lock_guard<std::mutex> lock(guard);
    PDatabase* internal = g_internalDatabase.load();
    if (internal)
        return internal->getID();
    PResult result = P_OK;
    const uint32_t id = createDatabase(kInternalDatabaseName, nullptr, &result);
    if (result != P_OK && result != P_DUPLICATE_NAME)
        return 0;
    PDatabase* database = lookupDatabase(id);
    if (!database)
        return 0;
    g_internalDatabase.store(database);
    database->setLoaded();
    return id;
}

PDatabase::~PDatabase()
{
    // Requests that never resolved would keep the addresses of members of
    // the objects deleted here.
    PLinkResolver::dropRequestsOf(this);
    releaseAllLinks();
    {
        PMutexLock lock(&PDatabaseTree::dependencyMutex());
        freeLinkEntries(&m_dependants);
        freeLinkEntries(&m_dependencies);
        m_incomingLinkCount = 0;
    }

    endDeferredNames();
    // Owners delete the objects they own; every other object is deleted
    // here. Names go first, in batches, so that the deletions free none.
    {
        const char* batchArray[kNameFreeBatch];
        PStringFreeBatch batch(batchArray, kNameFreeBatch);
        for (PRedBlackTreeNode* node = m_nameTree.first(); node; node = m_nameTree.successor(node)) {
            PObject* object = objectOf(node);
            if (object->m_nameNode.key.name != PObject::kObjectBeingLoaded)
                batch.add(object->m_nameNode.key.name);
            object->m_nameNode.key.name = PObject::kObjectBeingLoaded;
        }
    }
    // The root list goes first too: each root node would otherwise look
    // itself up in it as it goes, a walk of the whole list per node.
    while (m_rootNodes.popBack()) {
    }
    while (PObject* object = objectOf(m_nameTree.first())) {
        if (object->getOwner()) {
            m_nameTree.erase(&object->m_nameNode);
            --m_objectCount;
        } else {
            delete object;
        }
    }

    PClassDescriptor::destroyClassTable(m_classTable);
    m_classTable = nullptr;
    PDatabase* self = this;
    g_internalDatabase.compare_exchange_strong(self, nullptr);
    PStringHeap::free(m_name);
    m_name = nullptr;
    PStringHeap::free(m_path);
    m_path = nullptr;
    --g_liveDatabases;

    PStringHeap::releaseFreePages();
    PUserDataListElement::compactPool();
    if (ReleaseMemoryCallback release = g_releaseMemory.load())
        release();

    {
        PMutexLock lock(&m_monitorMutex);
        for (PDatabaseMonitor* monitor = m_monitors; monitor; monitor = monitor->getNext())
            monitor->m_database = nullptr;
        m_monitors = nullptr;
        m_hasMonitors.store(false, std::memory_order_release);
    }
    {
        PDatabaseTree::WriteGuard guard;
        if (PDatabaseTree::contains(this))
            PDatabaseTree::remove(this);
    }
    PDatabaseTree::notifyLoadedChange();
}

PResult PDatabase::setName(const char* name)
{
    if (!name)
        return P_NULL_POINTER;
    if (m_name && std::strcmp(m_name, name) == 0)
        return P_OK;
    PDatabaseTree::WriteGuard guard;
    if (findByNameLocked(name, std::strlen(name)))
        return P_DUPLICATE_NAME;
    char* copy = copyToStringHeap(name);
    if (!copy)
        return P_OUT_OF_MEMORY;
    PStringHeap::free(m_name);
    m_name = copy;
    return P_OK;
}

PResult PDatabase::setPath(const char* path)
{
    if (!path)
        return P_NULL_POINTER;
    stripSchemePrefix(&path);
    char* copy = copyToStringHeap(path);
    if (!copy)
        return P_OUT_OF_MEMORY;
    PStringHeap::free(m_path);
    m_path = copy;
    return P_OK;
}

// --- Objects entered during a read ---------------------------------------

// Nodes in the order they were entered (null once removed) and an
// open-addressing index by name hash: a slot holds the hash above the
// position + 1 (0: empty), so that most probes need not read the node.
struct PDatabasePendingNames {
    PNameTreeNode** nodes = nullptr;
    uint32_t count = 0;
    uint32_t capacity = 0;
    uint64_t* slots = nullptr;
    uint32_t slotMask = 0;
    uint32_t slotShift = 32;
};

namespace {

// Name hashes of names that differ only in their last letters lie close
// together: the first slot is taken from the high bits of their product with
// a large odd constant, which spreads them over the index.
uint32_t firstSlot(const PDatabasePendingNames& pending, uint32_t hash)
{
    return pending.slotShift < 32 ? uint32_t(hash * 2654435769u) >> pending.slotShift : 0;
}

bool sameKey(const PNameKey& a, const PNameKey& b)
{
    return a.hash == b.hash && a.name && b.name && std::strcmp(a.name, b.name) == 0;
}

// The index slot holding the position of the node of the key, or of the
// node itself when `node` is given; null when there is none.
uint64_t* findPendingSlot(const PDatabasePendingNames& pending, const PNameKey& key, const PNameTreeNode* node)
{
    if (!pending.slots)
        return nullptr;
    for (uint32_t i = firstSlot(pending, key.hash);; i = (i + 1) & pending.slotMask) {
        const uint64_t entry = pending.slots[i];
        if (entry == 0)
            return nullptr;
        if (uint32_t(entry >> 32) != key.hash)
            continue;
        const PNameTreeNode* candidate = pending.nodes[uint32_t(entry) - 1];
        if (candidate && (node ? candidate == node : sameKey(candidate->key, key)))
            return &pending.slots[i];
    }
}

void placeSlot(PDatabasePendingNames& pending, uint64_t entry)
{
    uint32_t i = firstSlot(pending, uint32_t(entry >> 32));
    while (pending.slots[i] != 0)
        i = (i + 1) & pending.slotMask;
    pending.slots[i] = entry;
}

void indexPending(PDatabasePendingNames& pending, uint32_t position)
{
    placeSlot(pending, (uint64_t(pending.nodes[position]->key.hash) << 32) | (position + 1));
}

// Room for one more node, the index at most half full. False when out of
// memory.
bool makePendingRoom(PDatabasePendingNames& pending)
{
    if (pending.count == pending.capacity) {
        const uint32_t capacity = pending.capacity ? pending.capacity * 2 : 1024;
        if (capacity <= pending.capacity)
            return false;
        auto* nodes = static_cast<PNameTreeNode**>(alignedAllocate(sizeof(PNameTreeNode*) * capacity, 16));
        if (!nodes)
            return false;
        if (pending.count)
            std::memcpy(nodes, pending.nodes, sizeof(PNameTreeNode*) * pending.count);
        alignedFree(pending.nodes);
        pending.nodes = nodes;
        pending.capacity = capacity;
    }
    if (uint64_t(pending.count + 1) * 2 > uint64_t(pending.slotMask) + (pending.slots ? 1 : 0)) {
        const uint64_t size = pending.slots ? (uint64_t(pending.slotMask) + 1) * 2 : 2048;
        if (size > (uint64_t(1) << 31))
            return false;
        auto* slots = static_cast<uint64_t*>(alignedAllocate(sizeof(uint64_t) * size_t(size), 16));
        if (!slots)
            return false;
        std::memset(slots, 0, sizeof(uint64_t) * size_t(size));
        uint64_t* old = pending.slots;
        const uint64_t oldSize = old ? uint64_t(pending.slotMask) + 1 : 0;
        pending.slots = slots;
        pending.slotMask = uint32_t(size - 1);
        uint32_t bits = 0;
        while ((uint64_t(1) << bits) < size)
            ++bits;
        pending.slotShift = 32 - bits;
        // The entries carry their hashes: moving them reads no object.
        for (uint64_t i = 0; i < oldSize; ++i) {
            if (old[i] != 0 && pending.nodes[uint32_t(old[i]) - 1])
                placeSlot(pending, old[i]);
        }
        alignedFree(old);
    }
    return true;
}

void freePending(PDatabasePendingNames* pending)
{
    if (!pending)
        return;
    alignedFree(pending->nodes);
    alignedFree(pending->slots);
    delete pending;
}

} // namespace

void PDatabase::beginDeferredNames()
{
    if (m_pendingNames || !m_nameTree.isEmpty())
        return;
    m_pendingNames = new (std::nothrow) PDatabasePendingNames;
}

void PDatabase::endDeferredNames()
{
    PDatabasePendingNames* pending = m_pendingNames;
    if (!pending)
        return;
    m_pendingNames = nullptr;
    // Sorted by hash (the position beside it), then by name where hashes
    // are equal: the tree's own order.
    uint32_t live = 0;
    for (uint32_t position = 0; position < pending->count; ++position) {
        if (pending->nodes[position])
            ++live;
    }
    uint64_t* order = live ? static_cast<uint64_t*>(alignedAllocate(sizeof(uint64_t) * live, 16)) : nullptr;
    auto** sorted = live ? static_cast<PRedBlackTreeNode**>(alignedAllocate(sizeof(PRedBlackTreeNode*) * live, 16))
                         : nullptr;
    if (live && order && sorted) {
        uint32_t next = 0;
        for (uint32_t position = 0; position < pending->count; ++position) {
            if (pending->nodes[position])
                order[next++] = (uint64_t(pending->nodes[position]->key.hash) << 32) | position;
        }
        std::sort(order, order + live);
        for (uint32_t i = 0; i < live;) {
            uint32_t end = i + 1;
            while (end < live && (order[end] >> 32) == (order[i] >> 32))
                ++end;
            if (end - i > 1) {
                std::sort(order + i, order + end, [pending](uint64_t a, uint64_t b) {
                    return PNameTreeNode::compare(pending->nodes[uint32_t(a)], pending->nodes[uint32_t(b)]) < 0;
                });
            }
            i = end;
        }
        for (uint32_t i = 0; i < live; ++i) {
            sorted[i] = pending->nodes[uint32_t(order[i])];
            PRedBlackTree::release(sorted[i]);
        }
        m_nameTree.buildSorted(sorted, live);
    } else {
        // Without the memory to sort, the nodes enter one by one.
        for (uint32_t position = 0; position < pending->count; ++position) {
            if (PNameTreeNode* node = pending->nodes[position]) {
                PRedBlackTree::release(node);
                m_nameTree.insert(node, PNameTreeNode::compare);
            }
        }
    }
    alignedFree(order);
    alignedFree(sorted);
    freePending(pending);
}

PObject* PDatabase::findObjectByKey(const PNameKey& key) const
{
    if (void* owner = PNameTreeNode::findKey(m_nameTree, key))
        return static_cast<PObject*>(owner);
    if (m_pendingNames) {
        if (uint64_t* slot = findPendingSlot(*m_pendingNames, key, nullptr))
            return static_cast<PObject*>(m_pendingNames->nodes[uint32_t(*slot) - 1]->getOwner());
    }
    return nullptr;
}

void PDatabase::prefetchPendingName(uint32_t hash) const
{
    if (m_pendingNames && m_pendingNames->slots)
        __builtin_prefetch(&m_pendingNames->slots[firstSlot(*m_pendingNames, hash)]);
}

// --- Objects -------------------------------------------------------------

void PDatabase::chainObject(PObject* object)
{
    for (const PClassDescriptor* type = object->getType(); type; type = type->parent) {
        PClassTableEntry* entry = PClassDescriptor::getTableEntry(m_classTable, type);
        if (!entry)
            continue;
        PClassChainLink* link = &object->m_classLink;
        link->previous = entry;
        link->next = entry->next;
        if (entry->next)
            entry->next->previous = link;
        entry->next = link;
        return;
    }
}

PResult PDatabase::rebuildClassTables()
{
    PResult result = P_OK;
    PDatabaseTree::WriteGuard guard;
    for (PDatabase* database = PDatabaseTree::first(); database; database = PDatabaseTree::next(database)) {
        const PResult rebuilt = database->rebuildClassTable();
        if (result == P_OK)
            result = rebuilt;
    }
    return result;
}

PResult PDatabase::rebuildClassTable()
{
    PClassTable* old = m_classTable;
    if (!old)
        return P_OK;
    PClassTable* table = PClassDescriptor::createClassTable();
    if (!table)
        return P_OUT_OF_MEMORY;

    // Each pool goes to the entry of the first class of its size in the new
    // order, where creation looks for it; its objects stay where they are.
    for (uint32_t i = 0; i < old->entryCount; ++i) {
        PBlockPool* pool = old->entries[i].pool;
        if (!pool)
            continue;
        const PClassDescriptor* owner = old->entries[i].classDescriptor;
        const int32_t index = owner && owner->classIndex >= 0 ? owner->poolIndex : -1;
        const bool placed = index >= 0 && uint32_t(index) + 1 < table->entryCount &&
                            owner->objectSize + uint32_t(kPoolHeaderSize) == pool->getElementSize() &&
                            !table->entries[index].pool;
        if (!placed) {
            printf("PDatabase::rebuildClassTable: %s keeps its class table: pool %s has no place in the class "
                   "order\n",
                   m_name ? m_name : "", pool->getName() ? pool->getName() : "");
            for (uint32_t k = 0; k < table->entryCount; ++k)
                table->entries[k].pool = nullptr;
            PClassDescriptor::destroyClassTable(table);
            return P_OK;
        }
        table->entries[index].pool = pool;
    }
    for (uint32_t i = 0; i < old->entryCount; ++i)
        old->entries[i].pool = nullptr;

    // Walking the old chain backwards and putting each object right after
    // its entry keeps the newest-first order of every class. Only the
    // object's own link changes, so the walk goes on from the saved one.
    PClassChainLink* last = &old->entries[0];
    while (last->next)
        last = last->next;
    m_classTable = table;
    for (PClassChainLink* link = last; link;) {
        PClassChainLink* previous = link->previous;
        if (PObject* object = link->object) {
            object->m_classLink.next = nullptr;
            object->m_classLink.previous = nullptr;
            chainObject(object);
        }
        link = previous;
    }
    PClassDescriptor::destroyClassTable(old);
    return P_OK;
}

void PDatabase::notifyMonitors(PObject* object, bool added)
{
    if (!m_hasMonitors.load(std::memory_order_acquire))
        return;
    PMutexLock lock(&m_monitorMutex);
    for (PDatabaseMonitor* monitor = m_monitors; monitor;) {
        // A monitor may remove itself while it is told.
        PDatabaseMonitor* next = monitor->getNext();
        if (added)
            monitor->objectAdded(object);
        else
            monitor->objectRemoved(object);
        monitor = next;
    }
}

PResult PDatabase::addObject(PObject* object)
{
    if (!object)
        return P_NULL_POINTER;
    if (!object->getName() || object->m_database != this)
        return P_INVALID_ARGUMENT;
    if (object->m_nameNode.isInTree())
        return P_OK;
    // Every name an object takes is hashed as it is stored. A name that is
    // taken changes nothing, so that a caller can try a name with this one
    // walk of the tree.
    if (m_pendingNames) {
        PDatabasePendingNames& pending = *m_pendingNames;
        if (findObjectByKey(object->m_nameNode.key))
            return P_DUPLICATE_NAME;
        if (makePendingRoom(pending)) {
            pending.nodes[pending.count] = &object->m_nameNode;
            indexPending(pending, pending.count++);
            PRedBlackTree::hold(&object->m_nameNode);
        } else {
            // Out of memory for the list: what waits enters now, the rest
            // one by one.
            endDeferredNames();
        }
    }
    if (!object->m_nameNode.isInTree()) {
        const PResult inserted = m_nameTree.insert(&object->m_nameNode, PNameTreeNode::compare);
        if (inserted != P_OK)
            return inserted;
    }
    if (!object->m_classLink.previous)
        chainObject(object);
    if (object->getName() == PObject::kObjectBeingLoaded)
        ++m_placeholderNames;
    ++m_objectCount;
    notifyMonitors(object, true);
    return P_OK;
}

PResult PDatabase::removeObject(PObject* object)
{
    if (!object)
        return P_NULL_POINTER;
    const bool inTree = object->m_nameNode.isInTree();
    PClassChainLink* link = &object->m_classLink;
    const bool chained = link->previous != nullptr;
    if (!inTree && !chained)
        return P_OK;
    notifyMonitors(object, false);
    if (chained) {
        link->previous->next = link->next;
        if (link->next)
            link->next->previous = link->previous;
        link->next = nullptr;
        link->previous = nullptr;
    }
    if (inTree) {
        if (PRedBlackTree::isHeld(&object->m_nameNode)) {
            if (m_pendingNames) {
                if (uint64_t* slot = findPendingSlot(*m_pendingNames, object->m_nameNode.key, &object->m_nameNode))
                    m_pendingNames->nodes[uint32_t(*slot) - 1] = nullptr;
            }
            PRedBlackTree::release(&object->m_nameNode);
        } else {
            m_nameTree.erase(&object->m_nameNode);
        }
        --m_objectCount;
        if (object->getName() == PObject::kObjectBeingLoaded && m_placeholderNames > 0)
            --m_placeholderNames;
    }
    return P_OK;
}

PObject* PDatabase::findObject(const char* name) const
{
    if (!name)
        return nullptr;
    if (!m_pendingNames)
        return static_cast<PObject*>(PNameTreeNode::find(m_nameTree, name));
    return findObjectByKey(PNameKey{hashName(name, 0), name});
}

bool PDatabase::hasObjectNamed(const char* name) const
{
    // Every object being loaded is made under the placeholder, which an
    // entered object holds only when a file named one so.
    if (name == PObject::kObjectBeingLoaded && m_placeholderNames == 0)
        return false;
    return name && findObject(name) != nullptr;
}

PObject* PDatabase::getFirstObject() const
{
    return objectOf(m_nameTree.first());
}

PObject* PDatabase::createObject(const PClassDescriptor* descriptor, const char* name, PResult* result)
{
    PResult code = P_OK;
    PObject* object = nullptr;
    if (!name) {
        code = P_NULL_POINTER;
    } else {
        object = PClassDescriptor::createObject(descriptor, this, name, &code);
        if (object && !object->getName()) {
            delete object;
            object = nullptr;
            code = P_OUT_OF_MEMORY;
        }
    }
    if (result)
        *result = code;
    return object;
}

PResult PDatabase::makeUniqueName(char* buffer, const char* baseName, uint32_t size, int32_t attempts) const
{
    if (!buffer || !baseName)
        return P_NULL_POINTER;
    // Eight letters carry any 32-bit counter.
    const size_t length = std::strlen(baseName);
    if (size == 0 || size_t(size) - 1 < length + 8)
        return P_INSUFFICIENT_DATA;
    std::memcpy(buffer, baseName, length + 1);
    if (!hasObjectNamed(buffer))
        return P_OK;
    const uint32_t baseHash = hashName(baseName, 0);
    for (int32_t attempt = 0; attempts < 0 || attempt < attempts; ++attempt) {
        uint32_t counter = g_uniqueNameCounter.load();
        char* suffix = buffer + length;
        for (uint32_t rest = counter; rest != 0; rest >>= 4)
            *suffix++ = char('A' + (rest & 0xF));
        *suffix = '\0';
        const PNameKey key{hashNameWithSeed(buffer + length, baseHash, 0), buffer};
        if (!findObjectByKey(key))
            return P_OK;
        // Another thread may have moved the counter on already; either way
        // the next try uses a newer value.
        g_uniqueNameCounter.compare_exchange_strong(counter, counter + 1);
    }
    return P_RESOURCE_UNAVAILABLE;
}

PResult PDatabase::addRootNode(PObject* object)
{
    return addRootNode(object, PClassDescriptor::findByElementName("ROOTNODE"));
}

PResult PDatabase::addRootNode(PObject* object, const PClassDescriptor* rootClass)
{
    if (!object || !rootClass || !object->isA(rootClass))
        return P_INVALID_ARGUMENT;
    return m_rootNodes.append(object) ? P_OK : P_OUT_OF_MEMORY;
}

PResult PDatabase::removeRootNode(PObject* object)
{
    const PClassDescriptor* rootClass = PClassDescriptor::findByElementName("ROOTNODE");
    if (!object || !object->isA(rootClass))
        return P_INVALID_ARGUMENT;
    for (PListIterator it(m_rootNodes); it.isValid(); it.next()) {
        if (it.get() == object) {
            m_rootNodes.removeNode(it.getNode());
            return P_OK;
        }
    }
    return P_INVALID_ARGUMENT;
}

PClassTableEntry* PDatabase::getClassEntry(int32_t index) const
{
    if (!m_classTable || index < 0 || uint32_t(index) >= m_classTable->entryCount)
        return nullptr;
    return &m_classTable->entries[index];
}

void PDatabase::addMonitor(PDatabaseMonitor* monitor)
{
    if (!monitor)
        return;
    PMutexLock lock(&m_monitorMutex);
    monitor->m_database = this;
    PDatabaseMonitor::insertAtHead(monitor, &m_monitors);
    m_hasMonitors.store(true, std::memory_order_release);
}

void PDatabase::removeMonitor(PDatabaseMonitor* monitor)
{
    if (!monitor)
        return;
    PMutexLock lock(&m_monitorMutex);
    if (PDatabaseMonitor::removeFromList(monitor, &m_monitors))
        monitor->m_database = nullptr;
    m_hasMonitors.store(m_monitors != nullptr, std::memory_order_release);
}

PResult PDatabase::releaseAllLinks()
{
    for (PDatabaseListableIteratorBase it(this, PObject::classDescriptor()); it.isValid(); it.preIncrement())
        it.current()->releaseLinks();
    return P_OK;
}

PResult PDatabase::postCloneAll()
{
    // Class by class in class-chain order; a class whose objects keep the
    // base's postClone (which does nothing) is passed over whole.
    for (uint32_t i = 0; m_classTable && i < m_classTable->entryCount; ++i) {
        const PClassTableEntry& entry = m_classTable->entries[i];
        // Next to its entry stands the class's newest object, or the entry
        // of the next class when it has none.
        if (!entry.next || !entry.next->object || !PClassDescriptor::needsPostClone(entry.classDescriptor))
            continue;
        const PClassDescriptor* type = entry.classDescriptor;
        for (PDatabaseListableIteratorBase it(this, type, true); it.isValid(); it.preIncrement()) {
            const PResult result = it.current()->postClone();
            if (result != P_OK)
                return result;
        }
    }
    return P_OK;
}

void PDatabase::setAnimationNetworkHooks(const PAnimationNetworkHooks* hooks)
{
    g_animationHooks.store(hooks);
}

void PDatabase::updateAnimationNetworksBatched()
{
    const PAnimationNetworkHooks* hooks = g_animationHooks.load();
    if (!hooks || !hooks->instanceClass || !hooks->beginUpdate)
        return;
    PObject* batch[kMaxAnimationBatch];
    PDatabaseListableIteratorBase it(this, hooks->instanceClass);
    while (it.isValid()) {
        if (hooks->resetScratch)
            hooks->resetScratch();
        uint32_t count = 0;
        while (it.isValid() && count < kMaxAnimationBatch) {
            PObject* instance = it.current();
            const PResult prepared = hooks->beginUpdate(instance);
            if (prepared == P_OK) {
                batch[count++] = instance;
            } else if (prepared == P_OUT_OF_MEMORY) {
                if (count > 0)
                    break;
                // Not even an empty batch has room for it: trying it again
                // would never end.
                printf("PDatabase::updateAnimationNetworksBatched: %s cannot be prepared, skipped\n",
                       instance->getName() ? instance->getName() : "(unnamed)");
            }
            it.preIncrement();
        }
        if (count == 0)
            continue;
        if (hooks->kickJobs)
            hooks->kickJobs(batch, count);
        if (hooks->endUpdate) {
            for (uint32_t i = 0; i < count; ++i)
                hooks->endUpdate(batch[i]);
        }
    }
    if (hooks->resetScratch)
        hooks->resetScratch();
}

// --- Links between databases ---------------------------------------------

PResult PDatabase::addLinkEntry(PDatabaseLinkEntry** list, uint32_t id, bool* created)
{
    *created = false;
    for (PDatabaseLinkEntry* entry = *list; entry; entry = entry->next) {
        if (entry->databaseId == id) {
            ++entry->referenceCount;
            return P_OK;
        }
    }
    PDatabaseLinkEntry* entry = static_cast<PDatabaseLinkEntry*>(alignedAllocate(sizeof(PDatabaseLinkEntry), 16));
    if (!entry)
        return P_OUT_OF_MEMORY;
    *entry = PDatabaseLinkEntry{*list, 1, id};
    *list = entry;
    *created = true;
    return P_OK;
}

PResult PDatabase::removeLinkEntry(PDatabaseLinkEntry** list, uint32_t id, bool* removed)
{
    *removed = false;
    for (PDatabaseLinkEntry** link = list; *link; link = &(*link)->next) {
        PDatabaseLinkEntry* entry = *link;
        if (entry->databaseId != id)
            continue;
        if (--entry->referenceCount == 0) {
            *link = entry->next;
            alignedFree(entry);
            *removed = true;
        }
        return P_OK;
    }
    return P_SYSTEM_ERROR;
}

PResult PDatabase::copyLinkIds(const PDatabaseLinkEntry* list, uint32_t* ids, uint32_t capacity)
{
    if (!ids)
        return P_NULL_POINTER;
    uint32_t count = 0;
    for (; list; list = list->next, ++count) {
        if (count < capacity)
            ids[count] = list->databaseId;
    }
    return count > capacity ? P_INSUFFICIENT_DATA : P_OK;
}

void PDatabase::freeLinkEntries(PDatabaseLinkEntry** list)
{
    while (PDatabaseLinkEntry* entry = *list) {
        *list = entry->next;
        alignedFree(entry);
    }
}

PResult PDatabase::addDependant(PDatabase* database)
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    bool created = false;
    const PResult result = addLinkEntry(&m_dependants, database ? database->getID() : 0, &created);
    if (result == P_OK)
        ++m_incomingLinkCount;
    return result;
}

PResult PDatabase::removeDependant(PDatabase* database)
{
    bool removed = false;
    {
        PMutexLock lock(&PDatabaseTree::dependencyMutex());
        const PResult result = removeLinkEntry(&m_dependants, database ? database->getID() : 0, &removed);
        if (result != P_OK)
            return result;
        --m_incomingLinkCount;
    }
    if (removed)
        PDatabaseTree::releaseUnjustifiedHolds(this);
    return P_OK;
}

PResult PDatabase::addDependency(PDatabase* database)
{
    if (!database)
        return P_NULL_POINTER;
    bool created = false;
    {
        PMutexLock lock(&PDatabaseTree::dependencyMutex());
        const PResult result = addLinkEntry(&m_dependencies, database->getID(), &created);
        if (result != P_OK)
            return result;
    }
    // A held database keeps what it now links into.
    if (created && !isInternal(this)) {
        const uint32_t holders = m_lock.sharedHolders();
        if (holders)
            PDatabaseTree::lockClosure(database, holders);
    }
    return P_OK;
}

PResult PDatabase::removeDependency(PDatabase* database)
{
    if (!database)
        return P_NULL_POINTER;
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    bool removed = false;
    return removeLinkEntry(&m_dependencies, database->getID(), &removed);
}

uint32_t PDatabase::getDependencyCount() const
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    return countLinkEntries(m_dependencies);
}

uint32_t PDatabase::getDependantCount() const
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    return countLinkEntries(m_dependants);
}

PResult PDatabase::getDependencies(uint32_t* ids, uint32_t capacity) const
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    return copyLinkIds(m_dependencies, ids, capacity);
}

PResult PDatabase::getDependants(uint32_t* ids, uint32_t capacity) const
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    return copyLinkIds(m_dependants, ids, capacity);
}

uint32_t PDatabase::getIncomingLinkCount() const
{
    PMutexLock lock(&PDatabaseTree::dependencyMutex());
    return m_incomingLinkCount;
}

PResult PDatabase::addPendingLink()
{
    PMutexLock lock(&PDatabaseTree::linkCountMutex());
    ++m_pendingLinkCount;
    return P_OK;
}

PResult PDatabase::removePendingLink()
{
    {
        PMutexLock lock(&PDatabaseTree::linkCountMutex());
        if (m_pendingLinkCount == 0)
            return P_INSUFFICIENT_DATA;
        if (--m_pendingLinkCount != 0)
            return P_OK;
    }
    return PLinkResolver::completeDatabase(this);
}

PResult PDatabase::completeLinksWhenResolved()
{
    {
        PMutexLock lock(&PDatabaseTree::linkCountMutex());
        if (m_pendingLinkCount != 0)
            return P_OK;
    }
    return PLinkResolver::completeDatabase(this);
}

PResult PDatabase::getPendingLinkCount(uint32_t* count) const
{
    if (!count)
        return P_NULL_POINTER;
    PMutexLock lock(&PDatabaseTree::linkCountMutex());
    *count = m_pendingLinkCount;
    return P_OK;
}

bool PDatabase::isUsingPools()
{
    return PClassDescriptor::isPooling();
}

void PDatabase::setReleaseMemoryCallback(ReleaseMemoryCallback callback)
{
    g_releaseMemory.store(callback);
}

void PDatabase::setLoaded()
{
    {
        std::lock_guard<std::mutex> lock(m_loadedGuard);
        m_loaded.store(true);
    }
    m_loadedEvent.notify_all();
    PDatabaseTree::notifyLoadedChange();
}

bool PDatabase::isLoaded() const
{
    return m_loaded.load();
}

void PDatabase::waitLoaded()
{
    std::unique_lock<std::mutex> lock(m_loadedGuard);
    m_loadedEvent.wait(lock, [this] { return m_loaded.load(); });
}

void PDatabase::setApplicationHold(bool hold)
{
    m_applicationHold.store(hold);
}

bool PDatabase::hasApplicationHold() const
{
    return m_applicationHold.load();
}

bool PDatabase::isUnreferenced() const
{
    return !hasApplicationHold() && getIncomingLinkCount() == 0;
}

uint32_t PDatabase::getLockBits() const
{
    PMutexLock lock(&PDatabaseTree::lockBitsMutex());
    return m_lockBits;
}

} // namespace Zaviz
