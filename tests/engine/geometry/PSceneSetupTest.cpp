// The convenience layer builds scene pieces in code: unique names, the
// full-screen triangle and the camera-space strip, render data sources that
// leave nothing behind when they fail, render-target textures, simple
// animations and the shape builders.
#include "engine/geometry/PSceneSetup.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

#include "GeometryFixtures.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/animation/network/PTimeController.h"
#include "engine/core/containers/PList.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PSegmentSet.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

// This file's own names, apart from those of the files built with it.
namespace pscenesetuptest {

using namespace Zaviz;
using namespace geometrytest;

namespace {

// Makes a root node and registers it as a scene root of the database. The checks here are
// non-fatal because gtest's ASSERT macros return without a value and so cannot be used in a
// function that returns one; on failure the caller may receive null.
PRootNode* makeRoot(PDatabase* database)
{
    PRootNode* root = createAndAddObject<PRootNode>(database, "root");
    EXPECT_NE(root, nullptr);
    if (root) {
        EXPECT_EQ(database->addRootNode(root), P_OK);
    }
    return root;
}

// Builds the same six kinds of object three times over in one database and gathers their names in
// a set. The first pass can take the plain names; the later two must be given altered ones.
TEST(PSceneSetup, RepeatedCallsGetUniqueNames)
{
    ScopedDatabase database;
    PRootNode* root = makeRoot(database.get());
    std::set<std::string> names;
    for (int i = 0; i < 3; ++i) {
        PSegmentSet* full = Extra::createFullscreenSegmentSet(database.get(), 1.0f, 1.0f, nullptr, true);
        PSegmentSet* strip = Extra::createCameraSpaceSegmentSet(database.get(), 0, 1, 0, 1, nullptr);
        PCameraNode* camera = Extra::createSimpleCamera(root, 0, 0, 0);
        PCameraNode* screen = Extra::createSimpleFullScreenCamera(root);
        PLightNode* light = Extra::createSimpleLight(root, 0, 0, 0, 1, 1, 1);
        // Stops here if a builder failed, because the loop below calls getName on these pointers
        // and asks the full-screen set for its segment.
        ASSERT_TRUE(full && strip && camera && screen && light);
        // The segment inside the full-screen set is compared along with the five returned objects.
        // Names must therefore differ across kinds as well as across passes, which gives 18
        // distinct names after three passes.
        for (PObject* object : {static_cast<PObject*>(full), static_cast<PObject*>(strip),
                                static_cast<PObject*>(camera), static_cast<PObject*>(screen),
                                static_cast<PObject*>(light), static_cast<PObject*>(full->getSegment(0))})
            EXPECT_TRUE(names.insert(object->getName()).second) << object->getName();
    }
    // An exact match on the base name shows that one object keeps it without any suffix.
    EXPECT_EQ(names.count("fullscreenSegmentSet"), 1u);
    EXPECT_EQ(names.count("simpleCamera"), 1u);
    EXPECT_EQ(getFirstSceneRoot(database.get()), root);
}

// Checks the triangle in both orientations: first its raw stream contents, then by barycentric
// weights that it covers the whole square from -1 to 1, and last how its texture coordinates land
// on a screen corner.
TEST(PSceneSetup, FullScreenTriangleCoversTheClipSquare)
{
    ScopedDatabase database;
    for (const bool upright : {true, false}) {
        // Starts from an error code, so that reading P_OK afterwards proves the call wrote the
        // result.
        PResult result = P_SYSTEM_ERROR;
        PSegmentSet* set = Extra::createFullscreenSegmentSet(database.get(), 0.5f, 0.25f, &result, upright);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(result, P_OK);
        ASSERT_EQ(set->getSegmentCount(), 1u);
        PRenderDataSource* source = set->getSegment(0);
        EXPECT_EQ(source->getIndexSource(), nullptr) << "drawn without indices";
        EXPECT_EQ(source->getPrimitive(), uint32_t(PPrimitiveType::kTriangles));
        EXPECT_EQ(source->getStream(0)->getRenderType(), PRenderDataType::screenVertex());
        EXPECT_EQ(source->getStream(1)->getRenderType(), PRenderDataType::st());
        // The orientation only mirrors y. Upright gives the corners (-1, 1), (3, 1), (-1, -3);
        // otherwise they are (-1, -1), (3, -1), (-1, 3). Depth is 1 at all three.
        const float s = upright ? 1.0f : -1.0f;
        const std::vector<float> positions = {-1, s, 1, 3, s, 1, -1, -3 * s, 1};
        // The triangle is 4 units long on each short side while the square is 2, so the far
        // corners carry twice the requested extent: u = 0.5 gives 1.0 and v = 0.25 gives 0.5.
        const std::vector<float> coordinates = {0, 0, 1.0f, 0, 0, 0.5f};
        EXPECT_EQ(readFloats(source, 0, 3), positions);
        EXPECT_EQ(readFloats(source, 1, 2), coordinates);
        // Every corner of the clip square lies inside the triangle (all three
        // barycentric weights at least 0).
        for (const float x : {-1.0f, 1.0f}) {
            for (const float y : {-1.0f, 1.0f}) {
                const float ax = positions[0], ay = positions[1], bx = positions[3], by = positions[4];
                const float cx = positions[6], cy = positions[7];
                // This is twice the signed area, -16 for the upright triangle and 16 for the
                // mirrored one. Dividing by it cancels the winding, so the same tests against 0
                // serve both orientations.
                const float det = (by - cy) * (ax - cx) + (cx - bx) * (ay - cy);
                const float wa = ((by - cy) * (x - cx) + (cx - bx) * (y - cy)) / det;
                const float wb = ((cy - ay) * (x - cx) + (ax - cx) * (y - cy)) / det;
                // The tolerance is needed because some square corners lie exactly on an edge.
                // Upright, (1, -1) gives wa = (4 * 2 - 4 * 2) / -16 = 0, where rounding could fall
                // just below zero.
                EXPECT_GE(wa, -1e-6f) << x << "," << y;
                EXPECT_GE(wb, -1e-6f) << x << "," << y;
                // The three weights sum to 1, so the third is what the other two leave over.
                EXPECT_GE(1.0f - wa - wb, -1e-6f) << x << "," << y;
            }
        }
    }
    // With u = v = 1 the screen corner (1, -1) upright maps to (1, 1).
    PSegmentSet* set = Extra::createFullscreenSegmentSet(database.get(), 1.0f, 1.0f, nullptr, true);
    // The corners now hold (0, 0), (2, 0) and (0, 2). The first has no weight at (1, -1), so only
    // st[2] to st[5] enter the sums below, and half of 2 gives 1 on each axis.
    const std::vector<float> st = readFloats(set->getSegment(0), 1, 2);
    // Interpolated at (1, -1): barycentric weights of (-1,1), (3,1), (-1,-3)
    // are (0, 0.5, 0.5).
    EXPECT_FLOAT_EQ(0.5f * st[2] + 0.5f * st[4], 1.0f);
    EXPECT_FLOAT_EQ(0.5f * st[3] + 0.5f * st[5], 1.0f);
}

// The rectangle is given as left, right, bottom, top. Bounds that are not symmetric in y make a
// swap of bottom and top show up in the positions.
TEST(PSceneSetup, CameraSpaceRectangleIsAStrip)
{
    ScopedDatabase database;
    PSegmentSet* set =
        Extra::createCameraSpaceSegmentSet(database.get(), -0.5f, 0.5f, -0.25f, 0.75f, nullptr);
    ASSERT_NE(set, nullptr);
    PRenderDataSource* source = set->getSegment(0);
    EXPECT_EQ(source->getPrimitive(), uint32_t(PPrimitiveType::kTriangleStrip));
    // The strip order is left top, left bottom, right top, right bottom, so vertices 0-1-2 and
    // 1-2-3 form the two halves. Positions have two floats here, against three in the full-screen
    // triangle.
    EXPECT_EQ(readFloats(source, 0, 2),
              (std::vector<float>{-0.5f, 0.75f, -0.5f, -0.25f, 0.5f, 0.75f, 0.5f, -0.25f}));
    // The second coordinate is 1 along the top edge and 0 along the bottom. In the upright
    // full-screen triangle it is the other way round, starting from 0 at the top.
    EXPECT_EQ(readFloats(source, 1, 2), (std::vector<float>{0, 1, 0, 0, 1, 1, 1, 0}));
}

TEST(PSceneSetup, FullScreenCameraIsOrthographicOverTheClipSquare)
{
    ScopedDatabase database;
    PRootNode* root = makeRoot(database.get());
    PCameraNode* camera = Extra::createSimpleFullScreenCamera(root);
    ASSERT_NE(camera, nullptr);
    EXPECT_FALSE(camera->isPerspective());
    float left, right, bottom, top;
    camera->getOrthographicExtents(&left, &right, &bottom, &top);
    EXPECT_EQ(left, -1.0f);
    EXPECT_EQ(right, 1.0f);
    EXPECT_EQ(bottom, -1.0f);
    EXPECT_EQ(top, 1.0f);
    // The near plane lies at -1, behind the camera. That is possible only because the projection
    // is orthographic, and it makes the depth range match the other two axes.
    EXPECT_EQ(camera->getNearPlane(), -1.0f);
    EXPECT_EQ(camera->getFarPlane(), 1.0f);
    EXPECT_EQ(camera->getParent(), root);

    // Three different coordinates are used so that a mix-up of axes would be seen; they must
    // arrive in the translation column of the local transform.
    PCameraNode* moved = Extra::createSimpleCamera(root, 1, 2, 3);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(moved->getLocalTransform().getCol3().x, 1.0f);
    EXPECT_EQ(moved->getLocalTransform().getCol3().y, 2.0f);
    EXPECT_EQ(moved->getLocalTransform().getCol3().z, 3.0f);
    EXPECT_EQ(Extra::createSimpleCamera(nullptr, 0, 0, 0), nullptr);
}

// Each row spoils one argument of an otherwise usable call. The call must return null, report the
// expected code and leave the database's object count as it was.
TEST(PSceneSetup, RenderDataSourceFailuresLeaveNothingBehind)
{
    ScopedDatabase database;
    const PDataBlock::StreamTypeIndex good[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()}};
    const PDataBlock::StreamTypeIndex unknownType[] = {{kNoDataType, PRenderDataType::vertex()}};
    // The data type is valid here and only the render type is missing, so the refusal can come
    // from nothing else in the stream.
    const PDataBlock::StreamTypeIndex noRenderType[] = {{getDataTypeIndex("float3"), nullptr}};
    const struct {
        const char* label;
        const char* name;
        uint32_t vertices;
        uint32_t indices;
        uint32_t indexType;
        const PDataBlock::StreamTypeIndex* streams;
        PResult expected;
    } rows[] = {
        {"no name", nullptr, 3, 3, 12, good, P_NULL_POINTER},
        {"no streams", "s", 3, 3, 12, nullptr, P_NULL_POINTER},
        {"no vertices", "s", 0, 3, 12, good, P_INVALID_ARGUMENT},
        {"unknown data type", "s", 3, 3, 12, unknownType, P_INVALID_ARGUMENT},
        {"no render type", "s", 3, 0, 12, noRenderType, P_INVALID_ARGUMENT},
        {"index type not an index format", "s", 3, 3, 2, good, P_INVALID_ARGUMENT},
    };
    // The baseline is taken once, before the loop, so an object leaked by one row would also show
    // in the rows after it.
    const uint32_t before = database->getObjectCount();
    for (const auto& row : rows) {
        // Starts from success, so the expected error can only be there if the failing call stored
        // it.
        PResult result = P_OK;
        EXPECT_EQ(Extra::createRenderDataSource(database.get(), row.name, row.vertices, row.indices,
                                                row.indexType, PPrimitiveType::kTriangles, 1, row.streams,
                                                &result),
                  nullptr)
            << row.label;
        EXPECT_EQ(result, row.expected) << row.label;
        EXPECT_EQ(database->getObjectCount(), before) << row.label;
    }
    // A name already taken fails at the source: the index source made for it
    // goes too.
    ASSERT_NE(Extra::createRenderDataSource(database.get(), "taken", 3, 3, 12, PPrimitiveType::kTriangles, 1,
                                            good, nullptr),
              nullptr);
    // Counted again because the successful call above has added its own objects; the failed repeat
    // is held against this figure.
    const uint32_t withOne = database->getObjectCount();
    PResult result = P_OK;
    EXPECT_EQ(Extra::createRenderDataSource(database.get(), "taken", 3, 3, 12, PPrimitiveType::kTriangles, 1,
                                            good, &result),
              nullptr);
    EXPECT_EQ(result, P_DUPLICATE_NAME);
    EXPECT_EQ(database->getObjectCount(), withOne);
}

// Checks that the index count decides where the primitive is kept: on the data source itself when
// there are no indices, otherwise on the index source.
TEST(PSceneSetup, RenderDataSourceWithoutIndicesTakesThePrimitive)
{
    ScopedDatabase database;
    const PDataBlock::StreamTypeIndex streams[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()},
                                                   {getDataTypeIndex("float2"), PRenderDataType::st()}};
    // An index type is passed although the index count is 0. The count alone decides, so no index
    // source is made.
    PRenderDataSource* plain = Extra::createRenderDataSource(database.get(), "plain", 5, 0, 12,
                                                             PPrimitiveType::kLineStrip, 2, streams, nullptr);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getIndexSource(), nullptr);
    EXPECT_EQ(plain->getPrimitive(), uint32_t(PPrimitiveType::kLineStrip));
    ASSERT_EQ(plain->getStreamCount(), 2u);
    EXPECT_EQ(plain->getStream(1)->getDataBlock()->getElementCount(), 5u);
    // Separate blocks mean the two streams do not share interleaved storage, though each block
    // still holds one element per vertex.
    EXPECT_NE(plain->getStream(0)->getDataBlock(), plain->getStream(1)->getDataBlock())
        << "a block per stream";

    // Passes the same stream array with a stream count of 1, so only its first entry is described
    // to the call.
    PRenderDataSource* indexed = Extra::createRenderDataSource(
        database.get(), "indexed", 5, 6, 12, PPrimitiveType::kTriangles, 1, streams, nullptr);
    ASSERT_NE(indexed, nullptr);
    ASSERT_NE(indexed->getIndexSource(), nullptr);
    EXPECT_EQ(indexed->getIndexSource()->getCount(), 6u);
    EXPECT_EQ(indexed->getIndexSource()->getFormatIndex(), 12u);
    EXPECT_EQ(indexed->getIndexSource()->getPrimitive(), uint32_t(PPrimitiveType::kTriangles));
}

