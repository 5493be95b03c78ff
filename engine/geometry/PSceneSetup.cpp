/*
 * Builds ready-made scene pieces in a database: cameras, lights, render targets, segment sets for
 * simple shapes and copies of other databases' scenes. The geometry functions run through one
 * chain: a builder works out its values, createNamedSegmentSet picks a unique name,
 * createSegmentSet makes a set with one segment, and createRenderDataSource makes that segment's
 * streams, blocks and optional indices. The builder then writes its values into the finished
 * streams, so sizes and stream order must match what it asked for. In that chain, a failing step
 * undoes the objects made before it, returns null and reports a code through an optional result
 * pointer.
 */
#include "engine/geometry/PSceneSetup.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "engine/core/containers/PList.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/database/PUniqueObjectName.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/diagnostics/PPrint.h"
#include "engine/core/math/Vector4.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/core/scene/PSceneCloner.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PSegmentSet.h"

namespace Zaviz {

// Walks the root list and returns the first entry that is not null, skipping empty ones. A null
// database and a list without usable roots both give null.
PNode* getFirstSceneRoot(PDatabase* database)
{
    if (!database)
        return nullptr;
    for (PListIterator it(database->getRootNodes()); it.isValid(); it.next()) {
        if (it.get())
            return static_cast<PNode*>(it.get());
    }
    return nullptr;
}

namespace Extra {

namespace {

// Lets callers pass null when they don't want the result code, so the functions here can report
// without testing the pointer each time.
void store(PResult* out, PResult result)
{
    if (out)
        *out = result;
}

// A node under the parent named from the base name.
template <class T> T* createNamedChild(PNode* parent, const char* baseName)
{
    // The parent is tested first because the unique name is made in the parent's database. A name
    // that can't be made also gives null, so callers have a single failure value to test.
    if (!parent)
        return nullptr;
    PUniqueObjectName name(parent->getDatabase(), PLiteralName{}, baseName);
    return name.getName() ? createChild<T>(parent, name.getName()) : nullptr;
}

// Fills stream `index` of the source's first segment from packed values.
void fillStream(PRenderDataSource* source, uint32_t index, const float* values, uint32_t components,
                uint32_t count)
{
    // Stream and block must already exist, as they do once createRenderDataSource has succeeded,
    // and the elements must hold at least `components` floats. Nothing is checked here.
    PRenderStream* stream = source->getStream(index);
    PDataBlock* block = stream->getDataBlock();
    const PDataBlock::Stream* layout = block->getStream(uint32_t(stream->getSubStream()));
    // Offset and stride come from the block's own layout, so the writes stay right for interleaved
    // or padded elements too. With 3 components, c = 1 of element 2 is read from values[7] and
    // written at offset + 2 * stride + 4 bytes.
    uint8_t* data = static_cast<uint8_t*>(block->getData()) + layout->offset;
    for (uint32_t i = 0; i < count; ++i) {
        float* element = reinterpret_cast<float*>(data + size_t(i) * layout->stride);
        for (uint32_t c = 0; c < components; ++c)
            element[c] = values[i * components + c];
    }
}

} // namespace

// Makes the camera under the parent and moves it by adding x, y and z to the translation column it
// starts with. Gives null if the parent is null or the child can't be made.
PCameraNode* createSimpleCamera(PNode* parent, float x, float y, float z)
{
    PCameraNode* camera = createNamedChild<PCameraNode>(parent, "simpleCamera");
    if (!camera)
        return nullptr;
    Matrix4 local = camera->getLocalTransform();
    const Vector4 column = local.getCol3();
    // The position is added to the existing column rather than replacing it, and w is carried over
    // unchanged so that the matrix keeps its last row.
    local.setCol3(Vector4::constructXYZW(column.x + x, column.y + y, column.z + z, column.w));
    camera->setLocalTransform(local);
    return camera;
}

// Gives a camera whose orthographic view spans -1 to 1 in both directions and in depth, with the
// local transform left as created.
PCameraNode* createSimpleFullScreenCamera(PNode* parent)
{
    PCameraNode* camera = createNamedChild<PCameraNode>(parent, "simpleFullScreenCamera");
    if (!camera)
        return nullptr;
    camera->setPerspective(false);
    camera->setOrthographicExtents(-1.0f, 1.0f, -1.0f, 1.0f);
    camera->setNearPlane(-1.0f);
    camera->setFarPlane(1.0f);
    return camera;
}

PLightNode* createSimpleLight(PNode* parent, float x, float y, float z, float red, float green, float blue)
{
    PLightNode* light = createNamedChild<PLightNode>(parent, "simpleLight");
    if (!light)
        return nullptr;
    // Moves the light in the same way as createSimpleCamera: an offset on the translation it was
    // created with. The colour is then set with a fourth component of 1.
    Matrix4 local = light->getLocalTransform();
    const Vector4 column = local.getCol3();
    local.setCol3(Vector4::constructXYZW(column.x + x, column.y + y, column.z + z, column.w));
    light->setLocalTransform(local);
    light->setColor(Vector4::constructXYZW(red, green, blue, 1.0f));
    return light;
}

// Prepares an existing texture as a render target. The three flags are set before initialize2D,
// the filter and wrap modes only once it has succeeded, so after a failure the flags are changed
// but the sampling settings are untouched.
PResult setupRenderTargetTexture(PTexture* texture, uint32_t width, uint32_t height, uint32_t texelFormat,
                                 uint32_t filter)
{
    if (!texture)
        return P_NULL_POINTER;
    texture->setRenderTarget(true);
    texture->setLocalData(false);
    texture->setAutomipmap(false);
    const PResult result = texture->initialize2D(width, height, texelFormat, 0);
    if (result != P_OK)
        return result;
    texture->setMinFilter(filter);
    texture->setMagFilter(filter);
    texture->setWrapS(2);
    texture->setWrapT(2);
    return P_OK;
}

// Makes a data source with one block per stream, each block holding vertexCount elements of a
// single type. With an indexCount of 0 the source has no index source and carries the primitive
// itself. The stream values are left for the caller to fill in.
PRenderDataSource* createRenderDataSource(PDatabase* database, const char* name, uint32_t vertexCount,
                                          uint32_t indexCount, uint32_t indexType, uint32_t primitive,
                                          uint32_t streamCount, const PDataBlock::StreamTypeIndex* streams,
                                          PResult* result)
{
    // All arguments tested here are tested before any object is made, so these exits have nothing
    // to undo. A stream count of 0 is reported as a null pointer, just like a missing stream
    // array.
    if (!database || !name || !streams || streamCount == 0) {
        store(result, P_NULL_POINTER);
        return nullptr;
    }
    if (vertexCount == 0) {
        store(result, P_INVALID_ARGUMENT);
        return nullptr;
    }
    // Every stream must name a known data type and a render type. Checking them all first avoids
    // finding a bad one halfway through building.
    for (uint32_t j = 0; j < streamCount; ++j) {
        if (!getDataTypeInfo(streams[j].dataType) || !streams[j].renderType) {
            store(result, P_INVALID_ARGUMENT);
            return nullptr;
        }
    }

    PResult code = P_OK;
    PRenderIndexSource* indices = nullptr;
    if (indexCount > 0) {
        PUniqueObjectName indexName(database, PLiteralName{}, "indexSource");
        indices = indexName.getName() ? createAndAddObject<PRenderIndexSource>(database, indexName.getName())
                                      : nullptr;
        if (!indices) {
            store(result, P_RESOURCE_UNAVAILABLE);
            return nullptr;
        }
        // With indices, the primitive is handed over here along with the index type and count.
        // Without them it goes to the source through setPrimitive further down.
        code = indices->allocateIndices(getDataTypeInfo(indexType), indexCount, primitive);
        if (code != P_OK) {
            delete indices;
            store(result, code);
            return nullptr;
        }
    }

    PRenderDataSource* source = createAndAddObject<PRenderDataSource>(database, name, &code);
    // The index source isn't attached to anything yet, so this exit has to delete it. It may be
    // null, which delete accepts.
    if (!source) {
        delete indices;
        store(result, code);
        return nullptr;
    }
    if (indices)
        source->setIndexSource(indices);
    else
        source->setPrimitive(primitive);

    // The blocks are objects of their own, not owned by the source: a
    // failure deletes them with it.
    std::vector<PDataBlock*> blocks;
    code = source->setStreamCount(streamCount, false);
    // The loop stops at the first failure and leaves its reason in code. Success is simply code
    // still being P_OK after the last stream, which is why each failing branch must make sure that
    // code is set.
    for (uint32_t j = 0; code == P_OK && j < streamCount; ++j) {
        PUniqueObjectName blockName(database, PLiteralName{}, "block");
        PDataBlock* block =
            blockName.getName() ? createDataBlock(database, blockName.getName(), &code) : nullptr;
        if (!block) {
            // If no block name could be made, createDataBlock was not called and code is still
            // P_OK. Without a fallback the clean-up below would be skipped and a source with
            // missing streams returned.
            if (code == P_OK)
                code = P_OUT_OF_MEMORY;
            break;
        }
        // Recorded before initialize, so that a block that fails to initialize is deleted with the
        // others.
        blocks.push_back(block);
        code = block->initialize(vertexCount, 1, &streams[j]);
        if (code != P_OK)
            break;
        PUniqueObjectName streamName(database, PLiteralName{}, "stream");
        PRenderStream* stream =
            streamName.getName() ? createRenderStream(database, streamName.getName(), &code) : nullptr;
        if (!stream) {
            if (code == P_OK)
                code = P_OUT_OF_MEMORY;
            break;
        }
        code = source->setStream(j, stream);
        // A stream that the source did not accept is not reachable through it, so it is deleted
        // here. Once setStream has succeeded, a failure in setDataBlock leaves the stream to the
        // source.
        if (code != P_OK) {
            delete stream;
            break;
        }
        code = stream->setDataBlock(block, 0, nullptr);
    }
    // Single exit for failures after the source was made. The source goes first, then the blocks
    // that its streams refer to.
    if (code != P_OK) {
        delete source;
        for (PDataBlock* block : blocks)
            delete block;
        store(result, code);
        return nullptr;
    }
    store(result, P_OK);
    return source;
}

// Wraps one new data source in a new segment set as segment 0. On success the caller gets the set
// and reaches the source through getSegment(0); on failure neither is left behind.
PSegmentSet* createSegmentSet(PDatabase* database, const char* name, uint32_t vertexCount,
                              uint32_t indexCount, uint32_t indexType, uint32_t primitive,
                              uint32_t streamCount, const PDataBlock::StreamTypeIndex* streams,
                              PResult* result)
{
    PResult code = P_OK;
    PSegmentSet* set = createAndAddObject<PSegmentSet>(database, name, &code);
    if (!set) {
        store(result, code);
        return nullptr;
    }
    code = set->setSegmentCount(1);
    PRenderDataSource* source = nullptr;
    if (code == P_OK) {
        PUniqueObjectName sourceName(database, PLiteralName{}, "source");
        // The source name is passed on unchecked because createRenderDataSource turns a null name
        // into P_NULL_POINTER. Its result lands in code, which the exit below tests.
        source = createRenderDataSource(database, sourceName.getName(), vertexCount, indexCount, indexType,
                                        primitive, streamCount, streams, &code);
    }
    if (source) {
        code = set->setSegment(0, source);
        // The set did not take the source, so deleting the set alone would not be enough.
        if (code != P_OK)
            delete source;
    }
    if (code != P_OK) {
        delete set;
        store(result, code);
        return nullptr;
    }
    store(result, P_OK);
    return set;
}

namespace {

PSegmentSet* createNamedSegmentSet(PDatabase* database, const char* baseName, uint32_t vertexCount,
                                   uint32_t indexCount, uint32_t primitive, uint32_t streamCount,
                                   const PDataBlock::StreamTypeIndex* streams, PResult* result)
{
    // Tested here because the unique name is made in this database before createSegmentSet is
    // called.
    if (!database) {
        store(result, P_NULL_POINTER);
        return nullptr;
    }
    PUniqueObjectName name(database, PLiteralName{}, baseName);
    // Indices are always the 16-bit format. The builders that use indices copy uint16_t values
    // straight into the index memory and depend on this choice.
    return createSegmentSet(database, name.getName(), vertexCount, indexCount,
                            PRenderIndexSource::kFormatUShort, primitive, streamCount, streams, result);
}

} // namespace

// Covers the screen with one oversized triangle instead of two, which leaves no diagonal seam.
// Texture coordinates run from 0 to uScale and vScale over the visible part, and upright decides
// whether their origin lies at y = 1 or y = -1.
PSegmentSet* createFullscreenSegmentSet(PDatabase* database, float uScale, float vScale, PResult* result,
                                        bool upright)
{
    const PDataBlock::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::screenVertex()},
        {getDataTypeIndex("float2"), PRenderDataType::st()},
    };
    PSegmentSet* set = createNamedSegmentSet(database, "fullscreenSegmentSet", 3, 0,
                                             PPrimitiveType::kTriangles, 2, streams, result);
    if (!set)
        return nullptr;
    const float s = upright ? 1.0f : -1.0f;
    // With s = 1 the corners are (-1, 1), (3, 1) and (-1, -3). The middle of the long edge is (1,
    // -1), so the square from -1 to 1 just fits inside. At that point the coordinates are halfway
    // between (2 * uScale, 0) and (0, 2 * vScale), which is (uScale, vScale).
    const float positions[] = {-1.0f, s, 1.0f, 3.0f, s, 1.0f, -1.0f, -3.0f * s, 1.0f};
    const float coordinates[] = {0.0f, 0.0f, 2.0f * uScale, 0.0f, 0.0f, 2.0f * vScale};
    PRenderDataSource* source = set->getSegment(0);
    fillStream(source, 0, positions, 3, 3);
    fillStream(source, 1, coordinates, 2, 3);
    return set;
}

