#include "engine/core/threads/PKeptThreads.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>

#include "platform/os/Thread.h"

namespace Zaviz {

// A thread's turn: asleep (listed free), given an entry, running it, done
// with it (its waiter not yet back), or told to end.
enum KeptState : uint32_t {
    kKeptAsleep = 0,
    kKeptGiven = 1,
    kKeptDone = 2,
    kKeptStop = 3,
    kKeptRunning = 4,
};

struct PKeptThread {
    PThreadHandle* thread = nullptr;
    uint32_t stackSize = 0;
    // False for a thread made past kMostKeptThreads: it ends after its
    // entry and is joined by its waiter.
    bool kept = true;
    // Written by the start before `state` turns to given, read by the
    // thread after it sees that.
    PThreadEntry entry = nullptr;
    void* argument = nullptr;
    char name[kKeptNameLength + 1] = {};
    uint32_t exitCode = 0;
    // The name the thread carries now; the thread's own.
    char named[kKeptNameLength + 1] = {};
    // The niceness the thread runs at: its maker's, which it cannot leave
    // for a lower one. A start takes only a thread of its own niceness, so
    // that work a below-normal loading thread hands out stays below normal
    // and the game thread's does not.
    int nice = 0;
    std::atomic<uint32_t> state{kKeptAsleep};
    PKeptThread* nextAsleep = nullptr;
};

namespace {

// Every kept thread has room for a load's nesting at least, so that any
// sleeping thread serves any start.
constexpr uint32_t kKeptStackSize = 8 * 1024 * 1024;

constinit std::atomic<bool> g_gone{false};
std::atomic<uint32_t> g_made{0};

struct Keeper {
    std::mutex guard;
    PKeptThread* asleep = nullptr;
    uint32_t asleepCount = 0;
    // Threads made to be kept, asleep or not.
    uint32_t keptCount = 0;
};

// Ends the sleeping threads at exit and joins them; a thread still running
// then is given up by its waiter into the same end.
struct KeeperStop {
    Keeper* keeper;
    ~KeeperStop();
};

void endThread(PKeptThread* record)
{
    record->state.store(kKeptStop, std::memory_order_release);
    record->state.notify_all();
    waitForThread(record->thread, nullptr);
    releaseThread(record->thread);
    delete record;
}

KeeperStop::~KeeperStop()
{
    PKeptThread* asleep = nullptr;
    {
        std::lock_guard<std::mutex> lock(keeper->guard);
        g_gone.store(true, std::memory_order_release);
        asleep = keeper->asleep;
        keeper->asleep = nullptr;
        keeper->asleepCount = 0;
    }
    while (asleep) {
        PKeptThread* next = asleep->nextAsleep;
        endThread(asleep);
        asleep = next;
    }
}

// Never destroyed: a start or a wait after the exit's stop still finds its
// guard.
Keeper& keeper()
{
    static Keeper* const made = new Keeper;
    static KeeperStop stop{made};
    return *made;
}

uint32_t keptLoop(void* argument)
{
    PKeptThread* self = static_cast<PKeptThread*>(argument);
    for (;;) {
        uint32_t seen = self->state.load(std::memory_order_acquire);
        while (seen != kKeptGiven && seen != kKeptStop) {
            self->state.wait(seen, std::memory_order_acquire);
            seen = self->state.load(std::memory_order_acquire);
        }
        if (seen == kKeptStop)
            return 0;
        // The entry is taken before it is read: a waiter may withdraw it
        // until then (withdrawKeptThread), and a later start give another.
        if (!self->state.compare_exchange_strong(seen, kKeptRunning, std::memory_order_acq_rel))
            continue;
        if (std::strcmp(self->name, self->named) != 0) {
            nameThreadForDebugger(self->name);
            std::memcpy(self->named, self->name, sizeof self->named);
        }
        const uint32_t code = self->entry(self->argument);
        const bool kept = self->kept;
        self->exitCode = code;
        self->state.store(kKeptDone, std::memory_order_release);
        self->state.notify_all();
        // A thread not kept is joined by its waiter, who may free the
        // record once it has seen the entry done.
        if (!kept)
            return 0;
    }
}

// The name a start gives, cut to what a record keeps ("" for null).
void copyName(char (&to)[kKeptNameLength + 1], const char* name)
{
    std::memset(to, 0, sizeof to);
    if (name)
        std::strncpy(to, name, kKeptNameLength);
}

// A kept thread whose entry has ended, or was withdrawn before it began,
// joins the sleeping list for the next start (its state already says
// asleep); after the exit's stop it ends instead.
void putBackAsleep(PKeptThread* handle)
{
    Keeper& k = keeper();
    {
        std::lock_guard<std::mutex> lock(k.guard);
        if (!g_gone.load(std::memory_order_acquire)) {
            handle->entry = nullptr;
            handle->argument = nullptr;
            handle->nextAsleep = k.asleep;
            k.asleep = handle;
            ++k.asleepCount;
            return;
        }
    }
    endThread(handle);
}

} // namespace

PResult startKeptThread(PKeptThread** handle, uint32_t stackSize, PThreadEntry entry, void* argument,
                        const char* name)
{
    if (!handle || !entry)
        return P_NULL_POINTER;
    *handle = nullptr;
    Keeper& k = keeper();
    const int nice = qorv::os::Thread::currentNice();
    PKeptThread* record = nullptr;
    {
        std::lock_guard<std::mutex> lock(k.guard);
        if (!g_gone.load(std::memory_order_acquire)) {
            for (PKeptThread** link = &k.asleep; *link; link = &(*link)->nextAsleep) {
                if ((*link)->stackSize >= stackSize && (*link)->nice == nice) {
                    record = *link;
                    *link = record->nextAsleep;
                    record->nextAsleep = nullptr;
                    --k.asleepCount;
                    break;
                }
            }
        }
    }
    if (!record) {
        record = new (std::nothrow) PKeptThread;
        if (!record)
            return P_OUT_OF_MEMORY;
        record->stackSize = stackSize > kKeptStackSize ? stackSize : kKeptStackSize;
        record->entry = entry;
        record->argument = argument;
        copyName(record->name, name);
        copyName(record->named, name);
        record->nice = nice;
        record->state.store(kKeptGiven, std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(k.guard);
            record->kept = !g_gone.load(std::memory_order_acquire) && k.keptCount < kMostKeptThreads;
            if (record->kept)
                ++k.keptCount;
        }
        const PResult made = createThread(&record->thread, record->stackSize, keptLoop, record,
                                          P_THREAD_PRIORITY_NORMAL, record->name);
        if (made != P_OK) {
            if (record->kept) {
                std::lock_guard<std::mutex> lock(k.guard);
                --k.keptCount;
            }
            delete record;
            return made;
        }
        g_made.fetch_add(1, std::memory_order_relaxed);
        *handle = record;
        return P_OK;
    }
    record->entry = entry;
    record->argument = argument;
    copyName(record->name, name);
    record->state.store(kKeptGiven, std::memory_order_release);
    record->state.notify_all();
    *handle = record;
    return P_OK;
}

PResult waitForKeptThread(PKeptThread* handle, uint32_t* exitCode)
{
    if (!handle)
        return P_NULL_POINTER;
    uint32_t seen = handle->state.load(std::memory_order_acquire);
    while (seen != kKeptDone) {
        handle->state.wait(seen, std::memory_order_acquire);
        seen = handle->state.load(std::memory_order_acquire);
    }
    if (exitCode)
        *exitCode = handle->exitCode;
    if (!handle->kept) {
        waitForThread(handle->thread, nullptr);
        releaseThread(handle->thread);
        delete handle;
        return P_OK;
    }
    // Asleep again; the thread waits on its done state until the next start
    // gives it an entry.
    handle->state.store(kKeptAsleep, std::memory_order_relaxed);
    putBackAsleep(handle);
    return P_OK;
}

bool withdrawKeptThread(PKeptThread* handle)
{
    if (!handle || !handle->kept)
        return false;
    uint32_t given = kKeptGiven;
    if (!handle->state.compare_exchange_strong(given, kKeptAsleep, std::memory_order_acq_rel))
        return false;
    putBackAsleep(handle);
    return true;
}

uint32_t getKeptThreadsMade()
{
    return g_made.load(std::memory_order_relaxed);
}

uint32_t getKeptThreadsAsleep()
{
    Keeper& k = keeper();
    std::lock_guard<std::mutex> lock(k.guard);
    return k.asleepCount;
}

} // namespace Zaviz
