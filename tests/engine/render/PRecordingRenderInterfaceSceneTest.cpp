// The recording interface rasterises the ordinary draws of a scene: the
// bound instance's positions go through its node's world matrix and the
// camera's view-projection, its colour stream colours them, its texture
// coordinates sample the texture its material binds, and a draw that names
// vertices past its streams' data draws nothing.
#include "engine/render/PRecordingRenderInterface.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "RenderFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/queue/PRenderScene.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderInterface.h"

using namespace Zaviz;
using namespace qorvtest;

namespace {

constexpr uint32_t kSize = 64;
// The default group drawing positions and per-vertex colours.
constexpr uint32_t kPrelitUntextured = 1;
// The default group drawing positions and one texture.
constexpr uint32_t kTextured = 2;

struct Rgb {
    uint8_t r, g, b;
    bool operator==(const Rgb& other) const { return r == other.r && g == other.g && b == other.b; }
};

std::ostream& operator<<(std::ostream& out, const Rgb& c)
{
    return out << int(c.r) << "," << int(c.g) << "," << int(c.b);
}

// The pixel at column x, row y counted from the top, as readFramebuffer
// gives the frame (bottom row first).
Rgb pixelAt(PRecordingRenderInterface& device, uint32_t x, uint32_t y)
{
    std::vector<uint8_t> frame(size_t(kSize) * kSize * 3);
    EXPECT_EQ(device.readFramebuffer(frame.data()), P_OK);
    const uint8_t* p = &frame[(size_t(kSize - 1 - y) * kSize + x) * 3];
    return Rgb{p[0], p[1], p[2]};
}

// A 2 x 2 quad in the node's z = -5 plane, centred on its origin, on the
// material: with one colour at every corner when a colour is given, and with
// texture coordinates (0, 0) to (1, 1) from the lower left when asked.
PRenderStreamInstance* addQuad(PDatabase* database, PRenderNode* node, const char* name,
                               PShaderInstance* material, const uint8_t* colour, bool texCoords = false)
{
    const std::string prefix(name);
    PRenderDataSource* source = make<PRenderDataSource>(database, (prefix + "Source").c_str());
    std::vector<PRenderDataSource::StreamTypeIndex> streams = {
        {getDataTypeIndex("float3"), PRenderDataType::screenVertex()}};
    if (texCoords)
        streams.push_back({getDataTypeIndex("float2"), PRenderDataType::st()});
    if (colour)
        streams.push_back({getDataTypeIndex("uchar4"), PRenderDataType::color()});
    if (!source || source->createInterleavedStreams(uint32_t(streams.size()), streams.data(), 4) != P_OK)
        return nullptr;
    const float corners[4][3] = {{-1, -1, -5}, {1, -1, -5}, {1, 1, -5}, {-1, 1, -5}};
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (uint32_t s = 0; s < streams.size(); ++s) {
        PRenderStream* stream = source->getStream(s);
        PDataBlock* block = stream ? stream->getDataBlock() : nullptr;
        const PDataBlock::Stream* layout =
            block ? block->getStream(uint32_t(stream->getSubStream())) : nullptr;
        uint8_t* data = block ? static_cast<uint8_t*>(block->getData()) : nullptr;
        if (!layout || !data)
            return nullptr;
        for (uint32_t v = 0; v < 4; ++v) {
            uint8_t* at = data + layout->offset + v * layout->stride;
            if (streams[s].renderType == PRenderDataType::screenVertex())
                std::memcpy(at, corners[v], sizeof corners[v]);
            else if (streams[s].renderType == PRenderDataType::st())
                std::memcpy(at, uv[v], sizeof uv[v]);
            else
                std::memcpy(at, colour, 4);
        }
    }
    source->setPrimitive(PPrimitiveType::kTriangles);
    PRenderIndexSource* indices = make<PRenderIndexSource>(database, (prefix + "Indices").c_str());
    if (!indices || indices->allocateIndices(getDataTypeInfo(PRenderIndexSource::kFormatUShort), 6,
                                             PPrimitiveType::kTriangles) != P_OK)
        return nullptr;
    const uint16_t values[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(indices->getIndices(), values, sizeof values);
    indices->computeIndexRange();
    source->setIndexSource(indices);
    PRenderStreamInstance* instance = make<PRenderStreamInstance>(database, name);
    if (!instance || instance->addSource(source, nullptr) != P_OK ||
        instance->setIndices(source, nullptr) != P_OK ||
        instance->setShaderInstance(material, true) != P_OK || node->addRenderInstance(instance) != P_OK)
        return nullptr;
    return instance;
}

PRenderNode* addNode(PDatabase* database, PNode* parent, const char* name, float x, float y)
{
    PRenderNode* node = make<PRenderNode>(database, name);
    if (!node || parent->addChild(node) != P_OK)
        return nullptr;
    Matrix4 local = Matrix4::constructIdentity();
    local.setTranslation(Vector3::constructXYZ(x, y, 0.0f));
    node->setLocalTransform(local);
    node->setBounds(Vector3::constructXYZ(x - 1, y - 1, -6), Vector3::constructXYZ(x + 1, y + 1, -4));
    return node;
}

class PRecordingRenderInterfaceSceneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        startRenderEngine();
        group = PShaderGroup::getDefaultShaderGroup(kPrelitUntextured);
        ASSERT_NE(group, nullptr);
        PDatabase* db = database.get();
        root = make<PRootNode>(db, "root");
        camera = make<PCameraNode>(db, "camera");
        ASSERT_TRUE(root && camera);
        ASSERT_EQ(db->addRootNode(root), P_OK);
        ASSERT_EQ(root->addChild(camera), P_OK);
        PResult result = P_OK;
        material = createShaderInstance(db, "material", group, &result);
        ASSERT_NE(material, nullptr);
        device.setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        device.clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth);
    }

    ScopedDatabase database;
    PRecordingRenderInterface device{kSize, kSize};
    PShaderGroup* group = nullptr;
    PRootNode* root = nullptr;
    PCameraNode* camera = nullptr;
    PShaderInstance* material = nullptr;
};

} // namespace

