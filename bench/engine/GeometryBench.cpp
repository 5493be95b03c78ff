// The geometry code against meshoptimizer as a yardstick, on generated
// meshes:
//   - weld_time_vs_meshopt_remap: makeRenderDataSourceUnique on a source of
//     a million vertices (a grid whose vertices each appear twice) over the
//     time of meshoptimizer's vertex remap of the same records;
//   - strip_indices_vs_meshopt and strip_time_vs_meshopt: the length and the
//     time of our strip of a triangle list (a shuffled 256 x 256 grid, a
//     sphere) over those of meshoptimizer's stripifier without restart;
//   - acmr_vs_meshopt: the average cache miss ratio (vertices transformed
//     per triangle, one 32-entry LRU cache simulator for all) after
//     optimizePrimitiveOrder over that after meshoptimizer's vertex-cache
//     optimiser, with each ratio printed and the unoptimised one;
//   - mesh_build_ns_per_triangle and mesh_build_peak_vs_source: a mesh with
//     edges and incidence built from a source of 100k triangles, its time
//     per triangle and its peak extra memory (the process's peak resident
//     size, reset before the build) over the size of the source's data;
//   - tree_query_speedup_vs_brute_force: nearest-hit queries of 10,000
//     random segments on a mesh of 100k triangles, the time of testing
//     every triangle's record over the triangle tree's, with the tree's
//     build time (tree_build_ms) and both answers compared.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <random>
#include <string>
#include <vector>

#ifdef QORV_BENCH_MESHOPT
#include <meshoptimizer.h>
#endif

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PABTriangleTree.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PIndexConversion.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/geometry/PVertexAttributeTable.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "platform/tristrip/TriStrip.h"

using namespace Zaviz;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Each benchmark calls this first. The static initialiser runs once per process, and the && chain
// fixes the order: the three engines add their hooks before initialise runs, and a failure stops
// the chain. Without a started engine no measurement is possible, hence the abort.
void startEngine()
{
    static const bool started = PRenderEngine::addHooks() == P_OK && PAnimationEngine::addHooks() == P_OK &&
                                PGeometryEngine::addHooks() == P_OK && Zaviz::initialise() == P_OK;
    if (!started)
        std::abort();
}

// A vertex of the weld: position and texture coordinate.
struct WeldVertex {
    // Five floats make 20 bytes with no padding. That matters because the yardstick's remap
    // compares whole records byte by byte.
    float position[3];
    float coordinate[2];
};

// A grid of (side x side) distinct vertices, every one listed twice (the
// second copy where a split edge would put it), with two triangles per
// cell over the copies in turn.
struct WeldMesh {
    std::vector<WeldVertex> vertices;
    std::vector<uint32_t> indices;
};

const WeldMesh& weldMesh()
{
    // Built on the first call and shared afterwards, so the yardstick and the weld work on the
    // same million vertices.
    static const WeldMesh mesh = [] {
        constexpr uint32_t side = 708; // 2 x 708^2 is just over a million vertices
        WeldMesh built;
        built.vertices.resize(size_t(side) * side * 2);
        for (uint32_t y = 0; y < side; ++y) {
            for (uint32_t x = 0; x < side; ++x) {
                // The pair (x, y) alone makes each grid vertex distinct; the third component only
                // varies the data. A correct weld therefore merges the two copies of a vertex and
                // nothing else.
                const WeldVertex vertex = {{float(x), float(y), float((x * 7 + y * 3) % 5)},
                                           {float(x) / side, float(y) / side}};
                built.vertices[size_t(y) * side + x] = vertex;
                // The second copy lies side * side = 501264 records after the first, far away in
                // memory rather than next to it.
                built.vertices[size_t(side) * side + size_t(y) * side + x] = vertex;
            }
        }
        for (uint32_t y = 0; y + 1 < side; ++y) {
            for (uint32_t x = 0; x + 1 < side; ++x) {
                // Cells alternate between the copies like a chessboard: cell (0, 0) uses the
                // first, cell (1, 0) the second. Cells that share an edge thus have different
                // indices for the same vertices until the weld joins them.
                const uint32_t copy = ((x + y) & 1) ? side * side : 0;
                const uint32_t a = copy + y * side + x;
                built.indices.insert(built.indices.end(),
                                     {a, a + 1, a + side, a + 1, a + side + 1, a + side});
            }
        }
        return built;
    }();
    return mesh;
}