// Sets up an existing texture as a render target, checks the flags, filters and wrap modes that
// result, and then checks that a null texture is reported as an error.
TEST(PSceneSetup, RenderTargetTextureSettings)
{
    ScopedDatabase database;
    PTexture* texture = createAndAddObject<PTexture>(database.get(), "target");
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(Extra::setupRenderTargetTexture(texture, 64, 32, PTexelFormat::kU565, 1), P_OK);
    EXPECT_TRUE(texture->isRenderTarget());
    // A render target is filled by drawing, so setting it up must not leave local texel data on
    // the texture.
    EXPECT_FALSE(texture->hasLocalData());
    EXPECT_EQ(texture->getWidth(), 64u);
    EXPECT_EQ(texture->getMinFilter(), 1u);
    EXPECT_EQ(texture->getMagFilter(), 1u);
    EXPECT_EQ(texture->getWrapS(), 2u);
    EXPECT_EQ(texture->getWrapT(), 2u);
    EXPECT_EQ(Extra::setupRenderTargetTexture(nullptr, 1, 1, PTexelFormat::kU565, 1), P_NULL_POINTER);
}

// Follows the helper's result from the node to its instance and source, then renders it through a
// recording device to see the actual draw call.
TEST(PSceneSetup, FullScreenGeometryIsANodeDrawingTheTriangle)
{
    ScopedDatabase database;
    PResult result = P_SYSTEM_ERROR;
    PVisibleRenderNode* node = Extra::createFullScreenGeometry(database.get(), &result);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(result, P_OK);
    EXPECT_NE(database->findObject("fullScreenInstance"), nullptr);
    // The cast is unchecked, so it relies on the helper having made a stream instance; the name
    // comparison below confirms that it is the expected object.
    auto* instance = static_cast<PRenderStreamInstance*>(node->getFirstRenderInstance());
    ASSERT_NE(instance, nullptr);
    EXPECT_STREQ(instance->getName(), "fullScreenInstance");
    ASSERT_EQ(instance->getSourceCount(), 1u);
    // Nine floats are three vertices with three position components each.
    EXPECT_EQ(readFloats(instance->getSource(0), 0, 3).size(), 9u);
    // The test adds no root node itself, yet the node must hang under the root that
    // getFirstSceneRoot finds.
    EXPECT_EQ(node->getParent(), getFirstSceneRoot(database.get()));

    // Given a material over its two streams, the instance draws the
    // triangle's three vertices.
    PShaderInstance* material =
        createShaderInstance(database.get(), "material", PShaderGroup::getDefaultShaderGroup(2), nullptr);
    ASSERT_NE(material, nullptr);
    // The material must be in place before the vertex count is read and render is called, since
    // the helper's own result is checked above without one.
    ASSERT_EQ(instance->setShaderInstance(material, true), P_OK);
    ASSERT_EQ(instance->getVertexCount(), 3u);
    PRecordingRenderInterface device(4, 4);
    EXPECT_TRUE(instance->render(&device));
    ASSERT_FALSE(device.GetCalls().empty());
    // Only the last recorded call is compared, so state set up before the draw may change freely.
    // It is an array draw, as the source has no index source, starting at vertex 0 and covering 3.
    EXPECT_EQ(device.GetCalls().back(), "drawArrays 4 0 3");
}

