// The framework loader against the engine's own loading: 1,000 small
// database files loaded and released through KdLoader::Load and
// KdLoader::ReleaseDatabase, against the same files each opened as a file
// stream, loaded with PDatabase::loadFromStream and destroyed.
// loader_throughput_vs_engine_load is the engine's time over the loader's
// (the goal: at least 0.9, the loader's own work costing at most a tenth).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdarg>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PFileStream.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLoader.h"

using namespace Zaviz;

namespace {

// Sets how many files are written and the length of both id lists, so one index reaches the same
// file in `names`, `paths` and `ids`.
constexpr int kFiles = 1000;
using Clock = std::chrono::steady_clock;

// Stands in as the current log during the benchmark, so that messages sent through it put no
// output into the timings.
class QuietLog : public KdLog {
public:
    void Print(const char*, va_list) override {}
};

// The files, written once: each a binary scene file of one small texture
// and one binary object.
struct SmallFiles {
    SmallFiles()
    {
        // The process id keeps two runs at the same time out of each other's folder, which the
        // destructor deletes whole.
        folder = (std::filesystem::temp_directory_path() / ("qorv-loader-bench-" + std::to_string(getpid())))
                     .string();
        std::filesystem::create_directories(folder);
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "Small" + std::to_string(i) + ".ZAVZ";
            PResult result = 0;
            const uint32_t id = PDatabase::createDatabase(name.c_str(), ("file:" + folder).c_str(), &result);
            PDatabase* database = PDatabase::lookupDatabase(id);
            PObject* texture = database->createObject(PTexture::classDescriptor(), "icon.dds", &result);
            database->addObject(texture);
            static_cast<PTexture*>(texture)->initialize2D(8, 8, PTexelFormat::kU8, 1);
            PBinaryObject* table = database->createBinaryObject("table.txt", &result);
            table->setData(64, nullptr, true);
            database->setLoaded();
            Extra::saveDatabaseToFile(id, true);
            // Released once saved, so the databases built here do not pile up in memory and the
            // timed loads start from the files.
            Extra::releaseDatabase(id);
            // Both spellings are kept because the two sides open files differently: the stream
            // takes a name such as Small7.ZAVZ and a folder, the loader one path made of "file:",
            // the folder and the name.
            names.push_back(name);
            paths.push_back("file:" + folder + "/" + name);
        }
    }
    ~SmallFiles()
    {
        // With an error code `remove_all` does not throw for file system errors, which a
        // destructor must not let out.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::string folder;
    std::vector<std::string> names;
    std::vector<std::string> paths;
};

// The files are written on the first call and removed at program exit. That call has to come after
// the engine is initialised, since the constructor creates engine objects, and before any clock
// starts.
SmallFiles& files()
{
    static SmallFiles instance;
    return instance;
}

// Loads all the files before it releases the first, so 1,000 databases are held at once and the
// time covers both halves. `secondsThroughEngine` keeps the same shape so that the two compare.
double secondsThroughLoader(KdLoader& loader, benchmark::State& state)
{
    std::vector<uint32_t> ids(kFiles);
    const auto start = Clock::now();
    for (int i = 0; i < kFiles; ++i) {
        if (!loader.Load(files().paths[size_t(i)].c_str(), ids[size_t(i)], true,
                         KdLoader::DefaultLoadOptions))
            state.SkipWithError("a load through the loader failed");
    }
    for (uint32_t id : ids)
        loader.ReleaseDatabase(id);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double secondsThroughEngine(benchmark::State& state)
{
    std::vector<uint32_t> ids(kFiles);
    const std::string folder = "file:" + files().folder;
    const auto start = Clock::now();
    for (int i = 0; i < kFiles; ++i) {
        // Opening and closing the stream count towards the engine's time.
        PFileStream stream(files().names[size_t(i)].c_str(), folder.c_str(), true);
        if (PDatabase::loadFromStream(&ids[size_t(i)], &stream) != P_OK)
            state.SkipWithError("an engine load failed");
        stream.close();
    }
    for (uint32_t id : ids)
        PDatabase::destroyDatabase(id);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void LoaderThroughput(benchmark::State& state)
{
    QuietLog quiet;
    // Kept so it can be put back at the end: `quiet` is a local and must not stay the current log
    // after the return.
    KdLog* previous = KdLog::GetCurrent();
    KdLog::SetCurrent(&quiet);
    PRenderEngine::addHooks();
    if (!isInitialised())
        initialise();
    files();
    KdLoader loader;
    double throughLoader = 0.0;
    double throughEngine = 0.0;
    // The two alternate, so that both see the same machine.
    for (auto _ : state) {
        // Pausing leaves the engine's pass out of the library's own reported time; the counters
        // rest on the separate clocks inside the two functions.
        state.PauseTiming();
        throughEngine += secondsThroughEngine(state);
        state.ResumeTiming();
        throughLoader += secondsThroughLoader(loader, state);
    }
    state.counters["loader_ms"] = throughLoader * 1e3 / double(state.iterations());
    state.counters["engine_ms"] = throughEngine * 1e3 / double(state.iterations());
    // Both totals cover the same number of passes, so the count cancels: 0.9 s for the engine
    // against 1.0 s for the loader gives 0.9.
    state.counters["loader_throughput_vs_engine_load"] =
        throughLoader > 0.0 ? throughEngine / throughLoader : 0.0;
    KdLog::SetCurrent(previous);
}

} // namespace

BENCHMARK(LoaderThroughput)
    ->Name("loader_throughput_vs_engine_load")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
