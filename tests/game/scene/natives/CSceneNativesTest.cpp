// The script class "Scene" on a written world scene bound to a machine's
// global "Scene": translations as 3 x 1 grids, turning about a node's own
// axis in place, reparenting with and without keeping the world matrix,
// refused cycles, copying placements, render-texture cameras, and the
// controlled nodes put back by their templates (also through a "_PIVOT"
// child); unknown names, axes and an unloaded scene change nothing and
// answer the empty text or a zero grid with one log line.
#include "game/scene/natives/CSceneNatives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "framework/script/KdLSInstance.h"
#include "framework/script/KdLSNativeRegistrars.h"
#include "framework/script/KdLSValueStack.h"
#include "game/common/grid/CGrid.h"
#include "game/common/grid/CGridNatives.h"
#include "game/scene/scene/CScene.h"
#include "tests/framework/script/GameMachineFixture.h"
#include "tests/game/scene/CharacterFixture.h"
#include "tests/game/scene/natives/SceneNativesFixture.h"

// This file's own names, apart from those of the files built with it.
namespace cscenenativestest {

namespace {

using qorvtest::Arg;
using Zaviz::PNode;

const char* const Pack = R"(
extern class Scene
  method AddAngle
  method SetAngle
  method ResetControlledNode
  method SetPositionOnNode
  method SetTransformOnNode
  method SetLocalTransformOnNode
  method SetParent
  method SetParentAndAlign
  method GetParent
  method SetRTTCamera
  method GetRTTCamera
  method SetWorldTranslation
  method GetWorldTranslation
  method SetLocalTranslation
  method GetLocalTranslation
end
extern class Grid
  method Create
end
extern class GridContainer
end
global Scene Scene autonew
global GridContainer GridContainer autonew
)";

struct GridPools {
    GridPools() { CGridPools::CreateGridPools(); }
    ~GridPools() { CGridPools::DestroyGridPools(); }
};

class CSceneNativesTest : public ::testing::Test {
protected:
    CSceneNativesTest()
    {
        m_root.WriteFile("World/Yard/Yard.ZAVZ", scenenatives::WriteYard());
        m_root.WriteFile("World/Damaged/Damaged.ZAVZ", scenenatives::WriteDamagedYard());
        CSceneNatives::InstallRegistrar();
        CGridNatives::InstallRegistrars();
        EXPECT_TRUE(m_vm.LoadSource(Pack));
        EXPECT_TRUE(m_scene.Load(CScene::kKindWorld, "Yard", nullptr, &m_vm));
        m_scene.SetScriptObject(&m_vm);
        m_root.Log().lines.clear();
    }
    ~CSceneNativesTest() override
    {
        m_scene.Unload();
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Scene, nullptr);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_Grid, nullptr);
        KdLSNativeRegistrars::Set(KdLSNativeRegistrar_GridContainer, nullptr);
    }

    // Calls the native with the texts, numbers and flags, and a grid of the
    // vector last when given; the result as text ("x,y,z" for a grid).
    std::string Call(const char* method, const std::vector<Arg>& args, const Vector3* grid = nullptr)
    {
        KdLSInstance* scene = m_vm.Global("Scene");
        EXPECT_NE(scene, nullptr);
        KdLSValueStack& stack = m_vm.GetValueStack();
        const int32_t top = stack.GetTop();
        if (grid) {
            KdLSInstance* object = m_vm.GetInstance(m_vm.CreateInstance("Grid"));
            EXPECT_NE(object, nullptr);
            static_cast<CGrid*>(object->GetNativeData())->SetFromVector(*grid);
            stack.PushObject(object);
        }
        const int32_t count = int32_t(args.size()) + (grid ? 1 : 0);
        std::vector<Arg> rest = args;
        for (auto it = rest.rbegin(); it != rest.rend(); ++it) {
            if (it->m_kind == Arg::Float)
                stack.PushFloat(it->m_float);
            else if (it->m_kind == Arg::Bool)
                stack.PushBool(it->m_int != 0);
            else
                stack.PushString(it->m_text.c_str());
        }
        stack.PushInt(count);
        EXPECT_TRUE(scene->CallMethod(method, &m_vm)) << method;
        std::string result = "none";
        if (stack.GetTop() > top) {
            KdLSInstance* object = stack.PeekObject(-1);
            const char* className = object ? object->GetClassName() : nullptr;
            if (className && std::string(className) == "Grid") {
                const Vector3 v = static_cast<CGrid*>(object->GetNativeData())->GetVector();
                char text[96];
                std::snprintf(text, sizeof text, "%g,%g,%g", v.x, v.y, v.z);
                result = text;
                stack.Pop(true);
            } else {
                // A "string" result as its bare text.
                result = qorvtest::PopAsText(m_vm);
                const std::string prefix = "string \"";
                if (result.rfind(prefix, 0) == 0 && result.size() > prefix.size() && result.back() == '"')
                    result = result.substr(prefix.size(), result.size() - prefix.size() - 1);
            }
        }
        EXPECT_EQ(stack.GetTop(), top) << method;
        return result;
    }
    PNode* Node(const char* name) { return m_scene.FindNode(name); }
    static Vector3 Translation(const Matrix4& matrix) { return matrix.getTranslation(); }
    int32_t CountLogged(const std::string& text)
    {
        int32_t count = 0;
        for (const std::string& line : m_root.Log().lines)
            count += line.find(text) != std::string::npos ? 1 : 0;
        return count;
    }

    qorvtest::DataRoot m_root;
    chartest::CharacterWorld m_world;
    GridPools m_pools;
    qorvtest::GameMachine m_vm;
    CScene m_scene;
};

