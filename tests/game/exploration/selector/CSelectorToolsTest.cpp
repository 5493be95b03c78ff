// The selector's tools on a written world scene and an in-memory HUD: the
// HUD nodes each tool shows (with their descendants), the lamp's mask in
// the scene's "GSI" parameter objects, the mask following the cursor, and
// the magnifier's camera, aimed every frame but drawing its off-screen pass
// only while the magnifier is the tool.
#include "game/exploration/selector/CSelector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/datatypes/PDataTypeInfo.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRecordingRenderInterface.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PRenderNode.h"
#include "engine/render/shader/PShaderParameterObject.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdUIManager.h"
#include "game/exploration/arena/CSceneInteractionArena.h"
#include "game/exploration/selector/CSelectorHud.h"
#include "game/scene/scene/CScene.h"
#include "tests/game/scene/CharacterFixture.h"
#include "tests/support/game/TemplateScene.h"

// This file's own names, apart from those of the files built with it.
namespace cselectortoolstest {

namespace {

using namespace Zaviz;

// The empty RenderPass draws no scene content, so the recorded device calls show only that the
// selector opened and closed its pass.
class ToolArena : public CSceneInteractionArena {
public:
    ToolArena() { SetName("Arena"); }
    bool IsUVLampAvailable() override { return true; }
    void RenderPass(PNode*, PCameraNode*) override {}
};

// Must be the first base of the fixture: bases are built in order, so the geometry hooks are in
// place before the character fixture and before any scene is written.
struct GeometryHooks {
    GeometryHooks() { PGeometryEngine::addHooks(); }
};

PShaderParameterObject* AddParameterObject(PDatabase* database, const char* name)
{
    // Creating the object does not enter it in the database; addObject does, and the lookups by
    // name depend on that.
    auto* object = static_cast<PShaderParameterObject*>(
        database->createObject(PShaderParameterObject::classDescriptor(), name, nullptr));
    EXPECT_TRUE(object && database->addObject(object) == P_OK) << name;
    return object;
}

// A world scene seen by a camera 10 units up the z axis, with (or without)
// its "GSI" node and the lamp's three parameter objects.
std::string WriteScene(bool withGsi, bool withObjects)
{
    qorvtest::TemplateScene scene("ToolScene");
    EXPECT_NE(Extra::createSimpleCamera(scene.GetRoot(), 0.0f, 0.0f, 10.0f), nullptr);
    if (withGsi) {
        // The node's own name "SceneGsi" is the prefix of the parameter objects' names, while the
        // COLLADA name "GSI" is the separate label set here. Both must match for the lamp to be
        // wired up.
        EXPECT_TRUE(SetColladaNodeName(scene.AddNode("SceneGsi"), "GSI"));
    }
    if (withObjects) {
        // Its value is left without a texture, so a test can tell a mask that the selector has set
        // from one as loaded.
        AddParameterObject(scene.GetDatabase(), "SceneGsi_texUVLampMask_ObjectName");
        // The offsets hold a float each.
        for (const char* name : {"SceneGsi_fUVLampUOffset", "SceneGsi_fUVLampVOffset"}) {
            // The type and format mark the value as one float constant. An offset of another type
            // is not written to, so without this the mask could not follow the cursor.
            PShaderParameterValue& value = AddParameterObject(scene.GetDatabase(), name)->getValue();
            value.type = PShaderParameterType::kConstant;
            value.format = int32_t(getDataTypeIndex("float"));
        }
    }
    return scene.Save();
}

// Four texels wide, which sets these textures apart from the blank mask of width 1 that the HUD
// makes.
PTexture* AddTexture(PDatabase* database, const char* name)
{
    auto* texture =
        static_cast<PTexture*>(database->createObject(PTexture::classDescriptor(), name, nullptr));
    EXPECT_TRUE(texture && database->addObject(texture) == P_OK &&
                texture->initialize2D(4, 4, PTexelFormat::kU8, 0) == P_OK);
    return texture;
}

// Writes three world scenes, builds the HUD in memory, binds it and makes it current, so that a
// test only has to load the scene it wants. The HUD, the user interface and the arena refer to one
// another's objects, which fixes the order of both setup and teardown.
class CSelectorToolsTest : public GeometryHooks, public chartest::CharacterFixture {
protected:
    CSelectorToolsTest()
    {
        // Written first: a written scene's end lets unreferenced databases go.
        m_root.WriteFile("World/Gsi/Gsi.ZAVZ", WriteScene(true, true));
        m_root.WriteFile("World/NoGsi/NoGsi.ZAVZ", WriteScene(false, true));
        m_root.WriteFile("World/NoObjects/NoObjects.ZAVZ", WriteScene(true, false));
        // Kept as a member, since the bound HUD points into its nodes and textures for the whole
        // test.
        m_selectorScene = std::make_unique<qorvtest::TemplateScene>("HSelectorTest");
        // One database serves as both screens' scenes: a written scene's end
        // would let the other go.
        EXPECT_EQ(m_selectorScene->GetDatabase()->addRootNode(m_selectorScene->GetRoot()), P_OK);
        auto named = [](PNode* parent, const char* name) {
            auto* node = createChild<PRenderNode>(parent, name);
            EXPECT_TRUE(node && SetColladaNodeName(node, name));
            // A child, so that the switches can be seen to reach the descendants.
            auto* child = createChild<PNode>(node, (std::string(name) + "Child").c_str());
            EXPECT_NE(child, nullptr);
            return node;
        };
        for (const char* name : {"NormalNode", "MagnifyZone", "MagnifyNode", "UVLampNode"})
            named(m_selectorScene->GetRoot(), name);
        PNode* icons = m_selectorScene->AddNode("Icons");
        EXPECT_TRUE(SetColladaNodeName(icons, "IconRoot"));
        m_selectorScene->AddNode("Icon", icons);
        m_lampMask = AddTexture(m_selectorScene->GetDatabase(), "UVLampMask.dds");
        PNode* handle = m_selectorScene->AddNode("Handle");
        EXPECT_TRUE(SetColladaNodeName(handle, "UVLampHandle"));
        // The handle needs a child as well, because the check of shown nodes compares every node
        // with its first child.
        m_selectorScene->AddNode("HandleChild", handle);
        // Stand-ins for the render engine's targets 7 and 8.
        m_colourTarget = AddTexture(m_selectorScene->GetDatabase(), "MagnifyColour");
        m_depthTarget = AddTexture(m_selectorScene->GetDatabase(), "MagnifyDepth");
        // Bind finds the nodes and the lamp's mask by name, so everything above must already be in
        // the database. Passing the same one twice makes it serve as both screens.
        m_hud.Bind(m_selectorScene->GetDatabase(), m_selectorScene->GetDatabase(), m_colourTarget,
                   m_depthTarget);
        CSelectorHud::SetCurrent(&m_hud);
        m_ui = new KdUIManager();
        m_ui->Init(&m_device, false);
    }
    ~CSelectorToolsTest() override
    {
        // The arena goes with its scene loaded.
        m_arena.reset();
        delete m_ui;
        CSelectorHud::SetCurrent(nullptr);
        m_hud.Unbind();
        m_selectorScene.reset();
    }

