// Named pools of fixed-size blocks carved from chunks of the aligned heap:
// an allocation is a pop from the free list (or the next uncarved block of
// the newest chunk), a free is a push. No chunk is touched before its blocks
// are handed out. Pools keep their chunks until compaction or destruction.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/core/memory/PMemoryBase.h"
#include "engine/core/threads/PMutex.h"

namespace Zaviz {

class PPagePopulator;

class PBlockPool : public PMemoryBase {
public:
    // Block sizes are rounded up to a multiple of 16 (so at least 16): a free
    // block holds an 8-byte link, and every block starts 16-byte aligned so
    // that an object behind a poolAllocate header is 16-byte aligned too.
    // Users pass the size of their own record; the sizes that were given for
    // 32-bit pointers scale with it.
    static constexpr uint32_t kBlockGranularity = 16;

    PBlockPool(uint32_t elementSize, uint32_t elementsPerChunk, const char* name);
    virtual ~PBlockPool();
    PBlockPool(const PBlockPool&) = delete;
    PBlockPool& operator=(const PBlockPool&) = delete;

    // A block, growing by a chunk when none is free; null when out of memory.
    // Virtual, like free and compact, so that a locked pool reached through
    // a plain pool pointer (poolAllocate) still locks.
    // The common cases (a block given back, the next uncarved block) are
    // inline, so that a pool whose type is known costs no call.
    virtual void* allocate()
    {
        if (FreeBlock* block = m_freeHead) {
            m_freeHead = block->next;
            if (!m_freeHead)
                m_freeTail = nullptr;
            return block;
        }
        if (m_bumpNext != m_bumpEnd) {
            void* block = m_bumpNext;
            m_bumpNext += m_elementSize;
            return block;
        }
        return allocateSlow();
    }
    // Returns a block (nothing checks that it is one of this pool's).
    virtual void free(void* block)
    {
        if (!block)
            return;
        FreeBlock* freed = static_cast<FreeBlock*>(block);
        freed->next = m_freeHead;
        m_freeHead = freed;
        if (!m_freeTail)
            m_freeTail = freed;
    }
    // Adds a chunk of `count` blocks, handed out in address order. False when
    // the chunk (or its record) cannot be had. A chunk of at least the
    // populate threshold (a whole scene file's objects) is backed by the
    // system on a thread of its own while its first blocks are used; the
    // pool waits for that job before it frees the chunk.
    // Without `backAhead` the chunk is backed on first use whatever its
    // size (its blocks are lent to threads that back their own parts).
    bool grow(uint32_t count, bool backAhead = true);
    // Takes `count` blocks from the front of what the newest chunk has not
    // handed out, for another pool to give out (a part of a load made on
    // another thread): their start, null when fewer are left. This pool
    // never hands them out, nor frees them but with its chunk.
    uint8_t* lendRun(uint32_t count);
    // Gives out the `count` blocks at `start`, lent by a pool of the same
    // block size whose chunk outlives this pool, before any of its own.
    // False (nothing done) once this pool has handed out or holds blocks.
    bool borrowRun(uint8_t* start, uint32_t count);
    // Taking over another pool of the same block size: prepareToAdopt makes
    // room for its chunk records (false when the sizes differ or there is no
    // memory; nothing changes), and adoptChunks, after it, moves every chunk
    // and every block not handed out here. The blocks the other pool handed
    // out are this pool's to take back from then on; the other pool is left
    // empty.
    bool prepareToAdopt(const PBlockPool& other);
    void adoptChunks(PBlockPool& other);
    // The part of the newest chunk not handed out (or lent) yet: its start
    // and bytes.
    size_t getUncarved(uint8_t** start) const
    {
        *start = m_bumpNext;
        return size_t(m_bumpEnd - m_bumpNext);
    }
    // Gives wholly free chunks back to the heap.
    virtual void compact();
    // Frees every chunk and empties the free list.
    void releaseChunks();
    // Releases the chunks, and deletes the pool when bit 0 of flags is set.
    void destroyAndFree(uint32_t flags);

