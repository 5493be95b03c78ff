// Scene-file loading against the speed of the disk, measured side by side in
// this process. The files are generated at run time in a temporary folder by
// the engine's own writer:
//   - a big binary scene (200,000 root nodes and 800 binary objects, about
//     57 MB), and a small one of about 10 KB: load_throughput_vs_read and
//     small_load_throughput_vs_read are the load's throughput over that of
//     read(2) bringing the same file into one block (1: as fast as the read);
//     small_fixed_cost_us is the time a load of a scene file without
//     objects takes, what every load pays whatever the file holds;
//     small_unseen_load_vs_read and small_unseen_fixed_cost_us are the same
//     for loads whose file header the thread has not kept (a first load);
//   - destroy_vs_load: the time the big scene's database takes to be
//     destroyed over the time it took to load (0.25: a quarter of the load);
//   - XML scenes of 1k, 10k, 100k and 1M nodes: vs_pugixml_<size> is the
//     time of an XML load over the time pugixml takes to load the same file
//     into its document, xml_time_vs_pugixml the worst of the four (the
//     yardstick is linked by this benchmark only); reader_vs_pugixml_<size>
//     is the XML reader alone, no object made, against the same yardstick,
//     pugixml_ms_<size> the yardstick's own time (median of the pairs);
//     vs_pugixml_20k is the earlier single scene of a few MB.
// Every file written is then dropped from the system's memory and read back
// once, so that the timed reads and loads find it held as a scene read from
// the disk is (see settleAsReadFromDisk).
// Each ratio is the median of the ratios of alternated pairs (11 for the big
// scene, one per iteration), so that a busy moment of the machine moves it
// little.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/file/PBinaryParser.h"
#include "engine/core/file/PParallelLoad.h"
#include "engine/core/file/PXMLParser.h"
#include "engine/core/io/PFileStream.h"
#include "engine/core/io/PStream.h"
#include "engine/core/io/PStreamWholeRead.h"
#include "engine/core/objects/PBinaryObject.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/scene/PRootNode.h"

#ifdef QORV_BENCH_PUGIXML
#include <pugixml.hpp>
#endif

using namespace Zaviz;

