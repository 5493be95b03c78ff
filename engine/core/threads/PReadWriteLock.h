// Read/write lock on one state word: bit 31 is set while a writer holds the
// lock, bits 0 to 30 belong to the shared holders, one bit each. Shared
// holders enter whenever no writer holds the lock; a writer waits until no
// shared bit is set and may lock again while it holds the lock. There is no
// fairness: a steady stream of shared holders keeps a writer waiting.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

// A 32-bit mask of holder bits handed out one at a time, lowest clear bit
// first. Bit 31 is the writer mark of PReadWriteLock and is never handed out.
class PHolderBitAllocator {
public:
    PHolderBitAllocator() = default;
    PHolderBitAllocator(const PHolderBitAllocator&) = delete;
    PHolderBitAllocator& operator=(const PHolderBitAllocator&) = delete;

    // 0 with the bit, or 14 (bit 0) when all 31 bits are taken.
    PResult allocate(uint32_t* bit);
    void release(uint32_t bit);
    uint32_t getTakenBits() const;

private:
    mutable std::mutex m_guard;
    uint32_t m_bits = 0;
};

class PReadWriteLock {
public:
    static constexpr uint32_t kWriterBit = 0x80000000u;

    PReadWriteLock() = default;
    PReadWriteLock(const PReadWriteLock&) = delete;
    PReadWriteLock& operator=(const PReadWriteLock&) = delete;

    // Takes the holder's bits (bits 0 to 30). Waits while a writer holds the
    // lock, including when the caller is that writer. False, without
    // locking, for no bits or bits that include the writer bit.
    bool lockShared(uint32_t bits);
    bool unlockShared(uint32_t bits);
    // Waits until no shared bit is set; the writer may lock again. False
    // when a thread that is not the writer unlocks.
    bool lockExclusive();
    bool unlockExclusive();

    // The shared holders' bits.
    uint32_t sharedHolders() const { return m_state.load(std::memory_order_acquire) & ~kWriterBit; }
    bool isHeldExclusively() const { return (m_state.load(std::memory_order_acquire) & kWriterBit) != 0; }

    // Hands out one free holder bit from the process-wide mask of the
    // database-lock holders (bit 31 is never handed out): 0, or 14 when all
    // 31 bits are taken.
    static PResult allocateHolderBit(uint32_t* bit);
    // Returns a bit of allocateHolderBit to the mask.
    static void releaseHolderBit(uint32_t bit);

private:
    std::mutex m_guard;
    std::condition_variable m_changed;
    // Changed only under m_guard; atomic so that sharedHolders needs no lock.
    std::atomic<uint32_t> m_state{0};
    uint32_t m_writerRecursion = 0;
    std::thread::id m_writer;
};

} // namespace Zaviz
