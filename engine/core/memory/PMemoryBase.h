// Empty base through which engine objects are allocated on the aligned heap
// (16-byte aligned), and the small helpers of the allocators' rounding rules.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zaviz {

class PMemoryBase {
public:
    // Null when out of memory (the new-expression then yields null as well).
    static void* operator new(std::size_t size) noexcept;
    static void operator delete(void* block) noexcept;
    static void* operator new[](std::size_t size) noexcept;
    static void operator delete[](void* block) noexcept;

    // A block aligned to max(8, alignment), freed by alignedFree.
    static void* allocateAligned(std::size_t size, std::size_t alignment);
};

inline uint32_t maxUnsigned(uint32_t a, uint32_t b)
{
    return a > b ? a : b;
}

inline uint32_t minUnsigned(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

inline int maxInt(int a, int b)
{
    return a > b ? a : b;
}

} // namespace Zaviz