// Reads the controller's time before and after the scale goes from 1 to 3. The new scale must be
// stored exactly, while the time may differ by no more than 0.001.
TEST(PSceneSetup, TimeScaleChangesKeepTheTime)
{
    ScopedDatabase database;
    auto* controller = createAndAddObject<PTimeScaleOffsetController>(database.get(), "scale");
    ASSERT_NE(controller, nullptr);
    controller->setScale(1.0f);
    controller->setOffset(5.0f);
    const float before = controller->getTime();
    Extra::setTimeScaleKeepingTime(controller, 3.0f);
    EXPECT_EQ(controller->getScale(), 3.0f);
    EXPECT_NEAR(controller->getTime(), before, 1e-3f);
}

TEST(PSceneSetup, PrintMessageFormatsIntoOneLine)
{
    CapturePrint capture;
    Extra::printMessage("%s=%d\n", "count", 7);
    // The newline comes from the format string, so an exact match also shows that printMessage
    // adds no prefix or line end of its own.
    EXPECT_EQ(capture.text, "count=7\n");
}

// The positions, normals and triangles of a built shape.
struct Shape {
    // Three floats per vertex, so vertex i starts at 3 * i.
    std::vector<float> positions;
    // Laid out like the positions. Empty means that no normals were read, and the facing check
    // then falls back to the up direction.
    std::vector<float> normals;
    // Three per triangle, each one counting vertices rather than floats.
    std::vector<uint32_t> indices;
};

