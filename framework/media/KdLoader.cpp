/*
 * Loads and releases scene databases and, while a batch is open, notes what Load, LoadOrCreate and
 * LoadResource bring in, so that its device data can be handled in bulk later. Recording also
 * stamps the options into the database, and finalising reads that stamp back to decide whether
 * local copies may be dropped. An unload runs BeginUnloadBatch, which unbinds, then the releases,
 * then EndUnloadBatch, which empties the list. m_batchGuard covers the open-batch pointer and the
 * appends, and stays held while a batch is finalised or unbound through these calls.
 */
#include "framework/media/KdLoader.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/render/PRenderInterface.h"
#include "engine/render/PRenderInterfaceBound.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/text/PTextCommon.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdDatabaseLoadHook.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdResource.h"

namespace {

// Atomic because a loading thread may read it while another thread sets it; while it is null a
// fatal load is only logged.
std::atomic<KdLoader::FatalLoadHook> s_fatalLoadHook{nullptr};

bool HookLoad(const char* path, uint32_t& database, bool report)
{
    KdLoader* loader = KdLoader::GetInstance();
    if (!loader) {
        database = 0;
        return false;
    }
    return loader->Load(path, database, report, KdLoader::DefaultLoadOptions);
}

void HookRelease(uint32_t database)
{
    // A file handed out while the loader lived may come back after it.
    if (KdLoader* loader = KdLoader::GetInstance())
        loader->ReleaseDatabase(database);
    else
        Zaviz::Extra::releaseDatabase(database);
}

// Static, because the framework is given its address and the destructor compares against that
// address.
const KdDatabaseLoadHook s_fileHook = {&HookLoad, &HookRelease};

template <class T> bool IsA(const Zaviz::PObject* object)
{
    return Zaviz::PClassDescriptor::isA(object->getType(), T::classDescriptor());
}

} // namespace

KdLoader::KdLoader()
{
    DefaultLoadOptions.flags |= KdLoadOptions::DiscardLocalData;
    KdSetDatabaseLoadHook(&s_fileHook);
}

KdLoader::~KdLoader()
{
    // A hook that someone else installed in the meantime stays in place; only this file's own
    // table is taken out.
    if (KdGetDatabaseLoadHook() == &s_fileHook)
        KdSetDatabaseLoadHook(nullptr);
}

void KdLoader::SetFatalLoadHook(FatalLoadHook hook)
{
    s_fatalLoadHook.store(hook);
}

void KdLoader::ReportFailure(const char* name, Zaviz::PResult result, bool reportErrors)
{
    if (!reportErrors)
        return;
    bool display = true;
    KdBootManager::GetBool("KdDisplayErrorDialog", display, true);
    if (!display)
        return;
    // Fatal: the run ends with a failure status, and the caller, told of the
    // failure, carries on without the database until it does.
    KdLog::Error(nullptr, "KdLoader::LoadDatabase: \"%s\" cannot be loaded (%d): the load is fatal", name,
                 static_cast<int>(result));
    // Read once into a local, so a change to null on another thread cannot fall between the test
    // and the call.
    if (FatalLoadHook hook = s_fatalLoadHook.load())
        hook(name);
}

bool KdLoader::LoadDatabase(const char* name, uint32_t& database, bool reportErrors)
{
    // Cleared first, so a nonzero value after a failure can only come from this load and not from
    // the caller's old identifier.
    database = 0;
    const char* shown = name ? name : "";
    const Zaviz::PResult result = Zaviz::loadDatabaseFromFile(name, &database, false, true);
    if (result == Zaviz::P_OK)
        return true;
    // 18: a database of that name is loaded already; it is another load's,
    // and releasing it from here would pull it from under that load.
    if (result == Zaviz::P_DUPLICATE_NAME)
        KdLog::Printf("KdLoader::LoadDatabase: a database named after \"%s\" is loaded already", shown);
    else if (database != 0 && result == Zaviz::P_SYSTEM_ERROR)
        Zaviz::Extra::releaseDatabase(database); // loaded, but a link of it failed
    // Reached on every failure, so the caller is never left holding an identifier that belongs to
    // another load or was just released.
    database = 0;
    ReportFailure(shown, result, reportErrors);
    return false;
}

bool KdLoader::Load(const char* name, uint32_t& database, bool reportErrors, KdLoadOptions options)
{
    if (!LoadDatabase(name, database, reportErrors))
        return false;
    RecordDatabase(database, options);
    return true;
}

