/*
 * Cuts blocks from the current chunk by moving its cursor, and steps round a circular list of
 * chunks when a frame begins or the current chunk is too full. A step claims the next chunk if it
 * has rested long enough and is big enough, otherwise it links in a new one there. All state sits
 * in one global arena without a lock. Blocks are never freed singly: a chunk's contents lapse when
 * it is claimed again.
 */
#include "engine/core/memory/PArenaAllocator.h"

#include "engine/core/memory/PAlignedHeap.h"

namespace Zaviz {

namespace {

struct Chunk {
    uint32_t stamp;
    Chunk* previous;
    Chunk* next;
    // Chunk start + chunk size; null for the ring's sentinel.
    uint8_t* end;
    uint8_t* cursor;
};

// The data area starts 16-byte aligned after the header.
constexpr size_t kHeaderSize = (sizeof(Chunk) + 15) / 16 * 16;
// A chunk is reused once the frame is more than this many frames past its stamp.
constexpr uint32_t kRestFrames = 3;
// A new chunk counts as this many frames old, so that it can be claimed at once.
constexpr uint32_t kNewChunkAge = 16;

struct Arena {
    // Linked to itself, the sentinel makes an empty ring. Its null end makes claim and allocate
    // refuse it, so the first request creates a chunk.
    Chunk sentinel{0, &sentinel, &sentinel, nullptr, nullptr};
    Chunk* current = &sentinel;
    uint32_t frame = 0;
    size_t chunkSize = 16384;
    size_t totalBytes = 0;
    uint8_t* lastAllocation = nullptr;
    size_t lastSize = 0;
};

Arena g_arena;

uint8_t* dataOf(Chunk* chunk)
{
    return reinterpret_cast<uint8_t*>(chunk) + kHeaderSize;
}

bool claim(Chunk* chunk, uint32_t frame, size_t n)
{
    // A chunk stamped in frame 5 is refused in frame 8 (8 - 5 = 3) and accepted in frame 9. The
    // unsigned difference stays right when the frame counter wraps.
    if (!chunk->end || frame - chunk->stamp <= kRestFrames)
        return false;
    if (size_t(chunk->end - reinterpret_cast<uint8_t*>(chunk)) < kHeaderSize + n)
        return false;
    chunk->cursor = dataOf(chunk);
    chunk->stamp = frame;
    return true;
}

PResult advance(uint32_t frame, size_t n)
{
    Arena& arena = g_arena;
    if (n > SIZE_MAX - kHeaderSize)
        return P_OUT_OF_MEMORY;
    // An oversized request gets a chunk of its own size: with chunkSize 16384 and a 48-byte
    // header, n = 20000 makes 20048 bytes.
    const size_t size = n + kHeaderSize > arena.chunkSize ? n + kHeaderSize : arena.chunkSize;
    Chunk* next = arena.current->next;
    if (next == &arena.sentinel)
        next = next->next;
    if (!claim(next, frame, n)) {
        Chunk* fresh = static_cast<Chunk*>(alignedAllocate(size, 16));
        if (!fresh)
            return P_OUT_OF_MEMORY;
        // In frame 0 this wraps below zero, but claim's subtraction still yields 16.
        fresh->stamp = frame - kNewChunkAge;
        fresh->end = reinterpret_cast<uint8_t*>(fresh) + size;
        fresh->cursor = dataOf(fresh);
        // Linked in before the refused chunk, which therefore stays next in line for the following
        // step.
        fresh->next = next;
        fresh->previous = next->previous;
        next->previous->next = fresh;
        next->previous = fresh;
        arena.totalBytes += size;
        next = fresh;
        claim(next, frame, n);
    }
    arena.current = next;
    return P_OK;
}

size_t roundUp16(size_t n)
{
    return (n + 15) & ~size_t(15);
}

} // namespace

PResult PArenaAllocator::initialise(size_t chunkSize)
{
    terminate();
    g_arena.chunkSize = chunkSize;
    g_arena.frame = 0;
    return P_OK;
}

void PArenaAllocator::terminate()
{
    Arena& arena = g_arena;
    Chunk* chunk = arena.sentinel.next;
    while (chunk != &arena.sentinel) {
        // Read before the free, as the link lies inside the chunk.
        Chunk* next = chunk->next;
        alignedFree(chunk);
        chunk = next;
    }
    arena.sentinel.next = arena.sentinel.previous = &arena.sentinel;
    arena.current = &arena.sentinel;
    arena.totalBytes = 0;
    arena.lastAllocation = nullptr;
    arena.lastSize = 0;
}

PResult PArenaAllocator::beginFrame()
{
    Arena& arena = g_arena;
    ++arena.frame;
    const PResult result = advance(arena.frame, 0);
    // Forgotten so that shrinkLast can't set the new chunk's cursor to an address in the old one.
    arena.lastAllocation = nullptr;
    arena.lastSize = 0;
    return result;
}

void* PArenaAllocator::allocate(size_t n)
{
    Arena& arena = g_arena;
    if (n > SIZE_MAX - 15)
        return nullptr;
    // 20 becomes 32. Cursors thus stay 16-byte aligned, as the data area starts aligned.
    const size_t rounded = roundUp16(n);
    Chunk* chunk = arena.current;
    if (!chunk->end || size_t(chunk->end - chunk->cursor) < rounded) {
        if (advance(arena.frame, rounded) != P_OK)
            return nullptr;
        chunk = arena.current;
    }
    uint8_t* result = chunk->cursor;
    chunk->cursor += rounded;
    arena.lastAllocation = result;
    arena.lastSize = rounded;
    return result;
}

bool PArenaAllocator::shrinkLast(void* pointer, size_t n)
{
    Arena& arena = g_arena;
    if (!pointer || pointer != arena.lastAllocation || n > SIZE_MAX - 15)
        return false;
    const size_t rounded = roundUp16(n);
    if (rounded >= arena.lastSize)
        return false;
    // Shrinking a 112-byte block to n = 20 keeps 32 bytes and moves the cursor back by 80.
    arena.current->cursor = arena.lastAllocation + rounded;
    arena.lastSize = rounded;
    return true;
}

uint32_t PArenaAllocator::getFrame()
{
    return g_arena.frame;
}

uint32_t PArenaAllocator::getChunkCount()
{
    uint32_t count = 0;
    for (Chunk* chunk = g_arena.sentinel.next; chunk != &g_arena.sentinel; chunk = chunk->next)
        ++count;
    return count;
}

size_t PArenaAllocator::getTotalBytes()
{
    // Counts chunk headers too, and falls only in terminate, since chunks stay in the ring until
    // then.
    return g_arena.totalBytes;
}

} // namespace Zaviz