// Copies the first segment's data out of its streams: positions from stream 0 and, when asked for,
// normals from stream 1. Pass false for a shape whose stream 1 is not three-float normals.
Shape readShape(PSegmentSet* set, bool withNormals)
{
    Shape shape;
    PRenderDataSource* source = set->getSegment(0);
    shape.positions = readFloats(source, 0, 3);
    if (withNormals)
        shape.normals = readFloats(source, 1, 3);
    shape.indices = readIndices(source);
    return shape;
}

// Every triangle faces the way its corners' normals (or the given
// direction) say, and no triangle is degenerate.
void expectTrianglesFaceTheirNormals(const Shape& shape, const char* label)
{
    // The fatal checks in this helper return from the helper alone; the calling test carries on
    // with its next shape.
    ASSERT_EQ(shape.indices.size() % 3, 0u) << label;
    const uint32_t vertexCount = uint32_t(shape.positions.size() / 3);
    for (size_t t = 0; t < shape.indices.size(); t += 3) {
        const uint32_t a = shape.indices[t], b = shape.indices[t + 1], c = shape.indices[t + 2];
        // The indices must be proved in range first, because the positions are read below through
        // a raw pointer.
        ASSERT_TRUE(a < vertexCount && b < vertexCount && c < vertexCount) << label;
        const float* p = shape.positions.data();
        const float e1[3] = {p[3 * b] - p[3 * a], p[3 * b + 1] - p[3 * a + 1], p[3 * b + 2] - p[3 * a + 2]};
        const float e2[3] = {p[3 * c] - p[3 * a], p[3 * c + 1] - p[3 * a + 1], p[3 * c + 2] - p[3 * a + 2]};
        const float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                            e1[0] * e2[1] - e1[1] * e2[0]};
        // The cross product's length is twice the triangle's area. Two equal or three collinear
        // corners bring it to zero and fail the check.
        const float area = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        ASSERT_GT(area, 1e-6f) << label << " triangle " << t / 3;
        // The default is straight up in y, which is what the floor needs as it is read without
        // normals.
        float expected[3] = {0.0f, 1.0f, 0.0f};
        if (!shape.normals.empty()) {
            // The three normals are summed without averaging, because only the sign of the dot
            // product matters.
            for (int k = 0; k < 3; ++k)
                expected[k] = shape.normals[3 * a + k] + shape.normals[3 * b + k] + shape.normals[3 * c + k];
        }
        // A positive dot product ties the winding to the normal. With corners (0, 0, 0), (0, 0,
        // 1), (1, 0, 0) the cross product is (0, 1, 0), which agrees with up; swapping the last
        // two turns it to (0, -1, 0) and fails.
        EXPECT_GT(n[0] * expected[0] + n[1] * expected[1] + n[2] * expected[2], 0.0f)
            << label << " triangle " << t / 3;
    }
}

