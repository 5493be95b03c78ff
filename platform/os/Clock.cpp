/*
 * Reads the POSIX monotonic clock as a single nanosecond count, so the tick rate is constant.
 */
#include "platform/os/Clock.h"

#include <ctime>

namespace qorv::os {

uint64_t counter()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

uint64_t counterFrequency()
{
    return 1000000000ull;
}

} // namespace qorv::os
