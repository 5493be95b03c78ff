// Sky box nodes keep their parent's position and the world's orientation,
// read and write themselves in both encodings, and draw where the world's
// axes put them; the scene bounds gather skin nodes only, and a light added
// twice stops the walk with 23.
#include "engine/geometry/extras/PSkyBoxNode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "../GeometryFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/geometry/extras/PSceneTraversals.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/queue/PRenderScene.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PLightInfluenceNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PSkinNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

// This file's own names, apart from those of the files built with it.
namespace pskyboxnodetest {

using namespace Zaviz;
using namespace geometrytest;

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kFrame = 32;

// Compares all 16 elements with an absolute tolerance, since turns by a rounded pi leave tiny
// residues where the exact matrix has zeros.
void expectNear(const Matrix4& actual, const Matrix4& expected)
{
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r)
            EXPECT_NEAR(actual.getCol(c).getElem(r), expected.getCol(c).getElem(r), 1e-5f)
                << "column " << c << " row " << r;
}

// Works on a copy, so the caller's matrix is untouched. The translation is replaced, not composed:
// the 3x3 part stays as it was, and the offset is not turned by it.
Matrix4 translated(Matrix4 m, float x, float y, float z)
{
    m.setTranslation(Vector3::constructXYZ(x, y, z));
    return m;
}

// A scene root "root" holding a camera at the origin looking down -z.
PRootNode* addRoot(PDatabase* database, PCameraNode** camera)
{
    // A non-null result means that the camera exists too, so callers need to test only the root.
    // If the root cannot be added, the camera pointer is not written.
    PRootNode* root = createAndAddObject<PRootNode>(database, "root");
    if (!root || database->addRootNode(root) != P_OK)
        return nullptr;
    *camera = createChild<PCameraNode>(root, "camera");
    return *camera ? root : nullptr;
}

// A red 2 x 2 quad at z = -5 of the node, drawn by the default group of
// positions and colours.
bool addRedQuad(PDatabase* database, PVisibleRenderNode* node)
{
    // The order here fixes the stream numbers used below: stream 0 holds the positions, stream 1
    // the colours.
    const PDataBlock::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::screenVertex()},
        {getDataTypeIndex("uchar4"), PRenderDataType::color()}};
    PRenderDataSource* source =
        Extra::createRenderDataSource(database, "quadSource", 4, 6, PRenderIndexSource::kFormatUShort,
                                      PPrimitiveType::kTriangles, 2, streams, nullptr);
    if (!source)
        return false;
    // The corners surround the z axis, so a camera at the origin looking down -z has the quad
    // across the centre of its frame.
    const float corners[12] = {-1, -1, -5, 1, -1, -5, 1, 1, -5, -1, 1, -5};
    const uint8_t red[16] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    // The source was created for 4 vertices and 6 indices, and the copies fill exactly that: 4 x 3
    // floats, 4 x 4 colour bytes and 6 indices. A change to one of these arrays needs the same
    // change in the counts given above.
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), corners, sizeof corners);
    std::memcpy(source->getStream(1)->getDataBlock()->getData(), red, sizeof red);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::memcpy(source->getIndexSource()->getIndices(), indices, sizeof indices);
    // The indices were written straight into the buffer, so their range, 0 to 3 here, can be
    // worked out only after that copy.
    source->getIndexSource()->computeIndexRange();
    PShaderInstance* material =
        createShaderInstance(database, "material", PShaderGroup::getDefaultShaderGroup(1), nullptr);
    PRenderStreamInstance* instance = createAndAddObject<PRenderStreamInstance>(database, "quad");
    // The chain stops at the first failure, and the null tests come before the pointers are used.
    // The node is given the instance last, so it never receives one whose source, indices or
    // material failed to attach.
    return material && instance && instance->addSource(source, nullptr) == P_OK &&
           instance->setIndices(source, nullptr) == P_OK &&
           instance->setShaderInstance(material, true) == P_OK && node->addRenderInstance(instance) == P_OK;
}

// The red channel at the frame's centre after drawing the database.
uint8_t centreRed(PDatabase* database, PCameraNode* camera)
{
    // Each call draws into a device of its own, cleared to black, so nothing is left from an
    // earlier picture: 255 means that the red quad covers the centre pixel (16, 16), 0 that it
    // does not.
    PRecordingRenderInterface device{kFrame, kFrame};
    device.setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    device.clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth);
    EXPECT_EQ(renderDatabase(database->getID(), &device, kFrame, kFrame, 0xFFFFFFFF, camera, nullptr), P_OK);
    return device.GetPixel(kFrame / 2, kFrame / 2)[0];
}

} // namespace

