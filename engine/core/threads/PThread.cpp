#include "engine/core/threads/PThread.h"

#include <atomic>
#include <cstring>
#include <limits.h>
#include <new>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

#include "engine/core/threads/PHandleList.h"

namespace Zaviz {

namespace {

struct ThreadRecord {
    pthread_t thread;
    std::string name;
    bool joined = false;
    uint32_t exitCode = 0;
};

// What the new thread needs before it calls its entry; it frees this itself.
struct ThreadStart {
    PThreadEntry entry;
    void* argument;
    int32_t priority;
    std::string name;
};

std::atomic<bool> g_loadingThreadsRun{true};

PHandleList& threadList()
{
    static PHandleList* const list = new PHandleList;
    return *list;
}

void* threadMain(void* startArgument)
{
    ThreadStart* start = static_cast<ThreadStart*>(startArgument);
    nameThreadForDebugger(start->name.c_str());
    if (start->priority == P_THREAD_PRIORITY_BELOW_NORMAL) {
        // On Linux the nice value is per thread; a failure leaves it normal.
        const id_t self = static_cast<id_t>(gettid());
        setpriority(PRIO_PROCESS, self, getpriority(PRIO_PROCESS, self) + 1);
    }
    PThreadEntry entry = start->entry;
    void* argument = start->argument;
    delete start;
    const uint32_t exitCode = entry(argument);
    return reinterpret_cast<void*>(static_cast<uintptr_t>(exitCode));
}

size_t stackSizeFor(uint32_t requested)
{
    size_t size = requested > kThreadMinimumStackSize ? requested : kThreadMinimumStackSize;
    if (size < static_cast<size_t>(PTHREAD_STACK_MIN))
        size = PTHREAD_STACK_MIN;
    const long page = sysconf(_SC_PAGESIZE);
    const size_t pageSize = page > 0 ? static_cast<size_t>(page) : 4096;
    return (size + pageSize - 1) / pageSize * pageSize;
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
    ThreadStart* start = new (std::nothrow) ThreadStart{entry, argument, priority, name ? name : ""};
    if (!record || !start) {
        delete record;
        delete start;
        return P_OUT_OF_MEMORY;
    }
    record->name = start->name;
    PListNode* node = threadList().add(record);
    if (!node) {
        delete record;
        delete start;
        return P_OUT_OF_MEMORY;
    }

    pthread_attr_t attributes;
    int error = pthread_attr_init(&attributes);
    if (error == 0) {
        error = pthread_attr_setstacksize(&attributes, stackSizeFor(stackSize));
        if (error == 0)
            error = pthread_create(&record->thread, &attributes, threadMain, start);
        pthread_attr_destroy(&attributes);
    }
    if (error != 0) {
        threadList().remove(node);
        delete record;
        delete start;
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
    if (!record->joined) {
        void* result = nullptr;
        if (pthread_join(record->thread, &result) != 0)
            return P_SYSTEM_ERROR;
        record->joined = true;
        record->exitCode = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(result));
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
    if (!record->joined)
        pthread_detach(record->thread);
    delete record;
    return P_OK;
}

const char* getThreadName(const PThreadHandle* handle)
{
    return handle ? recordOf(handle)->name.c_str() : "";
}

void nameThreadForDebugger(const char* name)
{
    char systemName[kThreadSystemNameLength + 1] = {};
    if (name)
        std::memcpy(systemName, name, strnlen(name, kThreadSystemNameLength));
    pthread_setname_np(pthread_self(), systemName);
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