// Builds each shape, compares its vertex and index counts with those worked out from the
// subdivisions, and checks the winding of its triangles. Each block keeps its own shape, while all
// share one database.
TEST(PSceneSetup, ShapeBuildersMakeClosedOutwardFacingGeometry)
{
    ScopedDatabase database;
    {
        PSegmentSet* cube = Extra::createCubeSegmentSet(database.get(), 2.0f, 0.0f, 4.0f, 3, nullptr);
        ASSERT_NE(cube, nullptr);
        const Shape shape = readShape(cube, true);
        // With 3 sections, each of the 6 faces has a 4 by 4 grid of its own, 96 vertices in all.
        // Its 9 cells make two triangles each, so 6 * 9 * 6 = 324 indices.
        EXPECT_EQ(shape.positions.size() / 3, 6u * 16u);
        EXPECT_EQ(shape.indices.size(), 36u * 9u);
        for (size_t v = 0; v < shape.positions.size(); v += 3) {
            // On the box's surface: half sizes 1, 1 (y takes x) and 2.
            const bool onFace = std::fabs(std::fabs(shape.positions[v]) - 1.0f) < 1e-5f ||
                                std::fabs(std::fabs(shape.positions[v + 1]) - 1.0f) < 1e-5f ||
                                std::fabs(std::fabs(shape.positions[v + 2]) - 2.0f) < 1e-5f;
            EXPECT_TRUE(onFace) << v / 3;
        }
        expectTrianglesFaceTheirNormals(shape, "cube");
    }
    {
        PSegmentSet* sky = Extra::createSkyBoxSegmentSet(database.get(), 10.0f, nullptr);
        ASSERT_NE(sky, nullptr);
        const Shape shape = readShape(sky, true);
        // The 6 faces share the 8 corners, unlike the cube above, and their 12 triangles take 36
        // indices.
        EXPECT_EQ(shape.positions.size() / 3, 8u);
        EXPECT_EQ(shape.indices.size(), 36u);
        expectTrianglesFaceTheirNormals(shape, "sky box (seen from inside)");
    }
    {
        PSegmentSet* cylinder =
            Extra::createCylinderSegmentSet(database.get(), true, 1.0f, 0.0f, 2.0f, 2, 8, nullptr);
        ASSERT_NE(cylinder, nullptr);
        const Shape shape = readShape(cylinder, true);
        // Two sections give 3 rings, and 8 slices need 9 vertices per ring since the seam is
        // repeated: 27. The two caps add 10 each, for 47 in total.
        EXPECT_EQ(shape.positions.size() / 3, 3u * 9u + 2u * 10u);
        // The side takes 2 * 8 cells of 6 indices, 96, and each cap 8 triangles, 24, which makes
        // 144.
        EXPECT_EQ(shape.indices.size(), 6u * 2u * 8u + 2u * 3u * 8u);
        expectTrianglesFaceTheirNormals(shape, "cylinder");
    }
    {
        PSegmentSet* sphere = Extra::createSphereSegmentSet(database.get(), 1.0f, 2.0f, 1.0f, 6, 8, nullptr);
        ASSERT_NE(sphere, nullptr);
        const Shape shape = readShape(sphere, true);
        EXPECT_EQ(shape.positions.size() / 3, 7u * 9u);
        // Of the 6 rows, the two at the poles have one triangle per column instead of two. A
        // column then has 10 triangles, or 30 indices, and 8 columns make 240. A full row at a
        // pole would hold degenerate triangles and fail the area check.
        EXPECT_EQ(shape.indices.size(), 6u * 8u * 5u);
        expectTrianglesFaceTheirNormals(shape, "sphere");
    }
    {
        PSegmentSet* floor = Extra::createFloorSegmentSet(database.get(), 4.0f, 2.0f, 1.0f, 1.0f, nullptr);
        ASSERT_NE(floor, nullptr);
        const Shape shape = readShape(floor, false);
        EXPECT_EQ(shape.positions.size() / 3, 4u);
        EXPECT_EQ(floor->getSegment(0)->getStream(2)->getRenderType(), PRenderDataType::color());
        expectTrianglesFaceTheirNormals(shape, "floor (facing up)");
    }
    PResult result = P_OK;
    // Zero sections would leave no cells to build, so the count is refused instead of yielding an
    // empty shape.
    EXPECT_EQ(Extra::createCubeSegmentSet(database.get(), 1, 1, 1, 0, &result), nullptr);
    EXPECT_EQ(result, P_INVALID_ARGUMENT);
}

} // namespace

