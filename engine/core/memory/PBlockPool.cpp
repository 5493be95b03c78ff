#include "engine/core/memory/PBlockPool.h"

#include <atomic>

#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/memory/PPagePopulator.h"
#include "engine/core/memory/PThreadKeptBlocks.h"

namespace Zaviz {

namespace {

std::atomic<size_t> g_populateThreshold{PBlockPool::kDefaultPopulateThreshold};

// The lines that freeing a chunk of `bytes` at `start` reads: the aligned
// heap's word just in front of it, the C library's header a few words
// further, and the header of the block behind it.
inline void prefetchChunkEdges(const uint8_t* start, size_t bytes)
{
    __builtin_prefetch(start - sizeof(void*));
    __builtin_prefetch(start - 48);
    __builtin_prefetch(start + bytes + 16);
}

// Chunks of small pools freed on this thread are kept for the next pool
// that grows by the same number of bytes: a database made and dropped again
// and again (small files loaded one after another) then takes its chunks back
// without the C library's search of its bins for blocks of that size. Kept
// chunks are the aligned heap's, at the pools' alignment, so a chunk taken
// from there is freed as any other.
using KeptChunks = PThreadKeptBlocks<PBlockPool, 16>;
constexpr size_t kMostKeptChunkBytes = size_t(32) * 1024;

void* allocateChunk(size_t bytes)
{
    if (void* start = KeptChunks::take(bytes))
        return start;
    return alignedAllocate(bytes, PBlockPool::kBlockGranularity);
}

void freeChunk(void* start, size_t bytes)
{
    if (bytes > kMostKeptChunkBytes || !KeptChunks::keep(start, bytes))
        alignedFree(start);
}

} // namespace

PBlockPool::PBlockPool(uint32_t elementSize, uint32_t elementsPerChunk, const char* name)
    : m_elementSize(elementSize <= kBlockGranularity
                        ? kBlockGranularity
                        : (elementSize + kBlockGranularity - 1) / kBlockGranularity * kBlockGranularity),
      m_elementsPerChunk(elementsPerChunk ? elementsPerChunk : 1), m_name(name ? name : "")
{
}

PBlockPool::~PBlockPool()
{
    releaseChunks();
    delete m_populator;
}

void PBlockPool::setPopulateThreshold(size_t bytes)
{
    g_populateThreshold.store(bytes, std::memory_order_relaxed);
}

size_t PBlockPool::getPopulateThreshold()
{
    return g_populateThreshold.load(std::memory_order_relaxed);
}

bool PBlockPool::isPopulating() const
{
    return m_populator && m_populator->isRunning();
}

void PBlockPool::startPopulating(uint8_t* start, size_t bytes)
{
    const size_t threshold = getPopulateThreshold();
    if (threshold == 0 || bytes < threshold)
        return;
    // One job per pool: the older chunk is in use by now.
    finishPopulating();
    if (!m_populator)
        m_populator = new PPagePopulator;
    // Without a job the pages are backed on first use, as before.
    if (m_populator)
        m_populator->start(start, bytes);
}

void PBlockPool::finishPopulating()
{
    if (m_populator)
        m_populator->finish();
}

void* PBlockPool::allocateSlow()
{
    if (FreeBlock* block = m_waitingHead) {
        m_waitingHead = block->next;
        return block;
    }
    grow(m_elementsPerChunk);
    if (m_bumpNext == m_bumpEnd)
        return nullptr;
    void* block = m_bumpNext;
    m_bumpNext += m_elementSize;
    return block;
}

bool PBlockPool::reserveChunkRecord()
{
    return reserveChunkRecords(uint64_t(m_chunkCount) + 1);
}

bool PBlockPool::reserveChunkRecords(uint64_t needed)
{
    if (needed <= m_chunkCapacity)
        return true;
    if (needed > UINT32_MAX / 2)
        return false;
    if (needed == 1 && !m_chunks) {
        m_chunks = &m_firstChunkRecord;
        m_chunkCapacity = 1;
        return true;
    }
    uint32_t capacity = m_chunkCapacity > 1 ? m_chunkCapacity * 2 : 4;
    while (capacity < needed)
        capacity *= 2;
    Chunk* chunks = static_cast<Chunk*>(alignedAllocate(sizeof(Chunk) * capacity, alignof(Chunk)));
    if (!chunks)
        return false;
    for (uint32_t i = 0; i < m_chunkCount; ++i)
        chunks[i] = m_chunks[i];
    const uint32_t count = m_chunkCount;
    releaseChunkRecords();
    m_chunks = chunks;
    m_chunkCount = count;
    m_chunkCapacity = capacity;
    return true;
}

void PBlockPool::releaseChunkRecords()
{
    if (m_chunks != &m_firstChunkRecord)
        alignedFree(m_chunks);
    m_chunks = nullptr;
    m_chunkCapacity = 0;
}

bool PBlockPool::grow(uint32_t count, bool backAhead)
{
    if (count == 0)
        return false;
    // The record is made first: a chunk that could not be recorded would
    // never be released, and compaction would drop its free blocks.
    if (!reserveChunkRecord())
        return false;
    if (uint64_t(count) * m_elementSize > SIZE_MAX)
        return false;
    uint8_t* start = static_cast<uint8_t*>(allocateChunk(size_t(count) * m_elementSize));
    if (!start)
        return false;
    m_chunks[m_chunkCount++] = Chunk{start, count};
    // Blocks that are free now wait behind the new chunk, in their order:
    // a reservation is handed out first, in address order.
    m_waitingHead = gatherUnused();
    // Blocks are carved from the chunk as they are asked for, so that a
    // large reservation touches no memory until it is used.
    m_bumpNext = start;
    m_bumpEnd = start + size_t(count) * m_elementSize;
    if (backAhead)
        startPopulating(start, size_t(count) * m_elementSize);
    return true;
}

uint8_t* PBlockPool::lendRun(uint32_t count)
{
    if (count == 0 || uint64_t(m_bumpEnd - m_bumpNext) < uint64_t(count) * m_elementSize)
        return nullptr;
    uint8_t* start = m_bumpNext;
    m_bumpNext += size_t(count) * m_elementSize;
    return start;
}

bool PBlockPool::borrowRun(uint8_t* start, uint32_t count)
{
    if (!start || count == 0 || m_chunkCount != 0 || m_freeHead || m_waitingHead || m_bumpNext != m_bumpEnd)
        return false;
    m_bumpNext = start;
    m_bumpEnd = start + size_t(count) * m_elementSize;
    return true;
}

bool PBlockPool::prepareToAdopt(const PBlockPool& other)
{
    if (&other == this || other.m_elementSize != m_elementSize)
        return false;
    return reserveChunkRecords(uint64_t(m_chunkCount) + other.m_chunkCount);
}

void PBlockPool::adoptChunks(PBlockPool& other)
{
    other.finishPopulating();
    FreeBlock* unused = other.gatherUnused();
    for (uint32_t i = 0; i < other.m_chunkCount; ++i)
        m_chunks[m_chunkCount++] = other.m_chunks[i];
    other.releaseChunkRecords();
    other.m_chunkCount = 0;
    // Its free blocks go behind this pool's own.
    if (unused) {
        if (m_freeTail)
            m_freeTail->next = unused;
        else
            m_freeHead = unused;
        m_freeTail = lastOf(unused);
    }
}

PBlockPool::FreeBlock* PBlockPool::lastOf(FreeBlock* block)
{
    while (block && block->next)
        block = block->next;
    return block;
}

PBlockPool::FreeBlock* PBlockPool::gatherUnused()
{
    FreeBlock* head = m_freeHead;
    FreeBlock* tail = m_freeTail;
    // The uncarved blocks of the newest chunk join the free list's end, in
    // address order.
    for (uint8_t* block = m_bumpNext; block < m_bumpEnd; block += m_elementSize) {
        FreeBlock* carved = reinterpret_cast<FreeBlock*>(block);
        carved->next = nullptr;
        if (tail)
            tail->next = carved;
        else
            head = carved;
        tail = carved;
    }
    // Then the blocks that were already waiting.
    if (tail)
        tail->next = m_waitingHead;
    else
        head = m_waitingHead;
    m_freeHead = m_freeTail = nullptr;
    m_bumpNext = m_bumpEnd = nullptr;
    m_waitingHead = nullptr;
    return head;
}

void PBlockPool::compact()
{
    if (m_chunkCount == 0)
        return;
    m_freeHead = gatherUnused();
    m_freeTail = lastOf(m_freeHead);
    struct ChunkFreeList {
        FreeBlock* head;
        FreeBlock* tail;
        uint32_t freeCount;
        const uint8_t* end;
    };
    ChunkFreeList* lists = static_cast<ChunkFreeList*>(
        alignedAllocate(sizeof(ChunkFreeList) * m_chunkCount, alignof(ChunkFreeList)));
    if (!lists)
        return;
    for (uint32_t i = 0; i < m_chunkCount; ++i)
        lists[i] = ChunkFreeList{nullptr, nullptr, 0,
                                 m_chunks[i].start + size_t(m_chunks[i].elementCount) * m_elementSize};

    // Sort the free blocks onto the lists of their chunks. A block of no
    // chunk (freed here by mistake) stays on the pool's list rather than
    // being lost.
    FreeBlock* strays = nullptr;
    while (FreeBlock* block = m_freeHead) {
        m_freeHead = block->next;
        const uint8_t* address = reinterpret_cast<const uint8_t*>(block);
        uint32_t owner = 0;
        while (owner < m_chunkCount && !(address >= m_chunks[owner].start && address < lists[owner].end))
            ++owner;
        if (owner == m_chunkCount) {
            block->next = strays;
            strays = block;
            continue;
        }
        ChunkFreeList& list = lists[owner];
        block->next = list.head;
        list.head = block;
        if (!list.tail)
            list.tail = block;
        ++list.freeCount;
    }
    m_freeHead = strays;

    // From the last chunk to the first: free the wholly free chunks (the last
    // record takes the freed one's place), put the others' blocks in front.
    uint32_t remaining = m_chunkCount;
    for (uint32_t i = m_chunkCount; i-- > 0;) {
        if (lists[i].freeCount == m_chunks[i].elementCount) {
            finishPopulating();
            freeChunk(m_chunks[i].start, size_t(m_chunks[i].elementCount) * m_elementSize);
            m_chunks[i] = m_chunks[remaining - 1];
            lists[i] = lists[remaining - 1];
            --remaining;
        } else if (lists[i].head) {
            lists[i].tail->next = m_freeHead;
            m_freeHead = lists[i].head;
        }
    }
    alignedFree(lists);
    m_freeTail = lastOf(m_freeHead);
    m_chunkCount = remaining;
    if (m_chunkCount == 0)
        releaseChunkRecords();
}

void PBlockPool::releaseChunks()
{
    finishPopulating();
    // Freeing a chunk reads the words in front of it (the aligned heap's and
    // the C library's), which no one has read since it was made: a pool of
    // many small chunks (a part loaded apart) fetches them a few chunks
    // ahead, so that their misses overlap.
    constexpr uint32_t kFetchAhead = 8;
    for (uint32_t i = 0; i < m_chunkCount && i < kFetchAhead; ++i)
        prefetchChunkEdges(m_chunks[i].start, size_t(m_chunks[i].elementCount) * m_elementSize);
    for (uint32_t i = 0; i < m_chunkCount; ++i) {
        if (i + kFetchAhead < m_chunkCount)
            prefetchChunkEdges(m_chunks[i + kFetchAhead].start,
                               size_t(m_chunks[i + kFetchAhead].elementCount) * m_elementSize);
        freeChunk(m_chunks[i].start, size_t(m_chunks[i].elementCount) * m_elementSize);
    }
    releaseChunkRecords();
    m_chunkCount = 0;
    m_freeHead = m_freeTail = nullptr;
    m_bumpNext = m_bumpEnd = nullptr;
    m_waitingHead = nullptr;
}

void PBlockPool::destroyAndFree(uint32_t flags)
{
    if (flags & 1) {
        delete this;
        return;
    }
    releaseChunks();
}

PBlockPoolLocked::PBlockPoolLocked(uint32_t elementSize, uint32_t elementsPerChunk, const char* name)
    : PBlockPool(elementSize, elementsPerChunk, name)
{
    m_mutex.initialise();
}

PBlockPoolLocked::~PBlockPoolLocked()
{
    m_mutex.terminate();
}

void* PBlockPoolLocked::allocate()
{
    PMutexLock lock(&m_mutex);
    return PBlockPool::allocate();
}

void PBlockPoolLocked::free(void* block)
{
    PMutexLock lock(&m_mutex);
    PBlockPool::free(block);
}

void PBlockPoolLocked::compact()
{
    PMutexLock lock(&m_mutex);
    PBlockPool::compact();
}

void* poolAllocate(size_t size, PBlockPool* pool)
{
    void* block;
    if (pool) {
        block = pool->allocate();
    } else {
        if (size > SIZE_MAX - kPoolHeaderSize)
            return nullptr;
        block = alignedAllocate(size + kPoolHeaderSize, 16);
    }
    if (!block)
        return nullptr;
    *static_cast<PBlockPool**>(block) = pool;
    return static_cast<uint8_t*>(block) + kPoolHeaderSize;
}

void poolFree(void* blockStart, PBlockPool* pool)
{
    if (!blockStart)
        return;
    if (pool)
        pool->free(blockStart);
    else
        alignedFree(blockStart);
}

void poolFreeObject(void* object)
{
    if (!object)
        return;
    void* blockStart = static_cast<uint8_t*>(object) - kPoolHeaderSize;
    poolFree(blockStart, *static_cast<PBlockPool**>(blockStart));
}

} // namespace Zaviz
