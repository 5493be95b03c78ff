#include "engine/core/memory/PMemoryBase.h"

#include "engine/core/memory/PAlignedHeap.h"

namespace Zaviz {

void* PMemoryBase::operator new(std::size_t size) noexcept
{
    return alignedAllocate(size, 16);
}

void PMemoryBase::operator delete(void* block) noexcept
{
    alignedFree(block);
}

void* PMemoryBase::operator new[](std::size_t size) noexcept
{
    return alignedAllocate(size, 16);
}

void PMemoryBase::operator delete[](void* block) noexcept
{
    alignedFree(block);
}

void* PMemoryBase::allocateAligned(std::size_t size, std::size_t alignment)
{
    return alignedAllocate(size, alignment);
}

} // namespace Zaviz
