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

#include <cstddef>
#include <cstdint>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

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
    static char* allocate(size_t n);
    // Null ignored; everything ignored while the heap is not active.
    static void free(const char* text);
    // Frees many strings under one lock (nulls skipped).
    static void freeBatch(const char* const* texts, uint32_t count);
    // Gives wholly free pages back to the aligned heap.
    static void releaseFreePages();

    // Size in bytes of the block holding a string of the pages (0 for one of
    // the aligned heap).
    static size_t getBlockSize(const char* text);
    static uint32_t getPageCount();
    static uint32_t getFreeBlockCount();
    static size_t getFreeBytes();
};

} // namespace Zaviz