namespace {

using Clock = std::chrono::steady_clock;

struct SceneFile {
    std::string name;
    uint64_t size = 0;
    // Objects of the database that was written.
    uint32_t objects = 0;
};

struct SceneShape {
    const char* name;
    uint32_t nodes;
    uint32_t blobs;
    uint32_t blobSize;
    bool binary;
};

constexpr SceneShape kBigScene{"big.zavz", 200000, 800, 32 * 1024, true};
constexpr SceneShape kSmallScene{"small.zavz", 48, 2, 1024, true};
// A scene file with no object: its load is what every load costs whatever
// the file holds.
constexpr SceneShape kEmptyScene{"empty.zavz", 0, 0, 0, true};
constexpr SceneShape kXmlScene{"scene.xml", 20000, 4, 4096, false};

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The engine starts as the program starts it, so that every scene class and
// its attribute indices are in place before a file is written.
const std::string& benchFolder()
{
    static std::string* folder = [] {
        if (Zaviz::initialise() != 0)
            std::abort();
        char made[] = "/tmp/qorv-scene-bench-XXXXXX";
        if (!mkdtemp(made))
            std::abort();
        auto* path = new std::string(made);
        std::atexit([] {
            for (const SceneShape* shape : {&kBigScene, &kSmallScene, &kXmlScene, &kEmptyScene})
                std::remove((benchFolder() + "/" + shape->name).c_str());
            rmdir(benchFolder().c_str());
        });
        return path;
    }();
    return *folder;
}

void destroy(uint32_t id)
{
    if (PDatabase* database = PDatabase::lookupDatabase(id)) {
        database->setApplicationHold(false);
        PDatabase::destroyDatabase(id);
    }
}

// A file just written stays in the system's memory in the pieces it was
// written in (4 KB from the stream's buffer); a read(2) of it then costs two
// to four times what it costs once the file was read in from the disk,
// which brings it in large pieces, as a scene shipped with the game comes.
// Timing against the first state would flatter every load (the yardstick
// read and the load's own read alike would be slow), so each file is put on
// the disk, dropped from memory and read back once, whole, before any
// timing. The reading is what a player's first load of the scene does.
void settleAsReadFromDisk(const std::string& path)
{
    const int descriptor = open(path.c_str(), O_RDONLY);
    if (descriptor < 0)
        std::abort();
    if (fdatasync(descriptor) != 0 || posix_fadvise(descriptor, 0, 0, POSIX_FADV_DONTNEED) != 0)
        std::fprintf(stderr, "SceneFileBench: %s stays in memory as written\n", path.c_str());
    std::vector<char> piece(size_t(1) << 20);
    while (read(descriptor, piece.data(), piece.size()) > 0) {
    }
    close(descriptor);
}

SceneFile writeScene(const SceneShape& shape)
{
    const std::string& folder = benchFolder();
    PResult result = 0;
    const uint32_t id = PDatabase::createDatabase(shape.name, nullptr, &result);
    PDatabase* database = PDatabase::lookupDatabase(id);
    char name[32];
    for (uint32_t i = 0; i < shape.nodes; ++i) {
        std::snprintf(name, sizeof(name), "node%06u", i);
        PObject* object = database->createObject(PRootNode::classDescriptor(), name, &result);
        database->addObject(object);
    }
    for (uint32_t i = 0; i < shape.blobs; ++i) {
        std::snprintf(name, sizeof(name), "blob%05u", i);
        PBinaryObject* blob = database->createBinaryObject(name, &result);
        blob->setData(shape.blobSize, nullptr, true);
        for (uint32_t b = 0; b < shape.blobSize; ++b)
            const_cast<uint8_t*>(blob->getData())[b] = uint8_t(b * 31 + i);
    }
    PFileStream out(shape.name, folder.c_str(), false);
    const PResult saved = database->save(&out, shape.binary);
    if (saved != 0 || !out.close()) {
        std::fprintf(stderr, "SceneFileBench: saving %s gave %d\n", shape.name, int(saved));
        std::abort();
    }
    const uint32_t objects = database->getObjectCount();
    destroy(id);
    settleAsReadFromDisk(folder + "/" + shape.name);
    PFileStream in(shape.name, folder.c_str(), true);
    SceneFile file{shape.name, in.getFileSize(), objects};
    in.close();
    return file;
}

const SceneFile& bigScene()
{
    static const SceneFile file = writeScene(kBigScene);
    return file;
}

const SceneFile& smallScene()
{
    static const SceneFile file = writeScene(kSmallScene);
    return file;
}

const SceneFile& xmlScene()
{
    static const SceneFile file = writeScene(kXmlScene);
    return file;
}

// The yardstick: open, size, one block, read(2) until the end, close.
double secondsToReadRaw(const SceneFile& file)
{
    const std::string path = benchFolder() + "/" + file.name;
    const auto start = Clock::now();
    const int descriptor = open(path.c_str(), O_RDONLY);
    struct stat status {};
    if (descriptor < 0 || fstat(descriptor, &status) != 0)
        std::abort();
    char* block = static_cast<char*>(std::malloc(size_t(status.st_size) + 1));
    size_t total = 0;
    for (;;) {
        const ssize_t got = read(descriptor, block + total, size_t(status.st_size) + 1 - total);
        if (got <= 0)
            break;
        total += size_t(got);
    }
    close(descriptor);
    benchmark::DoNotOptimize(block);
    std::free(block);
    return secondsSince(start);
}

// A whole load as the program makes it: the file stream opened, the
// database loaded; the database is made before and destroyed after (the
// destruction timed apart, into `destroying` when it is given).
double secondsToLoad(const SceneFile& file, benchmark::State& state, double* destroying = nullptr)
{
    PResult result = 0;
    const uint32_t id = PDatabase::createDatabase("loaded", nullptr, &result);
    PDatabase* database = PDatabase::lookupDatabase(id);
    const auto start = Clock::now();
    PFileStream stream(file.name.c_str(), benchFolder().c_str(), true);
    if (database->load(&stream) != 0)
        state.SkipWithError("load failed");
    else if (file.objects && database->getObjectCount() != file.objects)
        state.SkipWithError("the loaded database differs from the one written");
    stream.close();
    const double seconds = secondsSince(start);
    const auto destroyStart = Clock::now();
    destroy(id);
    if (destroying)
        *destroying += secondsSince(destroyStart);
    return seconds;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Loads and raw reads alternate, so that both see the same machine; each
// ratio is the median of the ratios of the pairs (a load and the read beside
// it, a destruction and its load), and each time the median of its runs.
// `beside` runs untimed in every pair, after the read.
template <class Beside = void (*)()>
void compareLoadWithRead(
    benchmark::State& state, const SceneFile& file, const char* counter, const char* destroyCounter = nullptr,
    Beside beside = [] {})
{
    std::vector<double> loads, reads, destroys, throughputs, destroyRatios;
    for (auto _ : state) {
        state.PauseTiming();
        const double reading = secondsToReadRaw(file);
        beside();
        state.ResumeTiming();
        double destroying = 0.0;
        const double loading = secondsToLoad(file, state, &destroying);
        loads.push_back(loading);
        reads.push_back(reading);
        destroys.push_back(destroying);
        throughputs.push_back(loading > 0.0 ? reading / loading : 0.0);
        destroyRatios.push_back(loading > 0.0 ? destroying / loading : 0.0);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * file.size));
    state.counters["file_KB"] = double(file.size) / 1e3;
    state.counters["load_ms"] = median(loads) * 1e3;
    state.counters["read_ms"] = median(reads) * 1e3;
    state.counters[counter] = median(throughputs);
    if (destroyCounter) {
        state.counters["destroy_ms"] = median(destroys) * 1e3;
        state.counters[destroyCounter] = median(destroyRatios);
    }
}

void ReadRaw(benchmark::State& state)
{
    const SceneFile& file = bigScene();
    for (auto _ : state)
        benchmark::DoNotOptimize(secondsToReadRaw(file));
    state.SetBytesProcessed(int64_t(state.iterations() * file.size));
}

void LoadBigScene(benchmark::State& state)
{
    compareLoadWithRead(state, bigScene(), "load_throughput_vs_read", "destroy_vs_load");
}

// --- Destroying a scene of hierarchies ---------------------------------------
// The big scene's 200,000 nodes in trees, as scenes hold them: 20,000 roots
// each over three nodes with two children each (ten nodes a tree), and the
// same binary objects. hierarchy_destroy_vs_load is the destruction's time
// over the load's, as destroy_vs_load is for the flat scene.
constexpr uint32_t kTrees = 20000;

const SceneFile& hierarchyScene()
{
    static const SceneFile file = [] {
        static const char* const kName = "hierarchy.zavz";
        const std::string& folder = benchFolder();
        PResult result = 0;
        const uint32_t id = PDatabase::createDatabase(kName, nullptr, &result);
        PDatabase* database = PDatabase::lookupDatabase(id);
        char name[32];
        const auto make = [&](const PClassDescriptor* type, uint32_t tree, uint32_t node) {
            std::snprintf(name, sizeof(name), "tree%05u_%u", tree, node);
            PObject* object = database->createObject(type, name, &result);
            database->addObject(object);
            return static_cast<PNode*>(object);
        };
        for (uint32_t tree = 0; tree < kTrees; ++tree) {
            PNode* root = make(PRootNode::classDescriptor(), tree, 0);
            for (uint32_t branch = 0; branch < 3; ++branch) {
                PNode* middle = make(PNode::classDescriptor(), tree, 1 + branch * 3);
                root->addChild(middle);
                for (uint32_t leaf = 0; leaf < 2; ++leaf)
                    middle->addChild(make(PNode::classDescriptor(), tree, 2 + branch * 3 + leaf));
            }
        }
        for (uint32_t i = 0; i < kBigScene.blobs; ++i) {
            std::snprintf(name, sizeof(name), "blob%05u", i);
            PBinaryObject* blob = database->createBinaryObject(name, &result);
            blob->setData(kBigScene.blobSize, nullptr, true);
            for (uint32_t b = 0; b < kBigScene.blobSize; ++b)
                const_cast<uint8_t*>(blob->getData())[b] = uint8_t(b * 31 + i);
        }
        PFileStream out(kName, folder.c_str(), false);
        if (database->save(&out, true) != 0 || !out.close())
            std::abort();
        const uint32_t objects = database->getObjectCount();
        destroy(id);
        settleAsReadFromDisk(folder + "/" + kName);
        PFileStream in(kName, folder.c_str(), true);
        SceneFile written{kName, in.getFileSize(), objects};
        in.close();
        std::atexit([] { std::remove((benchFolder() + "/" + kName).c_str()); });
        return written;
    }();
    return file;
}

void LoadHierarchyScene(benchmark::State& state)
{
    compareLoadWithRead(state, hierarchyScene(), "hierarchy_load_throughput_vs_read",
                        "hierarchy_destroy_vs_load");
}
// --- End of destroying a scene of hierarchies ----------------------------------

// The small scene against its read, and the fixed cost of a load: the time
// a load of a scene file without objects takes (median of one per pair),
// small_fixed_cost_us.
void LoadSmallScene(benchmark::State& state)
{
    static const SceneFile empty = writeScene(kEmptyScene);
    std::vector<double> fixed;
    compareLoadWithRead(state, smallScene(), "small_load_throughput_vs_read", nullptr,
                        [&] { fixed.push_back(secondsToLoad(empty, state)); });
    state.counters["small_fixed_cost_us"] = median(fixed) * 1e6;
}

// The same two figures for a first load of each file: a load keeps the
// header it read (the last few per thread), and a file with the same
// header maps its names without a look-up. Here the kept headers are
// forgotten before each timed load.
void LoadSmallSceneHeaderUnseen(benchmark::State& state)
{
    static const SceneFile empty = writeScene(kEmptyScene);
    std::vector<double> fixed;
    compareLoadWithRead(state, smallScene(), "small_unseen_load_vs_read", nullptr, [&] {
        PBinaryParser::forgetHeaders();
        fixed.push_back(secondsToLoad(empty, state));
        PBinaryParser::forgetHeaders();
    });
    state.counters["small_unseen_fixed_cost_us"] = median(fixed) * 1e6;
}

#ifdef QORV_BENCH_PUGIXML
double secondsToParseWithPugixml(const SceneFile& file)
{
    const std::string path = benchFolder() + "/" + file.name;
    const auto start = Clock::now();
    pugi::xml_document document;
    if (!document.load_file(path.c_str()))
        std::abort();
    return secondsSince(start);
}

void LoadXmlScene(benchmark::State& state)
{
    const SceneFile& file = xmlScene();
    std::vector<double> loads, parses, ratios;
    for (auto _ : state) {
        state.PauseTiming();
        const double parsing = secondsToParseWithPugixml(file);
        state.ResumeTiming();
        const double loading = secondsToLoad(file, state);
        loads.push_back(loading);
        parses.push_back(parsing);
        ratios.push_back(parsing > 0.0 ? loading / parsing : 0.0);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * file.size));
    state.counters["file_KB"] = double(file.size) / 1e3;
    state.counters["load_ms"] = median(loads) * 1e3;
    state.counters["pugixml_ms"] = median(parses) * 1e3;
    state.counters["vs_pugixml_20k"] = median(ratios);
}