// The mesh as a render data source with one block per stream.
PRenderDataSource* makeWeldSource(PDatabase* database)
{
    const WeldMesh& mesh = weldMesh();
    // The interleaved records are split into one stream for positions and one for coordinates, so
    // a duplicate must match in both streams.
    const PDataBlock::StreamTypeIndex streams[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()},
                                                   {getDataTypeIndex("float2"), PRenderDataType::st()}};
    const uint32_t vertexCount = uint32_t(mesh.vertices.size());
    PRenderDataSource* source = Extra::createRenderDataSource(
        database, "weld", vertexCount, uint32_t(mesh.indices.size()), PRenderIndexSource::kFormatUInt,
        PPrimitiveType::kTriangles, 2, streams);
    if (!source)
        std::abort();
    auto* positions = static_cast<float*>(source->getStream(0)->getDataBlock()->getData());
    auto* coordinates = static_cast<float*>(source->getStream(1)->getDataBlock()->getData());
    for (uint32_t v = 0; v < vertexCount; ++v) {
        std::memcpy(positions + 3 * v, mesh.vertices[v].position, 12);
        std::memcpy(coordinates + 2 * v, mesh.vertices[v].coordinate, 8);
    }
    // The indices are copied as raw bytes, 4 each, which relies on the source having been created
    // with kFormatUInt.
    std::memcpy(source->getIndexSource()->getIndices(), mesh.indices.data(), mesh.indices.size() * 4);
    return source;
}

// Welding changes the source in place, so each call builds a new database and source. Only the
// weld itself lies between the clock readings; creation, checking and destruction are left out of
// the returned time.
double secondsToWeld(benchmark::State& state)
{
    PResult result = P_OK;
    const uint32_t id = PDatabase::createDatabase("weldBench", nullptr, &result);
    PDatabase* database = PDatabase::lookupDatabase(id);
    PRenderDataSource* source = makeWeldSource(database);
    const auto start = Clock::now();
    if (makeRenderDataSourceUnique(source) != P_OK)
        state.SkipWithError("weld failed");
    const double seconds = secondsSince(start);
    // The 1002528 listed vertices must shrink to exactly 501264. The test is for equality, so it
    // also fails if the weld merges vertices that differ.
    if (source->getStream(0)->getDataBlock()->getElementCount() * 2 != weldMesh().vertices.size())
        state.SkipWithError("weld kept a duplicate");
    database->setApplicationHold(false);
    PDatabase::destroyDatabase(id);
    return seconds;
}

void WeldMillionVertices(benchmark::State& state)
{
    startEngine();
    double welding = 0.0;
    double remapping = 0.0;
    for (auto _ : state) {
#ifdef QORV_BENCH_MESHOPT
        // The yardstick runs with the benchmark's timer paused, so it does not add to the time the
        // library reports. Its own duration comes from the separate clock below.
        state.PauseTiming();
        const WeldMesh& mesh = weldMesh();
        std::vector<unsigned int> remap(mesh.vertices.size());
        const auto start = Clock::now();
        const size_t unique =
            meshopt_generateVertexRemap(remap.data(), mesh.indices.data(), mesh.indices.size(),
                                        mesh.vertices.data(), mesh.vertices.size(), sizeof(WeldVertex));
        remapping += secondsSince(start);
        benchmark::DoNotOptimize(unique);
        state.ResumeTiming();
#endif
        welding += secondsToWeld(state);
    }
    // The counter holds the weld alone. The library's own time for this benchmark also includes
    // building and destroying the source.
    state.counters["weld_ms"] = welding * 1e3 / double(state.iterations());
#ifdef QORV_BENCH_MESHOPT
    state.counters["meshopt_remap_ms"] = remapping * 1e3 / double(state.iterations());
    // Both sums cover the same number of iterations, so their ratio needs no division by the
    // count. The guard avoids dividing by zero when no time was recorded.
    state.counters["weld_time_vs_meshopt_remap"] = remapping > 0.0 ? welding / remapping : 0.0;
#endif
}

