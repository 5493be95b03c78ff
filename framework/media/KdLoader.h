// The one loader of the framework's scene databases (screens, fonts, shaders,
// dictionaries kept as databases, timelines, the scenes of contexts,
// textures). Beyond the engine's loading it makes a reported failed load
// fatal, records what a context loads in that context's load batch (so that
// the main thread finalises or drops their device data in one pass), and
// stamps each recorded database with the load options of the call.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "engine/core/diagnostics/PResult.h"
#include "framework/core/KdList.h"
#include "framework/core/KdSingleton.h"

namespace Zaviz {
class PRenderInterface;
class PRenderInterfaceBound;
} // namespace Zaviz

class KdResource;

// The options a database is loaded with, kept in the database.
struct KdLoadOptions {
    // The device-bound objects of the database may drop their system-memory
    // copy once they are bound.
    static constexpr uint32_t DiscardLocalData = 1;
    uint32_t flags = 0;
};

// One thing a load batch recorded.
struct KdLoadRecord {
    enum Kind : uint32_t {
        kResource = 1, // target: the KdResource
        kDatabase = 2, // target: the database identifier
        kObject = 3,   // target: the Zaviz::PRenderInterfaceBound
    };
    uintptr_t target = 0;
    Kind kind = kDatabase;
    bool operator==(const KdLoadRecord& other) const { return target == other.target && kind == other.kind; }
};

class KdLoader : public KdSingleton<KdLoader> {
public:
    using Batch = KdList<KdLoadRecord>;
    // Told of a fatal load, with the name that failed, on the thread that
    // loaded: the application posts its message and ends the run (status 1).
    using FatalLoadHook = void (*)(const char* name);

    // What the framework's loaders pass: DiscardLocalData once a loader exists.
    static inline KdLoadOptions DefaultLoadOptions{};

    // Sets DiscardLocalData in DefaultLoadOptions and installs itself as the
    // framework's whole-file and package loader.
    KdLoader();
    ~KdLoader() override;

    // Loads the database file (without loading threads, waiting for its
    // links; "file:" fallbacks of the name). True with its identifier. A
    // failure gives false and identifier 0; with reportErrors and the boot
    // setting "KdDisplayErrorDialog" (default on) it is fatal: logged with the
    // name, and the fatal-load hook ends the run.
    bool LoadDatabase(const char* name, uint32_t& database, bool reportErrors);
    // LoadDatabase, then RecordDatabase.
    bool Load(const char* name, uint32_t& database, bool reportErrors, KdLoadOptions options);
    // The database of that name (result 18) or a new empty one (result 0; 13
    // out of memory, 0 returned), recorded.
    uint32_t LoadOrCreate(const char* name, const char* path, Zaviz::PResult& result, KdLoadOptions options);
    // Loads the resource's database (errors reported), collects its
    // dependants and records it.
    bool LoadResource(const char* name, KdResource& resource, KdLoadOptions options);
    // Clears the dependants and releases the resource's database.
    void UnloadResource(KdResource& resource);
    // Releases the database and then, depth first, the databases it depended
    // on: 0; 14 no such database; 13 out of memory.
    Zaviz::PResult ReleaseDatabase(uint32_t database);

    // Batches: one open at a time, opened and closed on the main thread; the
    // records may be appended from the loading thread meanwhile.
    void BeginLoadBatch(Batch* batch, bool keep);
    void EndLoadBatch(bool ignored, bool finalise);
    // Unbinds every record of the batch at once.
    void BeginUnloadBatch(Batch* batch);
    // Empties the batch; no batch is open afterwards.
    void EndUnloadBatch();
    bool IsBatchOpen() const;

    // Nothing without an open batch; else the record is appended, and the
    // options written into the database (the resource's own and its
    // dependants' through CollectDependants).
    void RecordDatabase(uint32_t database, KdLoadOptions options);
    void RecordResource(KdResource* resource, KdLoadOptions options);
    void RecordObject(Zaviz::PRenderInterfaceBound* object);

    void UnbindBatch(Batch& batch);
    void FinaliseBatch(Batch& batch);
    void BindBatch(Batch& batch);
    // Releases the device records of every device-bound object of the database.
    void UnbindDatabase(uint32_t database);
    // With DiscardLocalData in the database's options and no text instance
    // in it, every device-bound object drops its local copy once bound.
    void MarkDiscardable(uint32_t database);
    // Makes the device records of the database's textures.
    void BindDatabase(uint32_t database);
    static bool HasTextInstance(uint32_t database);

    // The render interface whose device records unbinding releases.
    void SetRenderInterface(Zaviz::PRenderInterface* renderInterface) { m_renderInterface = renderInterface; }
    Zaviz::PRenderInterface* GetRenderInterface() const { return m_renderInterface; }
    static void SetFatalLoadHook(FatalLoadHook hook);

    void SetProfiling(bool profiling) { m_profiling.store(profiling); }
    bool IsProfiling() const { return m_profiling.load(); }
    // Nothing to do: the application's unload calls it before destroying
    // the loader.
    void Shutdown() {}

private:
    void ReportFailure(const char* name, Zaviz::PResult result, bool reportErrors);
    static void WriteOptions(uint32_t database, KdLoadOptions options);

    std::atomic<bool> m_profiling{false};
    mutable std::mutex m_batchGuard;
    Batch* m_batch = nullptr;
    Zaviz::PRenderInterface* m_renderInterface = nullptr;
};
