#include "engine/core/memory/PAlignedHeap.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Zaviz {

void* alignedAllocate(std::size_t size, std::size_t alignment)
{
    std::size_t align = 8;
    while (align < alignment) {
        if (align > SIZE_MAX / 2)
            return nullptr;
        align *= 2;
    }
    // Room for the block, for moving it up to the alignment, and for the
    // pointer-sized word in front of it.
    const std::size_t extra = align + sizeof(void*);
    if (size > SIZE_MAX - extra)
        return nullptr;
    void* start = std::malloc(size + extra);
    if (!start)
        return nullptr;
    const std::uintptr_t block =
        (reinterpret_cast<std::uintptr_t>(start) + extra) & ~(std::uintptr_t(align) - 1);
    reinterpret_cast<void**>(block)[-1] = start;
    return reinterpret_cast<void*>(block);
}

void alignedFree(void* block)
{
    if (block)
        std::free(static_cast<void**>(block)[-1]);
}

void keepFreedBlocksInHeap()
{
#if defined(__GLIBC__)
    // Past its own threshold the library maps each big block apart and
    // unmaps it when freed, so every load of a big scene would start from
    // pages never touched.
    mallopt(M_MMAP_THRESHOLD, int(kKeptHeapBytes));
    mallopt(M_TRIM_THRESHOLD, int(kKeptHeapBytes));
#endif
}

} // namespace Zaviz
