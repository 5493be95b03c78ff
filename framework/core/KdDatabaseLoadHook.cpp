/*
 * Keeps only the pointer to the loader's table, in an atomic, so the table must outlive its
 * installation.
 */
#include "framework/core/KdDatabaseLoadHook.h"

#include <atomic>

namespace {
std::atomic<const KdDatabaseLoadHook*> s_hook{nullptr};
} // namespace

void KdSetDatabaseLoadHook(const KdDatabaseLoadHook* hook)
{
    s_hook.store(hook);
}

const KdDatabaseLoadHook* KdGetDatabaseLoadHook()
{
    return s_hook.load();
}
