// The per-frame block a data source builds for its evaluation: a header, a
// list of {size, address} entries naming the memory the evaluation reads,
// then the payload (16-aligned, as entries are 16 bytes). Blocks come
// from the engine's frame arena and are never freed one by one, or, on a
// thread that set a buffer of its own (a network instance builds its nodes'
// blocks in its own memory, on whichever thread evaluates it), from that
// buffer.
#pragma once

#include <cstdint>

namespace Zaviz {

struct PAnimationJobDataEntry {
    uint32_t size;
    uint32_t reserved;
    const void* address;
};

struct PAnimationJobData {
    // Offset of the payload from the block's start.
    uint32_t payloadOffset;
    uint32_t entryCount;
    uint32_t reserved[2];

    PAnimationJobDataEntry* getEntries() { return reinterpret_cast<PAnimationJobDataEntry*>(this + 1); }
    const PAnimationJobDataEntry* getEntries() const
    {
        return reinterpret_cast<const PAnimationJobDataEntry*>(this + 1);
    }
    void* getPayload() { return reinterpret_cast<uint8_t*>(this) + payloadOffset; }
    const void* getPayload() const { return reinterpret_cast<const uint8_t*>(this) + payloadOffset; }

    // Header, entries and the payload rounded up to 16 bytes: a block of
    // one entry and a payload of up to 32 bytes fills one cache line.
    static uint32_t sizeFor(uint32_t entryCount, uint32_t payloadSize);
    // A zero-filled block with its header set, from the calling thread's
    // buffer when it has one, else from the frame arena; null (and size 0)
    // when either is exhausted.
    static PAnimationJobData* allocate(uint32_t entryCount, uint32_t payloadSize, uint32_t* totalSize);
};

// Memory the blocks of one thread are cut from in place of the frame arena,
// which only the frame's thread may use. A block that does not fit is not
// made (allocate gives null) and `exhausted` is set: the builder grows the
// buffer and builds again.
struct PAnimationJobDataBuffer {
    uint8_t* base;
    uint32_t capacity;
    uint32_t used;
    bool exhausted;
};

// The calling thread's buffer (null: the frame arena again); the previous one.
PAnimationJobDataBuffer* setAnimationJobDataBuffer(PAnimationJobDataBuffer* buffer);

} // namespace Zaviz
