/*
 * Starts threads through the platform's thread class and keeps a record for each, listed so that
 * its node serves as the handle. The record carries the entry and argument to the new thread and
 * the exit code back. A caller normally creates, waits and then releases; releasing without a wait
 * detaches the thread, which then finishes with the record to itself. A separate process-wide flag
 * tells the loading threads whether to go on.
 */
#include "engine/core/threads/PThread.h"

#include <atomic>
#include <new>

#include "engine/core/threads/PHandleList.h"
#include "platform/os/Thread.h"

namespace Zaviz {

namespace {

// Shared by the handle and the running thread; the last of the two to let go
// deletes it, so a handle released before its thread ends is safe.
struct ThreadRecord {
    qorv::os::Thread thread;
    PThreadEntry entry = nullptr;
    void* argument = nullptr;
    uint32_t exitCode = 0;
    bool joined = false;
    // Starts at two, one share for the handle and one for the running thread.
    std::atomic<int> owners{2};
};

std::atomic<bool> g_loadingThreadsRun{true};

PHandleList& threadList()
{
    static PHandleList* const list = new PHandleList;
    return *list;
}

void dropOwner(ThreadRecord* record)
{
    // The last owner sees 1 here. Acquire-release order makes the other owner's writes visible
    // before the record is deleted.
    if (record->owners.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete record;
}

void runEntry(void* argument)
{
    ThreadRecord* record = static_cast<ThreadRecord*>(argument);
    // The exit code must be stored before the share is dropped, as the record may be gone
    // afterwards.
    record->exitCode = record->entry(record->argument);
    dropOwner(record);
}

qorv::os::Thread::Priority osPriority(int32_t priority)
{
    switch (priority) {
    case P_THREAD_PRIORITY_ABOVE_NORMAL:
        return qorv::os::Thread::Priority::AboveNormal;
    case P_THREAD_PRIORITY_BELOW_NORMAL:
        return qorv::os::Thread::Priority::BelowNormal;
    default:
        return qorv::os::Thread::Priority::Normal;
    }
}

ThreadRecord* recordOf(const PThreadHandle* handle)
{
    return static_cast<ThreadRecord*>(handle->data);
}

} // namespace

PResult createThread(PThreadHandle** handle, uint32_t stackSize, PThreadEntry entry, void* argument,
                     int32_t priority, const char* name)
{
    if (!handle || !entry)
        return P_NULL_POINTER;
    *handle = nullptr;
    ThreadRecord* record = new (std::nothrow) ThreadRecord;
    if (!record)
        return P_OUT_OF_MEMORY;
    record->entry = entry;
    record->argument = argument;
    // Listed before the thread starts, so a failure to get a handle never leaves a thread running
    // without one.
    PListNode* node = threadList().add(record);
    if (!node) {
        delete record;
        return P_OUT_OF_MEMORY;
    }
    // A request for 10240 bytes is raised to 262144, while one for 1 MiB is kept.
    const uint32_t stack = stackSize > kThreadMinimumStackSize ? stackSize : kThreadMinimumStackSize;
    // The entry may already be running before the caller's handle is filled in below, so it must
    // not rely on that handle.
    if (!record->thread.start(runEntry, record, name ? name : "", stack, osPriority(priority))) {
        // No thread runs to drop its share, so the record is deleted outright instead of through
        // dropOwner.
        threadList().remove(node);
        delete record;
        return P_SYSTEM_ERROR;
    }
    *handle = node;
    return P_OK;
}

PResult waitForThread(PThreadHandle* handle, uint32_t* exitCode)
{
    if (!handle)
        return P_NULL_POINTER;
    ThreadRecord* record = recordOf(handle);
    // A thread can be joined only once; later waits skip to the stored exit code. The joined mark
    // is a plain field, so waits and the release of one handle must not overlap.
    if (!record->joined) {
        if (!record->thread.join())
            return P_SYSTEM_ERROR;
        record->joined = true;
    }
    if (exitCode)
        *exitCode = record->exitCode;
    return P_OK;
}

PResult releaseThread(PThreadHandle* handle)
{
    if (!handle)
        return P_NULL_POINTER;
    ThreadRecord* record = static_cast<ThreadRecord*>(threadList().remove(handle));
    if (!record)
        return P_NOT_FOUND;
    // Detaching comes before the share is dropped, because the running thread may delete the
    // record right after that.
    if (!record->joined)
        record->thread.detach();
    dropOwner(record);
    return P_OK;
}

const char* getThreadName(const PThreadHandle* handle)
{
    // The text belongs to the record, so the pointer must not be used after the handle is
    // released.
    return handle ? recordOf(handle)->thread.name().c_str() : "";
}

void nameThreadForDebugger(const char* name)
{
    qorv::os::Thread::setCurrentName(name);
}

void stopLoadingThreads()
{
    g_loadingThreadsRun.store(false, std::memory_order_release);
}

void resumeLoadingThreads()
{
    g_loadingThreadsRun.store(true, std::memory_order_release);
}

bool loadingThreadsShouldRun()
{
    return g_loadingThreadsRun.load(std::memory_order_acquire);
}

} // namespace Zaviz
