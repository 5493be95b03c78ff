// A world in the running program: a test root (the demo root with a "Game"
// pack and the world "W1" of two views, each a camera named after it) taken
// into the game area by the shortcut, whose script plays "W1" from "View1"
// with "WorldInteraction::Play" (or, in the second run, starts the shortcut
// context "WorldInteraction" on the world and view of the boot settings). The world's script hears "OnLoad",
// "OnIntro" and "OnEnterView" for View1, asks for View2 with "WorldInteraction::SetNextViewId" and hears
// "OnExitView" for View1 and "OnEnterView" for View2; the run ends with 0 and no error line. In the
// third run the world plays from View2 and a click (the mouse's left button, the selector's validation)
// on the item "Door", whose target is the view View1, enters View1: the wall behind the door, nearer
// from View1, covers more of the picture after the click than before.
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "engine/render/scene/PSegmentSet.h"
#include "engine/render/shader/PShaderGroup.h"
#include "engine/render/shader/PShaderGroupPass.h"
#include "engine/render/shader/PShaderInstance.h"
#include "engine/render/shader/PShaderParameterType.h"
#include "engine/render/shader/PShaderProgram.h"
#include "engine/render/shader/PShaderProgramCode.h"
#include "engine/render/shader/PShaderProgramCodeType.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/game/exploration/PickShapes.h"
#include "tests/main/ChildProcess.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"
#include "tests/support/game/TemplateScene.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr char kStandard[] = "root/CrossPlatform/Common/Standard/";

// Arguments are pushed last first. The game script plays the world when the
// area starts; the world's script
// prints each event with its two parameters and asks for View2 on entering
// a view (the second entry asks for the view it is in, which changes nothing).
const char* const kGamePackHead = R"(
extern class AreaGame
  method PlayShortcut
end
extern class WorldInteraction
  method Play
  method SetNextViewId
end
extern class DebugConsole
  method Print
end
machine AeaGame
  trigger OnStart @always @started
end
machine sceWorld
  trigger OnLoad @take2 @loaded
  trigger OnIntro @take2 @intro
  trigger OnEnterView @take2 @entered
  trigger OnExitView @take2 @exited
end
global AreaGame area autonew
global WorldInteraction world autonew
global DebugConsole console autonew
global AeaGame aeaGame autonew
global sceWorld sceWorld autonew
code
always:
  open
  bool true
  close
  return
take2:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
started:
  open
  this
  load sceWorld
  bool true
  call 1 setActive
)";

// The area's start plays "W1" from "View1" through the script...
const char* const kPlayStart = R"(
  this
  load world
  str "View1"
  str "W1"
  call 2 Play
  close
  return
)";

// ... or from "View2", where the click on the item "Door" leads to View1.
const char* const kPlayView2Start = R"(
  this
  load world
  str "View2"
  str "W1"
  call 2 Play
  close
  return
)";

// ... or through the shortcut, whose world and view are the boot settings'.
const char* const kShortcutStart = R"(
  this
  load area
  call 0 PlayShortcut
  close
  return
)";

const char* const kAskView2 = R"(
  this
  load world
  str "View2"
  call 1 SetNextViewId)";

const char* const kGamePackTail = R"(
loaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "World OnLoad"
  call 1 Print
  this
  load console
  this
  load b
  call 1 Print
  close
  return
intro:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "World OnIntro"
  call 1 Print
  close
  return
entered:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "OnEnterView"
  call 1 Print
  this
  load console
  this
  load a
  call 1 Print
  this
  load console
  this
  load b
  call 1 Print
%ASK%
  close
  return
exited:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "OnExitView"
  call 1 Print
  this
  load console
  this
  load a
  call 1 Print
  this
  load console
  this
  load b
  call 1 Print
  close
  return
)";

constexpr uint8_t kWallColour[3] = {200, 64, 160};

Zaviz::PShaderProgram* Program(Zaviz::PDatabase* database, const char* name, const char* source, int32_t kind)
{
    auto* program = Zaviz::createAndAddObject<Zaviz::PShaderProgram>(database, name);
    Zaviz::PResult result = Zaviz::P_OK;
    Zaviz::PShaderProgramCode* code = program ? program->addCode(&result) : nullptr;
    const bool made = code &&
                      code->setCode(source, uint32_t(std::strlen(source) + 1),
                                    Zaviz::findShaderCodeType("CgSource"), kind, 0) == Zaviz::P_OK &&
                      code->setCodeEntry("main") == Zaviz::P_OK;
    EXPECT_TRUE(made) << name;
    return made ? program : nullptr;
}

