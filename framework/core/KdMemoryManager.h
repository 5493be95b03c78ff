// The memory manager behind the program's global allocation operators, and
// its engine-bound implementation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/core/KdSingleton.h"

class KdMemoryManager : public KdSingleton<KdMemoryManager> {
public:
    ~KdMemoryManager() override = default;

    virtual void* Alloc(std::size_t size) = 0;
    // The two words are the alignment and a spare word; the base ignores
    // both and hands out an ordinary block.
    virtual void* AllocAligned(std::size_t size, uint32_t alignment, uint32_t spare);
    virtual void Free(void* block) = 0;
    virtual void FreeAligned(void* block, uint32_t alignment, uint32_t spare);
};

// Every block is 16-byte aligned and comes from the engine's aligned heap.
class KdMemoryManagerZaviz : public KdMemoryManager {
public:
    void* Alloc(std::size_t size) override;
    // Honours alignments above 16 (over-aligned types).
    void* AllocAligned(std::size_t size, uint32_t alignment, uint32_t spare) override;
    void Free(void* block) override;
};
