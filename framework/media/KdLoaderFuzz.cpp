// Fuzz target: any bytes as a database file that the framework loader loads
// the ways the game does: as a resource inside a load batch that is then
// finalised, unbound and released, as a cached database acquired and
// released, and as a dictionary package whose binary objects become
// dictionaries. A damaged file must fail cleanly: a false load, no database
// left behind, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/render/PRenderEngine.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManagerZaviz.h"
#include "framework/core/KdFileManagerZaviz.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdDatabaseLoader.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdResource.h"

namespace {

class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

class QuietEngine : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// The data root the input is written into, removed at exit.
struct FuzzRoot {
    FuzzRoot()
    {
        path = (std::filesystem::temp_directory_path() / ("qorv-loader-fuzz-" + std::to_string(getpid())))
                   .string();
        std::filesystem::create_directories(path + "/Dictionary/Fuzz");
    }
    ~FuzzRoot()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

uint32_t CountDatabases()
{
    return Zaviz::PDatabase::getDatabaseCount();
}

} // namespace

// The entry, also called by the replay of the seeds.
int KdLoaderFuzzOne(const uint8_t* data, size_t size);

int KdLoaderFuzzOne(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    static FuzzRoot root;
    QuietLog quiet;
    KdLog* previousLog = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    QuietEngine quietEngine;
    Zaviz::setPrintCallback(&quietEngine);
    Zaviz::PRenderEngine::addHooks();
    if (!Zaviz::isInitialised())
        Zaviz::initialise();

    const std::string file = root.path + "/Dictionary/Fuzz/Package.ZAVZ";
    std::ofstream(file, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    KdLoader* ownLoader = KdLoader::GetInstance() ? nullptr : new KdLoader();
    KdLoader* loader = KdLoader::GetInstance();
    Zaviz::PDatabase::getInternalDatabase(); // made on first use, by a load or not
    const uint32_t before = CountDatabases();

    // A resource recorded in a batch, finalised, unbound and released.
    KdLoader::Batch batch;
    KdResource resource;
    loader->BeginLoadBatch(&batch, false);
    const bool loaded = loader->LoadResource(file.c_str(), resource, KdLoader::DefaultLoadOptions);
    loader->EndLoadBatch(false, true);
    loader->BeginUnloadBatch(&batch);
    if (loaded)
        loader->UnloadResource(resource);
    loader->EndUnloadBatch();

    // Acquired twice through a cache, released through it.
    {
        KdDatabaseLoaderTexture textures(2);
        textures.AcquireTexture(file.c_str());
        textures.AcquireTexture(file.c_str());
        textures.FindTexture("Package");
        textures.ReleaseAll();
    }

    // A dictionary package along the file manager's search.
    {
        KdFileManagerZaviz* files = KdFileManager::GetInstance() ? nullptr : new KdFileManagerZaviz();
        if (files) {
            files->Init(root.path.c_str());
            files->SetSearchLists("", "", "");
        }
        KdDictionaryManagerZaviz dictionaries;
        uint32_t package = 0;
        KdDictionaryManager::DictionaryList* list = dictionaries.LoadPackage("Fuzz", "Package.ZAVZ", package);
        for (KdDictionary* dictionary : *list) {
            const char* value = nullptr;
            if (dictionary)
                dictionaries.LookupString(dictionary->GetName(), "Key", value);
        }
        dictionaries.UnloadPackage(list, package);
        delete files;
    }

    // Whatever the bytes, nothing they made is left behind.
    if (CountDatabases() != before)
        __builtin_trap();
    delete ownLoader;
    Zaviz::resetPrintCallback();
    KdLog::SetCurrent(previousLog);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return KdLoaderFuzzOne(data, size);
}
#endif