// Makes a rectangle from four 2D points as a strip without indices. The texture coordinates are
// (0, 0) at (x0, y0) and (1, 1) at (x1, y1).
PSegmentSet* createCameraSpaceSegmentSet(PDatabase* database, float x0, float x1, float y0, float y1,
                                         PResult* result)
{
    const PDataBlock::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float2"), PRenderDataType::screenVertex()},
        {getDataTypeIndex("float2"), PRenderDataType::st()},
    };
    PSegmentSet* set = createNamedSegmentSet(database, "cameraSpaceSegmentSet", 4, 0,
                                             PPrimitiveType::kTriangleStrip, 2, streams, result);
    if (!set)
        return nullptr;
    // Strip order: the first two points are the x0 edge, the last two the x1 edge, each from y1 to
    // y0. The coordinates below follow the same order and must be changed together with it.
    const float positions[] = {x0, y1, x0, y0, x1, y1, x1, y0};
    const float coordinates[] = {0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f, 0.0f};
    PRenderDataSource* source = set->getSegment(0);
    fillStream(source, 0, positions, 2, 4);
    fillStream(source, 1, coordinates, 2, 4);
    return set;
}

// Builds a complete drawable branch: a new scene root, a render node under it and an instance that
// draws the fullscreen triangle. The node is returned, not the root. Each step runs only while
// code is P_OK, so the first error falls through to one clean-up.
PVisibleRenderNode* createFullScreenGeometry(PDatabase* database, PResult* result)
{
    PResult code = P_OK;
    PSegmentSet* set = createFullscreenSegmentSet(database, 1.0f, 1.0f, &code, true);
    if (!set) {
        store(result, code);
        return nullptr;
    }
    PUniqueObjectName rootName(database, PLiteralName{}, "fullScreenRoot");
    PRootNode* root = createAndAddObject<PRootNode>(database, rootName.getName(), &code);
    if (root)
        code = database->addRootNode(root);
    PRenderNode* node = nullptr;
    if (code == P_OK) {
        PUniqueObjectName nodeName(database, PLiteralName{}, "fullScreenNode");
        node = createChild<PRenderNode>(root, nodeName.getName(), &code);
    }
    PRenderStreamInstance* instance = nullptr;
    if (code == P_OK) {
        PUniqueObjectName instanceName(database, PLiteralName{}, "fullScreenInstance");
        instance = createAndAddObject<PRenderStreamInstance>(database, instanceName.getName(), &code);
    }
    if (instance) {
        code = instance->setSourceCount(1);
        if (code == P_OK)
            code = instance->setSource(0, set->getSegment(0), nullptr);
        // The segment gives the draw its primitive: an instance without
        // indices draws nothing.
        if (code == P_OK)
            code = instance->setIndices(set->getSegment(0), nullptr);
        if (code == P_OK)
            code = node->addRenderInstance(instance);
        // Deleted here because the clean-up below doesn't know about the instance.
        if (code != P_OK)
            delete instance;
    }
    if (code != P_OK) {
        // Undone from the outside in: the root leaves the database's root list before it is
        // deleted, and the node is deleted before its parent. Pointers never filled in are still
        // null, which delete accepts.
        if (root)
            database->removeRootNode(root);
        delete node;
        delete root;
        delete set;
        store(result, code);
        return nullptr;
    }
    store(result, P_OK);
    return node;
}