TEST(PSkyBoxNode, KeepsTheParentsPositionAndTheWorldsOrientation)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    Extra::PSkyBoxNode* lone = createAndAddObject<Extra::PSkyBoxNode>(db, "lone");
    ASSERT_NE(lone, nullptr);
    const Matrix4 own = translated(Matrix4::constructRotationY(0.5f), 1, 2, 3);
    lone->setLocalTransform(own);
    lone->setWorldMatrix(own);
    // With no parent there is no turn to undo, so both matrices must come back as they were set,
    // rotation included.
    lone->updateOrientation();
    expectNear(lone->getLocalTransform(), own);
    expectNear(lone->getWorldMatrix(), own);

    // Turned 90 degrees about z and moved: the local 3x3 turns back by 90
    // degrees, the world keeps the parent's position plus the offset turned
    // by the parent.
    PNode* parent = createAndAddObject<PNode>(db, "parent");
    ASSERT_NE(parent, nullptr);
    const Matrix4 turn = Matrix4::constructRotation(kPi / 2, Vector3::unitZ());
    parent->setLocalTransform(translated(turn, 4, 5, 6));
    // Brings the parent's world matrix up to date before the sky box is turned, since the expected
    // values are worked out from the parent's place in the world.
    parent->updateWorldMatrix();
    Extra::PSkyBoxNode* sky = createChild<Extra::PSkyBoxNode>(parent, "sky");
    ASSERT_NE(sky, nullptr);
    sky->setLocalTransform(translated(Matrix4::constructIdentity(), 1, 0, 0));
    sky->updateOrientation();
    expectNear(sky->getLocalTransform(),
               translated(Matrix4::constructRotation(-kPi / 2, Vector3::unitZ()), 1, 0, 0));
    // The parent's quarter turn takes the offset (1, 0, 0) to (0, 1, 0); added to (4, 5, 6) this
    // gives (4, 6, 6). The world 3x3 is the identity, as the local turn of -90 degrees cancels the
    // parent's.
    expectNear(sky->getWorldMatrix(), translated(Matrix4::constructIdentity(), 4, 6, 6));

    // A flattened parent has no inverse: the identity orientation, said once.
    CapturePrint print;
    Matrix4 flat = Matrix4::constructIdentity();
    // A zero z column makes the determinant 0, so no inverse exists, while the x column stays
    // whole and still carries the offset: 7 + 1 = 8 in the world.
    flat.setCol2(Vector4::constructXYZW(0, 0, 0, 0));
    parent->setLocalTransform(translated(flat, 7, 8, 9));
    parent->updateWorldMatrix();
    sky->updateOrientation();
    // The second call meets the same flat parent and must not print the message again.
    sky->updateOrientation();
    expectNear(sky->getLocalTransform(), translated(Matrix4::constructIdentity(), 1, 0, 0));
    EXPECT_TRUE(std::isfinite(sky->getWorldMatrix().getCol3().x));
    EXPECT_NEAR(sky->getWorldMatrix().getCol3().x, 8.0f, 1e-5f);
    const size_t first = print.text.find("cannot be inverted");
    EXPECT_NE(first, std::string::npos) << print.text;
    // Searches on from just past the first hit. Had there been none, npos + 1 wraps to 0 and the
    // search covers the whole text, so this check stays valid by itself.
    EXPECT_EQ(print.text.find("cannot be inverted", first + 1), std::string::npos) << print.text;
}

// Under a node turned half round, a quad in front of the sky box stays in
// front of the camera; a plain render node in its place turns it behind.
// Loaded back from either encoding, the scene draws the same.
TEST(PSkyBoxNode, DrawsWithTheWorldsAxesAndRoundTripsInBothEncodings)
{
    for (const bool binary : {true, false}) {
        SCOPED_TRACE(binary ? "binary" : "XML");
        ScopedDatabase database("SkyBoxScene");
        PDatabase* db = database.get();
        PCameraNode* camera = nullptr;
        PRootNode* root = addRoot(db, &camera);
        ASSERT_NE(root, nullptr);
        PNode* turned = createChild<PNode>(root, "turned");
        ASSERT_NE(turned, nullptr);
        // Half a turn about y sends (x, y, z) to (-x, y, -z), which would carry a quad at z = -5
        // to z = 5, behind the camera, if the sky box did not undo it.
        turned->setLocalTransform(Matrix4::constructRotationY(kPi));
        Extra::PSkyBoxNode* sky = createChild<Extra::PSkyBoxNode>(turned, "sky");
        ASSERT_NE(sky, nullptr);
        ASSERT_TRUE(addRedQuad(db, sky));
        // Drawn before saving, so that a wrong picture after loading points to the reading or
        // writing and not to the scene itself.
        EXPECT_EQ(centreRed(db, camera), 255);

        const std::string bytes = saveDatabase(db, binary);
        ASSERT_FALSE(bytes.empty());
        ScopedDatabase loaded("SkyBoxLoaded");
        ASSERT_EQ(loadDatabase(loaded.get(), bytes), P_OK);
        PObject* back = loaded.get()->findObject("sky");
        ASSERT_NE(back, nullptr);
        // findObject returns a plain PObject and the static_cast below checks nothing, so the
        // descriptor is what shows that a sky box node was read back.
        EXPECT_EQ(back->getType(), Extra::PSkyBoxNode::classDescriptor());
        EXPECT_EQ(static_cast<Extra::PSkyBoxNode*>(back)->getRenderInstanceCount(), 1u);
        auto* loadedCamera = static_cast<PCameraNode*>(loaded.get()->findObject("camera"));
        ASSERT_NE(loadedCamera, nullptr);
        EXPECT_EQ(centreRed(loaded.get(), loadedCamera), 255);
    }

    ScopedDatabase database("PlainScene");
    PCameraNode* camera = nullptr;
    PRootNode* root = addRoot(database.get(), &camera);
    ASSERT_NE(root, nullptr);
    PNode* turned = createChild<PNode>(root, "turned");
    ASSERT_NE(turned, nullptr);
    turned->setLocalTransform(Matrix4::constructRotationY(kPi));
    PVisibleRenderNode* plain = createChild<PVisibleRenderNode>(turned, "plain");
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(addRedQuad(database.get(), plain));
    // The same scene with a plain node serves as the control: its quad follows the parent to z = 5
    // and the centre keeps the clear colour. Without it, the 255 above would not prove that the
    // sky box made the difference.
    EXPECT_EQ(centreRed(database.get(), camera), 0);
}