// The XML reader alone on a scene file of the benchmark's shape: every
// element reached with end markers, the data of transforms, bounding boxes
// and binary objects read into place, no object made (what the load takes
// besides making the objects). False when the file could not be read whole.
bool readXmlSceneAlone(const SceneFile& file, double* seconds)
{
    static const PClassDescriptor* const transform = PClassDescriptor::findByElementName("TRANSFORM");
    static const PClassDescriptor* const bounds = PClassDescriptor::findByElementName("BOUNDINGBOX");
    static const PClassDescriptor* const data = PClassDescriptor::findByElementName("BINARYDATA");
    static const PDataTypeInfo* const floats = getDataTypeInfo(getDataTypeIndex("float"));
    static const PDataTypeInfo* const bytes = getDataTypeInfo(getDataTypeIndex("uchar"));
    std::vector<uint8_t> block;
    float values[16];
    const auto start = Clock::now();
    PFileStream stream(file.name.c_str(), benchFolder().c_str(), true);
    PXMLParser reader(&stream, nullptr);
    bool read = reader.readHeader() == 0;
    int32_t size = 0;
    while (read && reader.nextElement(true)) {
        if (reader.isCurrentElement(PBinaryObject::classDescriptor()) &&
            reader.readAttribute(PBinaryObject::s_binaryDataSizeAttribute, &size))
            block.resize(size_t(size));
        else if (reader.isCurrentElement(transform))
            read = reader.readData(floats, values, 16) == 0;
        else if (reader.isCurrentElement(bounds))
            read = reader.readData(floats, values, 6) == 0;
        else if (reader.isCurrentElement(data))
            read = reader.readData(bytes, block.data(), uint32_t(block.size())) == 0;
    }
    read = read && reader.getReadResult() == 0;
    stream.close();
    *seconds = secondsSince(start);
    benchmark::DoNotOptimize(values);
    return read;
}

