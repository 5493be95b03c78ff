// The continuous controllers' natives in the running program: the exploration
// boot fills their kinds' slots, so a start-up pack's object of
// "ControllerContinuousRotation" has the kind's natives bound. No scene
// interaction holds a container yet: the object comes without a controller,
// and its natives refuse with a warning instead of touching anything.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvcontinuouscontrollersruntest {

namespace {

const char* const kMenuPack = R"(
extern class ControllerContainer
  method Allocate
end
extern class ControllerContinuousRotation
  method AddAngleEvent
  method Stop
end
extern class DebugConsole
  method Print
end
machine AppMain
  property ControllerContinuousRotation dial
  trigger OnLoad @takeTexts @appLoaded
end
global ControllerContainer containers autonew
global DebugConsole console autonew
global AppMain appMain autonew
code
takeTexts:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
appLoaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load containers
  str "ControllerContinuousRotation"
  call 1 Allocate
  this
  storeto dial
  this
  load dial
  str "Notch"
  float 45
  call 2 AddAngleEvent
  this
  load dial
  call 0 Stop
  this
  load console
  str "dial asked"
  call 1 Print
  close
  return
)";

} // namespace

TEST(QorvContinuousControllersRun, TheBootBindsTheContinuousKindsNatives)
{
    qorvtest::TempDir folder;
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(folder.File("root"), "Menu", kMenuPack, error)) << error;
    std::string frames;
    for (int frame = 0; frame < 60; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("boot.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {
        "DataRoot=" + folder.File("root"), "DebugConsoleLog=1", "BootUseThread=0",
        "GlobalUseThreadLoading=0",        "@boot.cmd",         "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    const size_t refused = run.output.find(
        "ControllerContinuousRotation: AddAngleEvent: the object holds no controller of its kind");
    const size_t stopped =
        run.output.find("ControllerContinuousRotation: Stop: the object holds no controller of its kind");
    const size_t asked = run.output.find("info: dial asked\n");
    ASSERT_NE(refused, std::string::npos) << run.output;
    ASSERT_NE(stopped, std::string::npos) << run.output;
    ASSERT_NE(asked, std::string::npos) << run.output;
    EXPECT_LT(refused, stopped);
    EXPECT_LT(stopped, asked);
    EXPECT_EQ(run.output.find("no native is bound"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("error: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
}

} // namespace qorvcontinuouscontrollersruntest