TEST(PSceneTraversals, BoundsGatherSkinNodesAndLightsStopAtTheFirstRepeat)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    PRootNode* root = createAndAddObject<PRootNode>(db, "root");
    ASSERT_NE(root, nullptr);
    root->setLocalTransform(translated(Matrix4::constructIdentity(), 100, 0, 0));
    PVisibleRenderNode* other = createChild<PVisibleRenderNode>(root, "notASkin");
    ASSERT_NE(other, nullptr);
    // These bounds are far larger than those of the skin nodes below, so counting them by mistake
    // would change the results.
    other->setBounds(Vector3::constructXYZ(-50, -50, -50), Vector3::constructXYZ(50, 50, 50));
    // Values other than 0, to show that a scene without skin nodes has its results written as 0
    // and not left alone. Note the order of the arguments: getSceneBounds takes the maximum first,
    // setBounds the minimum.
    Vector3 maximum = Vector3::constructSplat(9);
    Vector3 minimum = Vector3::constructSplat(9);
    ASSERT_EQ(Extra::getSceneBounds(root, &maximum, &minimum), P_OK);
    EXPECT_TRUE(Vector3Equal(maximum, Vector3::constructSplat(0)));
    EXPECT_TRUE(Vector3Equal(minimum, Vector3::constructSplat(0)));

    PSkinNode* a = createChild<PSkinNode>(root, "a");
    // Placed under the node that is not a skin, so the walk has to go on below nodes whose own
    // bounds it leaves out.
    PSkinNode* b = createChild<PSkinNode>(other, "b");
    ASSERT_TRUE(a && b);
    a->setBounds(Vector3::constructXYZ(0, 0, 0), Vector3::constructXYZ(1, 2, 3));
    b->setBounds(Vector3::constructXYZ(-1, 5, -4), Vector3::constructXYZ(0, 6, -2));
    b->setLocalTransform(translated(Matrix4::constructIdentity(), 0, 10, 0));
    ASSERT_EQ(Extra::getSceneBounds(root, &maximum, &minimum), P_OK);
    // The root moves both boxes by 100 in x. a then spans (100, 0, 0) to (101, 2, 3), and b,
    // raised by 10, spans (99, 15, -4) to (100, 16, -2); the results are the largest and smallest
    // of each axis.
    EXPECT_TRUE(Vector3Equal(maximum, Vector3::constructXYZ(101, 16, 3)));
    EXPECT_TRUE(Vector3Equal(minimum, Vector3::constructXYZ(99, 0, -4)));

    PLightNode* light = createChild<PLightNode>(root, "light");
    PLightInfluenceNode* first = createChild<PLightInfluenceNode>(root, "first");
    PLightInfluenceNode* second = createChild<PLightInfluenceNode>(other, "second");
    ASSERT_TRUE(light && first && second);
    // No root is given, yet both influence nodes must receive the light, the one directly under
    // the root and the one nested under another node.
    EXPECT_EQ(Extra::addLightToScene(light, nullptr), P_OK);
    EXPECT_TRUE(first->hasInfluence(light));
    EXPECT_TRUE(second->hasInfluence(light));
    PLightInfluenceNode* third = createChild<PLightInfluenceNode>(root, "third");
    ASSERT_NE(third, nullptr);
    // first and second already hold the light, so the repeat decides the answer even though third,
    // added since, did not have it before the call.
    EXPECT_EQ(Extra::addLightToScene(light, root), P_SET_ONCE);
    EXPECT_EQ(Extra::addLightToScene(nullptr, root), P_NULL_POINTER);
}

} // namespace pskyboxnodetest
