#include "engine/core/memory/PAlignedHeap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define QORV_POISON_KEPT_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QORV_POISON_KEPT_BLOCKS 1
#endif
#endif
#ifdef QORV_POISON_KEPT_BLOCKS
#include <sanitizer/asan_interface.h>
#endif

namespace Zaviz {

namespace {

// Blocks of this size and more (scene files read whole, object pools
// reserved for a whole file) are filled at once; the system is asked to back
// them with large pages, which takes one fault per 2 MB instead of one per
// 4 KB page.
constexpr std::size_t kLargePage = std::size_t(2) << 20;
static_assert(kLargeBlockSize >= 2 * kLargePage);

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

// Kept blocks are hidden from the address sanitizer while they wait, so that
// a stale pointer into one is still caught.
void hideKept(void* start, std::size_t bytes)
{
#ifdef QORV_POISON_KEPT_BLOCKS
    ASAN_POISON_MEMORY_REGION(start, bytes);
#else
    (void)start;
    (void)bytes;
#endif
}

void showKept(void* start, std::size_t bytes)
{
#ifdef QORV_POISON_KEPT_BLOCKS
    ASAN_UNPOISON_MEMORY_REGION(start, bytes);
#else
    (void)start;
    (void)bytes;
#endif
}

// Freed large blocks, oldest first. Blocks are taken and kept under the
// mutex; they are given back to the C library outside it.
struct KeptBlock {
    void* start;
    std::size_t bytes;
};
constexpr uint32_t kKeptSlots = 16;

struct LargeBlockCache {
    std::mutex mutex;
    KeptBlock blocks[kKeptSlots];
    uint32_t count = 0;
    std::size_t bytes = 0;
    std::atomic<std::size_t> limit{kDefaultLargeBlockCacheLimit};
};

// Never destroyed: blocks may be freed by destructors that run at exit.
LargeBlockCache& cache()
{
    static LargeBlockCache* const kept = new LargeBlockCache;
    return *kept;
}

// Removes the oldest kept block under the held mutex.
KeptBlock takeOldest(LargeBlockCache& kept)
{
    const KeptBlock oldest = kept.blocks[0];
    for (uint32_t i = 1; i < kept.count; ++i)
        kept.blocks[i - 1] = kept.blocks[i];
    --kept.count;
    kept.bytes -= oldest.bytes;
    return oldest;
}

void freeBlocks(KeptBlock* blocks, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        showKept(blocks[i].start, blocks[i].bytes);
        std::free(blocks[i].start);
    }
}

// Frees kept blocks, oldest first, until `bytes` more fit under the limit in
// a free slot.
void trimFor(std::size_t bytes)
{
    LargeBlockCache& kept = cache();
    KeptBlock dropped[kKeptSlots];
    uint32_t droppedCount = 0;
    {
        std::lock_guard<std::mutex> lock(kept.mutex);
        const std::size_t limit = kept.limit.load(std::memory_order_relaxed);
        while (kept.count > 0 && (kept.bytes + bytes > limit || (bytes > 0 && kept.count == kKeptSlots)))
            dropped[droppedCount++] = takeOldest(kept);
    }
    freeBlocks(dropped, droppedCount);
}

// Where a block of `extra` bytes in front for alignment `align` starts in
// the C library's block at `start`.
std::uintptr_t placeBlock(void* start, std::size_t extra, std::size_t align)
{
    return (reinterpret_cast<std::uintptr_t>(start) + extra) & ~(std::uintptr_t(align) - 1);
}

// A kept block that holds `size` bytes placed for `align`, or null. A block
// more than a quarter larger than the request stays for a request of its own
// size; of the others the smallest is taken.
void* takeKept(std::size_t size, std::size_t align, std::size_t extra, std::size_t* bytes)
{
    LargeBlockCache& kept = cache();
    std::lock_guard<std::mutex> lock(kept.mutex);
    uint32_t best = kKeptSlots;
    for (uint32_t i = 0; i < kept.count; ++i) {
        const KeptBlock& candidate = kept.blocks[i];
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(candidate.start) + candidate.bytes;
        if (placeBlock(candidate.start, extra, align) + size > end || candidate.bytes - size > size / 4)
            continue;
        if (best == kKeptSlots || candidate.bytes < kept.blocks[best].bytes)
            best = i;
    }
    if (best == kKeptSlots)
        return nullptr;
    const KeptBlock found = kept.blocks[best];
    for (uint32_t i = best + 1; i < kept.count; ++i)
        kept.blocks[i - 1] = kept.blocks[i];
    --kept.count;
    kept.bytes -= found.bytes;
    showKept(found.start, found.bytes);
    *bytes = found.bytes;
    return found.start;
}

// Keeps a freed large block; false when it is larger than the limit.
bool keep(void* start, std::size_t bytes)
{
    LargeBlockCache& kept = cache();
    if (bytes > kept.limit.load(std::memory_order_relaxed))
        return false;
    trimFor(bytes);
    std::lock_guard<std::mutex> lock(kept.mutex);
    // The limit may have been lowered, or other blocks kept, since the trim.
    if (kept.count == kKeptSlots || kept.bytes + bytes > kept.limit.load(std::memory_order_relaxed))
        return false;
    hideKept(start, bytes);
    kept.blocks[kept.count++] = KeptBlock{start, bytes};
    kept.bytes += bytes;
    return true;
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
    // pointer-sized word in front of it. The C library's blocks are at least
    // 8-byte aligned, so the block starts at least 16 bytes in: the second
    // word in front holds the size of a large block (0 for others).
    const std::size_t extra = align + sizeof(void*);
    if (size > SIZE_MAX - extra)
        return nullptr;
    const std::size_t need = size + extra;
    void* start = nullptr;
    std::size_t bytes = need;
    const bool large = size >= kLargeBlockSize;
    if (large)
        start = takeKept(size, align, extra, &bytes);
    if (!start) {
        bytes = need;
        start = std::malloc(need);
        if (!start && getCachedLargeBlockCount() != 0) {
            // Memory is short: what is kept goes back first.
            releaseCachedLargeBlocks();
            start = std::malloc(need);
        }
        if (!start)
            return nullptr;
        if (large)
            adviseLargePages(start, need);
    }
    const std::uintptr_t block = placeBlock(start, extra, align);
    reinterpret_cast<void**>(block)[-1] = start;
    reinterpret_cast<std::size_t*>(block)[-2] = large ? bytes : 0;
    return reinterpret_cast<void*>(block);
}

void alignedFree(void* block)
{
    if (!block)
        return;
    void* start = static_cast<void**>(block)[-1];
    const std::size_t bytes = static_cast<std::size_t*>(block)[-2];
    if (bytes != 0 && keep(start, bytes))
        return;
    std::free(start);
}

void setLargeBlockCacheLimit(std::size_t bytes)
{
    cache().limit.store(bytes, std::memory_order_relaxed);
    trimFor(0);
}

std::size_t getLargeBlockCacheLimit()
{
    return cache().limit.load(std::memory_order_relaxed);
}

void releaseCachedLargeBlocks()
{
    LargeBlockCache& kept = cache();
    KeptBlock dropped[kKeptSlots];
    uint32_t droppedCount = 0;
    {
        std::lock_guard<std::mutex> lock(kept.mutex);
        while (kept.count > 0)
            dropped[droppedCount++] = takeOldest(kept);
    }
    freeBlocks(dropped, droppedCount);
}

std::size_t getCachedLargeBlockBytes()
{
    LargeBlockCache& kept = cache();
    std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.bytes;
}

uint32_t getCachedLargeBlockCount()
{
    LargeBlockCache& kept = cache();
    std::lock_guard<std::mutex> lock(kept.mutex);
    return kept.count;
}

} // namespace Zaviz