// --- Shapes ------------------------------------------------------------------------------

namespace {

// Vertices and triangles of a shape as the builders make them, handed to
// one segment set in one go.
struct ShapeData {
    std::vector<float> positions;
    std::vector<float> normals;
    // Holds coordinateComponents floats per vertex. Builders append these themselves after
    // addVertex, so each vertex needs exactly one such group; buildShape reads that many for every
    // vertex.
    std::vector<float> coordinates;
    std::vector<uint16_t> indices;
    uint32_t coordinateComponents = 2;

    uint32_t vertexCount() const { return uint32_t(positions.size() / 3); }
    void addVertex(float x, float y, float z, float nx, float ny, float nz)
    {
        positions.insert(positions.end(), {x, y, z});
        normals.insert(normals.end(), {nx, ny, nz});
    }
    void addTriangle(uint32_t a, uint32_t b, uint32_t c)
    {
        // Larger numbers are cut to 16 bits here without notice. buildShape refuses shapes of more
        // than 65536 vertices, whose indices would be affected; the highest index that fits is
        // 65535.
        indices.insert(indices.end(), {uint16_t(a), uint16_t(b), uint16_t(c)});
    }
};

// The shape as a segment set with "Vertex", "Normal" and "ST" streams; 5 for
// a shape beyond 16-bit indices.
PSegmentSet* buildShape(PDatabase* database, const char* baseName, const ShapeData& shape, PResult* result)
{
    // An empty index list is refused as well: createRenderDataSource would then make no index
    // source, and the copy below needs one.
    if (shape.vertexCount() > 65536 || shape.indices.empty()) {
        store(result, P_INVALID_ARGUMENT);
        return nullptr;
    }
    const PDataBlock::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float3"), PRenderDataType::normal()},
        {getDataTypeIndex(shape.coordinateComponents == 3 ? "float3" : "float2"), PRenderDataType::st()},
    };
    PSegmentSet* set =
        createNamedSegmentSet(database, baseName, shape.vertexCount(), uint32_t(shape.indices.size()),
                              PPrimitiveType::kTriangles, 3, streams, result);
    if (!set)
        return nullptr;
    PRenderDataSource* source = set->getSegment(0);
    fillStream(source, 0, shape.positions.data(), 3, shape.vertexCount());
    fillStream(source, 1, shape.normals.data(), 3, shape.vertexCount());
    fillStream(source, 2, shape.coordinates.data(), shape.coordinateComponents, shape.vertexCount());
    PRenderIndexSource* indices = source->getIndexSource();
    std::copy(shape.indices.begin(), shape.indices.end(), static_cast<uint16_t*>(indices->getIndices()));
    // Has to follow the copy, since the range depends on the indices just written.
    indices->computeIndexRange();
    return set;
}

} // namespace

