#include "engine/core/memory/PAlignedHeap.h"

#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

namespace Zaviz {

namespace {

// Blocks of this size and more (scene files read whole, object pools
// reserved for a whole file) are filled at once; the system is asked to back
// them with large pages, which takes one fault per 2 MB instead of one per
// 4 KB page.
constexpr std::size_t kLargePage = std::size_t(2) << 20;
constexpr std::size_t kLargeBlock = 2 * kLargePage;

void adviseLargePages(void* start, std::size_t size)
{
#ifdef MADV_HUGEPAGE
    const std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(start) + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(start) + size) & ~(kLargePage - 1);
    // Only a hint: where the system declines, small pages serve as before.
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
#else
    (void)start;
    (void)size;
#endif
}

} // namespace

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
    if (size >= kLargeBlock)
        adviseLargePages(start, size + extra);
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

} // namespace Zaviz