uint32_t KdLoader::LoadOrCreate(const char* name, const char* path, Zaviz::PResult& result,
                                KdLoadOptions options)
{
    result = Zaviz::P_OK;
    const uint32_t database = Zaviz::PDatabase::createDatabase(name, path, &result);
    // A database that already had the name comes back nonzero too, with result 18, so it is
    // recorded again and one batch may hold it twice.
    if (database != 0)
        RecordDatabase(database, options);
    return database;
}

bool KdLoader::LoadResource(const char* name, KdResource& resource, KdLoadOptions options)
{
    // The identifier is written straight into the resource, so a failed load leaves the resource
    // at 0, and its dependants are not collected.
    if (!LoadDatabase(name, resource.DatabaseId(), true))
        return false;
    resource.CollectDependants(options);
    RecordResource(&resource, options);
    return true;
}

void KdLoader::UnloadResource(KdResource& resource)
{
    resource.ClearDependants();
    ReleaseDatabase(resource.GetDatabaseId());
}

Zaviz::PResult KdLoader::ReleaseDatabase(uint32_t database)
{
    return Zaviz::Extra::releaseDatabase(database);
}

// ---- batches ----

void KdLoader::BeginLoadBatch(Batch* batch, bool keep)
{
    std::lock_guard<std::mutex> lock(m_batchGuard);
    // With keep, new records follow those of an earlier load, and a later unload of this batch
    // covers both.
    if (batch && !keep)
        batch->Clear();
    m_batch = batch;
}

void KdLoader::EndLoadBatch(bool, bool finalise)
{
    std::lock_guard<std::mutex> lock(m_batchGuard);
    // Runs under m_batchGuard, which is not recursive: nothing called from here may record, or
    // open or close a batch, on the same thread, or it would deadlock.
    if (finalise && m_batch)
        FinaliseBatch(*m_batch);
    // Only the pointer is dropped. The records stay in the caller's list, which must be handed to
    // BeginUnloadBatch later.
    m_batch = nullptr;
}

void KdLoader::BeginUnloadBatch(Batch* batch)
{
    std::lock_guard<std::mutex> lock(m_batchGuard);
    m_batch = batch;
    // Unbinding comes before the caller's releases, because it follows the recorded addresses and
    // identifiers while their targets still exist.
    if (batch)
        UnbindBatch(*batch);
}

void KdLoader::EndUnloadBatch()
{
    std::lock_guard<std::mutex> lock(m_batchGuard);
    // After the releases the records may point at things that are gone, so they must not survive
    // into another pass.
    if (m_batch)
        m_batch->Clear();
    m_batch = nullptr;
}

bool KdLoader::IsBatchOpen() const
{
    std::lock_guard<std::mutex> lock(m_batchGuard);
    return m_batch != nullptr;
}

void KdLoader::WriteOptions(uint32_t database, KdLoadOptions options)
{
    Zaviz::PDatabaseWriteLock lock(database, false);
    // Replaces the whole application word rather than setting single bits; an identifier without a
    // database is skipped.
    if (Zaviz::PDatabase* loaded = lock.get())
        loaded->setApplicationWord(options.flags);
}

void KdLoader::RecordDatabase(uint32_t database, KdLoadOptions options)
{
    std::lock_guard<std::mutex> lock(m_batchGuard);
    // Without an open batch the options are not written either, so this load leaves no
    // DiscardLocalData for MarkDiscardable to find.
    if (!m_batch)
        return;
    WriteOptions(database, options);
    m_batch->PushBack(KdLoadRecord{database, KdLoadRecord::kDatabase});
}

void KdLoader::RecordResource(KdResource* resource, KdLoadOptions options)
{
    std::lock_guard<std::mutex> lock(m_batchGuard);
    if (!m_batch || !resource)
        return;
    WriteOptions(resource->GetDatabaseId(), options);
    // The record holds the bare address and no ownership: the resource must stay alive, and must
    // not move, until the batch is unbound and emptied.
    m_batch->PushBack(KdLoadRecord{reinterpret_cast<uintptr_t>(resource), KdLoadRecord::kResource});
}

void KdLoader::RecordObject(Zaviz::PRenderInterfaceBound* object)
{
    std::lock_guard<std::mutex> lock(m_batchGuard);
    if (!m_batch || !object)
        return;
    m_batch->PushBack(KdLoadRecord{reinterpret_cast<uintptr_t>(object), KdLoadRecord::kObject});
}

