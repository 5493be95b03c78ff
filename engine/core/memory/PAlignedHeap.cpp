#include "engine/core/memory/PAlignedHeap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace Zaviz {

namespace {

// Cleared by the first refusal: a system without huge pages for ordinary
// memory is not asked again.
std::atomic<bool> g_hugePagesAdvised{true};

// Asks the system to back the whole huge pages inside a block with huge
// pages when they are first touched (see alignedAllocate).
void adviseHugePages(void* start, std::size_t bytes)
{
#if defined(MADV_HUGEPAGE)
    if (!g_hugePagesAdvised.load(std::memory_order_relaxed))
        return;
    std::uintptr_t first = 0;
    const std::size_t whole = wholeHugePages(start, bytes, &first);
    if (whole != 0 && madvise(reinterpret_cast<void*>(first), whole, MADV_HUGEPAGE) != 0)
        g_hugePagesAdvised.store(false, std::memory_order_relaxed);
#else
    (void)start;
    (void)bytes;
#endif
}

} // namespace

bool backWithHugePageNow(void* page)
{
#if defined(MADV_HUGEPAGE)
#if defined(MADV_COLLAPSE)
    constexpr int kCollapse = MADV_COLLAPSE;
#else
    // The system's "collapse now" request, where the headers predate it.
    constexpr int kCollapse = 25;
#endif
    return madvise(page, kHugePageBytes, MADV_HUGEPAGE) == 0 && madvise(page, kHugePageBytes, kCollapse) == 0;
#else
    (void)page;
    return false;
#endif
}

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
    if (size >= kHugePageBytes)
        adviseHugePages(reinterpret_cast<void*>(block), size);
    return reinterpret_cast<void*>(block);
}

std::size_t wholeHugePages(const void* start, std::size_t bytes, std::uintptr_t* first)
{
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(start);
    *first = 0;
    if (bytes < kHugePageBytes || at > UINTPTR_MAX - bytes)
        return 0;
    const std::uintptr_t end = (at + bytes) & ~std::uintptr_t(kHugePageBytes - 1);
    const std::uintptr_t begin = (at + kHugePageBytes - 1) & ~std::uintptr_t(kHugePageBytes - 1);
    if (end <= begin)
        return 0;
    *first = begin;
    return end - begin;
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