// --- Strips and cache order --------------------------------------------------------------

struct TriangleList {
    const char* name;
    std::vector<uint32_t> indices;
    uint32_t vertexCount;
};

// A grid of 256 columns by 255 rows of vertices (vertex 65535 is beyond
// what 16-bit strips take), its triangles shuffled (corners rotated too).
const TriangleList& shuffledGrid()
{
    static const TriangleList list = [] {
        constexpr uint32_t side = 256;
        constexpr uint32_t rows = 255;
        std::vector<std::array<uint32_t, 3>> triangles;
        for (uint32_t y = 0; y + 1 < rows; ++y) {
            // 255 x 254 cells with two triangles each give 129540 triangles. The highest index is
            // 256 * 255 - 1 = 65279, so the list fits 16-bit indices.
            for (uint32_t x = 0; x + 1 < side; ++x) {
                const uint32_t a = y * side + x;
                triangles.push_back({a, a + 1, a + side});
                triangles.push_back({a + 1, a + side + 1, a + side});
            }
        }
        // The fixed seed gives the same shuffled list on each run of one build, which keeps the
        // counters comparable.
        std::mt19937 random(42);
        std::shuffle(triangles.begin(), triangles.end(), random);
        TriangleList built{"grid", {}, side * rows};
        for (auto& t : triangles) {
            // Rotation changes which corner comes first but keeps the winding: (a, b, c) turned by
            // one becomes (b, c, a). Swapping two corners instead would flip the triangle.
            std::rotate(t.begin(), t.begin() + random() % 3, t.end());
            built.indices.insert(built.indices.end(), t.begin(), t.end());
        }
        return built;
    }();
    return list;
}

// A sphere of 128 rings by 255 segments as the builders lay it out.
const TriangleList& sphere()
{
    static const TriangleList list = [] {
        constexpr uint32_t rings = 128;
        constexpr uint32_t segments = 255;
        // Each ring stores its first vertex again at the end to close the seam, so a row has 256
        // vertices for 255 segments and the sphere has 129 * 256 = 33024.
        constexpr uint32_t row = segments + 1;
        TriangleList built{"sphere", {}, (rings + 1) * row};
        for (uint32_t k = 0; k < rings; ++k) {
            for (uint32_t j = 0; j < segments; ++j) {
                const uint32_t a = k * row + j;
                // In the first row the vertices a and a + 1 both lie at the pole, so this triangle
                // would have no area. The last row leaves out its other triangle for the same
                // reason, which gives 2 * 127 * 255 = 64770 triangles.
                if (k > 0)
                    built.indices.insert(built.indices.end(), {a, a + 1, a + row});
                if (k + 1 < rings)
                    built.indices.insert(built.indices.end(), {a + 1, a + row + 1, a + row});
            }
        }
        return built;
    }();
    return list;
}

// Vertices transformed per triangle through a 32-entry LRU cache.
double acmr(const std::vector<uint32_t>& indices, uint32_t)
{
    constexpr uint32_t kCache = 32;
    std::vector<uint32_t> lru;
    uint64_t misses = 0;
    for (uint32_t index : indices) {
        // The front of the vector is the most recently used vertex and the back the least recently
        // used. A linear search is enough for 32 entries, and this runs outside the measured
        // times.
        const auto found = std::find(lru.begin(), lru.end(), index);
        if (found != lru.end()) {
            lru.erase(found);
        } else {
            ++misses;
            // The oldest entry leaves before the new one is inserted, so the cache holds at most
            // 32 vertices. A hit was erased above and only moves to the front.
            if (lru.size() == kCache)
                lru.pop_back();
        }
        lru.insert(lru.begin(), index);
    }
    // Two triangles sharing an edge, 0 1 2 and 1 3 2, miss four times and give 4 / 2 = 2.0. Each
    // vertex misses at least once, so the grid cannot go below 65280 / 129540, about 0.504.
    return double(misses) / double(indices.size() / 3);
}