namespace {

// Builds a root with one camera in a source database and instances it under a node of a second
// one. The copy must belong to the target database and keep its hierarchy and transforms.
TEST(PSceneSetup, InstancingCopiesTheOtherDatabasesRootsUnderTheNode)
{
    ScopedDatabase source("InstanceSource");
    PRootNode* root = makeRoot(source.get());
    ASSERT_NE(Extra::createSimpleCamera(root, 1, 2, 3), nullptr);
    ScopedDatabase target("InstanceTarget");
    PRootNode* holder = makeRoot(target.get());
    const uint32_t rootsBefore = 1;
    ASSERT_EQ(Extra::instanceDatabase(holder, source->getID()), P_OK);
    // The holder had no children before, so its first child is the copied root, and that node's
    // first child is the copied camera.
    PNode* copy = holder->getFirstChild();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->getDatabase(), target.get());
    ASSERT_NE(copy->getFirstChild(), nullptr);
    // The camera was placed at (1, 2, 3), so a z of 3 shows that its transform came along.
    EXPECT_EQ(copy->getFirstChild()->getLocalTransform().getCol3().z, 3.0f);
    uint32_t roots = 0;
    // Counts the target's registered roots. The copied root must not be added to that list, or it
    // would be reached both there and under the holder.
    for (PListIterator it(target->getRootNodes()); it.isValid(); it.next())
        ++roots;
    EXPECT_EQ(roots, rootsBefore) << "the copy hangs under the node";
    // A database cannot be instanced into itself; an unknown ID and a null node are told apart
    // from this by their own codes.
    EXPECT_EQ(Extra::instanceDatabase(holder, target->getID()), P_INVALID_ARGUMENT);
    EXPECT_EQ(Extra::instanceDatabase(holder, 0xFFFFFF), P_RESOURCE_UNAVAILABLE);
    EXPECT_EQ(Extra::instanceDatabase(nullptr, source->getID()), P_NULL_POINTER);
}

