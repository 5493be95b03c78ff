/*
 * Keeps the owner, depth and waiter count under a std::mutex that is held only while they are read
 * or changed. The lock itself is the owner field, which lock fills and unlock clears.
 */
#include "engine/core/threads/PMutex.h"

namespace Zaviz {

void PMutex::lock()
{
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_guard);
    if (m_owner == self) {
        ++m_recursion;
        return;
    }
    ++m_waiters;
    m_released.wait(guard, [this] { return m_owner == std::thread::id(); });
    --m_waiters;
    m_owner = self;
    m_recursion = 1;
}

void PMutex::unlock()
{
    std::lock_guard<std::mutex> guard(m_guard);
    if (m_owner != std::this_thread::get_id())
        return;
    if (--m_recursion > 0)
        return;
    m_owner = std::thread::id();
    // Only one waiter can become the next owner, so one wake is enough.
    if (m_waiters > 0)
        m_released.notify_one();
}

bool PMutex::isOwnedByCurrentThread() const
{
    std::lock_guard<std::mutex> guard(m_guard);
    return m_owner == std::this_thread::get_id();
}

uint32_t PMutex::getRecursionCount() const
{
    std::lock_guard<std::mutex> guard(m_guard);
    return m_recursion;
}

} // namespace Zaviz