// Makes a new triangle list source in the requested index width and copies the indices in. The
// caller deletes it.
PRenderIndexSource* makeIndexSource(PDatabase* database, const TriangleList& list, uint32_t format)
{
    PRenderIndexSource* source = createAndAddObject<PRenderIndexSource>(database, "benchIndices");
    if (!source || source->allocateIndices(getDataTypeInfo(format), uint32_t(list.indices.size()),
                                           PPrimitiveType::kTriangles) != P_OK)
        std::abort();
    for (size_t i = 0; i < list.indices.size(); ++i) {
        if (format == PRenderIndexSource::kFormatUInt)
            static_cast<uint32_t*>(source->getIndices())[i] = list.indices[i];
        else
            static_cast<uint16_t*>(source->getIndices())[i] = uint16_t(list.indices[i]);
    }
    return source;
}

// Reads the result back through getIndex into 32-bit values, the form the cache simulator takes.
std::vector<uint32_t> indicesOf(const PRenderIndexSource* source)
{
    std::vector<uint32_t> indices(source->getCount());
    for (uint32_t i = 0; i < source->getCount(); ++i)
        indices[i] = source->getIndex(i);
    return indices;
}

// Runs both conversions on one triangle list and compares them with the yardstick. Each works in
// place, so every iteration makes a new source for each of them and times only the conversion
// call.
void StripAndCacheOrder(benchmark::State& state, const TriangleList& list)
{
    startEngine();
    PResult result = P_OK;
    const uint32_t id = PDatabase::createDatabase("stripBench", nullptr, &result);
    PDatabase* database = PDatabase::lookupDatabase(id);
    double stripping = 0.0;
    double optimizing = 0.0;
    uint32_t stripLength = 0;
    double ourAcmr = 0.0;
    for (auto _ : state) {
        // Strips are measured on 16-bit indices, while the ordering below gets 32-bit ones.
        PRenderIndexSource* strip = makeIndexSource(database, list, PRenderIndexSource::kFormatUShort);
        auto start = Clock::now();
        if (convertIndexSource(strip, PPrimitiveType::kTriangleStrip) != P_OK)
            state.SkipWithError("strip failed");
        stripping += secondsSince(start);
        // The length must be read before the source is deleted.
        stripLength = strip->getCount();
        delete strip;

        PRenderIndexSource* ordered = makeIndexSource(database, list, PRenderIndexSource::kFormatUInt);
        start = Clock::now();
        if (optimizePrimitiveOrder(ordered) != P_OK)
            state.SkipWithError("ordering failed");
        optimizing += secondsSince(start);
        ourAcmr = acmr(indicesOf(ordered), list.vertexCount);
        delete ordered;
    }
    database->setApplicationHold(false);
    PDatabase::destroyDatabase(id);
    const double iterations = double(state.iterations());
    state.counters["strip_ms"] = stripping * 1e3 / iterations;
    // A plain list needs 3 indices per triangle, while one unbroken strip of n triangles needs n +
    // 2. The closer this is to 1, the fewer joins the strip has.
    state.counters["strip_indices_per_triangle"] = double(stripLength) / double(list.indices.size() / 3);
    state.counters["order_ms"] = optimizing * 1e3 / iterations;
    state.counters["acmr"] = ourAcmr;
    state.counters["acmr_unoptimised"] = acmr(list.indices, list.vertexCount);
#ifdef QORV_BENCH_MESHOPT
    // The bound is the worst-case strip length, so the output fits whatever the triangle order is.
    std::vector<unsigned int> meshoptStrip(meshopt_stripifyBound(list.indices.size()));
    auto start = Clock::now();
    const size_t meshoptLength =
        meshopt_stripify(meshoptStrip.data(), list.indices.data(), list.indices.size(), list.vertexCount, 0);
    const double meshoptStripping = secondsSince(start);
    std::vector<unsigned int> meshoptOrder(list.indices.size());
    meshopt_optimizeVertexCache(meshoptOrder.data(), list.indices.data(), list.indices.size(),
                                list.vertexCount);
    const double meshoptAcmr = acmr(meshoptOrder, list.vertexCount);
    state.counters["strip_indices_vs_meshopt"] = double(stripLength) / double(meshoptLength);
    // The yardstick is run once, outside the loop, so our summed time is first brought down to one
    // iteration.
    state.counters["strip_time_vs_meshopt"] =
        meshoptStripping > 0.0 ? stripping / iterations / meshoptStripping : 0.0;
    state.counters["acmr_meshopt"] = meshoptAcmr;
    state.counters["acmr_vs_meshopt"] = ourAcmr / meshoptAcmr;
#endif
}

