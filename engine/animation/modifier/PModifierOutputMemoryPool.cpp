/*
 * Carves blocks for callers out of large chunks and keeps the free space as a list threaded
 * through the free memory itself, so bookkeeping costs no extra allocation. Allocation searches
 * the ring from the lowest address and adds a chunk only when nothing fits; freeing puts the block
 * back in address order. Held blocks carry no header, which is why the caller hands the size back.
 * The internal helpers take no lock: the public methods lock the one shared state first, and a
 * helper that locked again would do so with the mutex already held.
 */
#include "engine/animation/modifier/PModifierOutputMemoryPool.h"

#include <cstdlib>

#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/threads/PMutex.h"

namespace Zaviz {

namespace {

// Lives at the start of every free block; blocks are at least 128 bytes.
struct FreeBlock {
    FreeBlock* next;
    FreeBlock* previous;
    // Bytes of the whole block, this header included.
    uint32_t size;
};

// The sentinel points at itself, so a copy of this struct would still link to the original's ring.
struct PoolState {
    bool initialised = false;
    // Ring closed by the sentinel (size 0), sorted by address.
    FreeBlock sentinel = {&sentinel, &sentinel, 0};
    void** chunks = nullptr;
    uint32_t chunkCount = 0;
    uint32_t chunkCapacity = 0;
    PMutex mutex;
};

PoolState& state()
{
    static PoolState pool;
    return pool;
}

uint32_t roundUp(uint32_t size)
{
    // Works because the granularity is a power of two: 129 + 127 = 256 stays 256, while 128 + 127
    // = 255 drops to 128.
    return (size + PModifierOutputMemoryPool::kGranularity - 1) &
           ~(PModifierOutputMemoryPool::kGranularity - 1);
}

// Inserts before the first free block at a higher address and merges with
// both neighbours where they touch. Caller holds the mutex.
void insertFree(PoolState& pool, void* block, uint32_t size)
{
    FreeBlock* entry = static_cast<FreeBlock*>(block);
    entry->size = size;
    FreeBlock* after = pool.sentinel.next;
    // The sentinel lies outside the chunks, so its address says nothing about order and it is
    // tested first.
    while (after != &pool.sentinel && after < entry)
        after = after->next;
    FreeBlock* before = after->previous;
    entry->next = after;
    entry->previous = before;
    before->next = entry;
    after->previous = entry;

    uint8_t* bytes = reinterpret_cast<uint8_t*>(entry);
    // The following block is absorbed first, so that the merge below passes on the combined size:
    // 128 bytes freed between free blocks of 128 and 256 become 384 here, then 512.
    if (after != &pool.sentinel && bytes + entry->size == reinterpret_cast<uint8_t*>(after)) {
        entry->size += after->size;
        entry->next = after->next;
        after->next->previous = entry;
    }
    if (before != &pool.sentinel && reinterpret_cast<uint8_t*>(before) + before->size == bytes) {
        before->size += entry->size;
        before->next = entry->next;
        entry->next->previous = before;
    }
}

void* takeFirstFit(PoolState& pool, uint32_t size)
{
    for (FreeBlock* block = pool.sentinel.next; block != &pool.sentinel; block = block->next) {
        if (block->size < size)
            continue;
        FreeBlock* before = block->previous;
        FreeBlock* after = block->next;
        // Sizes are multiples of 128, so a remainder is either 0 or at least 128 bytes, enough for
        // a header. Taking 256 from 32768 leaves 32512 bytes, which take the old block's place in
        // the ring and keep it sorted.
        if (block->size > size + 12) {
            FreeBlock* rest = reinterpret_cast<FreeBlock*>(reinterpret_cast<uint8_t*>(block) + size);
            rest->size = block->size - size;
            rest->previous = before;
            rest->next = after;
            before->next = rest;
            after->previous = rest;
        } else {
            before->next = after;
            after->previous = before;
        }
        return block;
    }
    return nullptr;
}

bool addChunk(PoolState& pool)
{
    // The list grows before the chunk is allocated, so a chunk once obtained can be recorded for
    // terminate. A failed realloc leaves the old list valid.
    if (pool.chunkCount == pool.chunkCapacity) {
        const uint32_t capacity = pool.chunkCapacity ? pool.chunkCapacity * 2 : 10;
        void** chunks = static_cast<void**>(std::realloc(pool.chunks, sizeof(void*) * capacity));
        if (!chunks)
            return false;
        pool.chunks = chunks;
        pool.chunkCapacity = capacity;
    }
    void* chunk =
        alignedAllocate(PModifierOutputMemoryPool::kChunkSize, PModifierOutputMemoryPool::kGranularity);
    if (!chunk)
        return false;
    pool.chunks[pool.chunkCount++] = chunk;
    insertFree(pool, chunk, PModifierOutputMemoryPool::kChunkSize);
    return true;
}

} // namespace

// Allocates only the chunk list; the first chunk comes with the first allocation that needs it.
PResult PModifierOutputMemoryPool::initialise()
{
    PoolState& pool = state();
    PMutexLock lock(&pool.mutex);
    if (pool.initialised)
        return P_OK;
    pool.chunks = static_cast<void**>(std::malloc(sizeof(void*) * 10));
    if (!pool.chunks)
        return P_OUT_OF_MEMORY;
    pool.chunkCapacity = 10;
    pool.chunkCount = 0;
    pool.sentinel.next = pool.sentinel.previous = &pool.sentinel;
    pool.initialised = true;
    return P_OK;
}

void PModifierOutputMemoryPool::terminate()
{
    PoolState& pool = state();
    PMutexLock lock(&pool.mutex);
    // Goes by the chunk list, not the ring, so merged or split blocks don't matter. Dedicated
    // blocks are not in it and are still released by their own free.
    for (uint32_t i = 0; i < pool.chunkCount; ++i)
        alignedFree(pool.chunks[i]);
    std::free(pool.chunks);
    pool.chunks = nullptr;
    pool.chunkCount = pool.chunkCapacity = 0;
    pool.sentinel.next = pool.sentinel.previous = &pool.sentinel;
    pool.initialised = false;
}

bool PModifierOutputMemoryPool::isInitialised()
{
    PoolState& pool = state();
    PMutexLock lock(&pool.mutex);
    return pool.initialised;
}

void* PModifierOutputMemoryPool::allocate(uint32_t size)
{
    // The upper bound keeps the rounding from wrapping to a small size.
    if (size == 0 || size > 0xFFFFFFFFu - kGranularity)
        return nullptr;
    size = roundUp(size);
    PoolState& pool = state();
    PMutexLock lock(&pool.mutex);
    if (!pool.initialised)
        return nullptr;
    // A block that no chunk can hold is made for this request alone.
    if (size > kChunkSize)
        return alignedAllocate(size, kGranularity);
    void* block = takeFirstFit(pool, size);
    // A fresh chunk holds any size that gets here, so the second search succeeds.
    if (!block && addChunk(pool))
        block = takeFirstFit(pool, size);
    return block;
}

void PModifierOutputMemoryPool::free(void* block, uint32_t size)
{
    if (!block || size == 0)
        return;
    size = roundUp(size);
    PoolState& pool = state();
    PMutexLock lock(&pool.mutex);
    // Tests the rounded size, as allocate does, so both pick the same branch: 32700 rounds to
    // 32768 and belongs to a chunk, 32769 rounds to 32896 and is dedicated.
    if (size > kChunkSize) {
        alignedFree(block);
        return;
    }
    if (pool.initialised)
        insertFree(pool, block, size);
}

uint32_t PModifierOutputMemoryPool::getChunkCount()
{
    PoolState& pool = state();
    PMutexLock lock(&pool.mutex);
    return pool.chunkCount;
}

uint32_t PModifierOutputMemoryPool::getFreeBlockCount()
{
    PoolState& pool = state();
    PMutexLock lock(&pool.mutex);
    uint32_t count = 0;
    for (FreeBlock* block = pool.sentinel.next; block != &pool.sentinel; block = block->next)
        ++count;
    return count;
}

// Held and dedicated blocks are not counted: one chunk with 256 bytes taken answers 32512.
uint32_t PModifierOutputMemoryPool::getFreeBytes()
{
    PoolState& pool = state();
    PMutexLock lock(&pool.mutex);
    uint32_t bytes = 0;
    for (FreeBlock* block = pool.sentinel.next; block != &pool.sentinel; block = block->next)
        bytes += block->size;
    return bytes;
}

// 0 when the ring is empty. A value well below getFreeBytes means the free space is split up.
uint32_t PModifierOutputMemoryPool::getLargestFreeBlock()
{
    PoolState& pool = state();
    PMutexLock lock(&pool.mutex);
    uint32_t largest = 0;
    for (FreeBlock* block = pool.sentinel.next; block != &pool.sentinel; block = block->next)
        largest = block->size > largest ? block->size : largest;
    return largest;
}

} // namespace Zaviz