// The XML reader against pugixml at 1k, 10k, 100k and 1M nodes, each file
// written for its turn and removed after it: loads and parses alternate
// (which goes first swaps from pair to pair), each counter is the median of
// the pairs' ratios, and xml_time_vs_pugixml is the worst of the four. A
// pair counts only when pugixml read the file and the load gave back every
// object written. reader_vs_pugixml_<size> is the reader alone (no object
// made) against the same pair's pugixml time: the rest of a load is the
// making of the objects.
void LoadXmlScenesBySize(benchmark::State& state)
{
    static const struct {
        const char* name;
        uint32_t nodes;
        size_t pairs;
        const char* counter;
        const char* readerCounter;
        const char* pugixmlCounter;
    } kSizes[] = {
        {"scene-1k.xml", 1000, 31, "vs_pugixml_1k", "reader_vs_pugixml_1k", "pugixml_ms_1k"},
        {"scene-10k.xml", 10000, 15, "vs_pugixml_10k", "reader_vs_pugixml_10k", "pugixml_ms_10k"},
        {"scene-100k.xml", 100000, 11, "vs_pugixml_100k", "reader_vs_pugixml_100k", "pugixml_ms_100k"},
        {"scene-1M.xml", 1000000, 9, "vs_pugixml_1M", "reader_vs_pugixml_1M", "pugixml_ms_1M"},
    };
    for (auto _ : state) {
        double worst = 0.0;
        for (const auto& size : kSizes) {
            state.PauseTiming();
            const SceneFile file = writeScene(SceneShape{size.name, size.nodes, 4, 4096, false});
            state.ResumeTiming();
            std::vector<double> ratios, readerRatios, parses;
            for (size_t pair = 0; pair < size.pairs; ++pair) {
                double loading = 0.0, parsing = 0.0, reading = 0.0;
                if (pair % 2) {
                    parsing = secondsToParseWithPugixml(file);
                    loading = secondsToLoad(file, state);
                } else {
                    loading = secondsToLoad(file, state);
                    parsing = secondsToParseWithPugixml(file);
                }
                if (!readXmlSceneAlone(file, &reading))
                    state.SkipWithError("the XML reader could not read the file alone");
                ratios.push_back(parsing > 0.0 ? loading / parsing : 0.0);
                readerRatios.push_back(parsing > 0.0 ? reading / parsing : 0.0);
                parses.push_back(parsing);
            }
            std::remove((benchFolder() + "/" + size.name).c_str());
            const double ratio = median(ratios);
            state.counters[size.counter] = ratio;
            state.counters[size.readerCounter] = median(readerRatios);
            state.counters[size.pugixmlCounter] = median(parses) * 1e3;
            worst = std::max(worst, ratio);
        }
        state.counters["xml_time_vs_pugixml"] = worst;
    }
}

