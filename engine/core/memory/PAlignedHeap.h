// The engine's aligned heap: every engine block, and through the framework's
// memory manager every block of the program, comes from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zaviz {

// Returns a block of `size` bytes aligned to max(8, alignment) (rounded up to
// a power of two), or null when the C library has no memory left or the size
// cannot be represented. The words before the block hold the C library's
// pointer and size, so any such block is freed by alignedFree alone.
void* alignedAllocate(std::size_t size, std::size_t alignment);

// Frees a block of alignedAllocate; null is ignored.
void alignedFree(void* block);

// Large blocks (object pools reserved for a whole scene file, files read
// whole) are kept for reuse when freed, up to a limit in bytes: the next load
// after an unload then takes memory that the system has backed already
// instead of having fresh pages zeroed as its objects are made. A request
// takes a kept block only when the block is not much larger than asked for.
// When the C library runs out of memory, the kept blocks are freed and the
// request is tried again.
constexpr std::size_t kLargeBlockSize = std::size_t(4) << 20;
constexpr std::size_t kDefaultLargeBlockCacheLimit = std::size_t(160) << 20;

// Sets the limit (0 keeps no block); blocks over the new limit are freed.
void setLargeBlockCacheLimit(std::size_t bytes);
std::size_t getLargeBlockCacheLimit();
// Frees every kept block (memory pressure, engine stop).
void releaseCachedLargeBlocks();
std::size_t getCachedLargeBlockBytes();
uint32_t getCachedLargeBlockCount();

} // namespace Zaviz
