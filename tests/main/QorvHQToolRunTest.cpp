// An HQ tool opened from a world in the running program: a test root (the
// demo root with a "Game" pack and the world "W1" of one view, its camera
// named "View1", with the item "Desk" whose target is an HQ tool, "Map" or
// "Analyzer")
// taken into the game area by the shortcut, whose script plays "W1" from
// "View1". The mouse comes onto the desk and its left button (the selector's
// validation) is pressed: no script takes "OnInteract", so the selector
// follows the item's HQTool target and the tool player opens the tool. The
// tool's script global hears "OnLoad" and then "OnIntro" with the player's
// name and the tool's. Backspace (the keyboard's Cancel) closes the tool:
// its global hears "OnUnload" and "OnNextContext", and the world, in front
// again, hears "OnForeground". The run ends with 0 and no error line.
// The map waits in Run as a viewer; the analyzer waits on its carousel.
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/game/exploration/PickShapes.h"
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"
#include "tests/support/game/TemplateScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr char kStandard[] = "root/CrossPlatform/Common/Standard/";

// Arguments are pushed last first. The game script plays "W1" from "View1"
// when the area starts; the world's script prints the view it enters; the
// tool's global "hqMap" (switched on by the tool player) prints each event
// with its two parameters.
const char* const kGamePack = R"(
extern class WorldInteraction
  method Play
end
extern class DebugConsole
  method Print
end
machine AeaGame
  trigger OnStart @always @started
end
machine sceWorld
  trigger OnEnterView @take2 @entered
  trigger OnForeground @take3 @foreground
end
machine HQTool
  trigger OnLoad @take2 @toolLoaded
  trigger OnIntro @take2 @toolIntro
  trigger OnUnload @take2 @toolUnloaded
  trigger OnNextContext @take2 @toolNext
end
global WorldInteraction world autonew
global DebugConsole console autonew
global AeaGame aeaGame autonew
global sceWorld sceWorld autonew
global HQTool hqMap autonew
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
take3:
  open
  local string a
  store a
  local string b
  store b
  local string c
  store c
  bool true
  close
  return
foreground:
  open
  local string a
  store a
  local string b
  store b
  local string c
  store c
  this
  load console
  str "World OnForeground"
  call 1 Print
  close
  return
started:
  open
  this
  load sceWorld
  bool true
  call 1 setActive
  this
  load world
  str "View1"
  str "W1"
  call 2 Play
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
  load b
  call 1 Print
  close
  return
toolLoaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Tool OnLoad"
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
toolIntro:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Tool OnIntro"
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
toolUnloaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Tool OnUnload"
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
toolNext:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Tool OnNextContext"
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

// The item table: "Desk", of no interaction, opens the HQ tool named tool.
std::string ItemGame(const std::string& tool)
{
    return "Name\tScene\tType\tVisible\tInteractive\tWanted\tStates\tStability\tTargetKind\tTargets\tPickView"
           "\tTool\tCursor\r\n"
           "Desk\tW1\tNone\t1\t1\t\t\t\tHQTool\t" +
           tool + "\t\t\t\r\n";
}

// The game pack with the tool's global ("hqMap", "hqAnalyzer" ...).
std::string GamePack(const std::string& tool)
{
    std::string pack = kGamePack;
    const std::string global = "global HQTool hqMap autonew";
    pack.replace(pack.find(global), global.size(), "global HQTool hq" + tool + " autonew");
    return pack;
}

// "W1": the camera "View1" and the item "Desk", its face a cube at the
// origin in front of the camera.
std::string World()
{
    qorvtest::TemplateScene scene("W1.ZAVZ");
    Zaviz::PCameraNode* camera = Zaviz::Extra::createSimpleCamera(scene.GetRoot(), 0, 0, 5.0f);
    EXPECT_TRUE(camera && SetColladaNodeName(camera, "View1"));
    Zaviz::PNode* holder = scene.AddNode("DeskNode");
    EXPECT_TRUE(holder && SetColladaNodeName(holder, "Desk"));
    scene.AddTemplate("LDItem", "DeskNode", {});
    qorvtest::AddCube(scene, "DeskFace", holder, 0.0f, 0.0f);
    scene.AddTemplate("InteractiveNodes", "DeskFace", {});
    return scene.Save();
}