BENCHMARK(LoadXmlScene)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(LoadXmlScenesBySize)->Unit(benchmark::kMillisecond)->Iterations(1);
#else
// Without the yardstick the XML counters cannot be taken: the run says so
// in its table rather than leaving them out unnoticed.
void LoadXmlScenesBySize(benchmark::State& state)
{
    state.SkipWithError("pugixml (libpugixml-dev) was not found when this program was configured: "
                        "xml_time_vs_pugixml and vs_pugixml_* are not measured");
    for (auto _ : state) {
    }
}

BENCHMARK(LoadXmlScenesBySize)->Iterations(1);
#endif

// Where the big scene's load spends its time, side by side in each pair:
// read(2) into one block (read_ms), the engine's own whole read of the file
// on its threads (whole_read_ms), the binary reader walking every element
// of the file without making an object (decode_ms, read ahead on a thread
// as a load in order reads), a load in order on this thread alone
// (in_order_load_ms) and the load as the program makes it, its objects
// loaded apart on worker threads while the file comes in (load_ms). The
// decode over the read is the reader's own share, the load in order over
// the decode the objects' making.
double secondsToReadWhole(const SceneFile& file)
{
    const auto start = Clock::now();
    PFileStream stream(file.name.c_str(), benchFolder().c_str(), true);
    PStreamWholeRead whole;
    if (!whole.start(&stream, nullptr, 0, file.size))
        std::abort();
    if (whole.waitFor(file.size) != file.size)
        std::abort();
    whole.stop();
    stream.close();
    return secondsSince(start);
}

double secondsToDecode(const SceneFile& file, benchmark::State& state)
{
    PResult result = 0;
    const uint32_t id = PDatabase::createDatabase("decoded", nullptr, &result);
    PDatabase* database = PDatabase::lookupDatabase(id);
    const auto start = Clock::now();
    PFileStream stream(file.name.c_str(), benchFolder().c_str(), true);
    uint32_t elements = 0;
    {
        PBinaryParser parser(&stream, database);
        if (parser.readHeader() != 0)
            state.SkipWithError("the scene's header could not be read");
        // The elements that carry data hand it over as the loaders take
        // it, into one scratch block here.
        static const PDataTypeInfo* const byteType = getDataTypeInfo(getDataTypeIndex("uchar"));
        std::vector<uint8_t> data;
        while (parser.nextElement(false)) {
            ++elements;
            const char* name = parser.getCurrentElement()->elementName;
            if (std::strcmp(name, "BINARYDATA") == 0 || std::strcmp(name, "TRANSFORM") == 0 ||
                std::strcmp(name, "BOUNDINGBOX") == 0) {
                data.resize(size_t(parser.getElementBytesLeft()));
                if (parser.readData(byteType, data.data(), uint32_t(data.size())) != 0)
                    break;
            }
        }
        if (parser.getReadResult() != 0 || elements < file.objects)
            state.SkipWithError("the scene could not be walked");
    }
    stream.close();
    const double seconds = secondsSince(start);
    destroy(id);
    return seconds;
}

void LoadBigSceneShares(benchmark::State& state)
{
    const SceneFile& file = bigScene();
    const uint32_t workers = PParallelLoad::getWorkerCount();
    const uint64_t minimum = PParallelLoad::getMinimumInput();
    const uint32_t partBytes = PParallelLoad::getPartBytes();
    std::vector<double> reads, wholeReads, decodes, inOrder, loads;
    for (auto _ : state) {
        reads.push_back(secondsToReadRaw(file));
        wholeReads.push_back(secondsToReadWhole(file));
        decodes.push_back(secondsToDecode(file, state));
        PParallelLoad::configure(0, minimum, partBytes);
        inOrder.push_back(secondsToLoad(file, state));
        PParallelLoad::configure(workers, minimum, partBytes);
        loads.push_back(secondsToLoad(file, state));
    }
    state.counters["read_ms"] = median(reads) * 1e3;
    state.counters["whole_read_ms"] = median(wholeReads) * 1e3;
    state.counters["decode_ms"] = median(decodes) * 1e3;
    state.counters["in_order_load_ms"] = median(inOrder) * 1e3;
    state.counters["load_ms"] = median(loads) * 1e3;
    state.counters["workers"] = workers;
}

BENCHMARK(LoadBigSceneShares)->Unit(benchmark::kMillisecond)->Iterations(9);

BENCHMARK(ReadRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadBigScene)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(LoadSmallScene)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(LoadSmallSceneHeaderUnseen)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(LoadHierarchyScene)->Unit(benchmark::kMillisecond)->Iterations(11);

