/*
 * Keeps the whole lock in one word that changes only under m_guard and is either the writer mark
 * alone or a set of shared bits, never both. Threads that cannot enter sleep on one condition
 * variable and check the word again at each wake. Shared callers pass in their own bits, which the
 * process-wide allocator can hand out so that no two holders have the same one.
 */
#include "engine/core/threads/PReadWriteLock.h"

namespace Zaviz {

namespace {

PHolderBitAllocator& holderBits()
{
    // Never deleted, so bits can still be returned by code running at exit.
    static PHolderBitAllocator* const instance = new PHolderBitAllocator;
    return *instance;
}

} // namespace

PResult PHolderBitAllocator::allocate(uint32_t* bit)
{
    if (!bit)
        return P_NULL_POINTER;
    std::lock_guard<std::mutex> guard(m_guard);
    // With bits 1, 2 and 8 taken, the search passes 1 and 2 and hands out 4.
    for (uint32_t candidate = 1; candidate != PReadWriteLock::kWriterBit; candidate <<= 1) {
        if (!(m_bits & candidate)) {
            m_bits |= candidate;
            *bit = candidate;
            return P_OK;
        }
    }
    *bit = 0;
    return P_RESOURCE_UNAVAILABLE;
}

void PHolderBitAllocator::release(uint32_t bit)
{
    std::lock_guard<std::mutex> guard(m_guard);
    m_bits &= ~(bit & ~PReadWriteLock::kWriterBit);
}

uint32_t PHolderBitAllocator::getTakenBits() const
{
    std::lock_guard<std::mutex> guard(m_guard);
    return m_bits;
}

bool PReadWriteLock::lockShared(uint32_t bits)
{
    if (bits == 0 || (bits & kWriterBit))
        return false;
    std::unique_lock<std::mutex> guard(m_guard);
    m_changed.wait(guard, [this] { return m_state.load(std::memory_order_relaxed) != kWriterBit; });
    // Bits are merged, not counted: a holder that locks twice with the same bit loses it at its
    // first unlock.
    m_state.store(m_state.load(std::memory_order_relaxed) | bits, std::memory_order_release);
    return true;
}

bool PReadWriteLock::unlockShared(uint32_t bits)
{
    std::lock_guard<std::mutex> guard(m_guard);
    const uint32_t state = m_state.load(std::memory_order_relaxed) & ~(bits & ~kWriterBit);
    m_state.store(state, std::memory_order_release);
    // While shared bits are set only writers can be waiting, and they need all of them gone.
    if (state == 0)
        m_changed.notify_all();
    return true;
}

bool PReadWriteLock::lockExclusive()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_guard);
    if (m_writer == self) {
        ++m_writerRecursion;
        return true;
    }
    m_changed.wait(guard, [this] { return m_state.load(std::memory_order_relaxed) == 0; });
    m_state.store(kWriterBit, std::memory_order_release);
    m_writer = self;
    m_writerRecursion = 1;
    return true;
}

bool PReadWriteLock::unlockExclusive()
{
    std::lock_guard<std::mutex> guard(m_guard);
    if (m_writer != std::this_thread::get_id())
        return false;
    if (--m_writerRecursion > 0)
        return true;
    m_writer = std::thread::id();
    m_state.store(m_state.load(std::memory_order_relaxed) & ~kWriterBit, std::memory_order_release);
    // Shared holders and writers may both be asleep, and all the shared ones can enter together.
    m_changed.notify_all();
    return true;
}

PResult PReadWriteLock::allocateHolderBit(uint32_t* bit)
{
    return holderBits().allocate(bit);
}

void PReadWriteLock::releaseHolderBit(uint32_t bit)
{
    holderBits().release(bit);
}

} // namespace Zaviz
