// libFuzzer target: any bytes loaded as a scene file into a fresh database
// with the render, animation and geometry classes, then every render data
// source that loaded is built into a mesh with edges and incidence, and
// reordered for the cache, converted between primitives and widths,
// stripped and welded in place. A damaged source must
// give a result code, never a read or write outside its blocks or indices.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PIndexConversion.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PVertexAttributeTable.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"

namespace {

class Quiet : public Zaviz::PPrintfCallback {
public:
    void print(const char*) override {}
};

// A fuzzing process starts the engine as the program does; the tests have
// started it with their own classes before their first call.
void prepareEngine()
{
    static bool prepared = false;
    if (prepared)
        return;
    prepared = true;
    if (Zaviz::PClassDescriptor::getClassOrderCount() == 0) {
        if (Zaviz::PRenderEngine::addHooks() != 0 || Zaviz::PAnimationEngine::addHooks() != 0 ||
            Zaviz::PGeometryEngine::addHooks() != 0 || Zaviz::initialise() != 0)
            std::abort();
        return;
    }
    if (!Zaviz::PStringHeap::isActive())
        Zaviz::PStringHeap::initialise(10240);
}

void useEverything(Zaviz::PDatabase* database)
{
    using namespace Zaviz;
    // Meshes add objects to the database: the sources are taken first.
    std::vector<PRenderDataSource*> sources;
    for (PDatabaseListableIterator<PRenderDataSource> it(database); it.isValid(); it.preIncrement())
        sources.push_back(it.current());
    for (PRenderDataSource* source : sources) {
        for (const uint32_t flags : {0u, kMeshWeldOnly}) {
            PResult result = 0;
            if (PMesh* mesh = buildMeshFromRenderSource(source, database, "fuzzedMesh",
                                                        PRenderDataType::vertex(), &result, flags)) {
                uint32_t adjacent = 0;
                for (uint32_t t = 0; t < mesh->getTriangleCount(); ++t)
                    mesh->getAdjacentTriangle(&adjacent, t, t % 3);
                mesh->deleteStreams();
                delete mesh;
            }
        }
    }
    for (PRenderDataSource* source : sources) {
        optimizeVertexOrder(source);
        if (PRenderIndexSource* indices = source->getIndexSource()) {
            optimizePrimitiveOrder(indices);
            convertIndexSource(indices, PPrimitiveType::kTriangleStrip);
            convertIndexSource(indices, PPrimitiveType::kTriangles,
                               getDataTypeInfo(PRenderIndexSource::kFormatUInt));
            convertIndexSource(indices, PPrimitiveType::kLines);
        }
        makeRenderDataSourceUnique(source);
        if (PRenderIndexSource* indices = source->getIndexSource())
            convertIndexSource(indices, PPrimitiveType::kPoints);
    }
}

} // namespace

// The entry, also called by the tests over their damaged files.
int PGeometryFileFuzzOne(const uint8_t* data, size_t size);

int PGeometryFileFuzzOne(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    prepareEngine();
    Zaviz::PResult result = 0;
    const uint32_t id = Zaviz::PDatabase::createDatabase("fuzzedGeometry", nullptr, &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    if (result != 0 || !database)
        return 0;
    Zaviz::PMemoryStream stream(data, uint32_t(size));
    database->load(&stream);
    database->setLoaded();
    for (int steps = 0; steps < 100000 && Zaviz::PLinkResolver::resolveOne(false) != 1; ++steps) {
    }
    useEverything(database);
    database->setApplicationHold(false);
    Zaviz::PDatabase::destroyDatabase(id);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Quiet quiet;
    Zaviz::setPrintCallback(&quiet);
    return PGeometryFileFuzzOne(data, size);
}
#endif