// --- The binary load's CPU, its first load and its cost per object ------------
// load_cpu_vs_read: the CPU time read(2) takes over the CPU time of the big
// scene's load, every thread of the process counted (0.5: the load takes
// twice the read's); first_load_vs_read_process: in fresh processes made for
// each run, the time a read(2) of the big scene takes over the time its load
// takes, the process's memory new to it in both; cpu_per_object_spread: the
// highest over the lowest CPU time per object of loads of 1k, 10k, 100k and
// 1M nodes (1.25: within a quarter); two_thread_load_ms: the big scene loaded
// on two processor threads as the engine chooses to load there, beside a load
// in order on the same two (in_order_load_ms). Medians of alternated pairs.
// Where a load's processor time goes, per object of the scene: loading parts
// apart (part_cpu_ns_per_object: cutting, reading and making the objects, on
// the workers and on the loading thread while it helps), taking them back
// (take_back_cpu_ns_per_object: entering the names, chaining), and the rest
// (other_cpu_ns_per_object: reading the file whole, anything loaded in
// order, making and ending the load's threads), for the big scene and the
// scenes of 100k and 1M nodes; of the rest, whole_read_cpu_ns_per_object is
// what the threads reading the file whole spent (pread(2) copying into the
// block). page_faults_per_load is the median of the page faults the process
// took during each load of the big scene (a huge page counts once).
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

struct Spent {
    double wall = 0.0;
    double cpu = 0.0;
    // Of the CPU time: loading parts apart, and taking them back.
    double partCpu = 0.0;
    double takeBackCpu = 0.0;
    // Of the CPU time: the threads reading the file whole.
    double readCpu = 0.0;
    // Page faults the process took meanwhile (a huge page counts once).
    double faults = 0.0;
};

double processPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_minflt) + double(usage.ru_majflt);
}

Spent spentReading(const SceneFile& file)
{
    const double cpu = processCpuSeconds();
    Spent spent;
    spent.wall = secondsToReadRaw(file);
    spent.cpu = processCpuSeconds() - cpu;
    return spent;
}

// A whole load as secondsToLoad makes it, its wall and process CPU time;
// the database is made before and destroyed after, untimed.
Spent spentLoading(const SceneFile& file, benchmark::State& state)
{
    PResult result = 0;
    const uint32_t id = PDatabase::createDatabase("loaded", nullptr, &result);
    PDatabase* database = PDatabase::lookupDatabase(id);
    const uint64_t parts = PParallelLoad::getPartNanosecondsInAll();
    const uint64_t takeBacks = PParallelLoad::getTakeBackNanosecondsInAll();
    const uint64_t reads = PStreamWholeRead::getReadNanosecondsInAll();
    const double faults = processPageFaults();
    const double cpu = processCpuSeconds();
    const auto start = Clock::now();
    PFileStream stream(file.name.c_str(), benchFolder().c_str(), true);
    if (database->load(&stream) != 0)
        state.SkipWithError("load failed");
    else if (file.objects && database->getObjectCount() != file.objects)
        state.SkipWithError("the loaded database differs from the one written");
    stream.close();
    Spent spent;
    spent.wall = secondsSince(start);
    spent.cpu = processCpuSeconds() - cpu;
    spent.faults = processPageFaults() - faults;
    spent.partCpu = double(PParallelLoad::getPartNanosecondsInAll() - parts) * 1e-9;
    spent.takeBackCpu = double(PParallelLoad::getTakeBackNanosecondsInAll() - takeBacks) * 1e-9;
    spent.readCpu = double(PStreamWholeRead::getReadNanosecondsInAll() - reads) * 1e-9;
    destroy(id);
    return spent;
}

void LoadBigSceneCpu(benchmark::State& state)
{
    const SceneFile& file = bigScene();
    std::vector<double> loadCpu, readCpu, loads, ratios, partCpu, takeBackCpu, otherCpu, wholeReadCpu, faults;
    for (auto _ : state) {
        Spent reading, loading;
        if (state.iterations() % 2) {
            reading = spentReading(file);
            loading = spentLoading(file, state);
        } else {
            loading = spentLoading(file, state);
            reading = spentReading(file);
        }
        loadCpu.push_back(loading.cpu);
        readCpu.push_back(reading.cpu);
        loads.push_back(loading.wall);
        ratios.push_back(loading.cpu > 0.0 ? reading.cpu / loading.cpu : 0.0);
        partCpu.push_back(loading.partCpu * 1e9 / double(file.objects));
        takeBackCpu.push_back(loading.takeBackCpu * 1e9 / double(file.objects));
        wholeReadCpu.push_back(loading.readCpu * 1e9 / double(file.objects));
        faults.push_back(loading.faults);
        otherCpu.push_back((loading.cpu - loading.partCpu - loading.takeBackCpu) * 1e9 /
                           double(file.objects));
    }
    state.counters["load_ms"] = median(loads) * 1e3;
    state.counters["load_cpu_ms"] = median(loadCpu) * 1e3;
    state.counters["read_cpu_ms"] = median(readCpu) * 1e3;
    state.counters["load_cpu_vs_read"] = median(ratios);
    state.counters["part_cpu_ns_per_object"] = median(partCpu);
    state.counters["take_back_cpu_ns_per_object"] = median(takeBackCpu);
    state.counters["other_cpu_ns_per_object"] = median(otherCpu);
    state.counters["whole_read_cpu_ns_per_object"] = median(wholeReadCpu);
    state.counters["page_faults_per_load"] = median(faults);
}

