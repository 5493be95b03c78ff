#include "platform/os/Semaphore.h"

#include <chrono>

namespace qorv::os {

Semaphore::Semaphore(int32_t initialCount, int32_t maximumCount)
    : m_count(initialCount < 0 ? 0 : initialCount), m_maximum(maximumCount < 1 ? 1 : maximumCount)
{
    if (m_count > m_maximum)
        m_count = m_maximum;
}

void Semaphore::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_available.wait(lock, [this] { return m_count > 0; });
    --m_count;
}

bool Semaphore::tryWait()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_count == 0)
        return false;
    --m_count;
    return true;
}

bool Semaphore::waitFor(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_available.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_count > 0; }))
        return false;
    --m_count;
    return true;
}

bool Semaphore::signal(int32_t* previousCount)
{
    // The waiter is woken while the mutex is held: once it has its count it
    // may destroy the semaphore, so nothing here touches it after the unlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (previousCount)
        *previousCount = m_count;
    if (m_count >= m_maximum)
        return false;
    ++m_count;
    m_available.notify_one();
    return true;
}

} // namespace qorv::os
