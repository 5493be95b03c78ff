// The inspection traversals: the printed hierarchy's lines, the flattening's
// order and matrices, and each drawing visit's debug draws as the recording
// interface receives them.
#include "engine/geometry/extras/PDebugTraversals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../GeometryFixtures.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PRootNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/geometry/extras/PProceduralTextures.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PJointNode.h"
#include "engine/render/scene/PLightNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/scene/PVisiblePortalNode.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderInstance.h"

// This file's own names, apart from those of the files built with it.
namespace pdebugtraversalstest {

using namespace Zaviz;
using namespace geometrytest;

namespace {

// The printed lines begin with this name. Taking it from the descriptor keeps the expected text in
// step with the class.
const char* element(const PClassDescriptor* descriptor)
{
    return descriptor->elementName;
}

// An identity matrix with only its translation set, so that chained transforms simply add their
// offsets.
Matrix4 translation(float x, float y, float z)
{
    Matrix4 m = Matrix4::constructIdentity();
    m.setTranslation(Vector3::constructXYZ(x, y, z));
    return m;
}

// Creates the node in the parent's database and appends it as the last child, so the order of the
// calls is the order in which the children are visited. The parent must not be null. Failures are
// recorded but do not end the test, since a function that returns a value cannot use ASSERT.
template <class T> T* appended(PNode* parent, const char* name)
{
    T* node = createAndAddObject<T>(parent->getDatabase(), name);
    EXPECT_NE(node, nullptr);
    if (node) {
        EXPECT_EQ(parent->appendChild(node), P_OK);
    }
    return node;
}

std::vector<std::string> drawCalls(const PRecordingRenderInterface& device)
{
    std::vector<std::string> calls;
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test. It keeps the debugDrawColored calls as well and drops whatever else the device
    // recorded.
    for (const std::string& call : device.GetCalls())
        if (call.rfind("debugDraw", 0) == 0)
            calls.push_back(call);
    return calls;
}

} // namespace

// A parent is printed before its children and a subtree is finished before the next sibling, so
// "drawn" comes before "lamp". Each level below the root indents by two spaces, and the root,
// having no parent, shows ROOT in its place.
TEST(PDebugTraversals, HierarchyLinesNameTheClassNodeAndParent)
{
    ScopedDatabase database;
    PRootNode* root = createAndAddObject<PRootNode>(database.get(), "root");
    ASSERT_NE(root, nullptr);
    PNode* group = appended<PNode>(root, "group");
    appended<PRenderNode>(group, "drawn");
    appended<PLightNode>(root, "lamp");

    CapturePrint print;
    Extra::PTraversalDebug hierarchy(Extra::PTraversalDebug::kPrintHierarchy);
    hierarchy.traverse(root);
    const std::string expected = std::string(element(PRootNode::classDescriptor())) +
                                 ": root (Parent: ROOT)\n" + "  NODE: group (Parent: root)\n" + "    " +
                                 element(PRenderNode::classDescriptor()) + ": drawn (Parent: group)\n" +
                                 "  " + element(PLightNode::classDescriptor()) + ": lamp (Parent: root)\n";
    EXPECT_EQ(print.text, expected);

    // Without this the second listing would be appended to the first.
    print.text.clear();
    // Although "drawn" lies two levels down, this listing does not indent it, and the nodes that
    // are not render nodes leave no line at all.
    Extra::PTraversalDebug drawn(Extra::PTraversalDebug::kPrintVisibleRenderNodes);
    drawn.traverse(root);
    EXPECT_EQ(print.text, std::string(element(PRenderNode::classDescriptor())) + ": drawn (Parent: group)\n");
}

// "group" disappears and its two children take its place ahead of "kept", with its offset added to
// theirs. "empty" and "innerEmpty" have nothing to hand up and simply go.
TEST(PDebugTraversals, FlatteningMovesGrandchildrenUpInOrderAndDropsEmptyNodes)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    PRootNode* root = createAndAddObject<PRootNode>(db, "root");
    ASSERT_NE(root, nullptr);
    PNode* group = appended<PNode>(root, "group");
    group->setLocalTransform(translation(1, 0, 0));
    PRenderNode* first = appended<PRenderNode>(group, "first");
    first->setLocalTransform(translation(0, 1, 0));
    appended<PRenderNode>(group, "second");
    PRenderNode* kept = appended<PRenderNode>(root, "kept");
    appended<PNode>(root, "empty");
    appended<PNode>(kept, "innerEmpty");

