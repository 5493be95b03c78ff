// Waits on a future with a time limit for the thread tests: a deadlock fails
// the test run (the process aborts, since the stuck thread cannot be joined)
// instead of hanging it.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace qorvtest {

template <class T> T waitOrAbort(std::future<T>& future, const char* what)
{
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        std::fprintf(stderr, "watchdog: %s did not finish (deadlock)\n", what);
        std::abort();
    }
    return future.get();
}

} // namespace qorvtest
