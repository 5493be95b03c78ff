// The picking controller on written boxes seen by a camera on the z axis,
// the picker between the camera and the boxes: overlapping boxes give their
// hits nearest first, a box crossed beside its triangles gives none, nine
// crossed boxes keep the nearest eight, the hits stay readable after Stop;
// the pickable meshes are made once per node for the four sets; the natives
// find their nodes by name and answer nothing for an index outside the hits.
#include "game/exploration/controllers/CControllerPicking.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PABTriangleTree.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PMesh.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PPrimitiveType.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderInstance.h"
#include "engine/render/scene/PRenderNode.h"
#include "game/common/controllers/ControllerContainer.h"
#include "tests/framework/core/RecordingLog.h"
#include "tests/framework/script/ScriptFixture.h"
#include "tests/game/exploration/PickShapes.h"
#include "tests/game/exploration/controllers/ControllerTestSupport.h"

// This file's own names, apart from those of the files built with it.
namespace ccontrollerpickingtest {

namespace {

using namespace Zaviz;
using qorvtest::Arg;
using qorvtest::CubeSource;
using qorvtest::Source;

Vector3 V(float x, float y, float z)
{
    return Vector3::constructXYZ(x, y, z);
}

// The camera stands at z 10 and the picker at z 5, both on the axis, so the pick ray starts at the
// picker and runs towards negative z. A shape is crossed when its box covers x 0 and y 0, and a
// smaller z means farther away.
class PickScene : public qorvtest::ControllerScene {
public:
    PickScene()
    {
        m_camera = Extra::createSimpleCamera(m_scene.GetRoot(), 0.0f, 0.0f, 10.0f);
        EXPECT_NE(m_camera, nullptr);
        m_picker = AddNode("Picker");
        Place(m_picker, V(0.0f, 0.0f, 5.0f));
    }
    // Reads the member at each call, so a test can take the camera away by setting m_camera to
    // null.
    PCameraNode* GetCamera() override { return m_camera; }

    // Replaces the whole local transform, so any rotation or scale the node had is gone. The world
    // matrix is brought up to date by hand, as the tests run no scene update between a move and
    // the pick that depends on it.
    static void Place(PNode* node, const Vector3& at)
    {
        Matrix4 matrix = Matrix4::constructIdentity();
        matrix.setTranslation(at);
        node->setLocalTransform(matrix);
        node->updateWorldMatrix();
    }
    // A pickable render node at the place drawing the source, with the box -h..h.
    PRenderNode* AddShape(const char* name, const Vector3& at, PRenderDataSource* source, float h,
                          bool pickable = true)
    {
        // The node and its instance get different names, the instance's ending in "I".
        auto* node = createChild<PRenderNode>(m_scene.GetRoot(), name);
        auto* instance =
            createAndAddObject<PRenderStreamInstance>(GetDatabase(), (std::string(name) + "I").c_str());
        // The chain stops at its first failure, so the null checks at its front guard the calls
        // behind them.
        EXPECT_TRUE(node && instance && instance->setSourceCount(1) == P_OK &&
                    instance->setSource(0, source, nullptr) == P_OK &&
                    node->addRenderInstance(instance) == P_OK);
        // A failed EXPECT_TRUE doesn't leave the function, so a null node has to be turned away
        // before it is used below.
        if (!node)
            return nullptr;
        EXPECT_TRUE(SetColladaNodeName(node, name));
        // The box is given apart from the source's triangles and nothing makes them agree. The
        // test with a triangle in the corner relies on this.
        node->setBounds(V(-h, -h, -h), V(h, h, h));
        Place(node, at);
        // The template names the node for the controller. Add shapes before Init or OnSceneLoad,
        // as the tests do: the picking meshes are already there after a load, before any pick.
        if (pickable)
            m_scene.AddTemplate("PickableNode", name, {});
        return node;
    }
    PRenderNode* AddCube(const char* name, const Vector3& at, float h = 0.5f)
    {
        return AddShape(name, at, CubeSource(GetDatabase(), std::string(name) + "Source", h), h);
    }

