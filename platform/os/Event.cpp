#include "platform/os/Event.h"

#include <chrono>

namespace qorv::os {

Event::Event(bool manualReset, bool initiallySet) : m_manualReset(manualReset), m_set(initiallySet)
{
}

void Event::signal()
{
    // Waiters are woken while the mutex is held: a released waiter may destroy
    // the event, so nothing here touches it after the unlock.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = true;
    if (m_manualReset)
        m_changed.notify_all();
    else
        m_changed.notify_one();
}

void Event::reset()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_set = false;
}

void Event::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return m_set; });
    if (!m_manualReset)
        m_set = false;
}

bool Event::waitFor(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_set; }))
        return false;
    if (!m_manualReset)
        m_set = false;
    return true;
}

bool Event::isSet()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_set;
}

} // namespace qorv::os
