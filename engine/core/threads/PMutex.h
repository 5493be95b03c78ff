// The engine's recursive mutex: the owning thread may lock it again and must
// unlock it as often; an unlock by any other thread changes nothing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "engine/core/diagnostics/PResult.h"

namespace Zaviz {

class PMutex {
public:
    PMutex() = default;
    PMutex(const PMutex&) = delete;
    PMutex& operator=(const PMutex&) = delete;

    // Kept for the owners that initialise and terminate their mutexes; the
    // mutex is usable from construction to destruction, so both do nothing.
    PResult initialise() { return P_OK; }
    void terminate() {}

    void lock();
    void unlock();

    // Whether the calling thread owns the mutex, and how often it locked it.
    bool isOwnedByCurrentThread() const;
    uint32_t getRecursionCount() const;

private:
    mutable std::mutex m_guard;
    std::condition_variable m_released;
    std::thread::id m_owner;
    uint32_t m_recursion = 0;
    int32_t m_waiters = 0;
};

// Holds a mutex locked for its own lifetime.
class PMutexLock {
public:
    explicit PMutexLock(PMutex* mutex) : m_mutex(mutex) { m_mutex->lock(); }
    ~PMutexLock() { m_mutex->unlock(); }
    PMutexLock(const PMutexLock&) = delete;
    PMutexLock& operator=(const PMutexLock&) = delete;

private:
    PMutex* m_mutex;
};

} // namespace Zaviz