// Builds six separate faces, each a grid of divisions by divisions cells. Faces share no vertices,
// so every face keeps its own flat normal and full 0 to 1 texture range. One division gives 24
// vertices and 12 triangles. A sizeY or sizeZ of 0 takes sizeX.
PSegmentSet* createCubeSegmentSet(PDatabase* database, float sizeX, float sizeY, float sizeZ,
                                  uint32_t divisions, PResult* result)
{
    // The upper bound keeps the vertices within 16-bit indices: 100 divisions make 6 * 101 * 101 =
    // 61206 of them.
    if (divisions == 0 || divisions > 100) {
        store(result, P_INVALID_ARGUMENT);
        return nullptr;
    }
    const float half[3] = {sizeX * 0.5f, (sizeY != 0.0f ? sizeY : sizeX) * 0.5f,
                           (sizeZ != 0.0f ? sizeZ : sizeX) * 0.5f};
    ShapeData shape;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        for (const float sign : {1.0f, -1.0f}) {
            // u x v is the outward normal, so the cells wind outward.
            const uint32_t uAxis = (axis + 1) % 3;
            const uint32_t vAxis = (axis + 2) % 3;
            const uint32_t first = shape.vertexCount();
            for (uint32_t j = 0; j <= divisions; ++j) {
                for (uint32_t i = 0; i <= divisions; ++i) {
                    const float u = float(i) / float(divisions) * 2.0f - 1.0f;
                    const float v = float(j) / float(divisions) * 2.0f - 1.0f;
                    float position[3];
                    float normal[3] = {0.0f, 0.0f, 0.0f};
                    position[axis] = sign * half[axis];
                    // Multiplying u by the sign mirrors the grid on negative faces. This turns u x
                    // v round with the normal, so the same index order below serves both sides.
                    position[uAxis] = sign * u * half[uAxis];
                    position[vAxis] = v * half[vAxis];
                    normal[axis] = sign;
                    shape.addVertex(position[0], position[1], position[2], normal[0], normal[1], normal[2]);
                    shape.coordinates.insert(shape.coordinates.end(),
                                             {float(i) / float(divisions), float(j) / float(divisions)});
                }
            }
            const uint32_t row = divisions + 1;
            for (uint32_t j = 0; j < divisions; ++j) {
                for (uint32_t i = 0; i < divisions; ++i) {
                    // Lower corner of a cell, with rows of divisions + 1 vertices. For 2 divisions
                    // and i = j = 1 it is first + 4, giving the triangles 4, 5, 8 and 4, 8, 7
                    // relative to first.
                    const uint32_t corner = first + j * row + i;
                    shape.addTriangle(corner, corner + 1, corner + row + 1);
                    shape.addTriangle(corner, corner + row + 1, corner + row);
                }
            }
        }
    }
    return buildShape(database, "cubeSegmentSet", shape, result);
}