    PCameraNode* m_camera = nullptr;
    PNode* m_picker = nullptr;
};

// Walks the node's whole chain of user data instead of stopping at the first mesh, so that a
// second mesh on the same node would show.
uint32_t MeshCount(const PObject* node)
{
    uint32_t count = 0;
    for (PObject* data = node->getFirstUserData(); data; data = node->getNextUserData(data))
        count += data->isA(PMesh::classDescriptor()) ? 1 : 0;
    return count;
}

// The geometry utilities (the picking meshes' class) start with the engine,
// as in the running program.
struct GeometryHooks {
    GeometryHooks() { PGeometryEngine::addHooks(); }
};

// Base classes are constructed before members, so the geometry hooks are in place before m_scene
// makes its first node.
class CControllerPickingTest : public ::testing::Test, public GeometryHooks {
protected:
    // The names of the last pick's hits, nearest first.
    std::vector<std::string> HitNames(const CControllerPicking& picking) const
    {
        std::vector<std::string> names;
        for (int32_t i = 0; i < picking.GetTraversal().GetHitCount(); ++i)
            names.push_back(picking.GetTraversal().GetHit(i)->node->getName());
        return names;
    }

    // Looks for a part of a line among everything logged since the test began; the lines are not
    // cleared between checks.
    bool Logged(const std::string& text) const
    {
        for (const std::string& line : m_log.lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }

    // Declared first, so it is made before the scene and the machine and destroyed after them.
    RecordingLog m_log;
    PickScene m_scene;
    qorvtest::ListeningMachine m_vm;
};

} // namespace

TEST_F(CControllerPickingTest, OverlappingBoxesGiveTwoHitsNearerFirstStillReadableAfterStop)
{
    // With half size 0.5, Near covers x from -0.3 to 0.7 and is crossed, while Aside begins at x
    // 3.5 and is missed. Far is made before Near, so the order expected below can't come from the
    // order of making.
    m_scene.AddCube("Far", V(0.0f, 0.0f, -3.0f));
    m_scene.AddCube("Near", V(0.2f, 0.0f, 0.0f));
    m_scene.AddCube("Aside", V(4.0f, 0.0f, 0.0f));
    CControllerPicking picking;
    picking.Init(&m_scene, &m_vm);
    picking.StartPicking(m_scene.m_scene.GetRoot(), m_scene.m_picker);
    picking.Update();
    ASSERT_EQ(HitNames(picking), (std::vector<std::string>{"Near", "Far"}));
    const CPickHit* near = picking.GetTraversal().GetHit(0);
    EXPECT_NEAR(near->distance, 4.5f, 1e-3f) << "from the picker at z 5 to the face at z 0.5";
    EXPECT_NEAR(near->position.z, 0.5f, 1e-3f);
    // Far's front face is at z -3 + 0.5 = -2.5, which is 7.5 from the picker at z 5.
    EXPECT_NEAR(picking.GetTraversal().GetHit(1)->distance, 7.5f, 1e-3f);
    EXPECT_EQ(picking.GetTraversal().GetHit(2), nullptr);
    EXPECT_EQ(picking.GetTraversal().GetHit(-1), nullptr);

    // Stopped, it picks no more, and the last hits stay.
    picking.Stop();
    // Far ends at z -3.5, so a pick from z -10 would start beyond both boxes and find nothing. The
    // unchanged names therefore prove that Update made no pick.
    PickScene::Place(m_scene.m_picker, V(0.0f, 0.0f, -10.0f));
    picking.Update();
    EXPECT_EQ(HitNames(picking), (std::vector<std::string>{"Near", "Far"}));
    EXPECT_TRUE(picking.IsIdle());
}

TEST_F(CControllerPickingTest, ABoxCrossedBesideItsTrianglesGivesNoHit)
{
    // One triangle in the box's corner; the ray runs through the box's middle.
    const std::vector<float> corner = {0.3f, 0.3f, 0.0f, 0.5f, 0.3f, 0.0f, 0.3f, 0.5f, 0.0f};
    m_scene.AddShape("Corner", V(0.0f, 0.0f, 0.0f),
                     Source(m_scene.GetDatabase(), "CornerSource", corner, {0, 1, 2}), 0.5f);
    // Behind must still be found: a box that is crossed without a triangle being hit must not hide
    // what lies after it.
    m_scene.AddCube("Behind", V(0.0f, 0.0f, -3.0f));
    CControllerPicking picking;
    picking.Init(&m_scene, &m_vm);
    ASSERT_TRUE(picking.Pick(m_scene.m_scene.GetRoot(), m_scene.m_picker));
    EXPECT_EQ(HitNames(picking), (std::vector<std::string>{"Behind"}));
}

TEST_F(CControllerPickingTest, NineCrossedBoxesKeepTheNearestEight)
{
    // Made farthest first, so the nearest is met last and must still be kept.
    const char* const names[] = {"B8", "B7", "B6", "B5", "B4", "B3", "B2", "B1", "B0"};
    // B8 is made first at z -16 and B0 last at z 0. The boxes are 2 apart and 1 deep, so they
    // never overlap and their distances run from 4.5 for B0 to 20.5 for B8. With room for eight
    // hits, B8 has to give way when B0 is met.
    for (int i = 0; i < 9; ++i)
        m_scene.AddCube(names[i], V(0.0f, 0.0f, -2.0f * float(8 - i)));
    CControllerPicking picking;
    picking.Init(&m_scene, &m_vm);
    ASSERT_TRUE(picking.Pick(m_scene.m_scene.GetRoot(), m_scene.m_picker));
    EXPECT_EQ(HitNames(picking), (std::vector<std::string>{"B0", "B1", "B2", "B3", "B4", "B5", "B6", "B7"}));
}

TEST_F(CControllerPickingTest, APickWithoutRootPickerOrCameraIsRefusedAndForgetsTheLastHits)
{
    m_scene.AddCube("Near", V(0.0f, 0.0f, 0.0f));
    CControllerPicking picking;
    picking.Init(&m_scene, &m_vm);
    ASSERT_TRUE(picking.Pick(m_scene.m_scene.GetRoot(), m_scene.m_picker));
    EXPECT_EQ(picking.GetTraversal().GetHitCount(), 1);
    // Starts from one held hit, so the count of 0 below shows that a refused pick empties the list
    // and doesn't leave old hits to be taken for new ones.
    EXPECT_FALSE(picking.Pick(nullptr, m_scene.m_picker));
    EXPECT_EQ(picking.GetTraversal().GetHitCount(), 0);
    EXPECT_FALSE(picking.Pick(m_scene.m_scene.GetRoot(), nullptr));
    PCameraNode* camera = m_scene.m_camera;
    // The root and the picker are both valid here, so only the missing camera can cause the
    // refusal.
    m_scene.m_camera = nullptr;
    EXPECT_FALSE(picking.Pick(m_scene.m_scene.GetRoot(), m_scene.m_picker));
    m_scene.m_camera = camera;
    EXPECT_TRUE(Logged("CControllerPicking::Pick: no camera to pick with"));
}

TEST_F(CControllerPickingTest, EachPickableNodeGetsOneMeshForAllFourSets)
{
    PRenderNode* box = m_scene.AddCube("Box", V(0.0f, 0.0f, 0.0f));
    // A plain node under a pickable template: the load has to report it and still prepare Box.
    PNode* plainNode = m_scene.AddNode("NotRendered");
    m_scene.m_scene.AddTemplate("PickableNode", plainNode->getName(), {});
    // The picking kind is installed before the container is made and loaded, so that its sets hold
    // the real controller.
    qorvtest::KindNatives natives{{&CControllerPicking::Install}};
    ControllerContainer container(4, 1, 1);
    container.OnSceneLoad(&m_scene, &m_vm);
    int picking = 0;
    // The cast gives null for a controller of another class, so the sum counts only the sets with
    // a real picking controller.
    for (int set = 0; set < container.GetSetCount(); ++set)
        picking +=
            dynamic_cast<CControllerPicking*>(container.GetSet(set)->GetController(ControllerKindPicking))
                ? 1
                : 0;
    EXPECT_EQ(picking, 4) << "the picking controller replaces the stand-in in every set";
    // Four controllers were loaded on the same scene, so each one after the first has to accept
    // the mesh already hanging on the node.
    EXPECT_EQ(MeshCount(box), 1u);
    // The search is nested because the triangle tree is user data of the mesh, not of the node.
    EXPECT_NE(box->findUserDataOfType(PMesh::classDescriptor())
                  ->findUserDataOfType(PABTriangleTree::classDescriptor()),
              nullptr);
    EXPECT_TRUE(Logged("a \"PickableNode\" template names no visible render node (\"NotRendered\")"));
    container.OnSceneUnload();
}

TEST_F(CControllerPickingTest, NativesPickByNameAndAnswerNothingOutsideTheHits)
{
    m_scene.AddCube("Far", V(0.0f, 0.0f, -3.0f));
    m_scene.AddCube("Near", V(0.0f, 0.0f, 0.0f));
    // The Pick native takes both nodes by name, so the root needs one too.
    SetColladaNodeName(m_scene.m_scene.GetRoot(), "Root");
    qorvtest::KindNatives natives{{&CControllerPicking::Install}};
    // The fixture's machine is made without declarations, so this test uses its own, which
    // declares the class and the global that BindScriptGlobals ties to the container.
    qorvtest::ListeningMachine vm(R"(extern class ControllerPicking
  method Start
  method Stop
  method Pick
  method GetPickedNodeCount
  method GetPickedNodeName
  method GetPickedNodeDistance
end
global ControllerPicking ControllerPicking autonew
)");
    ControllerContainer container(4, 1, 1);
    container.OnSceneLoad(&m_scene, &vm);
    container.BindScriptGlobals(vm);
    KdLSInstance* global = vm.Global("ControllerPicking");
    ASSERT_NE(global, nullptr);
    // Compares the stack's height before and after the call. A value left by the method is popped
    // and returned as text, which keeps the stack level for the next call; a method that leaves
    // nothing gives "none".
    auto call = [&](const char* method, const std::vector<Arg>& args) {
        const int32_t top = vm.GetValueStack().GetTop();
        EXPECT_TRUE(qorvtest::CallWith(vm, global, method, args)) << method;
        return vm.GetValueStack().GetTop() > top ? qorvtest::PopAsText(vm) : "none";
    };
    call("Pick", {Arg::T("Root"), Arg::T("Picker")});
    EXPECT_EQ(call("GetPickedNodeCount", {}), "int 2");
    EXPECT_EQ(call("GetPickedNodeName", {Arg::I(0)}), "string \"Near\"");
    EXPECT_EQ(call("GetPickedNodeName", {Arg::I(1)}), "string \"Far\"");
    // With two hits, index 2 is the first one outside. The script gets an empty string and the log
    // a line, and the call itself still succeeds.
    EXPECT_EQ(call("GetPickedNodeName", {Arg::I(2)}), "string \"\"");
    EXPECT_TRUE(Logged("ControllerPicking::GetPickedNodeName: no hit 2 (the last pick has 2)"));
    EXPECT_EQ(call("GetPickedNodeDistance", {Arg::I(-1)}), "float 0");
    // An unknown name is turned down before the controller's own Pick is reached, so the two hits
    // stay. Calling Pick with a null node, as an earlier test does, empties them.
    call("Pick", {Arg::T("Root"), Arg::T("Nobody")});
    EXPECT_TRUE(Logged("ControllerPicking::Pick: no node \"Nobody\" in the scene"));
    EXPECT_EQ(call("GetPickedNodeCount", {}), "int 2") << "a pick refused leaves the last hits";
    container.OnSceneUnload();
}

} // namespace ccontrollerpickingtest