    ToolArena& Load(const char* name)
    {
        // Assigning destroys the arena of an earlier call, so a reference returned before is
        // invalid after the next Load.
        m_arena = std::make_unique<ToolArena>();
        EXPECT_TRUE(m_arena->LoadScene(CScene::kKindWorld, name, false));
        // The qualified name bypasses virtual dispatch and runs the setup of that base class
        // alone.
        m_arena->CSceneInteraction::OnLoaded();
        EXPECT_NE(m_arena->GetScene(), nullptr);
        return *m_arena;
    }
    PShaderParameterObject* SceneObject(const char* name) const
    {
        // Gives null both for a missing name and for an object of another type, so the cast below
        // is made only after the type has been checked.
        PObject* object = m_arena->GetScene()->GetDatabase()->findObject(name);
        return object && object->isA(PShaderParameterObject::classDescriptor())
                   ? static_cast<PShaderParameterObject*>(object)
                   : nullptr;
    }
    PTexture* Mask() const
    {
        // Null can mean no object, a value that is not a texture, or a null texture. A test that
        // expects null has to establish separately that the object exists.
        PShaderParameterObject* mask = SceneObject("SceneGsi_texUVLampMask_ObjectName");
        return mask && mask->getValue().type == PShaderParameterType::kTexture
                   ? mask->getValue().payload.texture
                   : nullptr;
    }
    // The HUD's nodes shown, each with its child.
    std::vector<std::string> Shown() const
    {
        std::vector<std::string> names;
        // The result follows this order and not the order of switching, so expected lists must
        // name UVLampNode before UVLampHandle.
        const std::pair<const char*, PNode*> nodes[] = {{"NormalNode", m_hud.normalNode},
                                                        {"UVLampNode", m_hud.uvLampNode},
                                                        {"UVLampHandle", m_hud.uvLampHandle},
                                                        {"MagnifyZone", m_hud.magnifyZone},
                                                        {"MagnifyNode", m_hud.magnifyNode}};
        for (const auto& [name, node] : nodes) {
            EXPECT_NE(node, nullptr) << name;
            if (!node)
                continue;
            // A switch that reached only the node itself would leave the child out of step and
            // fail here.
            EXPECT_EQ(node->isEnabled(), node->getFirstChild()->isEnabled()) << name << " and its child";
            if (node->isEnabled())
                names.push_back(name);
        }
        return names;
    }