TEST_F(PRecordingRenderInterfaceSceneTest, ColouredQuadsOfADefaultGroupLandOnTheirPixels)
{
    // The camera at the origin looks down -z with a 45 degree field of view:
    // at depth 5 the frame spans 5 tan(22.5) = 2.0711 either side, 32 pixels.
    // The red quad, moved right by 1, covers x 0..2 (pixel columns 32 to
    // 62.9); the green one, moved up by 1, covers y 0..2 (rows 1.1 to 32
    // from the top) and x -1..1 (columns 16.55 to 47.45).
    PDatabase* db = database.get();
    const uint8_t red[4] = {255, 0, 0, 255};
    const uint8_t green[4] = {0, 255, 0, 255};
    PRenderNode* right = addNode(db, root, "right", 1.0f, 0.0f);
    PRenderNode* up = addNode(db, root, "up", 0.0f, 1.0f);
    ASSERT_TRUE(right && up);
    ASSERT_NE(addQuad(db, right, "redQuad", material, red), nullptr);
    ASSERT_NE(addQuad(db, up, "greenQuad", material, green), nullptr);

    ASSERT_EQ(renderDatabase(db->getID(), &device, kSize, kSize, 0xFFFFFFFF, camera, nullptr), P_OK);
    EXPECT_EQ(device.CountCalls("drawIndexSource"), 2);

    const Rgb kRed{255, 0, 0};
    const Rgb kGreen{0, 255, 0};
    const Rgb kClear{0, 0, 0};
    const struct {
        uint32_t x, y;
        Rgb expected;
    } cases[] = {
        {31, 40, kClear}, {32, 40, kRed},   {62, 40, kRed},   {63, 40, kClear}, // the red quad's row
        {50, 46, kRed},   {50, 47, kClear}, {50, 17, kRed},   {50, 16, kClear}, // its column (16.55..47.45)
        {20, 0, kClear},  {20, 1, kGreen},  {20, 31, kGreen}, {20, 32, kClear}, // the green quad's column
        {16, 20, kClear}, {17, 20, kGreen}, {0, 0, kClear},   {5, 60, kClear},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pixelAt(device, c.x, c.y), c.expected) << "pixel " << c.x << "," << c.y;
}

