/*
 * Hands out and takes back ContextCommand records from one shared pool and counts those in use.
 * Creation, destruction, allocation, return and counting take the same mutex. The pool's link
 * lives inside the record, so whole-record copies must save and restore it.
 */
#include "app/context/ContextCommand.h"

#include <mutex>

#include "framework/core/KdLog.h"

namespace {

KdAllocationPool<ContextCommand>* g_pool = nullptr;
uint32_t g_inUse = 0;

std::mutex& PoolMutex()
{
    // A local static is built on first use, and the language makes that thread-safe.
    static std::mutex mutex;
    return mutex;
}

} // namespace

void CreateContextCommandPool()
{
    std::lock_guard<std::mutex> lock(PoolMutex());
    if (g_pool)
        return;
    g_pool = new KdAllocationPool<ContextCommand>(kContextCommandPoolSize, "ContextCommand");
    g_inUse = 0;
}

void DestroyContextCommandPool()
{
    std::lock_guard<std::mutex> lock(PoolMutex());
    delete g_pool;
    g_pool = nullptr;
    g_inUse = 0;
}

KdAllocationPool<ContextCommand>* GetContextCommandPool()
{
    return g_pool;
}

ContextCommand* AllocateContextCommand(const ContextCommand& command)
{
    std::lock_guard<std::mutex> lock(PoolMutex());
    if (!g_pool) {
        KdLog::Printf("AllocateContextCommand: the command pool does not exist\n");
        return nullptr;
    }
    ContextCommand* record = g_pool->Allocate();
    if (!record)
        return nullptr;
    ++g_inUse;
    // Copying the command would overwrite the pool's link with the command's own.
    ContextCommand* link = record->m_poolNext;
    *record = command;
    record->m_poolNext = link;
    return record;
}

void FreeContextCommand(ContextCommand* record)
{
    if (!record)
        return;
    std::lock_guard<std::mutex> lock(PoolMutex());
    // A record returned after the pool was destroyed is not touched, as its memory went with the
    // pool.
    if (!g_pool)
        return;
    ContextCommand* link = record->m_poolNext;
    *record = ContextCommand();
    record->m_poolNext = link;
    g_pool->Free(record);
    if (g_inUse > 0)
        --g_inUse;
}

uint32_t CountContextCommandsInUse()
{
    std::lock_guard<std::mutex> lock(PoolMutex());
    return g_inUse;
}