// Makes a cube of eight shared corners whose faces are wound to be seen from inside. The texture
// coordinates have three components: the unit direction from the centre to the corner, independent
// of size.
PSegmentSet* createSkyBoxSegmentSet(PDatabase* database, float size, PResult* result)
{
    ShapeData shape;
    shape.coordinateComponents = 3;
    const float half = size * 0.5f;
    const float toUnit = 0.57735026919f; // 1 / sqrt(3)
    // Corner c has x, y and z from its bits 0, 1 and 2; its normal looks in.
    for (uint32_t corner = 0; corner < 8; ++corner) {
        const float x = (corner & 1) ? 1.0f : -1.0f;
        const float y = (corner & 2) ? 1.0f : -1.0f;
        const float z = (corner & 4) ? 1.0f : -1.0f;
        shape.addVertex(x * half, y * half, z * half, -x * toUnit, -y * toUnit, -z * toUnit);
        shape.coordinates.insert(shape.coordinates.end(), {x * toUnit, y * toUnit, z * toUnit});
    }
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const uint32_t uBit = 1u << ((axis + 1) % 3);
        const uint32_t vBit = 1u << ((axis + 2) % 3);
        for (const bool positive : {true, false}) {
            // The base corner has the axis bit set on the positive face and clear on the negative
            // one. For the positive x face the quad is 1, 3, 7, 5; the reversed order below turns
            // it into triangles 1, 7, 3 and 1, 5, 7.
            const uint32_t base = positive ? (1u << axis) : 0u;
            // Outward order seen from the face's side; drawn from inside.
            uint32_t quad[4] = {base, base | uBit, base | uBit | vBit, base | vBit};
            // On the negative side the same walk would run the other way round when seen from
            // outside, so two corners are swapped before the common reversal.
            if (!positive)
                std::swap(quad[1], quad[3]);
            shape.addTriangle(quad[0], quad[2], quad[1]);
            shape.addTriangle(quad[0], quad[3], quad[2]);
        }
    }
    return buildShape(database, "skyboxSegmentSet", shape, result);
}

