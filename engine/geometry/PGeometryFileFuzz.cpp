// libFuzzer target: any bytes loaded as a scene file into a fresh database
// with the render, animation and geometry classes, then every render data
// source that loaded is built into a mesh with edges and incidence, and
// reordered for the cache, converted between primitives and widths,
// stripped and welded in place. A damaged source must
// give a result code, never a read or write outside its blocks or indices.
// The meshes are also exported as segment sets and packets with adjacency
// and gain tangents; sky boxes take their orientation, the scenes' bounds
// are gathered and their lights added to the light-influence nodes; and a
// cube map is assembled from six faces described by the input's last bytes
// (sizes and formats that may not match).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/containers/PList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/io/PStreamScheme.h"
#include "engine/core/links/PLinkResolver.h"
#include "engine/core/memory/PStringHeap.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PIndexConversion.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PVertexAttributeTable.h"
#include "engine/geometry/extras/PMeshExport.h"
#include "engine/geometry/extras/PProceduralTextures.h"
#include "engine/geometry/extras/PSceneTraversals.h"
#include "engine/geometry/extras/PSkyBoxNode.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PCubeMapTexture.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/data/PTextureLoader.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PSegmentSet.h"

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

// The six cube faces of the current input: width, height, format and fill
// byte each, from its last 24 bytes.
uint8_t g_faces[24];

// "fuzzface:/<n>" opens face n's four bytes.
Zaviz::PStream* openFace(const char* name, const char*, bool)
{
    const size_t length = name ? std::strlen(name) : 0;
    const int face = length ? name[length - 1] - '0' : -1;
    if (face < 0 || face > 5)
        return nullptr;
    return new Zaviz::PMemoryStream(g_faces + 4 * face, 4);
}

Zaviz::PObject* loadFace(Zaviz::PStream* stream, Zaviz::PDatabase* database)
{
    using namespace Zaviz;
    uint8_t face[4] = {};
    if (stream->read(face, 4) != 4)
        return nullptr;
    const uint32_t formats[4] = {PTexelFormat::kU8x4, PTexelFormat::kU8x4, PTexelFormat::kU8, face[2]};
    PTexture* texture = createTexture(database, "fuzzedFace", nullptr);
    if (!texture ||
        texture->initialize(1 + face[0] % 4, 1 + face[1] % 4, 1, formats[face[2] % 4], 0) != P_OK) {
        delete texture;
        return nullptr;
    }
    if (void* texels = texture->getLevelData(0))
        std::memset(texels, face[3], size_t(texture->getImageSize()));
    return texture;
}

void assembleCube(Zaviz::PDatabase* database, const uint8_t* data, size_t size)
{
    using namespace Zaviz;
    // Listed again after an engine stop dropped them.
    static PStreamScheme scheme("fuzzface", &openFace, nullptr);
    static PTextureLoader loader("FuzzFace", &loadFace, 0);
    const char* path = "fuzzface:/0";
    if (stripSchemePrefix(&path) != &scheme && PStream::registerScheme(&scheme) != P_OK)
        return;
    if (!PTextureLoader::isRegistered("FuzzFace") && PTextureLoader::registerLoader(&loader) != P_OK)
        return;
    std::memset(g_faces, 0, sizeof g_faces);
    const size_t taken = size < sizeof g_faces ? size : sizeof g_faces;
    std::memcpy(g_faces, data + size - taken, taken);
    const char* faces[6] = {"fuzzface:/0", "fuzzface:/1", "fuzzface:/2",
                            "fuzzface:/3", "fuzzface:/4", "fuzzface:/5"};
    PResult result = 0;
    delete Extra::createCubeMapTexture(database, faces, "fuzzedCube", &result);
}

// Every export of the mesh; what they make is deleted again.
void exportMesh(Zaviz::PMesh* mesh, Zaviz::PDatabase* database)
{
    using namespace Zaviz;
    PResult result = 0;
    for (PSegmentSet* set :
         {mesh->createSegmentSet(database, "fuzzedSegments", &result),
          mesh->createTriangleSegmentSet(database, "fuzzedPackets", 5, 16, true, &result),
          mesh->createTriangleSegmentSet(database, "fuzzedPlain", 64, 0, false, &result)}) {
        delete set;
    }
    generateTangentStreams(mesh);
}

void useScenes(Zaviz::PDatabase* database)
{
    using namespace Zaviz;
    for (PDatabaseListableIterator<Extra::PSkyBoxNode> it(database); it.isValid(); it.preIncrement())
        it.current()->updateOrientation();
    std::vector<PNode*> roots;
    for (PListIterator it(database->getRootNodes()); it.isValid(); it.next())
        if (PNode* root = PNode::asNode(static_cast<PObject*>(it.get())))
            roots.push_back(root);
    for (PNode* root : roots) {
        Vector3 maximum, minimum;
        Extra::getSceneBounds(root, &maximum, &minimum);
    }
    for (PDatabaseListableIterator<PLightNode> it(database); it.isValid(); it.preIncrement()) {
        Extra::addLightToScene(it.current(), nullptr);
        for (PNode* root : roots)
            Extra::addLightToScene(it.current(), root);
    }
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
                if (flags == 0)
                    exportMesh(mesh, database);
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
    useScenes(database);
    assembleCube(database, data, size);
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
