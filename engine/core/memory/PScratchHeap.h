// A grow-only heap of temporary arrays: blocks of 2^k bytes are kept in 32
// bins by their free room; an allocation is a pointer bump in the first block
// with room. There is no single free: reset forgets everything at once and
// keeps the blocks for reuse.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Zaviz {

class PScratchHeap {
public:
    static constexpr uint32_t kBinCount = 32;

    // alignment: a power of two, applied to every allocation.
    PScratchHeap(uint32_t minimumBlockSize, uint32_t alignment);
    ~PScratchHeap();
    PScratchHeap(const PScratchHeap&) = delete;
    PScratchHeap& operator=(const PScratchHeap&) = delete;

    // Room for n bytes, aligned; null when out of memory.
    void* allocate(size_t n);
    void reset();
    // Frees every block.
    void release();

    uint32_t getBlockCount() const;
    // Sum of the blocks' capacities.
    size_t getCapacity() const;

    // Smallest k with 2^k >= n (0 for n <= 1).
    static uint32_t binIndex(size_t n);

private:
    // Follows (not precedes) the block's data area.
    struct Block {
        uint8_t* data;
        Block* next;
        Block* nextInBin;
        size_t used;
        size_t capacity;
        // The bin the block is in, or kBinCount when in none.
        uint32_t bin;
    };

    Block* makeBlock(uint32_t exponent);
    void removeFromBin(Block* block);
    void pushToBin(Block* block, uint32_t bin);

    uint32_t m_minimumBin;
    uint32_t m_alignment;
    Block* m_bins[kBinCount] = {};
    Block* m_blocks = nullptr;
    // The link behind which the blocks not used since the last reset begin.
    Block** m_cursor;
};

} // namespace Zaviz
