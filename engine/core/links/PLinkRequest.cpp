/*
 * Implements the records that stand for unresolved or recorded links, and the two block pools they
 * live in. A record keeps its own copy of the link text and is ordered in the request trees by
 * member address. createPool has to run before a record can be made, and the records have to be
 * deleted before destroyPool, because operator delete returns each block through the pool pointer.
 */
#include "engine/core/links/PLinkRequest.h"

#include <atomic>
#include <cstring>

#include "engine/core/links/PCloneLinkRequest.h"
#include "engine/core/links/PLinkProxyBase.h"
#include "engine/core/memory/PBlockPool.h"
#include "engine/core/memory/PStringHeap.h"

namespace Zaviz {

namespace {

std::atomic<PBlockPool*> g_requestPool{nullptr};
std::atomic<PBlockPool*> g_clonePool{nullptr};

uintptr_t keyOf(const PRedBlackTreeNode* node)
{
    return reinterpret_cast<uintptr_t>(static_cast<const PLinkRequestBase*>(node)->getKey());
}

int compareAddresses(uintptr_t left, uintptr_t right)
{
    // Compared rather than subtracted, because the difference of two addresses may not fit in an
    // int.
    return left < right ? -1 : (left > right ? 1 : 0);
}

PResult createNamedPool(std::atomic<PBlockPool*>* slot, bool locked, uint32_t blockSize, const char* name)
{
    if (slot->load())
        return P_OK;
    PBlockPool* pool = locked ? new PBlockPoolLocked(blockSize, PLinkRequestBase::kBlocksPerChunk, name)
                              : new PBlockPool(blockSize, PLinkRequestBase::kBlocksPerChunk, name);
    if (!pool)
        return P_OUT_OF_MEMORY;
    slot->store(pool);
    return P_OK;
}

void destroyNamedPool(std::atomic<PBlockPool*>* slot)
{
    // The slot is emptied before the pool is deleted, so that a later allocation finds null and
    // fails cleanly.
    delete slot->exchange(nullptr);
}

void* allocateFrom(const std::atomic<PBlockPool*>& slot, std::size_t size)
{
    PBlockPool* pool = slot.load();
    // A type larger than the pool's element gets null instead of a block that is too small. As
    // operator new is noexcept, the new expression then yields null and runs no constructor.
    if (!pool || size > pool->getElementSize())
        return nullptr;
    return pool->allocate();
}

} // namespace

// --- Proxy defaults ---------------------------------------------------------------

PLinkRequestBase* PLinkProxyBase::makeLinkRequest(PObject*, const char*) const
{
    return nullptr;
}

PCloneLinkRequestBase* PLinkProxyBase::makeCloneLinkRequest(PObject*, PObject*) const
{
    return nullptr;
}

// --- Link requests ------------------------------------------------------------------

PLinkRequestBase::PLinkRequestBase(void* member, PObject* owner, const char* text)
    : m_key(member), m_owner(owner)
{
    if (!text)
        return;
    // The terminator is copied too. An empty text takes one byte and stays distinct from a null
    // text, for which nothing is allocated.
    const size_t length = std::strlen(text);
    m_text = PStringHeap::allocate(length + 1);
    if (m_text)
        std::memcpy(m_text, text, length + 1);
    else
        m_lostText = true;
}

PLinkRequestBase::~PLinkRequestBase()
{
    PStringHeap::free(m_text);
}

int PLinkRequestBase::compare(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b)
{
    return compareAddresses(keyOf(a), keyOf(b));
}

int PLinkRequestBase::compareKey(const void* key, const PRedBlackTreeNode* node)
{
    return compareAddresses(reinterpret_cast<uintptr_t>(key), keyOf(node));
}

void* PLinkRequestBase::operator new(std::size_t size) noexcept
{
    return allocateFrom(g_requestPool, size);
}

void PLinkRequestBase::operator delete(void* block) noexcept
{
    if (block)
        g_requestPool.load()->free(block);
}

PResult PLinkRequestBase::createPool()
{
    // The base size is enough for every PLinkRequest<T>, since makeLinkRequest asserts at compile
    // time that both sizes are equal.
    return createNamedPool(&g_requestPool, true, uint32_t(sizeof(PLinkRequestBase)), "PLinkRequests");
}

void PLinkRequestBase::destroyPool()
{
    destroyNamedPool(&g_requestPool);
}

void PLinkRequestBase::compactPool()
{
    if (PBlockPool* pool = g_requestPool.load())
        pool->compact();
}

uint32_t PLinkRequestBase::getPoolChunkCount()
{
    PBlockPool* pool = g_requestPool.load();
    return pool ? pool->getChunkCount() : 0;
}

// --- Clone link requests ------------------------------------------------------------

void* PCloneLinkRequestBase::operator new(std::size_t size) noexcept
{
    return allocateFrom(g_clonePool, size);
}

void PCloneLinkRequestBase::operator delete(void* block) noexcept
{
    if (block)
        g_clonePool.load()->free(block);
}

PResult PCloneLinkRequestBase::createPool()
{
    // This pool is the plain kind, without the lock that the link request pool has.
    return createNamedPool(&g_clonePool, false, uint32_t(kBlockSize), "PCloneLinkRequests");
}

void PCloneLinkRequestBase::destroyPool()
{
    destroyNamedPool(&g_clonePool);
}

void PCloneLinkRequestBase::compactPool()
{
    if (PBlockPool* pool = g_clonePool.load())
        pool->compact();
}

uint32_t PCloneLinkRequestBase::getPoolChunkCount()
{
    PBlockPool* pool = g_clonePool.load();
    return pool ? pool->getChunkCount() : 0;
}

} // namespace Zaviz
