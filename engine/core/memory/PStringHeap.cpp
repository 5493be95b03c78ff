#include "engine/core/memory/PStringHeap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>

#include "engine/core/containers/PRedBlackTree.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/threads/PSpinWait.h"

namespace Zaviz {

namespace PStringHeapCache {

std::atomic<uint64_t> g_generation{0};
constinit thread_local Lists t_lists{};

} // namespace PStringHeapCache

namespace {

using PStringHeapCache::CachedBlock;
using PStringHeapCache::g_generation;
using PStringHeapCache::kSizeClasses;
using PStringHeapCache::t_lists;
using PStringHeapCache::tagOf;

struct FreeBlock {
    PRedBlackTreeNode node;
    size_t size;
};
static_assert(sizeof(FreeBlock) <= PStringHeap::kSmallestBlock, "a free block must fit the smallest block");
static_assert(PStringHeap::kLargestBlock / PStringHeap::kBlockGranularity <= 255, "header byte overflow");

struct Page {
    Page* next;
    size_t size;
};
constexpr size_t kPageHeader = (sizeof(Page) + 15) / 16 * 16;

struct Heap {
    size_t pageSize = 10240;
    Page* pages = nullptr;
    PRedBlackTree freeBlocks;
    // A leaf lock (nothing else is taken under it): a plain mutex, which
    // lets the next thread in without handing the lock over through a
    // wake-up when threads making names meet at it.
    std::mutex mutex;
};

Heap& heap()
{
    // Never destroyed: strings may be freed by code running at exit.
    static Heap* const instance = new Heap;
    return *instance;
}

// How long a thread asks again for the heap's mutex, held by another,
// before sleeping on it. Threads making names (a load's) or giving many back
// at once (a destruction's) meet at the mutex, each holding it some
// microseconds at a time: one that slept there would be woken only much
// later on some machines, behind the others.
constexpr auto kLockTries = std::chrono::microseconds(60);

void lockHeapSoon(Heap& h)
{
    lockSoon(h.mutex, kLockTries);
}

void lockHeapSoon(std::unique_lock<std::mutex>& lock)
{
    lockSoon(*lock.mutex(), kLockTries);
    lock = std::unique_lock<std::mutex>(*lock.mutex(), std::adopt_lock);
}

int compareAddresses(const PRedBlackTreeNode* a, const PRedBlackTreeNode* b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int compareAddressKey(const void* key, const PRedBlackTreeNode* node)
{
    const void* address = node;
    return key < address ? -1 : (key > address ? 1 : 0);
}

FreeBlock* blockOf(PRedBlackTreeNode* node)
{
    return reinterpret_cast<FreeBlock*>(node);
}

uint8_t* addressOf(FreeBlock* block)
{
    return reinterpret_cast<uint8_t*>(block);
}

FreeBlock* makeFreeBlock(uint8_t* address, size_t size)
{
    FreeBlock* block = new (address) FreeBlock;
    block->size = size;
    return block;
}

struct AddressRange {
    const uint8_t* begin;
    const uint8_t* end;
};

// 0 for a free block that shares a byte with the range (free blocks never
// overlap, so the tree's address order finds it).
int compareOverlapKey(const void* key, const PRedBlackTreeNode* node)
{
    const AddressRange* range = static_cast<const AddressRange*>(key);
    const uint8_t* start = reinterpret_cast<const uint8_t*>(node);
    if (range->end <= start)
        return -1;
    return start + reinterpret_cast<const FreeBlock*>(node)->size <= range->begin ? 1 : 0;
}

// Under the mutex: whether any of the bytes is free already.
bool overlapsFree(const Heap& h, const uint8_t* address, size_t size)
{
    const AddressRange range{address, address + size};
    return h.freeBlocks.find(&range, compareOverlapKey) != nullptr;
}

// Under the mutex: puts the block into the tree and merges it with the free
// blocks that touch it. False when any of it is free already (a block freed
// twice, merged with its neighbours or not), which is then ignored: the
// header byte of a block that lies inside a free block is not its size. A
// block freed twice that now begins a free block can read as zero bytes,
// which no overlap finds: it is ignored too.
bool releaseBlock(Heap& h, uint8_t* address, size_t size)
{
    if (size == 0 || overlapsFree(h, address, size))
        return false;
    FreeBlock* block = makeFreeBlock(address, size);
    h.freeBlocks.insert(&block->node, compareAddresses);
    PRedBlackTreeNode* before = h.freeBlocks.predecessor(&block->node);
    if (before && addressOf(blockOf(before)) + blockOf(before)->size == address) {
        blockOf(before)->size += block->size;
        h.freeBlocks.erase(&block->node);
        block = blockOf(before);
    }
    PRedBlackTreeNode* after = h.freeBlocks.successor(&block->node);
    if (after && addressOf(block) + block->size == addressOf(blockOf(after))) {
        block->size += blockOf(after)->size;
        h.freeBlocks.erase(after);
    }
    return true;
}

bool addPage(Heap& h)
{
    uint8_t* memory = static_cast<uint8_t*>(alignedAllocate(kPageHeader + h.pageSize, 16));
    if (!memory)
        return false;
    Page* page = reinterpret_cast<Page*>(memory);
    page->next = h.pages;
    page->size = h.pageSize;
    h.pages = page;
    releaseBlock(h, memory + kPageHeader, h.pageSize);
    return true;
}

// A page may come back at the address of a page of an earlier heap, with
// the tags of blocks cached then still in it: a block leaving the pages
// carries none.
void clearCachedTag(uint8_t* address)
{
    std::memset(address + 8, 0, sizeof(uintptr_t));
}

// Under the mutex: first fit by address; a larger block gives its tail.
uint8_t* takeBlock(Heap& h, size_t size)
{
    for (PRedBlackTreeNode* node = h.freeBlocks.first(); node; node = h.freeBlocks.successor(node)) {
        FreeBlock* block = blockOf(node);
        if (block->size < size)
            continue;
        uint8_t* address = addressOf(block);
        // The rest must still hold a free block. A block taken whole is at
        // most size + kSmallestBlock bytes, which the header byte still holds.
        if (block->size >= size + PStringHeap::kSmallestBlock) {
            block->size -= size;
            address += block->size;
        } else {
            size = block->size;
            h.freeBlocks.erase(node);
        }
        address[0] = static_cast<uint8_t>(size / PStringHeap::kBlockGranularity);
        clearCachedTag(address);
        return address;
    }
    return nullptr;
}

bool isCached(const uint8_t* address);

void freeLocked(Heap& h, const char* text)
{
    uint8_t* address = reinterpret_cast<uint8_t*>(const_cast<char*>(text)) - 1;
    if (isCached(address))
        return;
    releaseBlock(h, address, size_t(address[0]) * PStringHeap::kBlockGranularity);
}

// Each thread keeps the blocks it frees on a list per block size and hands
// them out again without the heap's lock: names are freed and made again
// in the same sizes all the time. A cached block holds the next block of its
// list and a tag made from its own address, which tells a second free of it.
// Lists are bounded; the heap's own counts and page release first give the
// calling thread's blocks back, and a thread gives its blocks back as it ends.
// Indexed by the header byte: a block taken whole may be a little larger
// than the largest request.
// A list holds up to kCachedBytes of blocks (at least kCachedLeast of them);
// an empty list is refilled with up to kRefill blocks (kRefillBytes at
// most) under one lock.
constexpr size_t kCachedBytes = 64 * 1024;
constexpr uint32_t kCachedLeast = 32;
constexpr uint32_t kRefill = 32;
// A refill takes no more than these bytes (one block at least), so that a
// few strings of a size do not take much of a page. A thread that keeps
// refilling one size (a load making names) doubles its refills up to
// kLargestRefillBytes, one run cut from a page: threads loading side by side
// then seldom meet at the heap's lock.
constexpr size_t kRefillBytes = 1024;
constexpr size_t kLargestRefillBytes = 4096;
constexpr uint32_t kLargestRefill = uint32_t(kLargestRefillBytes / PStringHeap::kSmallestBlock);
static_assert(sizeof(CachedBlock) <= PStringHeap::kSmallestBlock,
              "a cached block must fit the smallest block");
static_assert(offsetof(CachedBlock, tag) == 8, "the pages clear the tag at this offset");

bool isCached(const uint8_t* address)
{
    const CachedBlock* block = reinterpret_cast<const CachedBlock*>(address);
    return block->tag == tagOf(block);
}

class ThreadCache {
public:
    // Strings freed by code that runs later in the thread's end go straight
    // back to the pages.
    ~ThreadCache()
    {
        flush();
        for (List& list : m_lists)
            list.room = list.limit = 0;
    }

    Heap& owner() const { return *m_heap; }

    // The lists, emptied first when they were filled under another heap.
    bool use(const Heap&)
    {
        const uint64_t current = g_generation.load(std::memory_order_acquire);
        if (m_generation != current) {
            for (size_t units = 0; units < kSizeClasses; ++units) {
                const size_t fit = units ? kCachedBytes / (units * PStringHeap::kBlockGranularity) : 0;
                const uint32_t limit = uint32_t(fit > kCachedLeast ? fit : kCachedLeast);
                m_lists[units] = List{nullptr, limit, limit, nullptr, nullptr};
                m_refills[units] = uint32_t(kRefillBytes);
            }
            m_generation = current;
        }
        return (current & 1) != 0;
    }

    uint8_t* take(size_t units)
    {
        List& list = m_lists[units];
        CachedBlock* block = list.head;
        if (!block) {
            uint8_t* next = list.next;
            if (next == list.end)
                return nullptr;
            list.next = next + units * PStringHeap::kBlockGranularity;
            ++list.room;
            next[0] = static_cast<uint8_t>(units);
            clearCachedTag(next);
            return next;
        }
        list.head = block->next;
        ++list.room;
        block->tag = 0;
        return block->header;
    }

    // The blocks [begin, end) of the size, cut from a page of the thread's
    // own, handed out after the list's; its run is empty and the list has
    // room for them.
    void startRun(size_t units, uint8_t* begin, uint8_t* end)
    {
        List& list = m_lists[units];
        list.next = begin;
        list.end = end;
        list.room -= uint32_t(size_t(end - begin) / (units * PStringHeap::kBlockGranularity));
    }

    // Blocks the list of the size has room for.
    uint32_t room(size_t units) const { return m_lists[units].room; }

    // The `count` blocks of the size that lie side by side from `run` on
    // go onto the list in one pass, as keep would take them lowest first,
    // so that the highest of them is handed out next; the list has room for
    // them.
    void keepRun(size_t units, uint8_t* run, uint32_t count)
    {
        List& list = m_lists[units];
        const size_t size = units * PStringHeap::kBlockGranularity;
        CachedBlock* head = list.head;
        for (uint32_t i = 0; i < count; ++i) {
            CachedBlock* block = reinterpret_cast<CachedBlock*>(run + size * i);
            block->header[0] = static_cast<uint8_t>(units);
            block->tag = tagOf(block);
            block->next = head;
            head = block;
        }
        list.head = head;
        list.room -= count;
    }

    // False when the list is full; true (and nothing done) for a block that
    // is in a cache already.
    bool keep(uint8_t* address, size_t units)
    {
        if (isCached(address))
            return true;
        CachedBlock* block = reinterpret_cast<CachedBlock*>(address);
        List& list = m_lists[units];
        if (list.room == 0)
            return false;
        block->tag = tagOf(block);
        block->next = list.head;
        list.head = block;
        --list.room;
        return true;
    }

    // Gives every cached block back to the heap.
    void flush();

    // Bytes the next refill of the size takes, doubled by each refill.
    size_t takeRefillBytes(size_t units, size_t pageSize)
    {
        uint32_t& refill = m_refills[units];
        const size_t bytes = refill;
        const size_t next = bytes * 2;
        if (next <= kLargestRefillBytes && next <= pageSize / 2)
            refill = uint32_t(next);
        return bytes;
    }

private:
    using List = PStringHeapCache::List;

    Heap* const m_heap = &heap();
    // The thread's lists live apart, plain data that PStringHeap's inline
    // paths reach without this object: it is made (and its end, which gives
    // the blocks back, registered) on the thread's first call out of line,
    // before the lists serve.
    uint64_t& m_generation = t_lists.generation;
    List (&m_lists)[kSizeClasses] = t_lists.lists;
    uint32_t (&m_refills)[kSizeClasses] = t_lists.refills;
};

ThreadCache& threadCache()
{
    thread_local ThreadCache cache;
    return cache;
}

void ThreadCache::flush()
{
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    // Blocks of an earlier heap lie in pages that are gone: only the lists
    // are dropped.
    const bool current =
        m_generation == g_generation.load(std::memory_order_acquire) && (m_generation & 1) != 0;
    for (size_t units = 0; units < kSizeClasses; ++units) {
        List& list = m_lists[units];
        while (current && list.head) {
            CachedBlock* block = list.head;
            list.head = block->next;
            block->tag = 0;
            releaseBlock(h, block->header, units * PStringHeap::kBlockGranularity);
        }
        // The run goes back as one free block.
        if (current && list.next != list.end)
            releaseBlock(h, list.next, size_t(list.end - list.next));
        list.head = nullptr;
        list.next = list.end = nullptr;
        list.room = list.limit;
        // Refills grow again from the smallest: what the thread makes after
        // its blocks went back is a new pattern.
        m_refills[units] = uint32_t(kRefillBytes);
    }
}

// The calling thread's cached blocks go back to the heap before it counts
// or releases them.
void flushThreadCache()
{
    ThreadCache& cache = threadCache();
    if (cache.use(heap()))
        cache.flush();
}

} // namespace

PResult PStringHeap::initialise(size_t pageSize)
{
    Heap& h = heap();
    terminate();
    std::lock_guard<std::mutex> lock(h.mutex);
    size_t size = pageSize / kBlockGranularity * kBlockGranularity;
    h.pageSize = size < kLargestBlock ? kLargestBlock : size;
    g_generation.fetch_add(1, std::memory_order_acq_rel);
    return P_OK;
}

void PStringHeap::terminate()
{
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    if (g_generation.load(std::memory_order_acquire) & 1)
        g_generation.fetch_add(1, std::memory_order_acq_rel);
    h.freeBlocks.clear();
    while (Page* page = h.pages) {
        h.pages = page->next;
        alignedFree(page);
    }
}

bool PStringHeap::isActive()
{
    return (g_generation.load(std::memory_order_acquire) & 1) != 0;
}

namespace {

// Strings too long for the pages.
[[gnu::noinline]] char* allocateLarge(size_t n)
{
    uint8_t* block = static_cast<uint8_t*>(alignedAllocate(n + 1, 8));
    if (!block)
        return nullptr;
    block[0] = 0;
    return reinterpret_cast<char*>(block + 1);
}

// Under the mutex: a run of `size` bytes cut from the tail of the first
// free block (by address) that keeps a free block after the cut or is taken
// whole; null when none is large enough. The caller cuts the run into
// blocks.
uint8_t* takeRun(Heap& h, size_t size)
{
    for (PRedBlackTreeNode* node = h.freeBlocks.first(); node; node = h.freeBlocks.successor(node)) {
        FreeBlock* block = blockOf(node);
        if (block->size == size) {
            h.freeBlocks.erase(node);
            return addressOf(block);
        }
        if (block->size >= size + PStringHeap::kSmallestBlock) {
            block->size -= size;
            return addressOf(block) + block->size;
        }
    }
    return nullptr;
}

// A thread whose refills of one short size (at least 32 to a page) have
// grown to the largest (a load naming its objects) takes a new page of its
// own for each further refill:
// the page is only recorded under the lock, with no walk over the free
// blocks. Its first block is handed out now and the blocks after it become
// the run of the thread's list of the size (as many as the list has room
// for), handed out in address order, each written only as it is taken. What
// the run leaves of the page is a free block like any other.
// Null when no page can be had.
[[gnu::noinline]] char* allocateFromNewPage(ThreadCache& cache, Heap& h, size_t size)
{
    const size_t units = size / PStringHeap::kBlockGranularity;
    uint8_t* memory = static_cast<uint8_t*>(alignedAllocate(kPageHeader + h.pageSize, 16));
    if (!memory)
        return nullptr;
    uint8_t* data = memory + kPageHeader;
    size_t count = h.pageSize / size;
    // A rest too small to be a free block goes back with the last block.
    if (h.pageSize - count * size != 0 && h.pageSize - count * size < PStringHeap::kSmallestBlock)
        --count;
    const size_t kept = std::min<size_t>(count - 1, cache.room(units));
    const size_t used = (kept + 1) * size;
    {
        lockHeapSoon(h);
        std::lock_guard<std::mutex> lock(h.mutex, std::adopt_lock);
        Page* page = reinterpret_cast<Page*>(memory);
        page->next = h.pages;
        page->size = h.pageSize;
        h.pages = page;
        if (used < h.pageSize)
            releaseBlock(h, data + used, h.pageSize - used);
    }
    data[0] = static_cast<uint8_t>(units);
    clearCachedTag(data);
    cache.startRun(units, data + size, data + used);
    return reinterpret_cast<char*>(data + 1);
}

// A block of the size from the pages, the thread's list of that size refilled
// with more blocks of it under the same lock. Names come many at a time in
// the same few sizes: a refill is one run cut from a free block and split
// into blocks outside the lock, as the blocks cut one by one from the tail of
// that free block would be; only when no free block holds the run are the
// blocks taken one by one.
[[gnu::noinline]] char* allocateFromPages(ThreadCache& cache, Heap& h, size_t size)
{
    const size_t units = size / PStringHeap::kBlockGranularity;
    const size_t refill = cache.takeRefillBytes(units, h.pageSize);
    if (refill >= kLargestRefillBytes && size * 32 <= h.pageSize) {
        if (char* made = allocateFromNewPage(cache, h, size))
            return made;
    }
    const size_t fit = refill / size;
    const uint32_t wanted = fit < kLargestRefill ? uint32_t(fit) : kLargestRefill;
    uint8_t* taken[kLargestRefill];
    uint8_t* run = nullptr;
    uint32_t count = 0;
    {
        lockHeapSoon(h);
        std::lock_guard<std::mutex> lock(h.mutex, std::adopt_lock);
        if (wanted > 1)
            run = takeRun(h, size * wanted);
        if (!run) {
            taken[0] = takeBlock(h, size);
            if (!taken[0]) {
                if (!addPage(h))
                    return nullptr;
                if (wanted > 1)
                    run = takeRun(h, size * wanted);
                if (!run) {
                    taken[0] = takeBlock(h, size);
                    if (!taken[0])
                        return nullptr;
                }
            }
        }
        // More blocks of the size while the free blocks give them without a
        // new page; a block that would be taken whole and larger stays.
        count = 1;
        while (!run && count < wanted && count < kRefill && taken[0][0] == units) {
            PRedBlackTreeNode* node = h.freeBlocks.first();
            while (node && blockOf(node)->size < size)
                node = h.freeBlocks.successor(node);
            if (!node ||
                (blockOf(node)->size != size && blockOf(node)->size < size + PStringHeap::kSmallestBlock))
                break;
            taken[count++] = takeBlock(h, size);
        }
    }
    if (run && cache.room(units) >= wanted - 1) {
        // The highest block first, as cuts from the tail give them; the
        // others wait on the list, the next highest on top.
        cache.keepRun(units, run, wanted - 1);
        uint8_t* const highest = run + size * (wanted - 1);
        highest[0] = static_cast<uint8_t>(units);
        clearCachedTag(highest);
        return reinterpret_cast<char*>(highest + 1);
    }
    if (run) {
        // The highest block first, as cuts from the tail give them.
        for (count = 0; count < wanted; ++count) {
            taken[count] = run + size * (wanted - 1 - count);
            taken[count][0] = static_cast<uint8_t>(units);
            clearCachedTag(taken[count]);
        }
    }
    // Handed out in the order they were cut; those the list takes no more
    // of (a thread that is ending) go back.
    for (uint32_t i = count; i-- > 1;) {
        if (!cache.keep(taken[i], units)) {
            std::lock_guard<std::mutex> lock(h.mutex);
            releaseBlock(h, taken[i], size);
        }
    }
    return reinterpret_cast<char*>(taken[0] + 1);
}

// A block the thread's full list has no room for.
[[gnu::noinline]] void freeToPages(Heap& h, const char* text)
{
    std::lock_guard<std::mutex> lock(h.mutex);
    freeLocked(h, text);
}

} // namespace

char* PStringHeap::allocateShared(size_t n)
{
    ThreadCache& cache = threadCache();
    Heap& h = cache.owner();
    if (!cache.use(h) || n > SIZE_MAX - kBlockGranularity)
        return nullptr;
    size_t size = (n + 1 + kBlockGranularity - 1) / kBlockGranularity * kBlockGranularity;
    if (size < kSmallestBlock)
        size = kSmallestBlock;
    if (size > kLargestBlock)
        return allocateLarge(n);
    if (uint8_t* cached = cache.take(size / kBlockGranularity))
        return reinterpret_cast<char*>(cached + 1);
    return allocateFromPages(cache, h, size);
}

void PStringHeap::freeShared(const char* text)
{
    ThreadCache& cache = threadCache();
    Heap& h = cache.owner();
    if (!text || !cache.use(h))
        return;
    const uint8_t header = reinterpret_cast<const uint8_t*>(text)[-1];
    if (header == 0) {
        // As in freeBatch: not a block of the pages freed twice.
        {
            std::lock_guard<std::mutex> lock(h.mutex);
            if (overlapsFree(h, reinterpret_cast<const uint8_t*>(text) - 1, 1))
                return;
        }
        alignedFree(const_cast<char*>(text) - 1);
        return;
    }
    uint8_t* address = reinterpret_cast<uint8_t*>(const_cast<char*>(text)) - 1;
    if (!cache.keep(address, header))
        freeToPages(h, text);
}

namespace {

// The blocks of a batch sorted by address at a time: a batch of names made
// one after the other holds runs of neighbouring blocks, and a run goes into
// the free tree as one block, with one look-up and one insertion.
constexpr uint32_t kSortedBlocks = 256;
// Runs of touching blocks found outside the lock, joined and given back
// under it this many at a time.
constexpr uint32_t kHeldRuns = 256;

struct BlockRun {
    uint8_t* begin;
    uint8_t* end;
    // More than one block: the run goes back as one, unless any of it is
    // free already.
    bool joined;
};

// Blocks in address order. A batch of names taken from objects in the order
// they were made, or newest first, is in order or in reverse order already:
// it is kept, or turned, rather than sorted.
void sortAddresses(uint8_t** blocks, uint32_t count)
{
    uint32_t rising = 1;
    while (rising < count && blocks[rising - 1] <= blocks[rising])
        ++rising;
    if (rising == count)
        return;
    uint32_t falling = 1;
    while (falling < count && blocks[falling - 1] >= blocks[falling])
        ++falling;
    if (falling == count)
        std::reverse(blocks, blocks + count);
    else
        std::sort(blocks, blocks + count);
}

// The texts of a batch since the last block of the aligned heap in it, for a
// run that meets a free block.
struct BatchTexts {
    const char* const* texts;
    uint32_t count;
};

// Under the mutex: the runs given back. A run that meets a free block (a
// block given twice) goes back block by block, as single frees do: the
// batch's blocks that lie in it, found in the batch itself (the sizes read
// past a block that begins a free block are the free block's own bytes, so
// the run's end is not to be trusted).
void releaseRuns(Heap& h, const BlockRun* runs, uint32_t count, const BatchTexts& batch)
{
    for (uint32_t i = 0; i < count; ++i) {
        const BlockRun& run = runs[i];
        const size_t bytes = size_t(run.end - run.begin);
        if (!run.joined || !overlapsFree(h, run.begin, bytes)) {
            releaseBlock(h, run.begin, bytes);
            continue;
        }
        for (uint32_t t = 0; t < batch.count; ++t) {
            const char* text = batch.texts[t];
            if (!text)
                continue;
            uint8_t* block = reinterpret_cast<uint8_t*>(const_cast<char*>(text)) - 1;
            if (block < run.begin || block >= run.end || block[0] == 0 || isCached(block))
                continue;
            releaseBlock(h, block, size_t(block[0]) * PStringHeap::kBlockGranularity);
        }
    }
}

// Outside the mutex: the runs in address order, runs that touch joined
// (the blocks of one page may fall into several sorted rounds of a batch
// not in order); then, under it, given back.
void releaseJoinedRuns(Heap& h, std::unique_lock<std::mutex>& lock, BlockRun* runs, uint32_t count,
                       const BatchTexts& batch)
{
    if (count == 0)
        return;
    std::sort(runs, runs + count, [](const BlockRun& a, const BlockRun& b) { return a.begin < b.begin; });
    uint32_t joined = 0;
    for (uint32_t i = 1; i < count; ++i) {
        // Touching, or sharing blocks (a block given twice in the batch):
        // both were read before any of them went back, and make one run.
        if (runs[i].begin <= runs[joined].end) {
            runs[joined].end = std::max(runs[joined].end, runs[i].end);
            runs[joined].joined = true;
        } else {
            runs[++joined] = runs[i];
        }
    }
    // Once any of the batch has gone back, the rest is read under the lock:
    // a block given twice in the batch is then met free, never reused.
    if (!lock.owns_lock())
        lockHeapSoon(lock);
    releaseRuns(h, runs, joined + 1, batch);
}

// Outside the mutex: the runs of touching blocks of the sorted blocks (a
// block given twice in the batch counted once), added to `runs`; a full
// array goes back under one lock.
void addRuns(Heap& h, std::unique_lock<std::mutex>& lock, uint8_t** blocks, uint32_t count, BlockRun* runs,
             uint32_t* runCount, const BatchTexts& batch)
{
    sortAddresses(blocks, count);
    for (uint32_t first = 0; first < count;) {
        uint8_t* begin = blocks[first];
        uint8_t* end = begin + size_t(begin[0]) * PStringHeap::kBlockGranularity;
        uint32_t last = first + 1;
        uint32_t distinct = 1;
        while (last < count && (blocks[last] == end || blocks[last] == blocks[last - 1])) {
            if (blocks[last] == end) {
                end += size_t(end[0]) * PStringHeap::kBlockGranularity;
                ++distinct;
            }
            ++last;
        }
        runs[(*runCount)++] = BlockRun{begin, end, distinct > 1};
        if (*runCount == kHeldRuns) {
            releaseJoinedRuns(h, lock, runs, *runCount, batch);
            *runCount = 0;
        }
        first = last;
    }
}

} // namespace

void PStringHeap::freeBatch(const char* const* texts, uint32_t count)
{
    if (!texts || !isActive())
        return;
    Heap& h = heap();
    // The blocks' headers are read, sorted and joined into runs outside the
    // lock (the blocks are the caller's until they go back); the lock is
    // held only while the runs enter the free tree, so that threads giving
    // back names side by side (a destruction's) wait little for each other.
    // Once part of the batch has gone back, the lock stays held to the end:
    // a block the batch holds twice could otherwise be taken by another
    // thread in between and read here as the caller's.
    BatchTexts batch{texts, count};
    uint8_t* blocks[kSortedBlocks];
    BlockRun runs[kHeldRuns];
    uint32_t pending = 0;
    uint32_t runCount = 0;
    std::unique_lock<std::mutex> lock(h.mutex, std::defer_lock);
    for (uint32_t i = 0; i < count; ++i) {
        const char* text = texts[i];
        if (!text)
            continue;
        uint8_t* address = reinterpret_cast<uint8_t*>(const_cast<char*>(text)) - 1;
        if (address[0] == 0) {
            // The runs before it go back first, so that a run looked for in
            // the batch (see releaseRuns) never reads this block once freed.
            addRuns(h, lock, blocks, pending, runs, &runCount, batch);
            releaseJoinedRuns(h, lock, runs, runCount, batch);
            pending = 0;
            runCount = 0;
            batch = BatchTexts{texts + i + 1, count - i - 1};
            // A block of the pages freed twice may read as one of the
            // aligned heap once free blocks cover its header.
            if (!lock.owns_lock())
                lockHeapSoon(lock);
            if (overlapsFree(h, address, 1))
                continue;
            alignedFree(address);
            continue;
        }
        if (isCached(address))
            continue;
        blocks[pending++] = address;
        if (pending == kSortedBlocks) {
            addRuns(h, lock, blocks, pending, runs, &runCount, batch);
            pending = 0;
        }
    }
    addRuns(h, lock, blocks, pending, runs, &runCount, batch);
    releaseJoinedRuns(h, lock, runs, runCount, batch);
}

void PStringHeap::giveBackThreadBlocks()
{
    flushThreadCache();
}

void PStringHeap::releaseFreePages()
{
    flushThreadCache();
    // Wholly free pages go back to the general heap a batch at a time, from
    // the highest address down: each then meets the neighbour it merges with
    // there just given back, its records in the cache, where in the list's
    // order (the order the pages were made in, by several threads) most met
    // cold ones: after a big scene's database the frees take about a third
    // of the time. The batch comes from the heap, being too large for every
    // thread's stack (the engine's workers have 10 KB); without memory, a
    // smaller one on the stack does.
    constexpr uint32_t kBatch = 512;
    constexpr uint32_t kBatchOnStack = 32;
    Page* onStack[kBatchOnStack];
    Page** const made = static_cast<Page**>(alignedAllocate(sizeof(Page*) * kBatch, alignof(Page*)));
    Page** const batch = made ? made : onStack;
    const uint32_t room = made ? kBatch : kBatchOnStack;
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    uint32_t count = 0;
    const auto giveBack = [batch, &count] {
        std::sort(batch, batch + count, std::greater<Page*>());
        for (uint32_t i = 0; i < count; ++i)
            alignedFree(batch[i]);
        count = 0;
    };
    for (Page** link = &h.pages; *link;) {
        Page* page = *link;
        uint8_t* data = reinterpret_cast<uint8_t*>(page) + kPageHeader;
        PRedBlackTreeNode* node = h.freeBlocks.find(data, compareAddressKey);
        if (node && blockOf(node)->size == page->size) {
            h.freeBlocks.erase(node);
            *link = page->next;
            batch[count++] = page;
            if (count == room)
                giveBack();
        } else {
            link = &page->next;
        }
    }
    giveBack();
    alignedFree(made);
}

size_t PStringHeap::getBlockSize(const char* text)
{
    return text ? size_t(reinterpret_cast<const uint8_t*>(text)[-1]) * kBlockGranularity : 0;
}

uint32_t PStringHeap::getPageCount()
{
    flushThreadCache();
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    uint32_t count = 0;
    for (Page* page = h.pages; page; page = page->next)
        ++count;
    return count;
}

uint32_t PStringHeap::getFreeBlockCount()
{
    flushThreadCache();
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    return h.freeBlocks.count();
}

size_t PStringHeap::getFreeBytes()
{
    flushThreadCache();
    Heap& h = heap();
    std::lock_guard<std::mutex> lock(h.mutex);
    size_t total = 0;
    for (PRedBlackTreeNode* node = h.freeBlocks.first(); node; node = h.freeBlocks.successor(node))
        total += blockOf(node)->size;
    return total;
}

} // namespace Zaviz
