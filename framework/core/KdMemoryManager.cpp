/*
 * Passes allocations to the engine's aligned heap; the base class turns aligned requests into
 * plain ones.
 */
#include "framework/core/KdMemoryManager.h"

#include "engine/core/memory/PAlignedHeap.h"

void* KdMemoryManager::AllocAligned(std::size_t size, uint32_t, uint32_t)
{
    return Alloc(size);
}

// The engine-bound manager inherits this, so its aligned blocks also end in its Free.
void KdMemoryManager::FreeAligned(void* block, uint32_t, uint32_t)
{
    Free(block);
}

void* KdMemoryManagerZaviz::Alloc(std::size_t size)
{
    return Zaviz::alignedAllocate(size, 16);
}

void* KdMemoryManagerZaviz::AllocAligned(std::size_t size, uint32_t alignment, uint32_t)
{
    // A request for 8 gets 16; one for 64 keeps 64.
    return Zaviz::alignedAllocate(size, alignment > 16 ? alignment : 16);
}

void KdMemoryManagerZaviz::Free(void* block)
{
    Zaviz::alignedFree(block);
}
