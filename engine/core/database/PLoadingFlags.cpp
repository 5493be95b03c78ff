/*
 * Keeps two process-wide flags as independent atomics with relaxed ordering: a reader on another
 * thread gets a whole value, but seeing a flag change orders no other memory between the threads.
 */
#include "engine/core/database/PLoadingFlags.h"

#include <atomic>

namespace Zaviz {

namespace {

std::atomic<bool> g_lenientLoading{false};
std::atomic<bool> g_loadingAborted{false};

} // namespace

bool isLenientLoading()
{
    return g_lenientLoading.load(std::memory_order_relaxed);
}

void setLenientLoading(bool lenient)
{
    g_lenientLoading.store(lenient, std::memory_order_relaxed);
}

bool isLoadingAborted()
{
    return g_loadingAborted.load(std::memory_order_relaxed);
}

void setLoadingAborted(bool aborted)
{
    g_loadingAborted.store(aborted, std::memory_order_relaxed);
}

} // namespace Zaviz