TEST_F(PRecordingRenderInterfaceSceneTest, DrawsReadTheBoundInstanceAndNothingPastItsData)
{
    PDatabase* db = database.get();
    const uint8_t blue[4] = {0, 0, 255, 255};
    PRenderNode* node = addNode(db, root, "node", 0.0f, 0.0f);
    ASSERT_NE(node, nullptr);
    PRenderStreamInstance* quad = addQuad(db, node, "blueQuad", material, blue);
    ASSERT_NE(quad, nullptr);
    camera->rebuildProjection();
    camera->updateWorldMatrix();
    camera->updateViewProjection();
    PShaderInterface* shader = device.getShader(group);
    ASSERT_NE(shader, nullptr);
    PShaderContext* context = device.createShaderContext(camera, 0xFFFFFFFF);
    ASSERT_NE(context, nullptr);
    const Rgb kBlue{0, 0, 255};
    const Rgb kClear{0, 0, 0};

    // Without a bound instance a draw is recorded and rasterises nothing.
    const uint16_t lower[3] = {0, 1, 2};
    EXPECT_TRUE(device.drawElements(PPrimitiveType::kTriangles, 3, PRenderInterface::kIndexUShort, lower));
    EXPECT_EQ(pixelAt(device, 40, 40), kClear);

    ASSERT_TRUE(shader->bindRenderInstance(context, quad));
    EXPECT_EQ(device.GetDrawInstance(), quad);
    // Index 9 lies past the four vertices: the draw is refused by the
    // rasteriser, never read out of bounds.
    const uint16_t past[3] = {0, 1, 9};
    EXPECT_TRUE(device.drawElements(PPrimitiveType::kTriangles, 3, PRenderInterface::kIndexUShort, past));
    EXPECT_EQ(pixelAt(device, 40, 40), kClear);
    // The lower-right half (0, 1, 2) only.
    EXPECT_TRUE(device.drawElements(PPrimitiveType::kTriangles, 3, PRenderInterface::kIndexUShort, lower));
    EXPECT_EQ(pixelAt(device, 40, 40), kBlue);
    EXPECT_EQ(pixelAt(device, 24, 24), kClear);
    // Non-indexed draws start at their first vertex: 1, 2, 3 is the upper
    // right half.
    EXPECT_TRUE(device.drawArrays(PPrimitiveType::kTriangles, 1, 3));
    EXPECT_EQ(pixelAt(device, 40, 24), kBlue);
    EXPECT_EQ(pixelAt(device, 20, 32), kClear) << "the left quarter neither half covers";

    shader->unbindRenderInstance(context, quad);
    EXPECT_EQ(device.GetDrawInstance(), nullptr);
    EXPECT_TRUE(device.destroyShaderContext(context));
}

TEST_F(PRecordingRenderInterfaceSceneTest, ATexturedQuadOfADefaultGroupShowsItsTexture)
{
    // A texture of two texels, red then blue, point sampled over the quad at
    // the frame's centre (columns and rows 16.55 to 47.45): the left half
    // red, the right half blue.
    PDatabase* db = database.get();
    PShaderGroup* textured = PShaderGroup::getDefaultShaderGroup(kTextured);
    ASSERT_NE(textured, nullptr);
    PTexture* texture = make<PTexture>(db, "stripes");
    ASSERT_NE(texture, nullptr);
    texture->setAutomipmap(false);
    ASSERT_EQ(texture->initialize2D(2, 1, PTexelFormat::kU8x4, 0), P_OK);
    texture->setMagFilter(0);
    const uint8_t texels[8] = {255, 0, 0, 255, 0, 0, 255, 255};
    std::memcpy(texture->getImageData(0, 0), texels, sizeof texels);
    PResult result = P_OK;
    PShaderInstance* stripes = createShaderInstance(db, "stripesMaterial", textured, &result);
    ASSERT_NE(stripes, nullptr);
    ASSERT_EQ(stripes->setTextureParameter("texture", texture, 0, nullptr), P_OK);
    PRenderNode* node = addNode(db, root, "node", 0.0f, 0.0f);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(addQuad(db, node, "stripesQuad", stripes, nullptr, true), nullptr);

    ASSERT_EQ(renderDatabase(db->getID(), &device, kSize, kSize, 0xFFFFFFFF, camera, nullptr), P_OK);
    EXPECT_EQ(device.CountCalls("bindTexture stripes"), 1);
    const Rgb kRed{255, 0, 0};
    const Rgb kBlue{0, 0, 255};
    const Rgb kClear{0, 0, 0};
    const struct {
        uint32_t x, y;
        Rgb expected;
    } cases[] = {{16, 32, kClear}, {17, 32, kRed},  {31, 20, kRed},
                 {32, 20, kBlue},  {46, 44, kBlue}, {47, 44, kClear}};
    for (const auto& c : cases)
        EXPECT_EQ(pixelAt(device, c.x, c.y), c.expected) << "pixel " << c.x << "," << c.y;
}