// A click on the desk opens the tool named tool; Backspace closes it: the
// tool's events in order, the world in front again, exit 0.
void ExpectTheDeskOpensTheToolAndCancelBringsTheWorldBack(const std::string& tool)
{
    qorvtest::TempDir folder;
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    std::filesystem::copy(demoRoot, folder.File("root"), std::filesystem::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(folder.File("root"), "Game", GamePack(tool), error)) << error;
    ASSERT_EQ(Zaviz::PRenderEngine::addHooks(), Zaviz::P_OK);
    ASSERT_EQ(KdMediaEngine::addHooks(), Zaviz::P_OK);
    ASSERT_EQ(Zaviz::initialise(), Zaviz::P_OK);
    const std::string world = World();
    Zaviz::terminate();
    ASSERT_FALSE(world.empty());
    folder.Write(std::string(kStandard) + "World/W1/W1.ZAVZ", world);
    folder.Write(std::string(kStandard) + "Dictionary/Feature/ItemGame.txt", ItemGame(tool));

    std::string commands;
    for (int frame = 0; frame < 260; ++frame)
        commands += "Animate(0.1)\n";
    folder.Write("frames.cmd", commands + "Quit()\n");
    // The mouse comes onto the desk (at the screen's centre) and its left
    // button is pressed over frames 100..101; Backspace at frame 180.
    folder.Write("input.txt", "80 mouse move 600 300\n85 mouse move 640 360\n100 mouse button 0 down\n"
                              "102 mouse button 0 up\n180 key 0x0E down\n181 key 0x0E up\n");
    const std::vector<std::string> arguments = {"DataRoot=" + folder.File("root"),
                                                "Shortcut=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "FixedAnimationUpdateTime=1",
                                                "DebugConsoleLog=1",
                                                "DeviceTypeMouse=1",
                                                "@frames.cmd",
                                                "InputScript=" + folder.File("input.txt"),
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "App failed", "runtime error"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;

    const std::string& output = run.output;
    const size_t entered = output.find("info: OnEnterView\ninfo: View1\n");
    const size_t loaded = output.find("info: Tool OnLoad\ninfo: HQToolPlayer\ninfo: " + tool + "\n");
    const size_t intro = output.find("info: Tool OnIntro\ninfo: HQToolPlayer\ninfo: " + tool + "\n");
    const size_t unloaded = output.find("info: Tool OnUnload\ninfo: HQToolPlayer\ninfo: " + tool + "\n");
    const size_t next = output.find("info: Tool OnNextContext\ninfo: HQToolPlayer\ninfo: " + tool + "\n");
    ASSERT_NE(entered, std::string::npos) << output;
    ASSERT_NE(loaded, std::string::npos) << output;
    ASSERT_NE(intro, std::string::npos) << output;
    ASSERT_NE(unloaded, std::string::npos) << output;
    ASSERT_NE(next, std::string::npos) << output;
    EXPECT_LT(entered, loaded);
    EXPECT_LT(loaded, intro);
    EXPECT_LT(intro, unloaded);
    EXPECT_LT(unloaded, next);
    // The world is in front again.
    EXPECT_NE(output.find("info: World OnForeground\n", next), std::string::npos) << output;
    // Opened once, by the one click.
    EXPECT_EQ(output.find("info: Tool OnLoad", loaded + 1), std::string::npos) << output;
    EXPECT_EQ(output.find("CSelector: the HQTool target"), std::string::npos) << output;
}

} // namespace

TEST(QorvHQToolRun, AClickOnAnItemWhoseTargetIsAnHQToolOpensThatToolAndCancelBringsTheWorldBack)
{
    for (const char* tool : {"Map", "Analyzer"}) {
        SCOPED_TRACE(tool);
        ExpectTheDeskOpensTheToolAndCancelBringsTheWorldBack(tool);
    }
}
