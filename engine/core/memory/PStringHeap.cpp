#include "engine/core/memory/PStringHeap.h"

#include <atomic>
#include <new>

#include "engine/core/containers/PRedBlackTree.h"
#include "engine/core/memory/PAlignedHeap.h"
#include "engine/core/threads/PMutex.h"

namespace Zaviz {

namespace {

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
    std::atomic<bool> active{false};
    size_t pageSize = 10240;
    Page* pages = nullptr;
    PRedBlackTree freeBlocks;
    PMutex mutex;
};

Heap& heap()
{
    // Never destroyed: strings may be freed by code running at exit.
    static Heap* const instance = new Heap;
    return *instance;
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

// Under the mutex: puts the block into the tree and merges it with the free
// blocks that touch it. False when the block is already free (a double free
// of a block that was not merged), which is then ignored.
bool releaseBlock(Heap& h, uint8_t* address, size_t size)
{
    if (h.freeBlocks.find(address, compareAddressKey))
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
        return address;
    }
    return nullptr;
}

void freeLocked(Heap& h, const char* text)
{
    uint8_t* address = reinterpret_cast<uint8_t*>(const_cast<char*>(text)) - 1;
    releaseBlock(h, address, size_t(address[0]) * PStringHeap::kBlockGranularity);
}

} // namespace

PResult PStringHeap::initialise(size_t pageSize)
{
    Heap& h = heap();
    terminate();
    PMutexLock lock(&h.mutex);
    size_t size = pageSize / kBlockGranularity * kBlockGranularity;
    h.pageSize = size < kLargestBlock ? kLargestBlock : size;
    h.active.store(true, std::memory_order_release);
    return h.mutex.initialise();
}

void PStringHeap::terminate()
{
    Heap& h = heap();
    PMutexLock lock(&h.mutex);
    h.active.store(false, std::memory_order_release);
    h.freeBlocks.clear();
    while (Page* page = h.pages) {
        h.pages = page->next;
        alignedFree(page);
    }
}

bool PStringHeap::isActive()
{
    return heap().active.load(std::memory_order_acquire);
}

char* PStringHeap::allocate(size_t n)
{
    Heap& h = heap();
    if (!isActive() || n > SIZE_MAX - kBlockGranularity)
        return nullptr;
    size_t size = (n + 1 + kBlockGranularity - 1) / kBlockGranularity * kBlockGranularity;
    if (size < kSmallestBlock)
        size = kSmallestBlock;
    if (size > kLargestBlock) {
        uint8_t* block = static_cast<uint8_t*>(alignedAllocate(n + 1, 8));
        if (!block)
            return nullptr;
        block[0] = 0;
        return reinterpret_cast<char*>(block + 1);
    }
    PMutexLock lock(&h.mutex);
    uint8_t* block = takeBlock(h, size);
    if (!block) {
        if (!addPage(h))
            return nullptr;
        block = takeBlock(h, size);
    }
    return block ? reinterpret_cast<char*>(block + 1) : nullptr;
}

void PStringHeap::free(const char* text)
{
    if (!text || !isActive())
        return;
    const uint8_t header = reinterpret_cast<const uint8_t*>(text)[-1];
    if (header == 0) {
        alignedFree(const_cast<char*>(text) - 1);
        return;
    }
    Heap& h = heap();
    PMutexLock lock(&h.mutex);
    freeLocked(h, text);
}

void PStringHeap::freeBatch(const char* const* texts, uint32_t count)
{
    if (!texts || !isActive())
        return;
    Heap& h = heap();
    PMutexLock lock(&h.mutex);
    for (uint32_t i = 0; i < count; ++i) {
        const char* text = texts[i];
        if (!text)
            continue;
        if (reinterpret_cast<const uint8_t*>(text)[-1] == 0)
            alignedFree(const_cast<char*>(text) - 1);
        else
            freeLocked(h, text);
    }
}

void PStringHeap::releaseFreePages()
{
    Heap& h = heap();
    PMutexLock lock(&h.mutex);
    for (Page** link = &h.pages; *link;) {
        Page* page = *link;
        uint8_t* data = reinterpret_cast<uint8_t*>(page) + kPageHeader;
        PRedBlackTreeNode* node = h.freeBlocks.find(data, compareAddressKey);
        if (node && blockOf(node)->size == page->size) {
            h.freeBlocks.erase(node);
            *link = page->next;
            alignedFree(page);
        } else {
            link = &page->next;
        }
    }
}

size_t PStringHeap::getBlockSize(const char* text)
{
    return text ? size_t(reinterpret_cast<const uint8_t*>(text)[-1]) * kBlockGranularity : 0;
}

uint32_t PStringHeap::getPageCount()
{
    Heap& h = heap();
    PMutexLock lock(&h.mutex);
    uint32_t count = 0;
    for (Page* page = h.pages; page; page = page->next)
        ++count;
    return count;
}

uint32_t PStringHeap::getFreeBlockCount()
{
    Heap& h = heap();
    PMutexLock lock(&h.mutex);
    return h.freeBlocks.count();
}

size_t PStringHeap::getFreeBytes()
{
    Heap& h = heap();
    PMutexLock lock(&h.mutex);
    size_t total = 0;
    for (PRedBlackTreeNode* node = h.freeBlocks.first(); node; node = h.freeBlocks.successor(node))
        total += blockOf(node)->size;
    return total;
}

} // namespace Zaviz