// The wall: a square of side 4 in the plane z = -5, facing the cameras,
// drawn in its colour (a texture of one texel colour through "texBase").
void AddWall(qorvtest::TemplateScene& scene)
{
    using namespace Zaviz;
    PDatabase* database = scene.GetDatabase();
    PResult result = P_OK;
    PShaderGroup* group = createShaderGroup(database, "WallGroup", &result);
    ASSERT_NE(group, nullptr);
    ASSERT_TRUE(group->setParameterStreamCount(2) == P_OK &&
                group->setParameterStream(0, "Vertex", PRenderDataType::vertex()) == P_OK &&
                group->setParameterStream(1, "ST", PRenderDataType::st()) == P_OK &&
                group->setParameterCount(1) == P_OK &&
                group->setParameterDefinition(0, "texBase", PShaderParameterType::kTexture,
                                              int32_t(kNoDataType)) == P_OK &&
                group->setPassCount(1) == P_OK);
    PShaderProgram* vertex =
        Program(database, "WallVertex",
                "void main(float4 Vertex : POSITION, float2 ST : TEXCOORD0, uniform float4x4 worldViewProj,\n"
                "          out float4 oPosition : POSITION, out float2 oST : TEXCOORD0)\n"
                "{ oPosition = mul(worldViewProj, Vertex); oST = ST; }\n",
                1);
    PShaderProgram* pixel = Program(database, "WallPixel",
                                    "float4 main(float2 ST : TEXCOORD0, uniform sampler2D texBase) : COLOR\n"
                                    "{ return tex2D(texBase, ST); }\n",
                                    2);
    PShaderGroupPass* pass = group->getPass(0);
    ASSERT_TRUE(vertex && pixel && pass->setVertexProgram(group, vertex, nullptr) == P_OK &&
                pass->setFragmentProgram(group, pixel, nullptr) == P_OK &&
                pass->setDepthTest(false, PShaderGroupPass::LESS) == P_OK &&
                pass->setDepthMask(false) == P_OK);
    group->updatePassMask();

    auto* texture = createAndAddObject<PTexture>(database, "WallTexture");
    ASSERT_NE(texture, nullptr);
    texture->setAutomipmap(false);
    ASSERT_EQ(texture->initialize2D(4, 4, PTexelFormat::kU8x4, 1), P_OK);
    auto* texels = static_cast<uint8_t*>(texture->getImageData(0, 0));
    ASSERT_NE(texels, nullptr);
    for (int i = 0; i < 16; ++i) {
        std::memcpy(texels + i * 4, kWallColour, 3);
        texels[i * 4 + 3] = 255;
    }

    const PDataBlock::StreamTypeIndex streams[] = {
        {getDataTypeIndex("float3"), PRenderDataType::vertex()},
        {getDataTypeIndex("float2"), PRenderDataType::st()},
    };
    PSegmentSet* set = Extra::createSegmentSet(database, "WallQuad", 4, 12, PRenderIndexSource::kFormatUShort,
                                               PPrimitiveType::kTriangles, 2, streams, &result);
    PRenderDataSource* source = set ? set->getSegment(0) : nullptr;
    ASSERT_TRUE(source && source->getIndexSource() && source->getStream(0) && source->getStream(1));
    const float positions[12] = {-2, -2, -5, -2, 2, -5, 2, 2, -5, 2, -2, -5};
    const float coordinates[8] = {0, 0, 0, 1, 1, 1, 1, 0};
    // Both faces: the wall is seen whichever way its triangles wind.
    const uint16_t triangles[12] = {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2};
    std::memcpy(source->getStream(0)->getDataBlock()->getData(), positions, sizeof positions);
    std::memcpy(source->getStream(1)->getDataBlock()->getData(), coordinates, sizeof coordinates);
    std::memcpy(source->getIndexSource()->getIndices(), triangles, sizeof triangles);
    source->getIndexSource()->computeIndexRange();

    auto* node = createChild<PRenderNode>(scene.GetRoot(), "Wall", &result);
    auto* instance = createAndAddObject<PRenderStreamInstance>(database, "WallInstance");
    PShaderInstance* shader = createShaderInstance(database, "WallShader", group, &result);
    ASSERT_TRUE(node && instance && shader && SetColladaNodeName(node, "Wall"));
    ASSERT_TRUE(shader->setTextureParameter("texBase", texture, 0, nullptr) == P_OK &&
                instance->setSourceCount(1) == P_OK && instance->setSource(0, source, nullptr) == P_OK &&
                instance->setIndices(source, nullptr) == P_OK &&
                instance->setShaderInstance(shader, static_cast<PLinkHandler*>(nullptr)) == P_OK &&
                instance->setStreamCount(2) == P_OK && instance->resolveStreamSources(true) == P_OK &&
                node->addRenderInstance(instance) == P_OK);
    node->setBounds(Vector3::constructXYZ(-2.0f, -2.0f, -5.0f), Vector3::constructXYZ(2.0f, 2.0f, -5.0f));
}