void StripAndCacheOrderGrid(benchmark::State& state)
{
    StripAndCacheOrder(state, shuffledGrid());
}

void StripAndCacheOrderSphere(benchmark::State& state)
{
    StripAndCacheOrder(state, sphere());
}

// --- Meshes ----------------------------------------------------------------------------------

// The resident size or its peak ("VmRSS", "VmHWM") in bytes.
size_t residentBytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The colon makes the whole field name match, not just a prefix of a longer one.
    const std::string key = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.compare(0, key.size(), key) == 0)
            return size_t(std::strtoull(line.c_str() + key.size(), nullptr, 10)) * 1024;
    }
    // A missing field or an unreadable file gives 0.
    return 0;
}

// Lets the peak resident size start again from the current one.
bool resetPeakResident()
{
    std::ofstream clear("/proc/self/clear_refs");
    // Writing 5 asks the kernel to set the peak (VmHWM) back to the current resident size.
    clear << "5";
    return bool(clear);
}

// Builds the same source into a mesh on each iteration and deletes the mesh again. Time is summed
// over all iterations, but memory is measured on the first only.
void BuildMeshOf100kTriangles(benchmark::State& state)
{
    startEngine();
    constexpr uint32_t side = 225; // 2 x 224^2 = 100,352 triangles
    const uint32_t vertexCount = side * side;
    PResult result = P_OK;
    const uint32_t id = PDatabase::createDatabase("meshBench", nullptr, &result);
    PDatabase* database = PDatabase::lookupDatabase(id);
    const PDataBlock::StreamTypeIndex streams[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()},
                                                   {getDataTypeIndex("float3"), PRenderDataType::normal()},
                                                   {getDataTypeIndex("float2"), PRenderDataType::st()}};
    const uint32_t indexCount = (side - 1) * (side - 1) * 6;
    PRenderDataSource* source = Extra::createRenderDataSource(database, "meshSource", vertexCount, indexCount,
                                                              PRenderIndexSource::kFormatUInt,
                                                              PPrimitiveType::kTriangles, 3, streams);
    if (!source)
        std::abort();
    auto* positions = static_cast<float*>(source->getStream(0)->getDataBlock()->getData());
    auto* normals = static_cast<float*>(source->getStream(1)->getDataBlock()->getData());
    auto* coordinates = static_cast<float*>(source->getStream(2)->getDataBlock()->getData());
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const float x = float(v % side), y = float(v / side);
        positions[3 * v] = x;
        positions[3 * v + 1] = y;
        positions[3 * v + 2] = std::sin(x * 0.1f) * std::cos(y * 0.1f);
        normals[3 * v] = 0.0f;
        normals[3 * v + 1] = 0.0f;
        normals[3 * v + 2] = 1.0f;
        coordinates[2 * v] = x / side;
        coordinates[2 * v + 1] = y / side;
    }
    auto* indices = static_cast<uint32_t*>(source->getIndexSource()->getIndices());
    uint32_t written = 0;
    for (uint32_t y = 0; y + 1 < side; ++y) {
        for (uint32_t x = 0; x + 1 < side; ++x) {
            const uint32_t a = y * side + x;
            for (uint32_t index : {a, a + 1, a + side, a + 1, a + side + 1, a + side})
                indices[written++] = index;
        }
    }
    // Three streams of 12, 12 and 8 bytes per vertex plus 4 bytes per index: 50625 * 32 + 301056 *
    // 4 = 2824224 bytes.
    const double sourceBytes = double(vertexCount) * (12 + 12 + 8) + double(indexCount) * 4;
    double building = 0.0;
    double peakRatio = 0.0;
    bool first = true;
    for (auto _ : state) {
        // Returns free heap pages to the system first. Otherwise the build could reuse pages that
        // are already resident, and its memory would not show up in the peak.
        malloc_trim(0);
        const size_t before = residentBytes("VmRSS");
        // The && resets the peak on the first iteration only. If the reset is refused, measured is
        // false and the ratio stays 0 rather than reporting an older peak.
        const bool measured = first && resetPeakResident();
        const auto start = Clock::now();
        PMesh* mesh =
            buildMeshFromRenderSource(source, database, "benchMesh", PRenderDataType::vertex(), &result, 0);
        building += secondsSince(start);
        // SkipWithError does not leave the loop body, so the deletion below still has to check for
        // null.
        if (!mesh)
            state.SkipWithError("mesh build failed");
        if (measured) {
            const size_t peak = residentBytes("VmHWM");
            // The sizes are unsigned, so a peak at or below the starting size must be caught
            // before subtracting or the difference would wrap.
            peakRatio = peak > before ? double(peak - before) / sourceBytes : 0.0;
        }
        first = false;
        if (mesh) {
            mesh->deleteStreams();
            delete mesh;
        }
    }
    database->setApplicationHold(false);
    PDatabase::destroyDatabase(id);
    state.counters["source_MB"] = sourceBytes / 1e6;
    state.counters["mesh_build_ms"] = building * 1e3 / double(state.iterations());
    // The divisor is 100352 triangles: a build of 10 ms would read as about 99.6 ns per triangle.
    state.counters["mesh_build_ns_per_triangle"] =
        building * 1e9 / double(state.iterations()) / (indexCount / 3);
    state.counters["mesh_build_peak_vs_source"] = peakRatio;
}