// Builds an elliptic cylinder standing on y = 0 and reaching up to height, with optional end caps.
// The side has slices + 1 columns, the extra one closing the texture seam.
PSegmentSet* createCylinderSegmentSet(PDatabase* database, bool caps, float radiusX, float radiusZ,
                                      float height, uint32_t stacks, uint32_t slices, PResult* result)
{
    // The order matters: a height of 0 takes radiusZ after that has had its own default. With
    // radiusX = 2 and the other two 0, all three become 2.
    if (radiusZ == 0.0f)
        radiusZ = radiusX;
    if (height == 0.0f)
        height = radiusZ;
    // Each cap needs slices + 2 vertices, a centre and a closed rim. Both are counted even when
    // caps is false, so the limit doesn't depend on that flag.
    if (stacks == 0 || slices < 3 || (stacks + 1) * (slices + 1) + 2 * (slices + 2) > 65536) {
        store(result, P_INVALID_ARGUMENT);
        return nullptr;
    }
    const float step = 6.283185307f / float(slices);
    ShapeData shape;
    for (uint32_t k = 0; k <= stacks; ++k) {
        const float v = float(k) / float(stacks);
        for (uint32_t i = 0; i <= slices; ++i) {
            // The last point repeats angle 0 with its own texture coordinate.
            const float angle = i == slices ? 0.0f : float(i) * step;
            const float c = std::cos(angle);
            const float s = std::sin(angle);
            // The radii are crossed on purpose. The normal of an ellipse points along (c /
            // radiusX, s / radiusZ); multiplied by both radii this is (c * radiusZ, s * radiusX),
            // which is then brought to unit length.
            const float nx = c * radiusZ;
            const float nz = s * radiusX;
            const float length = std::sqrt(nx * nx + nz * nz);
            shape.addVertex(c * radiusX, v * height, s * radiusZ, nx / length, 0.0f, nz / length);
            shape.coordinates.insert(shape.coordinates.end(), {float(i) / float(slices), v});
        }
    }
    const uint32_t row = slices + 1;
    for (uint32_t k = 0; k < stacks; ++k) {
        for (uint32_t i = 0; i < slices; ++i) {
            const uint32_t a = k * row + i;
            shape.addTriangle(a, a + row, a + 1);
            shape.addTriangle(a + 1, a + row, a + row + 1);
        }
    }
    if (caps) {
        for (const bool top : {false, true}) {
            const float y = top ? height : 0.0f;
            const float ny = top ? 1.0f : -1.0f;
            const uint32_t centre = shape.vertexCount();
            // Caps get their own rim vertices instead of reusing the side's, because their normals
            // point straight up or down and their texture coordinates map a disc around (0.5,
            // 0.5).
            shape.addVertex(0.0f, y, 0.0f, 0.0f, ny, 0.0f);
            shape.coordinates.insert(shape.coordinates.end(), {0.5f, 0.5f});
            for (uint32_t i = 0; i <= slices; ++i) {
                const float angle = i == slices ? 0.0f : float(i) * step;
                const float c = std::cos(angle);
                const float s = std::sin(angle);
                shape.addVertex(c * radiusX, y, s * radiusZ, 0.0f, ny, 0.0f);
                shape.coordinates.insert(shape.coordinates.end(), {0.5f + 0.5f * c, 0.5f + 0.5f * s});
            }
            for (uint32_t i = 0; i < slices; ++i) {
                // The rim runs the same way round for both caps, so the top one swaps its last two
                // corners to face up while the bottom one faces down.
                if (top)
                    shape.addTriangle(centre, centre + 2 + i, centre + 1 + i);
                else
                    shape.addTriangle(centre, centre + 1 + i, centre + 2 + i);
            }
        }
    }
    return buildShape(database, "cylinderSegmentSet", shape, result);
}

