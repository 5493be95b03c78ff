// The simple component player in the running program: the demo root with a
// game script that, when the game area starts, plays a dialogue through
// "ComponentPlayerSimple::PlayDialog", prints the block and result its end
// event carries and ends the area. The dialogue kind is still a placeholder
// that finishes as soon as it is advanced; the boot loads the shared HUD
// groups of the demo root.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const kGamePack = R"(
extern class ComponentPlayerSimple
  method PlayDialog
end
extern class DebugConsole
  method Print
end
extern class AreaGame
  method Exit
end
machine AeaGame
  trigger OnStart @always @started
  trigger OnEndComponentPlayerSimple @takeEnd @ended
end
global ComponentPlayerSimple player autonew
global DebugConsole console autonew
global Convert convert autonew
global AreaGame area autonew
global AeaGame aeaGame autonew
code
always:
  open
  bool true
  close
  return
takeEnd:
  open
  local string a
  store a
  local int b
  store b
  bool true
  close
  return
started:
  open
  this
  load player
  str Demo_Hello
  call 1 PlayDialog
  close
  return
ended:
  open
  local string block
  store block
  local int result
  store result
  this
  load console
  str "dialogue ended:"
  call 1 Print
  this
  load console
  this
  load block
  call 1 Print
  this
  load console
  this
  load convert
  this
  load result
  call 1 IntToString
  call 1 Print
  this
  load area
  call 0 Exit
  close
  return
)";

} // namespace

TEST(QorvComponentPlayerRun, TheGameScriptPlaysADialogueAndHearsItsEnd)
{
    qorvtest::TempDir folder;
    const std::string root = folder.File("root");
    const std::filesystem::path demo = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    ASSERT_TRUE(std::filesystem::is_directory(demo)) << demo;
    std::filesystem::copy(demo, root, std::filesystem::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(root, "Game", kGamePack, error)) << error;
    folder.Write("root/CrossPlatform/Common/Standard/Dictionary/Dialog/Demo.txt",
                 "UID\tText\tCharacterID\r\nDemo_Hello_01\tHello there.\tKelm\r\n");
    std::string frames;
    for (int frame = 0; frame < 400; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + root,
                                                "Shortcut=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "DebugConsoleLog=1",
                                                "@frames.cmd",
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("error:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("CComponentManager::LoadInterfaces: 2 timer, 3 question, 3 multiple-choice, "
                              "4 carousel and 3 photo-detail variants"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("the component \"Dialog\" is a placeholder"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("info: dialogue ended:\ninfo: Demo_Hello\ninfo: 0\n"), std::string::npos)
        << run.output;
}
