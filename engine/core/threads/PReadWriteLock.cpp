#include "engine/core/threads/PReadWriteLock.h"

namespace Zaviz {

namespace {

std::mutex g_holderBitsGuard;
uint32_t g_holderBits = PReadWriteLock::kWriterBit;

} // namespace

bool PReadWriteLock::lockShared(uint32_t bits)
{
    if (bits == 0 || (bits & kWriterBit))
        return false;
    std::unique_lock<std::mutex> guard(m_guard);
    m_changed.wait(guard, [this] { return m_state.load(std::memory_order_relaxed) != kWriterBit; });
    m_state.store(m_state.load(std::memory_order_relaxed) | bits, std::memory_order_release);
    return true;
}

bool PReadWriteLock::unlockShared(uint32_t bits)
{
    std::lock_guard<std::mutex> guard(m_guard);
    const uint32_t state = m_state.load(std::memory_order_relaxed) & ~(bits & ~kWriterBit);
    m_state.store(state, std::memory_order_release);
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
    m_changed.notify_all();
    return true;
}

PResult PReadWriteLock::allocateHolderBit(uint32_t* bit)
{
    if (!bit)
        return P_NULL_POINTER;
    std::lock_guard<std::mutex> guard(g_holderBitsGuard);
    for (uint32_t candidate = 1; candidate != kWriterBit; candidate <<= 1) {
        if (!(g_holderBits & candidate)) {
            g_holderBits |= candidate;
            *bit = candidate;
            return P_OK;
        }
    }
    *bit = 0;
    return P_RESOURCE_UNAVAILABLE;
}

void PReadWriteLock::releaseHolderBit(uint32_t bit)
{
    std::lock_guard<std::mutex> guard(g_holderBitsGuard);
    g_holderBits &= ~(bit & ~kWriterBit);
}

} // namespace Zaviz