// Builds an ellipsoid from rings + 1 rows of segments + 1 vertices, going from the +y pole down to
// the -y pole.
PSegmentSet* createSphereSegmentSet(PDatabase* database, float radiusX, float radiusY, float radiusZ,
                                    uint32_t rings, uint32_t segments, PResult* result)
{
    // At least two rings are needed, since one ring would have only pole triangles and those are
    // left out. Zero radii are refused because the normals divide by their squares.
    if (rings < 2 || segments < 3 || (rings + 1) * (segments + 1) > 65536 || radiusX == 0.0f ||
        radiusY == 0.0f || radiusZ == 0.0f) {
        store(result, P_INVALID_ARGUMENT);
        return nullptr;
    }
    ShapeData shape;
    for (uint32_t k = 0; k <= rings; ++k) {
        const float polar = 3.14159265f * float(k) / float(rings);
        for (uint32_t j = 0; j <= segments; ++j) {
            // Using angle 0 for the last column, not a rounded full turn, puts it exactly on the
            // first column, so no crack opens at the seam.
            const float azimuth = j == segments ? 0.0f : 6.283185307f * float(j) / float(segments);
            const float x = radiusX * std::sin(polar) * std::cos(azimuth);
            const float y = radiusY * std::cos(polar);
            const float z = radiusZ * std::sin(polar) * std::sin(azimuth);
            // The gradient of the ellipsoid's equation.
            float nx = x / (radiusX * radiusX);
            float ny = y / (radiusY * radiusY);
            float nz = z / (radiusZ * radiusZ);
            const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
            nx /= length;
            ny /= length;
            nz /= length;
            shape.addVertex(x, y, z, nx, ny, nz);
            shape.coordinates.insert(shape.coordinates.end(),
                                     {float(j) / float(segments), float(k) / float(rings)});
        }
    }
    // The triangles that would meet at a pole in one point are left out.
    const uint32_t row = segments + 1;
    // In the first ring a and a + 1 are the same point, in the last ring a + row and a + row + 1
    // are. Skipping those halves leaves 2 * segments * (rings - 1) triangles, so 2 rings and 3
    // segments give 6.
    for (uint32_t k = 0; k < rings; ++k) {
        for (uint32_t j = 0; j < segments; ++j) {
            const uint32_t a = k * row + j;
            if (k > 0)
                shape.addTriangle(a, a + 1, a + row);
            if (k + 1 < rings)
                shape.addTriangle(a + 1, a + row + 1, a + row);
        }
    }
    return buildShape(database, "sphereSegmentSet", shape, result);
}