// Creates a network around a single modifier named by its type. The network's name is the type
// name with _Network added, and it comes back already compiled.
TEST(PSceneSetup, AModifierNetworkOfOneModifier)
{
    ScopedDatabase database;
    PResult result = P_SYSTEM_ERROR;
    PModifierNetwork* network = Extra::createModifierNetwork(database.get(), "ScreenTransform", &result);
    ASSERT_NE(network, nullptr);
    EXPECT_EQ(result, P_OK);
    EXPECT_STREQ(network->getName(), "ScreenTransform_Network");
    EXPECT_EQ(network->getModifierCount(), 1u);
    EXPECT_TRUE(network->isCompiled());
    const uint32_t before = database->getObjectCount();
    EXPECT_EQ(Extra::createModifierNetwork(database.get(), "NoSuchModifier", &result), nullptr);
    EXPECT_EQ(result, P_NOT_FOUND);
    // An unknown type name must leave no half-built network in the database.
    EXPECT_EQ(database->getObjectCount(), before);
}

// Missing parts are an error for a single animation, whereas setting up all animations in an empty
// database succeeds.
TEST(PSceneSetup, SimpleAnimationsNeedTheirParts)
{
    ScopedDatabase database;
    EXPECT_EQ(Extra::setupSimpleAnimation(database.get(), nullptr, nullptr, nullptr), P_NULL_POINTER);
    EXPECT_EQ(Extra::setupAllSimpleAnimations(database.get()), P_OK) << "no animation sets: nothing to do";
}

} // namespace

} // namespace pscenesetuptest