    Extra::PTraversalDebug flatten(Extra::PTraversalDebug::kFlatten);
    // Only nodes of exactly this class are dissolved. The render nodes are PNodes too, yet they
    // stay, even "kept", which has no children left once "innerEmpty" is gone.
    flatten.setFlattenClass(PNode::classDescriptor());
    flatten.traverse(root);
    std::vector<std::string> order;
    for (PNode* child = root->getFirstChild(); child; child = child->getNextSibling())
        order.push_back(child->getName());
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "kept"}));
    // The dissolved nodes are gone from the database and not just detached, so the pointer held in
    // "group" must not be used after the traversal.
    EXPECT_EQ(db->findObject("group"), nullptr);
    EXPECT_EQ(db->findObject("empty"), nullptr);
    EXPECT_EQ(db->findObject("innerEmpty"), nullptr) << "the walk goes on below the visited node";
    EXPECT_EQ(first->getParent(), root);
    // The offset (1, 0, 0) of the removed parent and the node's own (0, 1, 0) combine to (1, 1,
    // 0), so the node stays where it was in the world.
    EXPECT_TRUE(Vector3Equal(first->getLocalTransform().getTranslation(), Vector3::constructXYZ(1, 1, 0)));
    // "second" never had a transform set, so what it holds now is the removed parent's offset
    // alone.
    EXPECT_TRUE(
        Vector3Equal(static_cast<PNode*>(db->findObject("second"))->getLocalTransform().getTranslation(),
                     Vector3::constructXYZ(1, 0, 0)));
}

