// The engine's aligned heap: every engine block, and through the framework's
// memory manager every block of the program, comes from here.
#pragma once

#include <cstddef>

namespace Zaviz {

// Returns a block of `size` bytes aligned to max(8, alignment) (rounded up to
// a power of two), or null when the C library has no memory left or the size
// cannot be represented. The word before the block holds the C library's
// pointer, so any such block is freed by alignedFree alone.
void* alignedAllocate(std::size_t size, std::size_t alignment);

// Frees a block of alignedAllocate; null is ignored.
void alignedFree(void* block);

} // namespace Zaviz
