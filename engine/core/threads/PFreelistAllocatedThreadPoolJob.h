// A job made in a block of a PBlockPool owned by whoever makes the jobs (one
// pool per kind of batch). Deleting it runs the destructors and releases no
// memory; the block goes back when its owner frees it to the pool or
// releases the pool, so a whole batch is returned on the owner's thread.
#pragma once

#include <cstddef>

#include "engine/core/memory/PBlockPool.h"
#include "engine/core/threads/PThreadPool.h"

namespace Zaviz {

class PFreelistAllocatedThreadPoolJob : public PThreadPoolJob {
public:
    // `new (pool) Job(...)`: a block of the pool, or null when the pool is
    // missing, has no memory left or has blocks too small for the job.
    static void* operator new(std::size_t size, PBlockPool* pool) noexcept
    {
        if (!pool || size > pool->getElementSize())
            return nullptr;
        return pool->allocate();
    }
    // Only reached when a constructor fails part-way: the block goes back.
    static void operator delete(void* block, PBlockPool* pool) noexcept
    {
        if (block && pool)
            pool->free(block);
    }
    // The deleting destructor's release step: the block stays the owner's.
    static void operator delete(void*) noexcept {}
};

} // namespace Zaviz
