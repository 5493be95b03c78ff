// The frame arena: per-frame data is cut from a ring of chunks by a pointer
// bump. Every frame starts in a chunk that has rested for more than three
// frames, so data cut in frame f stays untouched until frame f + 4 begins.
// Used by the main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PArenaAllocator {
public:
    // Frame 0, an empty ring; chunks get at least chunkSize bytes. 0.
    static PResult initialise(size_t chunkSize);
    // Frees every chunk.
    static void terminate();
    // Next frame: moves to a chunk that is free to reuse.
    static PResult beginFrame();
    // n bytes rounded up to 16, 16-byte aligned; null when out of memory.
    static void* allocate(size_t n);
    // Gives back the tail of the frame's last allocation: true when pointer
    // is that allocation and n rounded up to 16 is below its size.
    static bool shrinkLast(void* pointer, size_t n);

    static uint32_t getFrame();
    static uint32_t getChunkCount();
    static size_t getTotalBytes();
};

} // namespace Zaviz
