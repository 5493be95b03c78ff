/*
 * Keeps the engine-wide list of semantics and makes new ones when a name is first asked for.
 * Built-in semantics are function statics that enter through registerSemantic(); run-time ones are
 * made and inserted by findOrCreate(). Both are then found by the same linear search. One mutex
 * guards the list and the pool, and it is not recursive, so code holding it must not call anything
 * that locks it again. releaseAll() takes out only the run-time semantics.
 */
#include "engine/core/attributes/PUserAttributeSemantic.h"

#include <cstring>
#include <mutex>
#include <new>

#include "engine/core/memory/PBlockPool.h"
#include "engine/core/memory/PStringHeap.h"

namespace Zaviz {

namespace {

// Semantics made at run time: 12-byte blocks with 32-bit pointers, sized by
// the object here.
constexpr uint32_t kSemanticsPerChunk = 10;

struct SemanticRegistry {
    std::mutex guard;
    PUserAttributeSemantic* head = nullptr;
    PBlockPool* pool = nullptr;
};

// Never destroyed: static semantics leave the list during program exit.
SemanticRegistry& registry()
{
    static SemanticRegistry* const instance = new SemanticRegistry;
    return *instance;
}

// The caller must hold the guard. Both ways into the list refuse a null name, so strcmp never
// meets one.
PUserAttributeSemantic* findLocked(SemanticRegistry& list, const char* name)
{
    for (PUserAttributeSemantic* semantic = list.head; semantic; semantic = semantic->getNext()) {
        if (std::strcmp(semantic->getName(), name) == 0)
            return semantic;
    }
    return nullptr;
}

} // namespace

PUserAttributeSemantic::PUserAttributeSemantic(const char* name) : PNamedEntry(name)
{
}

PUserAttributeSemantic::~PUserAttributeSemantic()
{
    // The flag is tested before locking, so releaseAll() can clear it and run this destructor
    // while it holds the guard.
    if (!m_registered)
        return;
    SemanticRegistry& list = registry();
    std::lock_guard<std::mutex> lock(list.guard);
    removeFromList(this, &list.head);
}

PResult PUserAttributeSemantic::registerSemantic()
{
    if (!getName())
        return P_INSUFFICIENT_DATA;
    SemanticRegistry& list = registry();
    std::lock_guard<std::mutex> lock(list.guard);
    // Tested under the lock, so two threads cannot both insert the same object, or two objects of
    // one name.
    if (m_registered || findLocked(list, getName()))
        return P_DUPLICATE_NAME;
    insertAtHead(this, &list.head);
    m_registered = true;
    return P_OK;
}

PUserAttributeSemantic* PUserAttributeSemantic::find(const char* name)
{
    if (!name)
        return nullptr;
    SemanticRegistry& list = registry();
    std::lock_guard<std::mutex> lock(list.guard);
    return findLocked(list, name);
}

PUserAttributeSemantic* PUserAttributeSemantic::findOrCreate(const char* name)
{
    if (!name)
        return nullptr;
    SemanticRegistry& list = registry();
    std::lock_guard<std::mutex> lock(list.guard);
    // Search and insertion share one lock, so two threads naming the same new semantic get the
    // same object.
    if (PUserAttributeSemantic* found = findLocked(list, name))
        return found;
    if (!list.pool) {
        list.pool =
            new PBlockPool(sizeof(PUserAttributeSemantic), kSemanticsPerChunk, "PUserAttributeSemantic");
        if (!list.pool)
            return nullptr;
    }
    const size_t length = std::strlen(name);
    char* copy = PStringHeap::allocate(length + 1);
    if (!copy)
        return nullptr;
    std::memcpy(copy, name, length + 1);
    void* block = list.pool->allocate();
    if (!block) {
        // No semantic owns the copy yet, so it must be freed here.
        PStringHeap::free(copy);
        return nullptr;
    }
    PUserAttributeSemantic* semantic = new (block) PUserAttributeSemantic(copy);
    semantic->m_owned = 1;
    // Set directly, because registerSemantic() would lock the guard this thread already holds.
    semantic->m_registered = true;
    insertAtHead(semantic, &list.head);
    return semantic;
}

void PUserAttributeSemantic::releaseAll()
{
    SemanticRegistry& list = registry();
    std::lock_guard<std::mutex> lock(list.guard);
    PUserAttributeSemantic* next = nullptr;
    for (PUserAttributeSemantic* semantic = list.head; semantic; semantic = next) {
        // Read first, since the semantic is back in the pool before the loop steps on.
        next = semantic->getNext();
        if (!semantic->m_owned)
            continue;
        removeFromList(semantic, &list.head);
        // Without this the destructor below would lock the guard already held here.
        semantic->m_registered = false;
        PStringHeap::free(semantic->getName());
        semantic->~PUserAttributeSemantic();
        list.pool->free(semantic);
    }
    // Every block is back by now. Clearing the pointer lets a later findOrCreate() make a new
    // pool.
    delete list.pool;
    list.pool = nullptr;
}

PUserAttributeSemantic* PUserAttributeSemantic::textTexturePointer()
{
    static PUserAttributeSemantic semantic("TextTexturePointer");
    return &semantic;
}

PUserAttributeSemantic* PUserAttributeSemantic::cgcOptionsVertex()
{
    static PUserAttributeSemantic semantic("ZavizCgcOptionsVertex");
    return &semantic;
}

PUserAttributeSemantic* PUserAttributeSemantic::cgcOptionsFragment()
{
    static PUserAttributeSemantic semantic("ZavizCgcOptionsFragment");
    return &semantic;
}

PResult PUserAttributeSemantic::registerBuiltinSemantics()
{
    // Registering twice finds them listed: not a failure.
    for (PUserAttributeSemantic* semantic :
         {textTexturePointer(), cgcOptionsVertex(), cgcOptionsFragment()}) {
        if (!semantic->isRegistered()) {
            // A run-time semantic already listed under a built-in name makes this return
            // P_DUPLICATE_NAME, so the built-in ones have to be registered first.
            const PResult result = semantic->registerSemantic();
            if (result != P_OK)
                return result;
        }
    }
    return P_OK;
}

} // namespace Zaviz
