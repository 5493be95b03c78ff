// A counting semaphore with a maximum count, as the engine's worker pools and
// the save thread use it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace qorv::os {

class Semaphore {
public:
    Semaphore(int32_t initialCount, int32_t maximumCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Blocks until a count can be taken, then takes it.
    void wait();
    // Takes a count when one is there; never blocks.
    bool tryWait();
    // Waits at most `milliseconds`; true when a count was taken.
    bool waitFor(uint32_t milliseconds);
    // Adds one count; false (and nothing changes) when it would pass the
    // maximum. previousCount, when given, receives the count before.
    bool signal(int32_t* previousCount = nullptr);

private:
    std::mutex m_mutex;
    std::condition_variable m_available;
    int32_t m_count;
    int32_t m_maximum;
};

} // namespace qorv::os