// One scene holds something for each drawing visit, and each visit must pick out its own kind and
// ignore the rest. The numbers in the expected calls follow from the shapes: a box or a frustum
// has 12 edges and so 24 line ends.
TEST(PDebugTraversals, DrawingVisitsReachTheDebugDrawing)
{
    ScopedDatabase database;
    PDatabase* db = database.get();
    PRootNode* root = createAndAddObject<PRootNode>(db, "root");
    ASSERT_NE(root, nullptr);
    // The traversals below draw through this camera and do not draw it, which is why three cameras
    // give only two frusta.
    PCameraNode* viewer = appended<PCameraNode>(root, "viewer");
    PCameraNode* other = appended<PCameraNode>(root, "other");
    PCameraNode* flat = appended<PCameraNode>(root, "flat");
    ASSERT_TRUE(viewer && other && flat);
    // A camera without perspective must still come out as 12 edges, with the same call text as the
    // perspective one.
    ASSERT_EQ(flat->setPerspective(false), P_OK);
    PLightNode* lamp = appended<PLightNode>(root, "lamp");
    lamp->setColor(Vector4::constructXYZW(1, 0, 0, 0.25f));
    PVisiblePortalNode* portal = appended<PVisiblePortalNode>(root, "portal");
    // Both corners have z = -5, so the bounds are a flat rectangle, and its four edges take 8
    // indices instead of a box's 24.
    portal->setBounds(Vector3::constructXYZ(-1, -1, -5), Vector3::constructXYZ(1, 1, -5));
    // The hip has two child joints, so two lines with four ends are drawn from it. The toe is
    // given no offset, which makes its line a point, but the line is drawn and counted all the
    // same.
    PJointNode* hip = appended<PJointNode>(root, "hip");
    PJointNode* knee = appended<PJointNode>(hip, "knee");
    appended<PJointNode>(hip, "toe");
    knee->setLocalTransform(translation(0, -1, 0));
    PRenderNode* body = appended<PRenderNode>(root, "body");
    // The box lies ahead of the viewer, from z = -6 to z = -4, so that its lines reach the 16 by
    // 16 image whose pixels are read at the end.
    body->setBounds(Vector3::constructXYZ(-1, -1, -6), Vector3::constructXYZ(1, 1, -4));
    const PDataBlock::StreamTypeIndex streams[] = {{getDataTypeIndex("float3"), PRenderDataType::vertex()},
                                                   {getDataTypeIndex("float3"), PRenderDataType::normal()},
                                                   {getDataTypeIndex("float2"), PRenderDataType::st()}};
    PRenderDataSource* source =
        Extra::createRenderDataSource(db, "triangle", 3, 3, PRenderIndexSource::kFormatUShort,
                                      PPrimitiveType::kTriangles, 3, streams, nullptr);
    ASSERT_NE(source, nullptr);
    const float positions[9] = {0, 0, -5, 1, 0, -5, 0, 1, -5};
    const float normals[9] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
    const uint16_t indices[3] = {0, 1, 2};
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), positions, sizeof positions);
    std::memcpy(source->getStream(1)->getDataBlock()->getData(), normals, sizeof normals);
    std::memcpy(source->getIndexSource()->getIndices(), indices, sizeof indices);
    PRenderStreamInstance* instance = createAndAddObject<PRenderStreamInstance>(db, "instance");
    // The steps are chained with &&, so each one runs only if those before it succeeded, and a
    // null instance is never used.
    ASSERT_TRUE(instance && instance->addSource(source, nullptr) == P_OK &&
                instance->setIndices(source, nullptr) == P_OK && body->addRenderInstance(instance) == P_OK);
    PTexture* stone = Extra::createCheckerTexture(db, 1, 1, 0);
    PShaderInstance* material =
        createShaderInstance(db, "material", PShaderGroup::getDefaultShaderGroup(2), nullptr);
    ASSERT_TRUE(stone && material);
    // Ties the texture to the instance through the material. The filter cases below rely on this
    // chain when they name the texture or the shader group instead of the node.
    ASSERT_EQ(material->setTextureParameter("texture", stone, 0, nullptr), P_OK);
    ASSERT_EQ(instance->setShaderInstance(material, false), P_OK);

    using Visit = Extra::PTraversalDebug::Visit;
    // In the expected text the first number is 1 for the draws made of lines and 4 for the
    // triangle, and the second counts vertices or indices. The light gives three axes of two ends,
    // hence 6, and the three normals give 6 as well.
    const struct {
        const char* label;
        Visit visit;
        std::vector<std::string> calls;
    } cases[] = {
        {"the other cameras' frusta",
         Visit::kDrawCameras,
         {"debugDraw 1 24 indexed transformed", "debugDraw 1 24 indexed transformed"}},
        {"the light's axes", Visit::kDrawLights, {"debugDraw 1 6 transformed"}},
        {"the portal's rectangle", Visit::kDrawPortals, {"debugDraw 1 8 indexed transformed"}},
        {"the render node's box", Visit::kDrawBoxes, {"debugDraw 1 24 indexed transformed"}},
        {"the joint's two child joints", Visit::kDrawJoints, {"debugDraw 1 4 transformed"}},
        {"three normals", Visit::kDrawNormals, {"debugDrawColored 1 6 transformed"}},
        {"the instance's triangle", Visit::kDrawRenderInstances, {"debugDraw 4 3 indexed transformed"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case gets a fresh device, so the calls of one visit cannot show up in the next.
        PRecordingRenderInterface device{16, 16};
        Extra::PTraversalDebug traversal(c.visit);
        traversal.setTarget(&device, viewer);
        traversal.setLength(2.0f);
        traversal.traverse(root);
        EXPECT_EQ(drawCalls(device), c.calls);
    }

    // The box turns yellow for the nodes the filter takes; the instances
    // are drawn only when it takes the node, the instance or its parts.
    const struct {
        const char* label;
        // The filter compares addresses, so this has to be the very object that the scene uses.
        const PObject* taken;
        Visit visit;
        size_t draws;
    } filtered[] = {
        {"the node's box", body, Visit::kDrawBoxes, 1},
        {"the source", source, Visit::kDrawRenderInstances, 1},
        {"the node", body, Visit::kDrawRenderInstances, 1},
        {"the material's texture", stone, Visit::kDrawRenderInstances, 1},
        {"the material's group", PShaderGroup::getDefaultShaderGroup(2), Visit::kDrawRenderInstances, 1},
        {"something else", lamp, Visit::kDrawRenderInstances, 0},
    };
    for (const auto& c : filtered) {
        SCOPED_TRACE(c.label);
        PRecordingRenderInterface device{16, 16};
        Extra::PTraversalDebug traversal(c.visit);
        traversal.setTarget(&device, viewer);
        // The wanted object travels as the user pointer, which is not const, so the const of the
        // table entry is cast away. The lambda only compares it and changes nothing.
        traversal.setFilter([](PObject* object, void* user) { return object == user; },
                            const_cast<PObject*>(c.taken));
        traversal.traverse(root);
        // The lamp is a real object of the scene but no part of the render instance, so the filter
        // never matches and nothing is drawn.
        EXPECT_EQ(drawCalls(device).size(), c.draws);
    }
    // The filter answers the same for every object: with a null user pointer it takes none and the
    // box stays red, with the body it takes all and the box turns yellow.
    for (const bool taken : {false, true}) {
        SCOPED_TRACE(taken ? "yellow" : "red");
        PRecordingRenderInterface device{16, 16};
        device.setClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        // Clearing to black before the traversal means that a red or yellow pixel can only come
        // from the box. Clearing afterwards would wipe out the drawing.
        device.clear(PRenderInterface::kClearColour | PRenderInterface::kClearDepth);
        Extra::PTraversalDebug traversal(Visit::kDrawBoxes);
        traversal.setTarget(&device, viewer);
        traversal.setFilter([](PObject*, void* user) { return user != nullptr; }, taken ? body : nullptr);
        traversal.traverse(root);
        uint32_t red = 0, yellow = 0;
        for (uint32_t y = 0; y < 16; ++y) {
            for (uint32_t x = 0; x < 16; ++x) {
                const uint8_t* pixel = device.GetPixel(x, y);
                // Both colours have full red, so the green channel tells them apart; the black
                // background counts for neither.
                red += pixel[0] == 255 && pixel[1] == 0 ? 1 : 0;
                yellow += pixel[0] == 255 && pixel[1] == 255 ? 1 : 0;
            }
        }
        // How many pixels the lines cover is left open. It is enough that the expected colour
        // appears and the other one does not.
        EXPECT_GT(taken ? yellow : red, 0u);
        EXPECT_EQ(taken ? red : yellow, 0u);
    }
}

} // namespace pdebugtraversalstest