    uint32_t getElementSize() const { return m_elementSize; }
    uint32_t getElementsPerChunk() const { return m_elementsPerChunk; }
    uint32_t getChunkCount() const { return m_chunkCount; }
    const char* getName() const { return m_name; }
    // Whether a chunk is being backed on another thread (until the pool
    // waits for it: the next large grow, compact, release or destruction).
    bool isPopulating() const;

    // Chunks of this many bytes and more are backed ahead of use; 0 backs
    // none. Shared by every pool.
    static constexpr size_t kDefaultPopulateThreshold = size_t(8) << 20;
    static void setPopulateThreshold(size_t bytes);
    static size_t getPopulateThreshold();

private:
    struct FreeBlock {
        FreeBlock* next;
    };
    struct Chunk {
        uint8_t* start;
        uint32_t elementCount;
    };

    // allocate once the free list and the newest chunk are used up: the
    // blocks waiting behind it, else a new chunk.
    void* allocateSlow();
    bool reserveChunkRecord();
    // Frees the chunk records (not the chunks) and forgets them.
    void releaseChunkRecords();
    // Room for `needed` chunk records in all: false when there is none.
    bool reserveChunkRecords(uint64_t needed);
    void startPopulating(uint8_t* start, size_t bytes);
    void finishPopulating();
    // Every block not handed out, as one list in the order allocate would
    // hand them out (free list, uncarved blocks, waiting blocks), taken from
    // the pool: the free list, bump region and waiting list are left empty.
    FreeBlock* gatherUnused();
    static FreeBlock* lastOf(FreeBlock* block);

    // Blocks given back, handed out first (last freed first).
    FreeBlock* m_freeHead = nullptr;
    FreeBlock* m_freeTail = nullptr;
    // The part of the newest chunk not yet handed out, carved from the
    // front once the free list is empty.
    uint8_t* m_bumpNext = nullptr;
    uint8_t* m_bumpEnd = nullptr;
    // Blocks that were free when a chunk was added in front of them: handed
    // out, in their order, once the chunk is used up.
    FreeBlock* m_waitingHead = nullptr;
    uint32_t m_elementSize;
    uint32_t m_elementsPerChunk;
    const char* m_name;
    Chunk* m_chunks = nullptr;
    uint32_t m_chunkCount = 0;
    uint32_t m_chunkCapacity = 0;
    // The record of the first chunk, which most pools never pass: the
    // records take a heap block only from the second chunk on.
    Chunk m_firstChunkRecord{nullptr, 0};
    // Made for the first chunk large enough to be backed ahead of use.
    PPagePopulator* m_populator = nullptr;
};

// A pool shared between threads: allocate, free and compact run under its
// mutex.
class PBlockPoolLocked : public PBlockPool {
public:
    PBlockPoolLocked(uint32_t elementSize, uint32_t elementsPerChunk, const char* name);
    ~PBlockPoolLocked() override;

    void* allocate() override;
    void free(void* block) override;
    void compact() override;

private:
    PMutex m_mutex;
};

// Size of the header in front of every poolAllocate object; its first word
// names the owning pool (null: the aligned heap).
constexpr size_t kPoolHeaderSize = 16;

// An object 16 bytes into a block of the pool (size is then ignored) or, for
// a null pool, of an aligned heap block of size + 16; null when out of memory.
void* poolAllocate(size_t size, PBlockPool* pool);
// poolAllocate from a pool that is a PBlockPool itself, not of a kind that
// locks (the caller knows its type): the block is taken without a call.
inline void* poolAllocatePlain(PBlockPool& pool)
{
    void* block = pool.PBlockPool::allocate();
    if (!block)
        return nullptr;
    *static_cast<PBlockPool**>(block) = &pool;
    return static_cast<uint8_t*>(block) + kPoolHeaderSize;
}
// Gives back a block by its start (the header), to the pool or to the heap.
void poolFree(void* blockStart, PBlockPool* pool);
// Gives back the block of a poolAllocate object, reading its pool from the
// header (null ignored).
void poolFreeObject(void* object);

} // namespace Zaviz