void ExpectNear(const Vector3& got, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(got.x, x, 1e-4f) << what;
    EXPECT_NEAR(got.y, y, 1e-4f) << what;
    EXPECT_NEAR(got.z, z, 1e-4f) << what;
}

} // namespace

TEST_F(CSceneNativesTest, TranslationsAreReadAndWrittenAsThreeByOneGrids)
{
    EXPECT_EQ(Call("GetLocalTranslation", {Arg::T("Arm")}), "0,5,0");
    EXPECT_EQ(Call("GetWorldTranslation", {Arg::T("Arm")}), "10,5,0");
    const Vector3 place = Vector3::constructXYZ(1, 2, 3);
    Call("SetWorldTranslation", {Arg::T("Arm")}, &place);
    EXPECT_EQ(Call("GetWorldTranslation", {Arg::T("Arm")}), "1,2,3");
    EXPECT_EQ(Call("GetLocalTranslation", {Arg::T("Arm")}), "-9,2,3") << "below \"Base\" at (10, 0, 0)";
    EXPECT_EQ(Call("GetWorldTranslation", {Arg::T("Hand")}), "1,2,4") << "the child follows";
    const Vector3 local = Vector3::constructXYZ(0, 0, -4);
    Call("SetLocalTranslation", {Arg::T("Base")}, &local);
    EXPECT_EQ(Call("GetWorldTranslation", {Arg::T("Arm")}), "-9,2,-1");
}

