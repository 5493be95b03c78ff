#include "engine/core/memory/PScratchHeap.h"

#include "engine/core/memory/PAlignedHeap.h"

namespace Zaviz {

PScratchHeap::PScratchHeap(uint32_t minimumBlockSize, uint32_t alignment)
    : m_minimumBin(binIndex(minimumBlockSize)), m_alignment(alignment < 1 ? 1 : alignment),
      m_cursor(&m_blocks)
{
    // Keep the alignment a power of two.
    while (m_alignment & (m_alignment - 1))
        m_alignment &= m_alignment - 1;
}

PScratchHeap::~PScratchHeap()
{
    release();
}

uint32_t PScratchHeap::binIndex(size_t n)
{
    if (n <= 1)
        return 0;
    // Smear the bits of n - 1 to the right and count them.
    uint64_t bits = uint64_t(n) - 1;
    bits |= bits >> 1;
    bits |= bits >> 2;
    bits |= bits >> 4;
    bits |= bits >> 8;
    bits |= bits >> 16;
    bits |= bits >> 32;
    return static_cast<uint32_t>(__builtin_popcountll(bits));
}

PScratchHeap::Block* PScratchHeap::makeBlock(uint32_t exponent)
{
    const size_t capacity = size_t(1) << exponent;
    // The trailer sits after the data area, at its own alignment.
    const size_t trailerOffset = (capacity + alignof(Block) - 1) / alignof(Block) * alignof(Block);
    uint8_t* data = static_cast<uint8_t*>(alignedAllocate(trailerOffset + sizeof(Block), m_alignment));
    if (!data)
        return nullptr;
    Block* block = reinterpret_cast<Block*>(data + trailerOffset);
    *block = Block{data, nullptr, nullptr, 0, capacity, kBinCount};
    return block;
}

void PScratchHeap::removeFromBin(Block* block)
{
    if (block->bin >= kBinCount)
        return;
    for (Block** link = &m_bins[block->bin]; *link; link = &(*link)->nextInBin) {
        if (*link == block) {
            *link = block->nextInBin;
            break;
        }
    }
    block->nextInBin = nullptr;
    block->bin = kBinCount;
}

void PScratchHeap::pushToBin(Block* block, uint32_t bin)
{
    block->nextInBin = m_bins[bin];
    m_bins[bin] = block;
    block->bin = bin;
}

void* PScratchHeap::allocate(size_t n)
{
    const uint32_t requestBin = binIndex(n);
    if (requestBin >= kBinCount)
        return nullptr;
    const size_t rounded = (n + m_alignment - 1) & ~size_t(m_alignment - 1);

    Block* chosen = nullptr;
    for (uint32_t bin = requestBin; bin < kBinCount && !chosen; ++bin) {
        for (Block* block = m_bins[bin]; block; block = block->nextInBin) {
            if (block->capacity - block->used >= n) {
                chosen = block;
                break;
            }
        }
    }

    if (!chosen) {
        // Among the blocks not used since the reset, bring the first large
        // enough one to the cursor.
        Block* atCursor = *m_cursor;
        if (atCursor && atCursor->capacity < n) {
            Block** link = &atCursor->next;
            while (*link && (*link)->capacity < n)
                link = &(*link)->next;
            if (*link) {
                Block* found = *link;
                *link = found->next;
                found->next = atCursor;
                *m_cursor = found;
            }
        }
        Block* candidate = *m_cursor;
        if (candidate && candidate->capacity >= n) {
            candidate->used = 0;
            candidate->nextInBin = nullptr;
            candidate->bin = kBinCount;
        } else {
            const uint32_t exponent = requestBin > m_minimumBin ? requestBin : m_minimumBin;
            candidate = makeBlock(exponent);
            if (!candidate)
                return nullptr;
            candidate->next = *m_cursor;
            *m_cursor = candidate;
        }
        m_cursor = &candidate->next;
        pushToBin(candidate, binIndex(candidate->capacity));
        chosen = candidate;
    }

    void* result = chosen->data + chosen->used;
    chosen->used += rounded;
    if (chosen->used > chosen->capacity)
        chosen->used = chosen->capacity;

    // Rebin by the room left.
    const size_t room = chosen->capacity - chosen->used;
    if (room == 0) {
        removeFromBin(chosen);
    } else if (binIndex(room) != chosen->bin) {
        removeFromBin(chosen);
        pushToBin(chosen, binIndex(room));
    }
    return result;
}

void PScratchHeap::reset()
{
    if (m_blocks)
        m_blocks->used = 0;
    for (Block*& bin : m_bins)
        bin = nullptr;
    // Bin membership is rebuilt as blocks are taken again.
    for (Block* block = m_blocks; block; block = block->next) {
        block->bin = kBinCount;
        block->nextInBin = nullptr;
    }
    m_cursor = &m_blocks;
}

void PScratchHeap::release()
{
    while (Block* block = m_blocks) {
        m_blocks = block->next;
        alignedFree(block->data);
    }
    for (Block*& bin : m_bins)
        bin = nullptr;
    m_cursor = &m_blocks;
}

uint32_t PScratchHeap::getBlockCount() const
{
    uint32_t count = 0;
    for (const Block* block = m_blocks; block; block = block->next)
        ++count;
    return count;
}

size_t PScratchHeap::getCapacity() const
{
    size_t total = 0;
    for (const Block* block = m_blocks; block; block = block->next)
        total += block->capacity;
    return total;
}

} // namespace Zaviz
