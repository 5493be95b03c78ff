// Waits on a future with a time limit for the thread tests: a deadlock fails
// the test run (the process aborts, since the stuck thread cannot be joined)
// instead of hanging it.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>

namespace qorvtest {

// `seconds` is far above what the work takes on a machine busy with a
// parallel test run, so that only a deadlock trips it.
template <class T> T waitOrAbort(std::future<T>& future, const char* what, int seconds = 20)
{
    if (future.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "watchdog: %s did not finish (deadlock)\n", what);
        std::abort();
    }
    return future.get();
}

} // namespace qorvtest
