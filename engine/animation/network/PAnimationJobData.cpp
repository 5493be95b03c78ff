#include "engine/animation/network/PAnimationJobData.h"

#include <cstring>

#include "engine/core/memory/PArenaAllocator.h"

namespace Zaviz {

namespace {

uint32_t payloadOffsetFor(uint32_t entryCount)
{
    return uint32_t(sizeof(PAnimationJobData)) +
           uint32_t(sizeof(PAnimationJobDataEntry)) * ((entryCount + 1) & ~1u);
}

} // namespace

uint32_t PAnimationJobData::sizeFor(uint32_t entryCount, uint32_t payloadSize)
{
    return payloadOffsetFor(entryCount) + ((payloadSize + 15) & ~15u);
}

PAnimationJobData* PAnimationJobData::allocate(uint32_t entryCount, uint32_t payloadSize, uint32_t* totalSize)
{
    const uint32_t size = sizeFor(entryCount, payloadSize);
    PAnimationJobData* block = static_cast<PAnimationJobData*>(PArenaAllocator::allocate(size));
    if (totalSize)
        *totalSize = block ? size : 0;
    if (!block)
        return nullptr;
    std::memset(static_cast<void*>(block), 0, size);
    block->payloadOffset = payloadOffsetFor(entryCount);
    block->entryCount = entryCount;
    return block;
}

} // namespace Zaviz