TEST_F(CSceneNativesTest, AnglesTurnANodeAboutItsOwnAxisInPlace)
{
    // 90 degrees about "Y": the world translation stays, X turns to -Z.
    Call("AddAngle", {Arg::T("Arm"), Arg::T("Y"), Arg::F(90.0f)});
    PNode* arm = Node("Arm");
    ExpectNear(Translation(arm->getWorldMatrix()), 10, 5, 0, "in place");
    ExpectNear(arm->getWorldMatrix().getCol(0).getXYZ(), 0, 0, -1, "X after the turn");
    ExpectNear(Translation(arm->getLocalTransform()), 0, 5, 0, "local translation kept");
    Node("Hand")->updateWorldMatrix();
    ExpectNear(Translation(Node("Hand")->getWorldMatrix()), 11, 5, 0, "the child turns with it");
    // Twice more about the node's own (now turned) "X": still in place.
    Call("AddAngle", {Arg::T("Arm"), Arg::T("X"), Arg::F(45.0f)});
    Call("AddAngle", {Arg::T("Arm"), Arg::T("X"), Arg::F(45.0f)});
    ExpectNear(Translation(arm->getWorldMatrix()), 10, 5, 0, "still in place");
    ExpectNear(arm->getWorldMatrix().getCol(0).getXYZ(), 0, 0, -1, "X is the axis");

    // SetAngle replaces the local rotation about the parent's axis.
    Call("SetAngle", {Arg::T("Arm"), Arg::T("Z"), Arg::F(90.0f)});
    ExpectNear(arm->getLocalTransform().getCol(0).getXYZ(), 0, 1, 0, "X about Z");
    ExpectNear(Translation(arm->getLocalTransform()), 0, 5, 0, "translation kept");

    // An axis that is none, and an angle that is no number, change nothing.
    const Matrix4 before = arm->getLocalTransform();
    Call("AddAngle", {Arg::T("Arm"), Arg::T("W"), Arg::F(90.0f)});
    Call("SetAngle", {Arg::T("Arm"), Arg::T("x"), Arg::F(90.0f)});
    Call("AddAngle", {Arg::T("Arm"), Arg::T("Y"), Arg::F(std::nanf(""))});
    EXPECT_EQ(CountLogged("is no axis"), 2);
    EXPECT_EQ(CountLogged("no finite number"), 1);
    ExpectNear(arm->getLocalTransform().getCol(0).getXYZ(), before.getCol(0).x, before.getCol(0).y,
               before.getCol(0).z, "unchanged");
}

TEST_F(CSceneNativesTest, ReparentingKeepsTheWorldMatrixOrMovesWithTheParentAndRefusesCycles)
{
    PNode* arm = Node("Arm");
    // Keeping the world: "Arm" stays at (10, 5, 0) below "Post" at (0, 0, 7).
    Call("SetParent", {Arg::T("Arm"), Arg::T("Post"), Arg::B(true)});
    EXPECT_EQ(arm->getParent(), Node("Post"));
    EXPECT_EQ(Call("GetParent", {Arg::T("Arm")}), "Post");
    ExpectNear(Translation(arm->getWorldMatrix()), 10, 5, 0, "world kept");
    ExpectNear(Translation(arm->getLocalTransform()), 10, 5, -7, "local made up for it");
    // Without keeping it, the local transform stays and the node moves.
    Call("SetParent", {Arg::T("Arm"), Arg::T("Base"), Arg::B(false)});
    ExpectNear(Translation(arm->getWorldMatrix()), 20, 5, -7, "moves with its parent");
    // Aligned: identity below the parent.
    Call("SetParentAndAlign", {Arg::T("Hand"), Arg::T("Post")});
    ExpectNear(Translation(Node("Hand")->getWorldMatrix()), 0, 0, 7, "on the parent");

    // A node under itself or one of its descendants: refused.
    Call("SetParent", {Arg::T("Base"), Arg::T("Arm"), Arg::B(true)});
    Call("SetParentAndAlign", {Arg::T("Base"), Arg::T("Base")});
    EXPECT_EQ(CountLogged("refused"), 2);
    EXPECT_NE(Node("Base")->getParent(), arm);
    EXPECT_EQ(arm->getParent(), Node("Base"));
}

TEST_F(CSceneNativesTest, PlacementsAreCopiedFromAnotherNodeOrResetToIdentity)
{
    PNode* hand = Node("Hand");
    Call("SetAngle", {Arg::T("Post"), Arg::T("Y"), Arg::F(90.0f)});
    Call("SetPositionOnNode", {Arg::T("Hand"), Arg::T("Post")});
    ExpectNear(Translation(hand->getWorldMatrix()), 0, 0, 7, "on the post");
    ExpectNear(hand->getWorldMatrix().getCol(0).getXYZ(), 1, 0, 0, "its rotation stays");
    Call("SetTransformOnNode", {Arg::T("Hand"), Arg::T("Post")});
    ExpectNear(hand->getWorldMatrix().getCol(0).getXYZ(), 0, 0, -1, "the post's rotation too");
    ExpectNear(Translation(hand->getWorldMatrix()), 0, 0, 7, "at the post");
    Call("SetLocalTransformOnNode", {Arg::T("Hand"), Arg::T("Base")});
    ExpectNear(Translation(hand->getLocalTransform()), 10, 0, 0, "the base's local transform");
    // The empty target gives identity.
    Call("SetLocalTransformOnNode", {Arg::T("Hand"), Arg::T("")});
    ExpectNear(Translation(hand->getWorldMatrix()), 10, 5, 0, "identity below \"Arm\"");
    ExpectNear(hand->getLocalTransform().getCol(0).getXYZ(), 1, 0, 0, "no rotation");
}