// "W1": a camera for each view, named after it; with the door, the item
// "Door" (its face a cube at the origin, seen by both cameras).
std::string World(bool withDoor)
{
    qorvtest::TemplateScene scene("W1.ZAVZ");
    float z = 5.0f;
    for (const char* view : {"View1", "View2"}) {
        Zaviz::PCameraNode* camera = Zaviz::Extra::createSimpleCamera(scene.GetRoot(), 0, 0, z);
        EXPECT_TRUE(camera && SetColladaNodeName(camera, view));
        z += 5.0f;
    }
    if (withDoor) {
        Zaviz::PNode* holder = scene.AddNode("DoorNode");
        EXPECT_TRUE(holder && SetColladaNodeName(holder, "Door"));
        scene.AddTemplate("LDItem", "DoorNode", {});
        qorvtest::AddCube(scene, "DoorFace", holder, 0.0f, 0.0f);
        scene.AddTemplate("InteractiveNodes", "DoorFace", {});
        AddWall(scene);
    }
    return scene.Save();
}

// What a run plays: the game pack's start, whether the world's script asks
// for View2 on entering a view, whether "W1" has the door (and the item
// table its row), the frames' commands and the input script.
struct WorldRun {
    const char* start = "";
    bool askView2 = true;
    bool door = false;
    std::string commands;
    std::string input;
};

// 120 frames, then the picture "world.bmp".
std::string Frames()
{
    std::string commands;
    for (int frame = 0; frame < 120; ++frame)
        commands += "Animate(0.1)\n";
    return commands + "RenderFrame(world.bmp)\n";
}

// The item table: "Door", of no interaction, leads to the view View1.
const char* const kItemGame =
    "Name\tScene\tType\tVisible\tInteractive\tWanted\tStates\tStability\tTargetKind\tTargets\tPickView\tTool"
    "\tCursor\r\n"
    "Door\tW1\tNone\t1\t1\t\t\t\tView\tView1\t\t\t\r\n";

// Runs qorv on a test root whose game pack starts the world as asked, with
// the settings, in the folder; the run must end with 0 and no error line.
// Its output.
std::string RunWorld(qorvtest::TempDir& folder, const WorldRun& play,
                     const std::vector<std::string>& settings)
{
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    std::filesystem::copy(demoRoot, folder.File("root"), std::filesystem::copy_options::recursive);
    std::string error;
    std::string pack = std::string(kGamePackHead) + play.start + kGamePackTail;
    pack.replace(pack.find("%ASK%"), 5, play.askView2 ? kAskView2 : "");
    EXPECT_TRUE(qorvtest::WriteGamePack(folder.File("root"), "Game", pack, error)) << error;
    EXPECT_EQ(Zaviz::PRenderEngine::addHooks(), Zaviz::P_OK);
    EXPECT_EQ(KdMediaEngine::addHooks(), Zaviz::P_OK);
    EXPECT_EQ(Zaviz::initialise(), Zaviz::P_OK);
    const std::string world = World(play.door);
    Zaviz::terminate();
    EXPECT_FALSE(world.empty());
    folder.Write(std::string(kStandard) + "World/W1/W1.ZAVZ", world);
    if (play.door)
        folder.Write(std::string(kStandard) + "Dictionary/Feature/ItemGame.txt", kItemGame);

    folder.Write("frames.cmd", (play.commands.empty() ? Frames() : play.commands) + "Quit()\n");
    std::vector<std::string> arguments = {"DataRoot=" + folder.File("root"),
                                          "Shortcut=1",
                                          "BootUseThread=0",
                                          "GlobalUseThreadLoading=0",
                                          "FixedAnimationUpdateTime=1",
                                          "DebugConsoleLog=1",
                                          "@frames.cmd",
                                          "SaveRoot=" + folder.File("saves")};
    if (!play.input.empty()) {
        folder.Write("input.txt", play.input);
        arguments.push_back("InputScript=" + folder.File("input.txt"));
    }
    arguments.insert(arguments.end(), settings.begin(), settings.end());
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "App failed", "runtime error"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    return run.output;
}

std::string RunWorld(const char* start, const std::vector<std::string>& settings)
{
    qorvtest::TempDir folder;
    WorldRun play;
    play.start = start;
    return RunWorld(folder, play, settings);
}

} // namespace