// In a fresh process (this program run again for FreshProcessChild alone,
// told what to do through its environment): the engine started, then the
// file read with read(2) or loaded, that alone timed; the seconds are
// written to the result file and the process ends at once.
constexpr const char* kChildWork = "QORV_SCENE_BENCH_CHILD";
constexpr const char* kChildFolder = "QORV_SCENE_BENCH_FOLDER";
constexpr const char* kChildFile = "QORV_SCENE_BENCH_FILE";
constexpr const char* kChildResult = "QORV_SCENE_BENCH_RESULT";

void FreshProcessChild(benchmark::State& state)
{
    for (auto _ : state) {
    }
    const char* work = std::getenv(kChildWork);
    const char* folder = std::getenv(kChildFolder);
    const char* name = std::getenv(kChildFile);
    const char* resultPath = std::getenv(kChildResult);
    if (!work || !folder || !name || !resultPath)
        _exit(2);
    double seconds = -1.0;
    if (std::strcmp(work, "read") == 0) {
        const std::string path = std::string(folder) + "/" + name;
        const auto start = Clock::now();
        const int descriptor = open(path.c_str(), O_RDONLY);
        struct stat status {};
        if (descriptor >= 0 && fstat(descriptor, &status) == 0) {
            char* block = static_cast<char*>(std::malloc(size_t(status.st_size) + 1));
            size_t total = 0;
            for (;;) {
                const ssize_t got = read(descriptor, block + total, size_t(status.st_size) + 1 - total);
                if (got <= 0)
                    break;
                total += size_t(got);
            }
            benchmark::DoNotOptimize(block);
            std::free(block);
            seconds = total == size_t(status.st_size) ? secondsSince(start) : -1.0;
        }
        if (descriptor >= 0)
            close(descriptor);
    } else if (Zaviz::initialise() == 0) {
        PResult result = 0;
        PDatabase* database =
            PDatabase::lookupDatabase(PDatabase::createDatabase("loaded", nullptr, &result));
        const auto start = Clock::now();
        PFileStream stream(name, folder, true);
        const bool loaded = database && database->load(&stream) == 0;
        stream.close();
        seconds = loaded ? secondsSince(start) : -1.0;
    }
    if (FILE* out = std::fopen(resultPath, "w")) {
        std::fprintf(out, "%.9f\n", seconds);
        std::fclose(out);
    }
    _exit(seconds >= 0.0 ? 0 : 1);
}

const bool g_childRegistered = [] {
    if (std::getenv(kChildWork))
        benchmark::RegisterBenchmark("FreshProcessChild", FreshProcessChild)->Iterations(1);
    return true;
}();

// The seconds a fresh process took for the work, -1 when it failed.
double secondsInFreshProcess(const SceneFile& file, const char* work)
{
    const std::string resultPath = benchFolder() + "/child-result.txt";
    std::remove(resultPath.c_str());
    const std::string variables[] = {
        std::string(kChildWork) + "=" + work,
        std::string(kChildFolder) + "=" + benchFolder(),
        std::string(kChildFile) + "=" + file.name,
        std::string(kChildResult) + "=" + resultPath,
    };
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry) {
        if (std::strncmp(*entry, "QORV_SCENE_BENCH_", 17) != 0)
            environment.push_back(*entry);
    }
    for (const std::string& variable : variables)
        environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);
    char program[] = "/proc/self/exe";
    char filter[] = "--benchmark_filter=^FreshProcessChild/";
    char* arguments[] = {program, filter, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program, &actions, nullptr, arguments, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1.0;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1.0;
    double seconds = -1.0;
    if (FILE* in = std::fopen(resultPath.c_str(), "r")) {
        if (std::fscanf(in, "%lf", &seconds) != 1)
            seconds = -1.0;
        std::fclose(in);
    }
    std::remove(resultPath.c_str());
    return seconds;
}

void FirstLoadInFreshProcess(benchmark::State& state)
{
    const SceneFile& file = bigScene();
    std::vector<double> loads, reads, ratios;
    for (auto _ : state) {
        double reading = 0.0, loading = 0.0;
        if (state.iterations() % 2) {
            reading = secondsInFreshProcess(file, "read");
            loading = secondsInFreshProcess(file, "load");
        } else {
            loading = secondsInFreshProcess(file, "load");
            reading = secondsInFreshProcess(file, "read");
        }
        if (reading <= 0.0 || loading <= 0.0) {
            state.SkipWithError("a fresh process could not read or load the scene");
            break;
        }
        loads.push_back(loading);
        reads.push_back(reading);
        ratios.push_back(reading / loading);
    }
    state.counters["first_load_ms"] = median(loads) * 1e3;
    state.counters["first_read_ms"] = median(reads) * 1e3;
    state.counters["first_load_vs_read_process"] = median(ratios);
}

