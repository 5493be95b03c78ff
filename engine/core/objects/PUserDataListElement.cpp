/*
 * Hands out list entries from one shared block pool held in an atomic pointer, which is null
 * before createPool and after destroyPool. While it is null, allocate yields null and the chunk
 * count is 0.
 */
#include "engine/core/objects/PUserDataListElement.h"

#include <atomic>
#include <new>

#include "engine/core/memory/PBlockPool.h"

namespace Zaviz {

namespace {

std::atomic<PBlockPool*> g_pool{nullptr};

} // namespace

PResult PUserDataListElement::createPool()
{
    if (g_pool.load())
        return P_OK;
    PBlockPool* pool =
        new PBlockPoolLocked(uint32_t(sizeof(PUserDataListElement)), kBlocksPerChunk, "PUserDataListElement");
    if (!pool)
        return P_OUT_OF_MEMORY;
    g_pool.store(pool);
    return P_OK;
}

PUserDataListElement* PUserDataListElement::allocate()
{
    PBlockPool* pool = g_pool.load();
    void* block = pool ? pool->allocate() : nullptr;
    return block ? new (block) PUserDataListElement{nullptr, nullptr} : nullptr;
}

void PUserDataListElement::free(PUserDataListElement* entry)
{
    // A non-null entry must come back before destroyPool, since the pool is used here unchecked.
    if (entry)
        g_pool.load()->free(entry);
}

void PUserDataListElement::compactPool()
{
    if (PBlockPool* pool = g_pool.load())
        pool->compact();
}

void PUserDataListElement::destroyPool()
{
    // The pointer is cleared before the delete begins, so a later createPool builds a new pool.
    delete g_pool.exchange(nullptr);
}

uint32_t PUserDataListElement::getPoolChunkCount()
{
    PBlockPool* pool = g_pool.load();
    return pool ? pool->getChunkCount() : 0;
}

} // namespace Zaviz
