// Short waits for what another running thread is about to do. A thread that
// sleeps and is woken may wait a tenth of a millisecond or more for a
// processor on some machines (it is put behind the thread that woke it), so
// where the wait is expected to end within microseconds the thread watches
// instead, for a bounded time, and only then sleeps as usual.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Zaviz {

// One turn of watching: the processor paused for a moment (offered to
// another thread where it has no such pause).
inline void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Watches until ready() holds or `limit` has passed, reading the clock every
// 64 turns; returns whether ready() held.
template <class Ready> bool spinUntil(Ready ready, std::chrono::microseconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    for (uint32_t turn = 0;; ++turn) {
        if (ready())
            return true;
        if ((turn & 63) == 63 && std::chrono::steady_clock::now() >= until)
            return false;
        spinPause();
    }
}

// Takes the guard, asking again for up to `limit` while another thread
// holds it before sleeping on it: for guards held a few microseconds at a
// time by threads that meet at them.
inline void lockSoon(std::mutex& guard, std::chrono::microseconds limit)
{
    if (!spinUntil([&guard] { return guard.try_lock(); }, limit))
        guard.lock();
}

} // namespace Zaviz
