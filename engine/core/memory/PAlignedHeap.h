// The engine's aligned heap: every engine block, and through the framework's
// memory manager every block of the program, comes from here.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zaviz {

// Returns a block of `size` bytes aligned to max(8, alignment) (rounded up to
// a power of two), or null when the C library has no memory left or the size
// cannot be represented. The word before the block holds the C library's
// pointer, so any such block is freed by alignedFree alone.
// The whole huge pages inside a block of kHugePageBytes or more are backed
// with huge pages where the system allows it: a big block (a scene's
// objects, its name index, a file read whole) then costs a fault every 2 MB
// rather than every 4 KB, which this machine's faults make dear, and is
// walked with few translation misses. Only pages wholly inside the block are
// named, so no memory around it is backed with it. The advice stays with the
// heap's pages once the block is freed, and the pages kept in the heap (see
// kKeptHeapBytes) serve the next big block as they are.
void* alignedAllocate(std::size_t size, std::size_t alignment);

// The size of a huge page. A block smaller than one is never advised, so
// that a process of small scenes holds no more memory than its blocks.
constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;

// The whole huge pages inside [start, start + bytes): their bytes, and the
// first page's address in `first` (0 and 0 when there is none).
std::size_t wholeHugePages(const void* start, std::size_t bytes, std::uintptr_t* first);

// Asks for the huge page at `page` (an address aligned to kHugePageBytes)
// to be backed by a huge page now, its content moved over: the system copies
// its 2 MB (a few milliseconds), so callers ask from a thread that nothing
// waits for. Memory already in use gains it too, unlike alignedAllocate's
// advice, which only pages first touched afterwards take. False where the
// system refuses (the page not wholly mapped, no huge pages, a system
// without the request): the memory stays as it is.
bool backWithHugePageNow(void* page);

// Frees a block of alignedAllocate; null is ignored.
void alignedFree(void* block);

// Blocks up to this size come from the C library's heap, and up to this much
// free memory stays at the heap's end, instead of going back to the system:
// enough for the room of a scene of a million nodes (its objects' pool
// chunk alone is over 300 MB), which a smaller bound sent back to the system
// when the scene went, so that the next load had every page backed anew.
constexpr std::size_t kKeptHeapBytes = std::size_t(1024) << 20;

// Has the C library keep the memory of big blocks in its heap once they are
// freed (see kKeptHeapBytes). Having the system back a new page costs far
// more than writing the page (about 2 microseconds a page on the machines
// measured): a scene unloaded and the next one loaded then reuse pages that
// are backed already, as small blocks always have. Called as the engine
// starts; a C library without the settings keeps its own ways.
void keepFreedBlocksInHeap();

} // namespace Zaviz
