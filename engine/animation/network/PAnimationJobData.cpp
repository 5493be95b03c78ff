/*
 * Cuts zero-filled job data blocks from the calling thread's own buffer, or from the frame arena
 * when none is set. The buffer is a borrowed thread-local pointer. A builder swaps its buffer in,
 * allocates, and puts the previous one back before its own goes away.
 */
#include "engine/animation/network/PAnimationJobData.h"

#include <cstring>

#include "engine/core/memory/PArenaAllocator.h"

namespace Zaviz {

namespace {

thread_local PAnimationJobDataBuffer* t_buffer = nullptr;

void* cutFromBuffer(PAnimationJobDataBuffer* buffer, uint32_t size)
{
    // Rounded in 64 bits so that a size near the 32-bit limit cannot wrap to a small one; 40
    // becomes 48.
    const uint64_t rounded = (uint64_t(size) + 15u) & ~uint64_t(15);
    if (rounded > buffer->capacity - buffer->used) {
        buffer->exhausted = true;
        return nullptr;
    }
    void* block = buffer->base + buffer->used;
    buffer->used += uint32_t(rounded);
    return block;
}

// With a 16-byte header and 16-byte entries, two entries put the payload at 48.
uint32_t payloadOffsetFor(uint32_t entryCount)
{
    return uint32_t(sizeof(PAnimationJobData)) + uint32_t(sizeof(PAnimationJobDataEntry)) * entryCount;
}

} // namespace

uint32_t PAnimationJobData::sizeFor(uint32_t entryCount, uint32_t payloadSize)
{
    return payloadOffsetFor(entryCount) + ((payloadSize + 15) & ~15u);
}

PAnimationJobData* PAnimationJobData::allocate(uint32_t entryCount, uint32_t payloadSize, uint32_t* totalSize)
{
    const uint32_t size = sizeFor(entryCount, payloadSize);
    PAnimationJobData* block = static_cast<PAnimationJobData*>(t_buffer ? cutFromBuffer(t_buffer, size)
                                                                        : PArenaAllocator::allocate(size));
    if (totalSize)
        *totalSize = block ? size : 0;
    if (!block)
        return nullptr;
    // Buffer memory is reused between frames, so stale contents are cleared before the header is
    // written.
    std::memset(static_cast<void*>(block), 0, size);
    block->payloadOffset = payloadOffsetFor(entryCount);
    block->entryCount = entryCount;
    return block;
}

PAnimationJobDataBuffer* setAnimationJobDataBuffer(PAnimationJobDataBuffer* buffer)
{
    PAnimationJobDataBuffer* previous = t_buffer;
    t_buffer = buffer;
    return previous;
}

} // namespace Zaviz
