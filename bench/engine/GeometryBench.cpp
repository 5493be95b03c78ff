// The geometry code against meshoptimizer as a yardstick, on generated
// meshes:
//   - weld_time_vs_meshopt_remap: makeRenderDataSourceUnique on a source of
//     a million vertices (a grid whose vertices each appear twice) over the
//     time of meshoptimizer's vertex remap of the same records.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef QORV_BENCH_MESHOPT
#include <meshoptimizer.h>
#endif

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/geometry/PVertexAttributeTable.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"

using namespace Zaviz;

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void startEngine()
{
    static const bool started = PRenderEngine::addHooks() == P_OK && PAnimationEngine::addHooks() == P_OK &&
                                PGeometryEngine::addHooks() == P_OK && Zaviz::initialise() == P_OK;
    if (!started)
        std::abort();
}

// A vertex of the weld: position and texture coordinate.
struct WeldVertex {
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
    static const WeldMesh mesh = [] {
        constexpr uint32_t side = 708; // 2 x 708^2 is just over a million vertices
        WeldMesh built;
        built.vertices.resize(size_t(side) * side * 2);
        for (uint32_t y = 0; y < side; ++y) {
            for (uint32_t x = 0; x < side; ++x) {
                const WeldVertex vertex = {{float(x), float(y), float((x * 7 + y * 3) % 5)},
                                           {float(x) / side, float(y) / side}};
                built.vertices[size_t(y) * side + x] = vertex;
                built.vertices[size_t(side) * side + size_t(y) * side + x] = vertex;
            }
        }
        for (uint32_t y = 0; y + 1 < side; ++y) {
            for (uint32_t x = 0; x + 1 < side; ++x) {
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
    std::memcpy(source->getIndexSource()->getIndices(), mesh.indices.data(), mesh.indices.size() * 4);
    return source;
}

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
    state.counters["weld_ms"] = welding * 1e3 / double(state.iterations());
#ifdef QORV_BENCH_MESHOPT
    state.counters["meshopt_remap_ms"] = remapping * 1e3 / double(state.iterations());
    state.counters["weld_time_vs_meshopt_remap"] = remapping > 0.0 ? welding / remapping : 0.0;
#endif
}

} // namespace

BENCHMARK(WeldMillionVertices)->Unit(benchmark::kMillisecond)->Iterations(3);
