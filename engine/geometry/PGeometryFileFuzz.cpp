// libFuzzer target: any bytes loaded as a scene file into a fresh database
// with the render, animation and geometry classes, then every render data
// source that loaded is built into a mesh with edges and incidence, a
// triangle tree is built over each mesh and queried by segments across and
// through its box (nearest, any, with exclusions, and on a clone), and the
// sources are reordered for the cache, converted between primitives and
// widths, stripped and welded in place. A damaged source must give a result
// code, never a read or write outside its blocks or indices, nor a
// recursion without bound.
// The meshes are also exported as segment sets and packets with adjacency
// and gain tangents; sky boxes take their orientation, the scenes' bounds
// are gathered and their lights added to the light-influence nodes; and a
// cube map is assembled from six faces described by the input's last bytes
// (sizes and formats that may not match).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/containers/PList.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/file/PFuzzDatabase.h"
#include "engine/core/io/PMemoryStream.h"
#include "engine/core/io/PStreamScheme.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PABTriangleTree.h"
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
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/data/PTextureLoader.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PSegmentSet.h"

namespace {

// The classes a fuzzing process starts the engine with.
bool addHooks()
{
    return Zaviz::PRenderEngine::addHooks() == 0 && Zaviz::PAnimationEngine::addHooks() == 0 &&
           Zaviz::PGeometryEngine::addHooks() == 0;
}

void prepareEngine()
{
    static bool prepared = false;
    Zaviz::prepareFuzzEngine(&prepared, &addHooks);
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

// Segments from outside the root box through it (its diagonals and lines
// through its centre along each axis) and from each of the first triangles'
// corners to the box's centre.
void queryTree(Zaviz::PABTriangleTree* tree, Zaviz::PMesh* mesh)
{
    using namespace Zaviz;
    const Vector3 low = tree->getRoot().boxMin;
    const Vector3 high = tree->getRoot().boxMax;
    const Vector3 centre = Vector3::scale(Vector3::add(low, high), 0.5f);
    const Vector3 margin = Vector3::sub(high, low);
    std::vector<std::pair<Vector3, Vector3>> segments = {
        {Vector3::sub(low, margin), Vector3::add(high, margin)},
        {Vector3::constructXYZ(high.x, low.y, low.z), Vector3::constructXYZ(low.x, high.y, high.z)},
        {Vector3::constructXYZ(low.x - 1.0f, centre.y, centre.z),
         Vector3::constructXYZ(high.x + 1.0f, centre.y, centre.z)},
        {Vector3::constructXYZ(centre.x, high.y + 1.0f, centre.z),
         Vector3::constructXYZ(centre.x, low.y - 1.0f, centre.z)},
        {Vector3::constructXYZ(centre.x, centre.y, low.z - 1.0f),
         Vector3::constructXYZ(centre.x, centre.y, high.z + 1.0f)},
    };
    const uint32_t* triangles = mesh->getTriangles();
    PRenderStream* positions =
        mesh->getPositionStream() >= 0 ? mesh->getStream(uint32_t(mesh->getPositionStream())) : nullptr;
    const auto* floats = positions ? static_cast<const float*>(positions->getStreamData()) : nullptr;
    const PDataBlock* block = positions ? positions->getDataBlock() : nullptr;
    const PDataBlock::Stream* layout = block && positions->getSubStream() >= 0
                                           ? block->getStream(uint32_t(positions->getSubStream()))
                                           : nullptr;
    const uint32_t positionCount = mesh->getPositionCount();
    for (uint32_t t = 0; floats && triangles && t < mesh->getTriangleCount() && t < 16; ++t) {
        const uint32_t corner = triangles[t * 3 + t % 3];
        if (corner < positionCount && layout && layout->stride == 12) {
            const float* p = floats + size_t(corner) * 3;
            segments.push_back({Vector3::constructXYZ(p[0], p[1], p[2]), centre});
        }
    }
    const uint32_t exclusions[] = {0, 1, 2};
    PResult result = 0;
    PObject* copy = tree->cloneWithHandler(nullptr, nullptr, &result);
    for (const auto& [start, end] : segments) {
        const Vector3 direction = Vector3::sub(end, start);
        uint32_t triangle = 0;
        float fraction = 0.0f;
        if (!tree->findNearestHit(&triangle, &fraction, start, direction, end, 0, nullptr) &&
            triangle >= tree->getTriangleCount())
            std::abort();
        tree->findNearestHit(&triangle, &fraction, start, direction, end, 3, exclusions);
        tree->findAnyHit(start, direction, end, 1, exclusions);
        if (copy)
            static_cast<PABTriangleTree*>(copy)->findNearestHit(
                &triangle, &fraction, end, Vector3::negate(direction), start, 0, nullptr);
        float distance = 0.0f;
        intersectRayBox(Matrix4::constructIdentity(), low, high, start, direction, &distance);
    }
    delete copy;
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
                if (PObject* object =
                        database->createObject(PABTriangleTree::classDescriptor(), "fuzzedTree", &result)) {
                    auto* tree = static_cast<PABTriangleTree*>(object);
                    if (buildTriangleTree(tree, mesh) == P_OK)
                        queryTree(tree, mesh);
                    delete tree;
                }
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
    Zaviz::PFuzzDatabase fuzzed("fuzzedGeometry");
    if (!fuzzed.get())
        return 0;
    fuzzed.loadAndResolve(data, size);
    useEverything(fuzzed.get());
    useScenes(fuzzed.get());
    assembleCube(fuzzed.get(), data, size);
    return 0;
}

#ifndef QORV_FUZZ_REPLAY
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Zaviz::PFuzzQuietPrint quiet;
    Zaviz::setPrintCallback(&quiet);
    return PGeometryFileFuzzOne(data, size);
}
#endif
