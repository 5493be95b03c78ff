/*
 * Keeps the identifiers of the databases that were loaded along with a resource, and passes bind,
 * unbind and discard requests to the loader for the whole group. CollectDependants builds that
 * list through a scratch table which all resources share under a mutex. The three loader
 * operations walk the finished list, so until it is collected they reach the resource's own
 * database alone.
 */
#include "framework/media/KdResource.h"

#include <mutex>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "framework/core/KdLog.h"

namespace {

struct DependencyTable {
    std::mutex guard;
    KdArray<uint32_t> ids;
};

DependencyTable& table()
{
    // The table is never deleted, so it stays usable while other static objects are being
    // destroyed.
    static DependencyTable* const instance = new DependencyTable;
    return *instance;
}

KdLoader* loader()
{
    return KdLoader::GetInstance();
}

} // namespace

void KdResource::AllocateDependencyTable(uint32_t capacity)
{
    DependencyTable& t = table();
    std::lock_guard<std::mutex> lock(t.guard);
    t.ids.Allocate(capacity);
}

void KdResource::FreeDependencyTable()
{
    DependencyTable& t = table();
    std::lock_guard<std::mutex> lock(t.guard);
    t.ids.Clear();
}

void KdResource::CollectDependants(KdLoadOptions options)
{
    // Emptied first, so that an early return leaves no identifiers from a previous load.
    m_dependants.Clear();
    DependencyTable& t = table();
    std::lock_guard<std::mutex> tableLock(t.guard);
    uint32_t count = 0;
    {
        // This lock ends with the block, before the dependants are locked one by one. The table's
        // lock stays to the end, because its contents are read until then.
        Zaviz::PDatabaseWriteLock lock(m_databaseId, false);
        Zaviz::PDatabase* database = lock.get();
        if (!database)
            return;
        count = database->getDependencyCount();
        // A database with more dependencies than the table holds grows it.
        if (count > t.ids.GetCount())
            t.ids.Allocate(count);
        if (count > 0 && database->getDependencies(t.ids.GetData(), count) != Zaviz::P_OK) {
            KdLog::Printf("KdResource::CollectDependants: the dependencies of database %u cannot be read",
                          m_databaseId);
            return;
        }
    }
    // Counted first to allocate the exact size: for database 40 with dependencies 12, 41 and 43,
    // two are kept.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (t.ids[i] >= m_databaseId)
            ++kept;
    }
    m_dependants.Allocate(kept);
    uint32_t next = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id = t.ids[i];
        if (id < m_databaseId)
            continue;
        {
            Zaviz::PDatabaseWriteLock lock(id, false);
            if (Zaviz::PDatabase* dependant = lock.get())
                dependant->setApplicationWord(options.flags);
        }
        m_dependants[next++] = id;
    }
}

void KdResource::UnbindRenderData()
{
    KdLoader* l = loader();
    if (!l)
        return;
    for (uint32_t id : m_dependants)
        l->UnbindDatabase(id);
    l->UnbindDatabase(m_databaseId);
}

void KdResource::MarkDiscardable()
{
    KdLoader* l = loader();
    if (!l)
        return;
    l->MarkDiscardable(m_databaseId);
    for (uint32_t id : m_dependants)
        l->MarkDiscardable(id);
}

void KdResource::BindRenderData()
{
    KdLoader* l = loader();
    if (!l)
        return;
    l->BindDatabase(m_databaseId);
    for (uint32_t id : m_dependants)
        l->BindDatabase(id);
}
