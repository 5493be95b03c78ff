// The heap of every engine name and text. Strings of up to kLargestBlock
// bytes (header byte included) come from pages, through an address-ordered
// tree of free blocks (first fit by address, neighbours merged on free);
// larger ones come from the aligned heap. Safe to use from any thread.
//
// A block is one header byte followed by the characters. The header byte is
// the block's size in 8-byte units, 0 for a block of the aligned heap. A free
// block starts with its tree node (three pointers) and its size, so on 64-bit
// the smallest block is 32 bytes and blocks are multiples of 8 (which keeps
// every node pointer-aligned).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

// The calling thread's lists of freed blocks, by block size in units of
// kBlockGranularity (the header byte), from which allocate and free take and
// keep blocks without a call or a lock. The heap's own code (PStringHeap.cpp)
// fills, empties and bounds them.
namespace PStringHeapCache {

// A block on a list holds the next one and a tag made from its own address,
// which tells a second free of it.
struct CachedBlock {
    uint8_t header[8];
    uintptr_t tag;
    CachedBlock* next;
};
constexpr uintptr_t kCachedTag = uintptr_t(0x9E3779B97F4A7C15ull);
constexpr size_t kSizeClasses = 256;

inline uintptr_t tagOf(const CachedBlock* block)
{
    return reinterpret_cast<uintptr_t>(block) ^ kCachedTag;
}

// Thirty-two bytes, so that a size's list is found with a shift.
struct List {
    CachedBlock* head;
    // Blocks the list may still take (limit less those on it and those the
    // run still holds).
    uint32_t room;
    uint32_t limit;
    // A run of blocks of the size cut from a page of the thread's own, not
    // yet handed out: the next one begins at `next`. Served once the list is
    // empty, a block at a time by moving `next` on, so that a page cut into
    // blocks costs nothing a block until each is taken.
    uint8_t* next;
    uint8_t* end;
};

struct Lists {
    // The heap's generation the lists were filled under; they serve only
    // while it is the current one and the heap is active.
    uint64_t generation;
    List lists[kSizeClasses];
    // Bytes the next refill of each size takes from the pages.
    uint32_t refills[kSizeClasses];
};

// Odd while the heap is active. Moves on at every initialise and terminate,
// so that a thread's lists of an earlier heap are dropped rather than used.
extern std::atomic<uint64_t> g_generation;
extern constinit thread_local Lists t_lists;

} // namespace PStringHeapCache

class PStringHeap {
public:
    static constexpr size_t kBlockGranularity = 8;
    static constexpr size_t kSmallestBlock = 32;
    static constexpr size_t kLargestBlock = 1024;

    // Makes the heap active; pages get pageSize bytes (at least one largest
    // block). 0.
    static PResult initialise(size_t pageSize);
    // Frees every page; frees after this are dropped.
    static void terminate();
    static bool isActive();

    // Room for n bytes (the terminator counted); the caller copies the text.
    // Null when out of memory or while the heap is not active.
    // A block the thread freed earlier, or the next of its run of the size,
    // is handed out inline.
    static char* allocate(size_t n)
    {
        using namespace PStringHeapCache;
        Lists& own = t_lists;
        const uint64_t generation = own.generation;
        if (n < kLargestBlock && (generation & 1) != 0 &&
            generation == g_generation.load(std::memory_order_acquire)) {
            const size_t wanted = (n + kBlockGranularity) / kBlockGranularity;
            constexpr size_t kSmallestUnits = kSmallestBlock / kBlockGranularity;
            const size_t units = wanted < kSmallestUnits ? kSmallestUnits : wanted;
            List& list = own.lists[units];
            if (CachedBlock* block = list.head) {
                list.head = block->next;
                ++list.room;
                block->tag = 0;
                return reinterpret_cast<char*>(block->header + 1);
            }
            if (uint8_t* next = list.next; next != list.end) {
                list.next = next + units * kBlockGranularity;
                ++list.room;
                next[0] = static_cast<uint8_t>(units);
                reinterpret_cast<CachedBlock*>(next)->tag = 0;
                return reinterpret_cast<char*>(next + 1);
            }
        }
        return allocateShared(n);
    }
    // Null ignored; everything ignored while the heap is not active. A
    // block of the pages goes inline onto the thread's list of its size
    // while that list has room.
    static void free(const char* text)
    {
        using namespace PStringHeapCache;
        Lists& own = t_lists;
        const uint64_t generation = own.generation;
        if (text && (generation & 1) != 0 && generation == g_generation.load(std::memory_order_acquire)) {
            uint8_t* address = reinterpret_cast<uint8_t*>(const_cast<char*>(text)) - 1;
            const uint8_t units = address[0];
            CachedBlock* block = reinterpret_cast<CachedBlock*>(address);
            List& list = own.lists[units];
            if (units != 0 && block->tag != tagOf(block) && list.room != 0) {
                block->tag = tagOf(block);
                block->next = list.head;
                list.head = block;
                --list.room;
                return;
            }
        }
        freeShared(text);
    }
    // Frees many strings under one lock (nulls skipped).
    static void freeBatch(const char* const* texts, uint32_t count);
    // Gives wholly free pages back to the aligned heap.
    static void releaseFreePages();
    // Gives the calling thread's cached blocks back to the pages, as its end
    // would: for a thread kept asleep between uses.
    static void giveBackThreadBlocks();

    // Size in bytes of the block holding a string of the pages (0 for one of
    // the aligned heap).
    static size_t getBlockSize(const char* text);
    static uint32_t getPageCount();
    static uint32_t getFreeBlockCount();
    static size_t getFreeBytes();

private:
    // allocate and free when the thread's list cannot serve: the pages, the
    // aligned heap, a list to set up or a full one.
    static char* allocateShared(size_t n);
    static void freeShared(const char* text);
};

} // namespace Zaviz
