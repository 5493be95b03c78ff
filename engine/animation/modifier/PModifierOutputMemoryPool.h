// The process-wide pool from which modifier network instances take the
// process block of one draw. Memory comes in chunks of 32 KB, 128-byte
// aligned; free blocks form an address-ordered ring so that neighbours merge
// on free and first-fit keeps low addresses busy. A request above one chunk
// gets a dedicated block of its own, given back whole on free. Every
// allocate and free runs under the pool's mutex: workers of the queued
// thread pool free their blocks from other threads.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PModifierOutputMemoryPool {
public:
    static constexpr uint32_t kChunkSize = 0x8000;
    static constexpr uint32_t kGranularity = 128;

    // 13 when the chunk list cannot be had; 0 also when it runs already.
    static PResult initialise();
    // Frees every chunk; blocks still held become invalid.
    static void terminate();
    static bool isInitialised();

    // Null for 0 bytes, before initialise, or when memory runs out. The
    // size is raised to a multiple of 128.
    static void* allocate(uint32_t size);
    // The size must be the one given to allocate.
    static void free(void* block, uint32_t size);

    // For inspection: chunks held, free blocks in the ring and their bytes.
    static uint32_t getChunkCount();
    static uint32_t getFreeBlockCount();
    static uint32_t getFreeBytes();
    static uint32_t getLargestFreeBlock();
};

} // namespace Zaviz