// Scenes of root nodes alone, loaded in alternation with their reads; the
// CPU time of a load over its objects, and page_faults_per_load_<size> the
// median of the page faults the process took during each load (a huge page
// counts once): the first loads of a size back fresh memory, later ones
// mostly reuse the heap's pages.
void LoadCpuPerObjectBySize(benchmark::State& state)
{
    static const struct {
        const char* name;
        uint32_t nodes;
        size_t runs;
        const char* counter;
        const char* faultCounter;
    } kSizes[] = {
        {"nodes-1k.zavz", 1000, 41, "cpu_ns_per_object_1k", "page_faults_per_load_1k"},
        {"nodes-10k.zavz", 10000, 21, "cpu_ns_per_object_10k", "page_faults_per_load_10k"},
        {"nodes-100k.zavz", 100000, 11, "cpu_ns_per_object_100k", "page_faults_per_load_100k"},
        {"nodes-1M.zavz", 1000000, 5, "cpu_ns_per_object_1M", "page_faults_per_load_1M"},
    };
    for (auto _ : state) {
        double lowest = 0.0, highest = 0.0;
        for (const auto& size : kSizes) {
            state.PauseTiming();
            const SceneFile file = writeScene(SceneShape{size.name, size.nodes, 0, 0, true});
            state.ResumeTiming();
            std::vector<double> perObject, partCpu, takeBackCpu, wholeReadCpu, faults;
            for (size_t run = 0; run < size.runs; ++run) {
                secondsToReadRaw(file);
                const Spent spent = spentLoading(file, state);
                perObject.push_back(spent.cpu * 1e9 / double(file.objects));
                partCpu.push_back(spent.partCpu * 1e9 / double(file.objects));
                takeBackCpu.push_back(spent.takeBackCpu * 1e9 / double(file.objects));
                wholeReadCpu.push_back(spent.readCpu * 1e9 / double(file.objects));
                faults.push_back(spent.faults);
            }
            std::remove((benchFolder() + "/" + size.name).c_str());
            const double cost = median(perObject);
            state.counters[size.counter] = cost;
            state.counters[size.faultCounter] = median(faults);
            if (size.nodes == 100000) {
                state.counters["part_cpu_ns_per_object_100k"] = median(partCpu);
                state.counters["take_back_cpu_ns_per_object_100k"] = median(takeBackCpu);
                state.counters["whole_read_cpu_ns_per_object_100k"] = median(wholeReadCpu);
            }
            if (size.nodes == 1000000) {
                state.counters["part_cpu_ns_per_object_1M"] = median(partCpu);
                state.counters["take_back_cpu_ns_per_object_1M"] = median(takeBackCpu);
                state.counters["whole_read_cpu_ns_per_object_1M"] = median(wholeReadCpu);
            }
            lowest = lowest == 0.0 ? cost : std::min(lowest, cost);
            highest = std::max(highest, cost);
        }
        state.counters["cpu_per_object_spread"] = lowest > 0.0 ? highest / lowest : 0.0;
    }
}

// The calling thread (and the threads it starts) kept on the first two
// processor threads it may run on while `work` runs.
template <class Work> void onTwoThreads(Work work)
{
    cpu_set_t all;
    CPU_ZERO(&all);
    if (sched_getaffinity(0, sizeof(all), &all) != 0) {
        work();
        return;
    }
    cpu_set_t two;
    CPU_ZERO(&two);
    int taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &two);
            ++taken;
        }
    }
    sched_setaffinity(0, sizeof(two), &two);
    work();
    sched_setaffinity(0, sizeof(all), &all);
}

void LoadOnTwoThreads(benchmark::State& state)
{
    const SceneFile& file = bigScene();
    const uint32_t workers = PParallelLoad::getWorkerCount();
    const uint64_t minimum = PParallelLoad::getMinimumInput();
    const uint32_t partBytes = PParallelLoad::getPartBytes();
    std::vector<double> twoThreads, inOrder, ratios;
    for (auto _ : state) {
        double chosen = 0.0, ordered = 0.0;
        onTwoThreads([&] {
            PParallelLoad::configure(PParallelLoad::getDefaultWorkerCount(), minimum, partBytes);
            chosen = secondsToLoad(file, state);
            PParallelLoad::configure(0, minimum, partBytes);
            ordered = secondsToLoad(file, state);
        });
        twoThreads.push_back(chosen);
        inOrder.push_back(ordered);
        ratios.push_back(chosen > 0.0 ? ordered / chosen : 0.0);
    }
    PParallelLoad::configure(workers, minimum, partBytes);
    state.counters["two_thread_load_ms"] = median(twoThreads) * 1e3;
    state.counters["in_order_load_ms"] = median(inOrder) * 1e3;
    state.counters["in_order_vs_two_thread"] = median(ratios);
}

BENCHMARK(LoadBigSceneCpu)->Unit(benchmark::kMillisecond)->Iterations(11);
BENCHMARK(FirstLoadInFreshProcess)->Unit(benchmark::kMillisecond)->Iterations(9);
BENCHMARK(LoadCpuPerObjectBySize)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(LoadOnTwoThreads)->Unit(benchmark::kMillisecond)->Iterations(9);
// --- End of the binary load's CPU, first load and cost per object --------------

} // namespace