TEST_F(CSceneNativesTest, ATextureGetsAndLosesItsRenderCamera)
{
    EXPECT_EQ(Call("GetRTTCamera", {Arg::T("Screen")}), "") << "a texture without a camera";
    EXPECT_EQ(Call("GetRTTCamera", {Arg::T("Mirror")}), "Cam");
    Call("SetRTTCamera", {Arg::T("Screen"), Arg::T("Cam")});
    EXPECT_EQ(Call("GetRTTCamera", {Arg::T("Screen")}), "Cam");
    Call("SetRTTCamera", {Arg::T("Mirror"), Arg::T("")});
    EXPECT_EQ(Call("GetRTTCamera", {Arg::T("Mirror")}), "");
    // A node that is no camera is refused: the texture keeps its camera.
    Call("SetRTTCamera", {Arg::T("Screen"), Arg::T("Post")});
    EXPECT_EQ(Call("GetRTTCamera", {Arg::T("Screen")}), "Cam");
    EXPECT_EQ(CountLogged("is no camera"), 1);
}

TEST_F(CSceneNativesTest, ControlledNodesGoBackToTheirStoredParentAndMatrix)
{
    PNode* crate = Node("Crate");
    PNode* lid = Node("Lid");
    ExpectNear(Translation(crate->getWorldMatrix()), 0, 0, 0, "as written");
    m_scene.ResetControlledNodes();
    EXPECT_EQ(crate->getParent(), Node("Base"));
    ExpectNear(Translation(crate->getLocalTransform()), 1, 2, 3, "the matrix's floats 12-14");
    ExpectNear(Translation(crate->getWorldMatrix()), 11, 2, 3, "below \"Base\"");
    ExpectNear(Translation(lid->getLocalTransform()), 4, 5, 6, "through its \"_PIVOT\" child's template");

    // Moved by a script, then put back by the native.
    const Vector3 away = Vector3::constructXYZ(-50, 0, 0);
    Call("SetWorldTranslation", {Arg::T("Crate")}, &away);
    Call("SetParent", {Arg::T("Crate"), Arg::T("Post"), Arg::B(true)});
    Call("ResetControlledNode", {Arg::T("Crate")});
    EXPECT_EQ(crate->getParent(), Node("Base"));
    ExpectNear(Translation(crate->getWorldMatrix()), 11, 2, 3, "back");

    // A node without a template is no controlled node.
    EXPECT_FALSE(m_scene.ResetControlledNode(Node("Post")));
    EXPECT_EQ(CountLogged("\"Post\" is no controlled node"), 1);
}