// Makes a flat rectangle at y = 0 centred on the origin, with texture coordinates from 0 to scaleU
// along x and 0 to scaleV along z. It fills its streams directly because it has white vertex
// colours and no normals, unlike what buildShape lays out.
PSegmentSet* createFloorSegmentSet(PDatabase* database, float extentX, float extentZ, float scaleU,
                                   float scaleV, PResult* result)
{
    const PDataBlock::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float2"), PRenderDataType::st()},
        {getDataTypeIndex("float4"), PRenderDataType::color()},
    };
    PSegmentSet* set = createNamedSegmentSet(database, "floorSegmentSet", 4, 6, PPrimitiveType::kTriangles, 3,
                                             streams, result);
    if (!set)
        return nullptr;
    const float x = extentX * 0.5f;
    const float z = extentZ * 0.5f;
    const float positions[] = {-x, 0.0f, -z, -x, 0.0f, z, x, 0.0f, z, x, 0.0f, -z};
    const float coordinates[] = {0.0f, 0.0f, 0.0f, scaleV, scaleU, scaleV, scaleU, 0.0f};
    const float colours[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    PRenderDataSource* source = set->getSegment(0);
    fillStream(source, 0, positions, 3, 4);
    fillStream(source, 1, coordinates, 2, 4);
    fillStream(source, 2, colours, 4, 4);
    // Both triangles face up (+y).
    const uint16_t triangles[] = {0, 1, 2, 0, 2, 3};
    PRenderIndexSource* indices = source->getIndexSource();
    std::copy(std::begin(triangles), std::end(triangles), static_cast<uint16_t*>(indices->getIndices()));
    indices->computeIndexRange();
    return set;
}

// Copies every scene root of another database under the given node. The copying stops at the first
// error, and copies already attached by then stay under the node.
PResult instanceDatabase(PNode* node, uint32_t databaseId)
{
    if (!node || !node->getDatabase())
        return P_NULL_POINTER;
    PDatabase* target = node->getDatabase();
    // A database can't be copied into itself: the loop below walks the source's root list while
    // the target's root list is being changed.
    if (databaseId == target->getID())
        return P_INVALID_ARGUMENT;
    // Declared before the cloner that uses its database, so it is destroyed after it.
    PDatabaseLock hold(databaseId, false);
    if (!hold.get())
        return P_RESOURCE_UNAVAILABLE;
    PSceneCloner cloner(hold.get(), target);
    PResult result = P_OK;
    for (PListIterator it(hold.get()->getRootNodes()); it.isValid() && result == P_OK; it.next()) {
        PNode* root = static_cast<PNode*>(it.get());
        if (!root)
            continue;
        PObject* copy = cloner.cloneObject(root, target, &result);
        if (!copy) {
            // A null copy without an error code must still end as a failure, otherwise the
            // function could report success for an incomplete scene.
            if (result == P_OK)
                result = P_OUT_OF_MEMORY;
            break;
        }
        PNode* copiedRoot = static_cast<PNode*>(copy);
        // The copy hangs under the node, not among the scene roots.
        target->removeRootNode(copiedRoot);
        result = node->addChild(copiedRoot);
    }
    // Runs even after a failed copy. An error from the loop takes precedence over the one from
    // finish, as it came first.
    const PResult finished = cloner.finish();
    return result != P_OK ? result : finished;
}

// Formats like printf into a fixed buffer and prints the text in one call. vsnprintf cuts longer
// text to kPrintBufferSize - 1 characters and still ends it with a null.
void printMessage(const char* format, ...)
{
    char buffer[kPrintBufferSize];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(buffer, sizeof buffer, format, arguments);
    va_end(arguments);
    printString(buffer);
}

} // namespace Extra

} // namespace Zaviz