// Answers the same 10000 segments twice, through the tree and by testing every record, and
// requires equal results, so the speedup compares two ways to the same answer.
void TreeQueriesAgainstBruteForce(benchmark::State& state)
{
    startEngine();
    constexpr uint32_t side = 225; // 2 x 224^2 = 100,352 triangles
    const uint32_t vertexCount = side * side;
    const uint32_t indexCount = (side - 1) * (side - 1) * 6;
    PResult result = P_OK;
    const uint32_t id = PDatabase::createDatabase("treeBench", nullptr, &result);
    PDatabase* database = PDatabase::lookupDatabase(id);
    const PDataBlock::StreamTypeIndex streams[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()}};
    PRenderDataSource* source = Extra::createRenderDataSource(database, "treeSource", vertexCount, indexCount,
                                                              PRenderIndexSource::kFormatUInt,
                                                              PPrimitiveType::kTriangles, 1, streams);
    if (!source)
        std::abort();
    auto* positions = static_cast<float*>(source->getStream(0)->getDataBlock()->getData());
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const float x = float(v % side), y = float(v / side);
        positions[3 * v] = x;
        positions[3 * v + 1] = y;
        // Heights stay within -4 and 4, so segments running from 8 down to -8 start above the
        // surface and end below it.
        positions[3 * v + 2] = 4.0f * std::sin(x * 0.1f) * std::cos(y * 0.13f);
    }
    auto* indices = static_cast<uint32_t*>(source->getIndexSource()->getIndices());
    uint32_t written = 0;
    for (uint32_t y = 0; y + 1 < side; ++y) {
        for (uint32_t x = 0; x + 1 < side; ++x) {
            const uint32_t a = y * side + x;
            for (uint32_t index : {a, a + 1, a + side, a + 1, a + side + 1, a + side})
                indices[written++] = index;
        }
    }
    PMesh* mesh = buildMeshFromRenderSource(source, database, "treeMesh", PRenderDataType::vertex(), &result,
                                            kMeshWeldOnly);
    // The tree is only created when the mesh exists, so the single null check below covers both
    // failures.
    PObject* object =
        mesh ? database->createObject(PABTriangleTree::classDescriptor(), "abTriangleTree", &result)
             : nullptr;
    auto* tree = static_cast<PABTriangleTree*>(object);
    if (!tree)
        std::abort();

    // Segments from above the surface to below it, steep or slanted, some
    // starting or ending off the mesh.
    struct Segment {
        Vector3 start, end;
    };
    std::mt19937 random(11);
    // The mesh spans 0 to 224 on both axes and start points range from -10 to 235, so some of them
    // lie outside it and misses are tested too.
    std::uniform_real_distribution<float> across(-10.0f, float(side) + 10.0f);
    std::uniform_real_distribution<float> slant(-30.0f, 30.0f);
    std::vector<Segment> segments(10000);
    for (Segment& segment : segments) {
        const float x = across(random), y = across(random);
        segment.start = Vector3::constructXYZ(x, y, 8.0f);
        segment.end = Vector3::constructXYZ(x + slant(random), y + slant(random), -8.0f);
    }

    double building = 0.0, treeSeconds = 0.0, bruteSeconds = 0.0;
    uint32_t hits = 0, disagreements = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (buildTriangleTree(tree, mesh) != P_OK)
            state.SkipWithError("tree build failed");
        building += secondsSince(start);

        // Allocated before the clock starts, so the query time does not include it.
        std::vector<float> treeFractions(segments.size());
        start = Clock::now();
        for (size_t i = 0; i < segments.size(); ++i) {
            const Segment& s = segments[i];
            uint32_t triangle = 0;
            float fraction = 0.0f;
            // The return value is true for a miss, the opposite of intersectTriangleRecord below.
            // The query takes the start, the direction and the end of the segment.
            const bool missed = tree->findNearestHit(&triangle, &fraction, s.start,
                                                     Vector3::sub(s.end, s.start), s.end, 0, nullptr);
            // A miss is stored as -1, the same marker the brute force uses, so one comparison
            // covers both misses and distances.
            treeFractions[i] = missed ? -1.0f : fraction;
        }
        treeSeconds += secondsSince(start);

        // The brute force reads the tree's own records, so both sides test the same triangle data.
        const PABTriangleRecord* records = tree->getTriangleRecords();
        const uint32_t triangleCount = tree->getTriangleCount();
        // Reset on each iteration, so the values read after the loop belong to the last one.
        hits = disagreements = 0;
        start = Clock::now();
        for (size_t i = 0; i < segments.size(); ++i) {
            const Segment& s = segments[i];
            // Starts at the largest float, so the first hit replaces it.
            float best = 3.4028235e38f;
            bool missed = true;
            // There is no early exit, because a later triangle may be nearer. With 100352 records
            // and 10000 segments this makes about a billion tests.
            for (uint32_t t = 0; t < triangleCount; ++t) {
                float fraction = 0.0f;
                if (intersectTriangleRecord(records[t], s.start, s.end, &fraction)) {
                    missed = false;
                    best = std::min(best, fraction);
                }
            }
            hits += missed ? 0 : 1;
            // The fractions are compared exactly, without a tolerance. A change that makes the
            // tree compute a fraction with different rounding from intersectTriangleRecord will
            // fail here even if it finds the same triangle.
            disagreements += (missed ? -1.0f : best) != treeFractions[i] ? 1 : 0;
        }
        bruteSeconds += secondsSince(start);
    }
    if (disagreements != 0)
        state.SkipWithError("the tree and the brute force disagree");
    // The tree goes before the mesh it was built from, and both go before their database.
    delete tree;
    mesh->deleteStreams();
    delete mesh;
    database->setApplicationHold(false);
    PDatabase::destroyDatabase(id);
    const double runs = double(state.iterations());
    state.counters["triangles"] = double(indexCount / 3);
    state.counters["segments_hit"] = hits;
    state.counters["tree_build_ms"] = building * 1e3 / runs;
    // Microseconds for one segment: the summed time divided by the runs and by 10000.
    state.counters["tree_query_us"] = treeSeconds * 1e6 / runs / double(segments.size());
    state.counters["brute_query_us"] = bruteSeconds * 1e6 / runs / double(segments.size());
    state.counters["tree_query_speedup_vs_brute_force"] =
        treeSeconds > 0.0 ? bruteSeconds / treeSeconds : 0.0;
}

} // namespace

// The iteration counts are fixed because one pass is already long; here the brute force dominates,
// so a single pass is run.
BENCHMARK(TreeQueriesAgainstBruteForce)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BuildMeshOf100kTriangles)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(StripAndCacheOrderGrid)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(StripAndCacheOrderSphere)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(WeldMillionVertices)->Unit(benchmark::kMillisecond)->Iterations(3);
