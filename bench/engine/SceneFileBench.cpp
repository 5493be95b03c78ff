// Loading a binary scene file of about 50 MB against reading the same bytes
// into memory. The file is generated at run time in a temporary folder: many
// small objects (names, headers and attributes to parse) and binary objects
// holding most of the bytes. load_vs_read is the time ratio of a whole load
// to reading the file whole, taken in this process.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PFileStream.h"
#include "engine/core/io/PStream.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PRootNode.h"

using namespace Zaviz;

namespace {

constexpr uint32_t kSmallObjects = 200000;
constexpr uint32_t kBlobs = 800;
constexpr uint32_t kBlobSize = 32 * 1024;

struct SceneFile {
    std::string folder;
    std::string name = "bench.zavz";
    uint64_t size = 0;

    std::string path() const { return folder + "/" + name; }
};

// The engine starts as the program starts it, so that every scene class and
// its attribute indices are in place before the file is written.
void startEngine()
{
    if (Zaviz::initialise() != 0)
        std::abort();
}

void destroy(uint32_t id)
{
    if (PDatabase* database = PDatabase::lookupDatabase(id)) {
        database->setApplicationHold(false);
        PDatabase::destroyDatabase(id);
    }
}

const SceneFile& sceneFile()
{
    static SceneFile* file = [] {
        startEngine();
        auto* made = new SceneFile;
        char folder[] = "/tmp/qorv-scene-bench-XXXXXX";
        if (!mkdtemp(folder))
            std::abort();
        made->folder = folder;
        PResult result = 0;
        const uint32_t id = PDatabase::createDatabase("generated", nullptr, &result);
        PDatabase* database = PDatabase::lookupDatabase(id);
        char name[32];
        for (uint32_t i = 0; i < kSmallObjects; ++i) {
            std::snprintf(name, sizeof(name), "node%06u", i);
            PObject* object = database->createObject(PRootNode::classDescriptor(), name, &result);
            database->addObject(object);
        }
        for (uint32_t i = 0; i < kBlobs; ++i) {
            std::snprintf(name, sizeof(name), "blob%05u", i);
            PBinaryObject* blob = database->createBinaryObject(name, &result);
            blob->setData(kBlobSize, nullptr, true);
            for (uint32_t b = 0; b < kBlobSize; ++b)
                const_cast<uint8_t*>(blob->getData())[b] = uint8_t(b * 31 + i);
        }
        PFileStream out(made->name.c_str(), made->folder.c_str(), false);
        const PResult saved = database->save(&out, true);
        if (saved != 0 || !out.close()) {
            std::fprintf(stderr, "SceneFileBench: saving the generated file gave %d\n", int(saved));
            std::abort();
        }
        destroy(id);
        PFileStream in(made->name.c_str(), made->folder.c_str(), true);
        made->size = in.getFileSize();
        in.close();
        std::atexit([] {
            std::remove(sceneFile().path().c_str());
            rmdir(sceneFile().folder.c_str());
        });
        return made;
    }();
    return *file;
}

double secondsToRead(const SceneFile& file)
{
    const auto start = std::chrono::steady_clock::now();
    PFileStream stream(file.name.c_str(), file.folder.c_str(), true);
    uint32_t size = 0;
    void* bytes = stream.readAll(&size, false);
    benchmark::DoNotOptimize(bytes);
    PMemoryBase::operator delete(bytes);
    stream.close();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void ReadIntoMemory(benchmark::State& state)
{
    const SceneFile& file = sceneFile();
    for (auto _ : state)
        benchmark::DoNotOptimize(secondsToRead(file));
    state.SetBytesProcessed(int64_t(state.iterations() * file.size));
}

void LoadScene(benchmark::State& state)
{
    const SceneFile& file = sceneFile();
    double loading = 0.0;
    double reading = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        reading += secondsToRead(file);
        PResult result = 0;
        const uint32_t id = PDatabase::createDatabase("loaded", nullptr, &result);
        PDatabase* database = PDatabase::lookupDatabase(id);
        PFileStream stream(file.name.c_str(), file.folder.c_str(), true);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (database->load(&stream) != 0)
            state.SkipWithError("load failed");
        loading += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        stream.close();
        destroy(id);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * file.size));
    state.counters["file_MB"] = double(file.size) / 1e6;
    state.counters["load_vs_read"] = reading > 0.0 ? loading / reading : 0.0;
}

BENCHMARK(ReadIntoMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadScene)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