void KdLoader::UnbindBatch(Batch& batch)
{
    for (const KdLoadRecord& record : batch) {
        switch (record.kind) {
        case KdLoadRecord::kResource:
            reinterpret_cast<KdResource*>(record.target)->UnbindRenderData();
            break;
        case KdLoadRecord::kDatabase:
            UnbindDatabase(static_cast<uint32_t>(record.target));
            break;
        case KdLoadRecord::kObject:
            // A single object can only be released against a given render interface, so with none
            // set its device data stays.
            if (m_renderInterface)
                reinterpret_cast<Zaviz::PRenderInterfaceBound*>(record.target)
                    ->releaseBoundData(m_renderInterface);
            break;
        }
    }
}

void KdLoader::FinaliseBatch(Batch& batch)
{
    for (const KdLoadRecord& record : batch) {
        // kObject records are passed over here: discarding is decided by the options stamped into
        // a database, and a lone object carries none.
        if (record.kind == KdLoadRecord::kResource)
            reinterpret_cast<KdResource*>(record.target)->MarkDiscardable();
        else if (record.kind == KdLoadRecord::kDatabase)
            MarkDiscardable(static_cast<uint32_t>(record.target));
    }
}

void KdLoader::BindBatch(Batch& batch)
{
    for (const KdLoadRecord& record : batch) {
        if (record.kind == KdLoadRecord::kResource)
            reinterpret_cast<KdResource*>(record.target)->BindRenderData();
        else if (record.kind == KdLoadRecord::kDatabase)
            BindDatabase(static_cast<uint32_t>(record.target));
    }
}

// ---- device data of a database ----

void KdLoader::UnbindDatabase(uint32_t database)
{
    Zaviz::PDatabaseWriteLock lock(database, false);
    if (!lock.get())
        return;
    Zaviz::PDatabaseListableIterator<Zaviz::PRenderInterfaceBound> walk(lock.get());
    for (; walk.isValid(); walk.preIncrement()) {
        Zaviz::PRenderInterfaceBound* object = walk.current();
        // The four kinds tested here are released without naming a render interface, so they are
        // handled even when none is set. Any other object needs m_renderInterface and keeps its
        // data without it. Each static_cast relies on the IsA test just before it.
        if (IsA<Zaviz::PDataBlock>(object))
            static_cast<Zaviz::PDataBlock*>(object)->releaseAllBoundData();
        else if (IsA<Zaviz::PRenderIndexSource>(object))
            static_cast<Zaviz::PRenderIndexSource*>(object)->releaseAllBoundData();
        else if (IsA<Zaviz::PTexture>(object))
            static_cast<Zaviz::PTexture*>(object)->releaseAllBoundData();
        else if (IsA<Zaviz::PRenderInstance>(object))
            object->releaseAllBoundData(&Zaviz::PRenderInterface::releaseRenderInstanceData);
        else if (m_renderInterface)
            object->releaseBoundData(m_renderInterface);
    }
}

bool KdLoader::HasTextInstance(uint32_t database)
{
    Zaviz::PDatabaseLock lock(database, false);
    if (!lock.get())
        return false;
    Zaviz::PDatabaseListableIterator<Zaviz::PTextCommon> walk(lock.get());
    // The walk lists only PTextCommon objects, so a valid first position already proves there is
    // one and no stepping is needed.
    return walk.isValid();
}

void KdLoader::MarkDiscardable(uint32_t database)
{
    // Asked before the write lock is taken, because HasTextInstance locks the same database itself
    // and has let go by the time it returns.
    if (HasTextInstance(database))
        return;
    Zaviz::PDatabaseWriteLock lock(database, false);
    Zaviz::PDatabase* loaded = lock.get();
    // Tests the single bit: flags of 1 give 1 & 1 = 1 and the walk goes on, while flags of 0 give
    // 0 and every local copy is kept.
    if (!loaded || !(loaded->getApplicationWord() & KdLoadOptions::DiscardLocalData))
        return;
    Zaviz::PDatabaseListableIterator<Zaviz::PRenderInterfaceBound> walk(loaded);
    for (; walk.isValid(); walk.preIncrement())
        walk.current()->setDiscardLocalAfterBind(true);
}

void KdLoader::BindDatabase(uint32_t database)
{
    if (!m_renderInterface)
        return;
    Zaviz::PDatabaseWriteLock lock(database, false);
    if (!lock.get())
        return;
    Zaviz::PDatabaseListableIterator<Zaviz::PTexture> walk(lock.get());
    // getBoundData is called for its effect of making the device record; the result is not needed
    // here.
    for (; walk.isValid(); walk.preIncrement())
        walk.current()->getBoundData(m_renderInterface);
}
