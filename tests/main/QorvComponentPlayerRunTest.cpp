// The simple component player in the running program: the demo root with a
// game script that, when the game area starts, plays a dialogue of two lines
// through "ComponentPlayerSimple", prints the block and result each end event
// carries, plays a multiple choice from the dialogue's end and ends the area
// at the choice's end. An input script validates the lines with Enter, then
// pushes the arrow the seeded draw gave the second answer; the boot loads the
// shared HUD groups and the dialogue box of the demo root.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvcomponentplayerruntest {

namespace {

const char* const kGamePack = R"(
extern class ComponentPlayerSimple
  method PlayDialog
  method PlayMultipleChoice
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
  @PLAY@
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
  load block
  str Demo_Hello
  eq
  jumpifnot @leave
  this
  load player
  str C
  str Demo_Question
  call 2 PlayMultipleChoice
  close
  return
leave:
  this
  load area
  call 0 Exit
  close
  return
)";

// Runs the demo root with the game script playing `play` (script lines) and
// the input script; the run's output.
std::string RunGame(const std::string& play, const std::string& input)
{
    qorvtest::TempDir folder;
    const std::string root = folder.File("root");
    const std::filesystem::path demo = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    EXPECT_TRUE(std::filesystem::is_directory(demo)) << demo;
    std::filesystem::copy(demo, root, std::filesystem::copy_options::recursive);
    std::string pack = kGamePack;
    pack.replace(pack.find("@PLAY@"), 6, play);
    std::string error;
    EXPECT_TRUE(qorvtest::WriteGamePack(root, "Game", pack, error)) << error;
    folder.Write("root/CrossPlatform/Common/Standard/Dictionary/Dialog/Demo.txt",
                 "UID\tText\tCharacterID\r\nDemo_Hello_01\tHello there.\tKelm\r\n"
                 "Demo_Hello_02\tAnyone in?\tKelm\r\nDemo_Question_01\tWho did it?\tKelm\r\n"
                 "Demo_Question_02\tThe butler.\tKelm\r\nDemo_Question_03\tThe gardener.\tKelm\r\n"
                 "Demo_Question_04\tNobody.\tKelm\r\n");
    folder.Write("input.txt", input);
    std::string frames;
    for (int frame = 0; frame < 400; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + root,
                                                "Shortcut=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "DebugConsoleLog=1",
                                                "RandomSeed=1234",
                                                "InputScript=" + folder.File("input.txt"),
                                                "@frames.cmd",
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("error:"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("CComponentManager::LoadInterfaces: 2 timer, 3 question, 3 multiple-choice, "
                              "4 carousel and 3 photo-detail variants"),
              std::string::npos)
        << run.output;
    return run.output;
}

// A key pressed at the frame and released at the next.
std::string Press(int frame, const char* scanCode)
{
    return std::to_string(frame) + " key " + scanCode + " down\n" + std::to_string(frame + 1) + " key " +
           scanCode + " up\n";
}

} // namespace

TEST(QorvComponentPlayerRun, TheEndOfTheDialogueChainsTheSeededMultipleChoiceAnsweredByItsArrow)
{
    // Enter (scan code 0x1C) moves on from each of the two lines; the end
    // handler then plays the question, whose second answer RandomSeed=1234
    // puts on the arrow right (scan code 0xCD).
    const std::string input = Press(100, "0x1C") + Press(110, "0x1C") + Press(200, "0xCD");
    const std::string output = RunGame("this\n  load player\n  str Demo_Hello\n  call 1 PlayDialog", input);
    EXPECT_EQ(output.find("the component \"Dialog\" is a placeholder"), std::string::npos) << output;
    EXPECT_EQ(output.find("is refused"), std::string::npos) << output;
    const size_t hello = output.find("info: dialogue ended:\ninfo: Demo_Hello\ninfo: 0\n");
    const size_t asked = output.find("\"Demo_Question\" asks 3 answers on Up, Right, Down, -");
    const size_t answered = output.find("info: dialogue ended:\ninfo: Demo_Question\ninfo: 1\n");
    ASSERT_NE(hello, std::string::npos) << output;
    ASSERT_NE(asked, std::string::npos) << output;
    ASSERT_NE(answered, std::string::npos) << output;
    EXPECT_LT(hello, asked);
    EXPECT_LT(asked, answered);
}

} // namespace qorvcomponentplayerruntest