    std::unique_ptr<qorvtest::TemplateScene> m_selectorScene;
    // These three textures are owned by the scene's database and go with it; the pointers serve
    // only for comparison.
    PTexture* m_lampMask = nullptr;
    PTexture* m_colourTarget = nullptr;
    PTexture* m_depthTarget = nullptr;
    CSelectorHud m_hud;
    PRecordingRenderInterface m_device{1280, 720};
    KdUIManager* m_ui = nullptr;
    std::unique_ptr<ToolArena> m_arena;
};

} // namespace

TEST_F(CSelectorToolsTest, TheBindFindsTheHudAndShowsTheCursorAlone)
{
    EXPECT_EQ(Shown(), (std::vector<std::string>{"NormalNode", "UVLampHandle"}))
        << "the handle is left as its scene has it";
    ASSERT_NE(m_hud.iconRoot, nullptr);
    EXPECT_FALSE(m_hud.iconRoot->isEnabled());
    EXPECT_FALSE(m_hud.iconRoot->getFirstChild()->isEnabled());
    EXPECT_EQ(m_hud.uvLampMask, m_lampMask) << "no \"UVLampMask.ZAVZ\": the HSelector scene's mask";
    ASSERT_NE(m_hud.blankMask, nullptr);
    // The width proves that this is the HUD's own texture and not one of the fixture's, which are
    // 4 by 4.
    EXPECT_EQ(m_hud.blankMask->getWidth(), 1u);
    ASSERT_NE(m_hud.magnifyCamera, nullptr);
    // The fixture adds no camera to this scene, so the bind itself must have made one and hung it
    // under the scene's first root.
    EXPECT_EQ(m_hud.magnifyCamera->getParent(), getFirstSceneRoot(m_selectorScene->GetDatabase()));
}

TEST_F(CSelectorToolsTest, EachToolShowsItsNodesAndSetsTheLampsMask)
{
    ToolArena& arena = Load("Gsi");
    CSelector* selector = arena.GetSelector();
    ASSERT_NE(Mask(), nullptr) << "the scene takes the tool None: the blank mask";
    struct Case {
        int32_t tool;
        std::vector<std::string> shown;
        PTexture* mask;
    };
    // The order matters, since the rows share one selector. The lamp is chosen after the magnifier
    // and again after None, so both ways in are covered. Off comes straight after the lamp to show
    // that it takes the mask away but leaves the HUD nodes as they were. None does not bring the
    // handle back once the magnifier has hidden it.
    const Case cases[] = {
        {CSelector::kToolMagnify, {"MagnifyZone", "MagnifyNode"}, m_hud.blankMask},
        {CSelector::kToolUV, {"UVLampNode", "UVLampHandle"}, m_lampMask},
        {CSelector::kToolNone, {"NormalNode"}, m_hud.blankMask},
        {CSelector::kToolUV, {"UVLampNode", "UVLampHandle"}, m_lampMask},
        {CSelector::kToolOff, {"UVLampNode", "UVLampHandle"}, nullptr},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.tool);
        selector->SetTool(row.tool);
        EXPECT_EQ(selector->GetTool(), row.tool);
        EXPECT_EQ(Shown(), row.shown);
        EXPECT_EQ(Mask(), row.mask);
    }
    // Checked after the tool went Off: the selector still holds the scene's offset objects then.
    EXPECT_EQ(selector->GetUVOffsetU(), SceneObject("SceneGsi_fUVLampUOffset"));
    EXPECT_EQ(selector->GetUVOffsetV(), SceneObject("SceneGsi_fUVLampVOffset"));
}

