// The engine loading threads "ZavizEngineLoadingThread": each blocks on the
// link resolver's request semaphore and serves one unit of work (a pending
// link or a database request) per wake, until the threads are stopped.
#include <mutex>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseRequest.h"
#include "engine/core/diagnostics/PError.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/threads/PSemaphore.h"
#include "engine/core/threads/PThread.h"

namespace Zaviz {

namespace {

constexpr uint32_t kMaxLoadingThreads = 8;
constexpr char kLoadingThreadName[] = "ZavizEngineLoadingThread";

struct LoadingThreads {
    std::mutex guard;
    PThreadHandle* handles[kMaxLoadingThreads] = {};
    uint32_t count = 0;
};

LoadingThreads& threads()
{
    static LoadingThreads* const instance = new LoadingThreads;
    return *instance;
}

uint32_t loadingLoop(void*)
{
    while (loadingThreadsShouldRun()) {
        if (PLinkResolver::resolveOne(true) == 2)
            printf("Sub Thread: Failed to resolve link (Last error: %s)\n", PError::getLastErrorString());
    }
    return 0;
}

} // namespace

PResult PLinkResolver::startLoadingThreads(uint32_t count)
{
    if (!isInitialised())
        return P_NOT_INITIALISED;
    LoadingThreads& t = threads();
    std::lock_guard<std::mutex> lock(t.guard);
    if (t.count == 0)
        resumeLoadingThreads();
    if (count > kMaxLoadingThreads)
        count = kMaxLoadingThreads;
    while (t.count < count) {
        const uint32_t slot = t.count;
        const PResult result = createThread(&t.handles[slot], PDatabase::kLoadStackSize, loadingLoop, nullptr,
                                            P_THREAD_PRIORITY_BELOW_NORMAL, kLoadingThreadName);
        if (result != P_OK) {
            t.handles[slot] = nullptr;
            return result;
        }
        ++t.count;
    }
    return P_OK;
}

void PLinkResolver::stopLoadingThreads()
{
    LoadingThreads& t = threads();
    std::lock_guard<std::mutex> lock(t.guard);
    Zaviz::stopLoadingThreads();
    if (t.count == 0)
        return;
    // One wake for each thread; a thread busy with work sees the flag when
    // it comes back to its loop.
    for (uint32_t i = 0; i < t.count; ++i)
        signalQueuedWork();
    for (uint32_t i = 0; i < t.count; ++i) {
        waitForThread(t.handles[i], nullptr);
        releaseThread(t.handles[i]);
        t.handles[i] = nullptr;
    }
    t.count = 0;
    // Wakes that no thread took would count as work: take them back, so
    // that the count matches the queued work again.
    const int32_t queued = int32_t(getTreeCount(kPending) + PDatabaseRequest::getQueuedCount());
    for (int32_t extra = getQueuedWorkCount() - queued; extra > 0; --extra)
        consumeQueuedWork();
}

uint32_t PLinkResolver::getLoadingThreadCount()
{
    LoadingThreads& t = threads();
    std::lock_guard<std::mutex> lock(t.guard);
    return t.count;
}

} // namespace Zaviz