TEST(QorvWorldRun, APlayedWorldEntersItsFirstViewAndChangesToTheNextOneTheScriptAsks)
{
    const std::string output = RunWorld(kPlayStart, {});
    const size_t loaded = output.find("info: World OnLoad\ninfo: W1\n");
    const size_t intro = output.find("info: World OnIntro\n");
    const size_t first = output.find("info: OnEnterView\ninfo: W1\ninfo: View1\n");
    const size_t exited = output.find("info: OnExitView\ninfo: W1\ninfo: View1\n");
    const size_t second = output.find("info: OnEnterView\ninfo: W1\ninfo: View2\n");
    const size_t picture = output.find("wrote \"world.bmp\" (1280x720)");
    ASSERT_NE(loaded, std::string::npos) << output;
    ASSERT_NE(intro, std::string::npos) << output;
    ASSERT_NE(first, std::string::npos) << output;
    ASSERT_NE(exited, std::string::npos) << output;
    ASSERT_NE(second, std::string::npos) << output;
    ASSERT_NE(picture, std::string::npos) << output;
    EXPECT_LT(loaded, intro);
    EXPECT_LT(intro, first);
    EXPECT_LT(first, exited);
    EXPECT_LT(exited, second);
    EXPECT_LT(second, picture);
}

TEST(QorvWorldRun, TheShortcutStartsTheWorldAndViewOfTheBootSettings)
{
    const std::string output = RunWorld(kShortcutStart, {"Shortcut_AreaGame_Context=WorldInteraction",
                                                         "Shortcut_WorldInteraction_SceneId=W1",
                                                         "Shortcut_WorldInteraction_ViewId=View2"});
    const size_t loaded = output.find("info: World OnLoad\ninfo: W1\n");
    const size_t entered = output.find("info: OnEnterView\ninfo: W1\ninfo: View2\n");
    ASSERT_NE(loaded, std::string::npos) << output;
    ASSERT_NE(entered, std::string::npos) << output;
    EXPECT_LT(loaded, entered);
    EXPECT_EQ(output.find("info: View1\n"), std::string::npos) << "View2 is the first view entered";
}

TEST(QorvWorldRun, AClickOnAnItemLeadingToAViewEntersThatView)
{
    // The world plays from View2; the mouse comes onto the door (at the
    // screen's centre) and its left button is pressed over frames 100..101.
    // The scene renders plain (no glow capture) so that the picture shows
    // the wall as the view's camera sees it.
    qorvtest::TempDir folder;
    WorldRun play;
    play.start = kPlayView2Start;
    play.askView2 = false;
    play.door = true;
    std::string commands;
    for (int frame = 0; frame < 240; ++frame)
        commands += frame == 90 ? "RenderFrame(before.bmp)\n" : "Animate(0.1)\n";
    play.commands = commands + "RenderFrame(after.bmp)\n";
    play.input = "80 mouse move 600 300\n85 mouse move 640 360\n100 mouse button 0 down\n"
                 "102 mouse button 0 up\n";
    const std::string output = RunWorld(folder, play, {"DeviceTypeMouse=1", "PostRenderScene=0"});
    const size_t second = output.find("info: OnEnterView\ninfo: W1\ninfo: View2\n");
    const size_t before = output.find("wrote \"before.bmp\" (1280x720)");
    const size_t first = output.find("info: OnEnterView\ninfo: W1\ninfo: View1\n");
    const size_t after = output.find("wrote \"after.bmp\" (1280x720)");
    ASSERT_NE(second, std::string::npos) << output;
    ASSERT_NE(before, std::string::npos) << output;
    ASSERT_NE(first, std::string::npos) << output;
    ASSERT_NE(after, std::string::npos) << output;
    EXPECT_LT(second, before);
    EXPECT_LT(before, first);
    EXPECT_LT(first, after);

    // The wall, nearer from View1, covers pixels it did not from View2.
    qorvtest::Picture shots[2];
    ASSERT_TRUE(qorvtest::ReadPicture(qorvtest::TempDir::Read(folder.File("before.bmp")), shots[0]));
    ASSERT_TRUE(qorvtest::ReadPicture(qorvtest::TempDir::Read(folder.File("after.bmp")), shots[1]));
    auto wall = [](const uint8_t* pixel) { return std::memcmp(pixel, kWallColour, 3) == 0; };
    uint32_t walls[2] = {}, uncovered = 0;
    for (int32_t y = 0; y < 720; ++y)
        for (int32_t x = 0; x < 1280; ++x) {
            walls[0] += wall(shots[0].At(x, y));
            walls[1] += wall(shots[1].At(x, y));
            uncovered += !wall(shots[0].At(x, y)) && wall(shots[1].At(x, y));
        }
    EXPECT_GT(walls[0], 0u);
    EXPECT_GT(walls[1], walls[0]);
    EXPECT_GT(uncovered, 0u);
}