TEST_F(CSelectorToolsTest, TheLampsMaskFollowsTheCursor)
{
    ToolArena& arena = Load("Gsi");
    CSelector* selector = arena.GetSelector();
    // The step is ignored unless the selector is enabled, and the arena is brought to the
    // foreground as in play.
    selector->SetEnabled(true);
    arena.SetForeground(true);
    CSelectorInput input;
    input.deviceType = 1;
    input.uvDown = true;
    input.toolChanged = true;
    input.mouseX = 0.5f;
    input.mouseY = -0.25f;
    selector->Step(true, input);
    EXPECT_EQ(selector->GetTool(), CSelector::kToolUV);
    ASSERT_NE(selector->GetUVOffsetU(), nullptr);
    // Each offset is the cursor times -0.5: x 0.5 gives -0.25 and y -0.25 gives 0.125. The mask
    // shifts against the cursor's direction.
    EXPECT_FLOAT_EQ(selector->GetUVOffsetU()->getValue().payload.f[0], -0.25f);
    EXPECT_FLOAT_EQ(selector->GetUVOffsetV()->getValue().payload.f[0], 0.125f);

    // An offset object holding a texture (a damaged scene) is left alone.
    PShaderParameterValue& damaged = selector->GetUVOffsetU()->getValue();
    // The payload's members share storage, so a float written here would overwrite the texture
    // pointer. With x now at -0.5 the offset would be 0.25, and the pointer would no longer read
    // as null.
    damaged.type = PShaderParameterType::kTexture;
    damaged.payload.texture = nullptr;
    input.mouseX = -0.5f;
    selector->Step(true, input);
    EXPECT_EQ(damaged.payload.texture, nullptr);
    EXPECT_FLOAT_EQ(selector->GetUVOffsetV()->getValue().payload.f[0], 0.125f);
}

TEST_F(CSelectorToolsTest, ASceneWithoutItsGsiNodeOrLampObjectsKeepsItsShaders)
{
    // Each scene lacks one half: "NoGsi" has the parameter objects without the node, "NoObjects"
    // the node without the objects. Either gap must leave the selector with no offsets to write.
    for (const char* name : {"NoGsi", "NoObjects"}) {
        SCOPED_TRACE(name);
        ToolArena& arena = Load(name);
        arena.GetSelector()->SetTool(CSelector::kToolUV);
        EXPECT_EQ(arena.GetSelector()->GetUVOffsetU(), nullptr);
        // Only "NoGsi" has this object, so the check runs for that scene alone; it shows that the
        // lamp's texture was not forced onto it.
        if (PShaderParameterObject* mask = SceneObject("SceneGsi_texUVLampMask_ObjectName")) {
            EXPECT_NE(mask->getValue().type, PShaderParameterType::kTexture) << "left as loaded";
        }
    }
}

TEST_F(CSelectorToolsTest, TheMagnifierAimsEveryFrameAndDrawsOnlyWhileItIsTheTool)
{
    ToolArena& arena = Load("Gsi");
    CSelector* selector = arena.GetSelector();
    selector->SetEnabled(true);
    arena.SetForeground(true);
    // Taken before the steps so that it can be compared afterwards, as drawing the magnifier's
    // pass must not leave another camera in its place.
    PCameraNode* sceneCamera = arena.GetScene()->GetAnimatedObject()->GetCamera();
    ASSERT_NE(sceneCamera, nullptr);
    sceneCamera->setFOV(60.0f);
    CSelectorInput input;
    input.deviceType = 1;
    input.toolChanged = true;
    // The last round returns to no magnifier, which shows that the pass stops again and not merely
    // that it starts late.
    for (const bool magnify : {false, true, false}) {
        SCOPED_TRACE(magnify);
        input.magnifyDown = magnify;
        // Clears the record so that the counts below belong to this one step.
        m_device.ClearCalls();
        selector->Step(true, input);
        EXPECT_EQ(m_device.CountCalls("beginRenderPass Selector::UpdateMagnifyCamera 2"), magnify ? 1 : 0);
        EXPECT_EQ(m_device.CountCalls("endRenderPass"), magnify ? 1 : 0);
        PCameraNode* camera = m_hud.magnifyCamera;
        // The angle follows from the 60 degrees set on the scene's camera. It is checked in every
        // round, so the aim must be kept up even when nothing is drawn.
        EXPECT_NEAR(camera->getFOV(), 5.86f, 0.005f);
        EXPECT_FLOAT_EQ(camera->getAspect(), 1.0f);
        // The cursor at the centre: the magnifier looks down the scene camera's -z from its place.
        const Matrix4& world = camera->getWorldMatrix();
        // Column 3 is the camera's place, the scene camera's 10 on z. Column 2 is its backward
        // axis, so +1 on z means looking down -z, and column 1 shows that up is still +y.
        EXPECT_NEAR(world.getCol3().z, 10.0f, 1e-4f);
        EXPECT_NEAR(world.getCol2().z, 1.0f, 1e-4f);
        EXPECT_NEAR(world.getCol1().y, 1.0f, 1e-4f);
    }
    EXPECT_EQ(arena.GetScene()->GetAnimatedObject()->GetCamera(), sceneCamera)
        << "the scene's camera comes back";
}

} // namespace cselectortoolstest