TEST_F(CSceneNativesTest, DamagedTemplatesKeepTheParentAndGiveIdentityWithALogLine)
{
    CScene damaged;
    ASSERT_TRUE(damaged.Load(CScene::kKindWorld, "Damaged", nullptr, nullptr));
    PNode* base = damaged.FindNode("Base");
    PNode* crate = damaged.FindNode("Crate");
    PNode* post = damaged.FindNode("Post");
    m_root.Log().lines.clear();
    damaged.ResetControlledNodes();
    // "Crate" below its own child: refused; the integer is no matrix.
    EXPECT_EQ(crate->getParent(), base);
    ExpectNear(Translation(crate->getLocalTransform()), 0, 0, 0, "identity");
    EXPECT_EQ(CountLogged("\"Crate\" cannot become a child of its own descendant \"Child\""), 1);
    // "Base": no parent "Nowhere", its parent kept, identity.
    EXPECT_EQ(base->getParent(), damaged.GetFirstRootNode());
    ExpectNear(Translation(base->getLocalTransform()), 0, 0, 0, "identity");
    EXPECT_EQ(CountLogged("the parent \"Nowhere\" of \"Base\" is no node"), 1);
    // "Post": its first template holds (itself as parent: refused, each of
    // its two resets logs once).
    EXPECT_EQ(post->getParent(), damaged.GetFirstRootNode());
    ExpectNear(Translation(post->getLocalTransform()), 0, 0, 0, "the first template's non-matrix");
    EXPECT_EQ(CountLogged("\"Post\" cannot become a child of its own descendant \"Post\""), 2);
    // A template naming an object the scene lacks, and one naming none.
    EXPECT_EQ(CountLogged("a \"ControlledNodes\" template names no node"), 2);
    damaged.Unload();
}

TEST_F(CSceneNativesTest, UnknownNamesAndAnUnloadedSceneChangeNothingWithOneLineEach)
{
    const Vector3 place = Vector3::constructXYZ(1, 1, 1);
    struct Case {
        const char* method;
        std::vector<Arg> args;
        bool grid;
        const char* result;
    };
    const Case cases[] = {
        {"AddAngle", {Arg::T("Nowhere"), Arg::T("Y"), Arg::F(90.0f)}, false, "none"},
        {"SetAngle", {Arg::T("Nowhere"), Arg::T("Y"), Arg::F(90.0f)}, false, "none"},
        {"ResetControlledNode", {Arg::T("Nowhere")}, false, "none"},
        {"SetPositionOnNode", {Arg::T("Arm"), Arg::T("Nowhere")}, false, "none"},
        {"SetTransformOnNode", {Arg::T("Nowhere"), Arg::T("Arm")}, false, "none"},
        {"SetLocalTransformOnNode", {Arg::T("Nowhere"), Arg::T("")}, false, "none"},
        {"SetParent", {Arg::T("Arm"), Arg::T("Nowhere"), Arg::B(true)}, false, "none"},
        {"SetParentAndAlign", {Arg::T("Nowhere"), Arg::T("Arm")}, false, "none"},
        {"GetParent", {Arg::T("Nowhere")}, false, ""},
        {"SetRTTCamera", {Arg::T("Nowhere"), Arg::T("Cam")}, false, "none"},
        {"SetRTTCamera", {Arg::T("Screen"), Arg::T("Nowhere")}, false, "none"},
        {"GetRTTCamera", {Arg::T("Nowhere")}, false, ""},
        {"SetWorldTranslation", {Arg::T("Nowhere")}, true, "none"},
        {"GetWorldTranslation", {Arg::T("Nowhere")}, false, "0,0,0"},
        {"SetLocalTranslation", {Arg::T("Nowhere")}, true, "none"},
        {"GetLocalTranslation", {Arg::T("Nowhere")}, false, "0,0,0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        m_root.Log().lines.clear();
        EXPECT_EQ(Call(c.method, c.args, c.grid ? &place : nullptr), c.result);
        ASSERT_EQ(m_root.Log().lines.size(), 1u) << ::testing::PrintToString(m_root.Log().lines);
        EXPECT_NE(m_root.Log().lines[0].find("Nowhere"), std::string::npos) << m_root.Log().lines[0];
    }
    ExpectNear(Translation(Node("Arm")->getWorldMatrix()), 10, 5, 0, "nothing moved");
    EXPECT_EQ(Call("GetRTTCamera", {Arg::T("Mirror")}), "Cam");

    // Once the scene is gone, the bound object reaches no scene.
    m_scene.Unload();
    m_root.Log().lines.clear();
    EXPECT_EQ(Call("GetParent", {Arg::T("Arm")}), "");
    EXPECT_EQ(Call("GetWorldTranslation", {Arg::T("Arm")}), "0,0,0");
    EXPECT_EQ(CountLogged("no loaded scene is bound to \"Scene\""), 2);
}

} // namespace cscenenativestest
