#include "engine/core/memory/PAlignedHeap.h"

#include <cstdlib>

namespace Zaviz {

void* alignedAllocate(std::size_t size, std::size_t alignment)
{
    if (alignment < sizeof(void*))
        alignment = sizeof(void*);
    void* block = nullptr;
    if (posix_memalign(&block, alignment, size ? size : 1) != 0)
        return nullptr;
    return block;
}

void alignedFree(void* block)
{
    std::free(block);
}

}  // namespace Zaviz
