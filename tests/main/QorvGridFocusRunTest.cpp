// A grid focus in a world of the running program: a test root (the demo
// root with a "Game" pack and the world "W1", its camera "View1" and a 3 x 1
// "LDGrid" named "Choices" whose cells are the elements "Left", "Middle" and
// "Right") taken into the game area by the shortcut. The world's script,
// on entering the view, prepares and starts the world's focus controller on
// "Choices" at its first element; the arrow key Right pressed twice moves the
// focus to the second and the third element, each entry heard by the
// script. A world's focus does not validate (validation belongs to the
// focus of menu scenes): Enter validates nothing. The run ends with 0 and no
// error line.
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"
#include "tests/support/game/TemplateScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvgridfocusruntest {

namespace {

using qorvtest::TemplateValue;

constexpr char kStandard[] = "root/CrossPlatform/Common/Standard/";

// Arguments are pushed last first. The game script plays "W1" from "View1";
// the world's script starts the focus on entering the view and prints each
// focus event with the element's id.
const char* const kGamePack = R"(
extern class WorldInteraction
  method Play
end
extern class ControllerFocus
  method PrepareAndStart
end
extern class DebugConsole
  method Print
end
machine AeaGame
  trigger OnStart @always @started
end
machine sceWorld
  trigger OnEnterView @take2 @entered
  trigger OnEnterFocus @take2 @focusEntered
  trigger OnValidateFocus @take2 @focusValidated
end
global WorldInteraction world autonew
global ControllerFocus ControllerFocus autonew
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
  load ControllerFocus
  int 0
  int 0
  str "Choices"
  call 3 PrepareAndStart
  close
  return
focusEntered:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Entered"
  call 1 Print
  this
  load console
  this
  load b
  call 1 Print
  close
  return
focusValidated:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Validated"
  call 1 Print
  this
  load console
  this
  load b
  call 1 Print
  close
  return
)";

// "W1": the camera "View1" and the grid "Choices" of three cells in a row.
// A world reads no cell values (only a mini-game's start or a guide reset
// does): each element's id is its cell node's name.
std::string World()
{
    qorvtest::TemplateScene scene("W1.ZAVZ");
    Zaviz::PCameraNode* camera = Zaviz::Extra::createSimpleCamera(scene.GetRoot(), 0, 0, 5.0f);
    EXPECT_TRUE(camera && SetColladaNodeName(camera, "View1"));
    Zaviz::PNode* grid = scene.AddNode("choices");
    scene.AddTemplate("LDGrid", "choices", {TemplateValue::T("GridName", "Choices")});
    const char* const ids[] = {"Left", "Middle", "Right"};
    for (int32_t index = 0; index < 3; ++index) {
        const std::string name = std::string("cell") + ids[index];
        Zaviz::PNode* cell = scene.AddNode(name.c_str(), grid);
        EXPECT_TRUE(cell && SetColladaNodeName(cell, ids[index]));
        scene.AddTemplate("LDGridCell", name.c_str(),
                          {TemplateValue::T("GridName", "Choices"), TemplateValue::I("CoordX", index),
                           TemplateValue::I("CoordY", 0)});
    }
    return scene.Save();
}

// A key (DirectInput scan code) pressed at the frame and released at the next.
std::string Press(int frame, const char* scanCode)
{
    return std::to_string(frame) + " key " + scanCode + " down\n" + std::to_string(frame + 1) + " key " +
           scanCode + " up\n";
}

} // namespace

TEST(QorvGridFocusRun, TheWorldsFocusMovesOverItsThreeElementsWithTheArrowKeys)
{
    qorvtest::TempDir folder;
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    std::filesystem::copy(demoRoot, folder.File("root"), std::filesystem::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(folder.File("root"), "Game", kGamePack, error)) << error;
    ASSERT_EQ(Zaviz::PRenderEngine::addHooks(), Zaviz::P_OK);
    ASSERT_EQ(KdMediaEngine::addHooks(), Zaviz::P_OK);
    ASSERT_EQ(Zaviz::initialise(), Zaviz::P_OK);
    const std::string world = World();
    Zaviz::terminate();
    ASSERT_FALSE(world.empty());
    folder.Write(std::string(kStandard) + "World/W1/W1.ZAVZ", world);

    std::string commands;
    for (int frame = 0; frame < 200; ++frame)
        commands += "Animate(0.1)\n";
    folder.Write("frames.cmd", commands + "Quit()\n");
    // Right, Right, then Enter (the keyboard's validation).
    folder.Write("input.txt", Press(120, "0xCD") + Press(130, "0xCD") + Press(140, "0x1C"));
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
    for (const char* failure : {"error: ", "App failed", "runtime error", "has no grid"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;

    const std::string& output = run.output;
    const size_t view = output.find("info: OnEnterView\n");
    const size_t left = output.find("info: Entered\ninfo: Left\n");
    const size_t middle = output.find("info: Entered\ninfo: Middle\n");
    const size_t right = output.find("info: Entered\ninfo: Right\n");
    ASSERT_NE(view, std::string::npos) << output;
    ASSERT_NE(left, std::string::npos) << output;
    ASSERT_NE(middle, std::string::npos) << output;
    ASSERT_NE(right, std::string::npos) << output;
    EXPECT_LT(view, left);
    EXPECT_LT(left, middle);
    EXPECT_LT(middle, right);
    // Each element entered once: one press, one move.
    EXPECT_EQ(output.find("info: Entered\ninfo: Middle\n", middle + 1), std::string::npos) << output;
    EXPECT_EQ(output.find("info: Entered\n", right + 1), std::string::npos) << output;
    EXPECT_EQ(output.find("info: Validated\n"), std::string::npos) << output;
}

} // namespace qorvgridfocusruntest
