// A recursive lock: the thread that holds it may enter again, and leaves as
// often as it entered.
#pragma once

#include <mutex>

namespace qorv::os {

class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void enter() { m_mutex.lock(); }
    bool tryEnter() { return m_mutex.try_lock(); }
    void leave() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

} // namespace qorv::os
