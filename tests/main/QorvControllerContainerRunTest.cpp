// The controller container's natives in the running program: the boot fills
// the "ControllerContainer" registrar entry and the game machine binds it
// (a log line); a start-up pack lends a controller kind by name, asks for a
// kind that does not exist and gives back what it got, and the run ends
// cleanly.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvcontrollercontainerruntest {

namespace {

// No scene interaction holds a container in this pack: the global's
// container is none, so Allocate gives a timer object without a controller;
// a name that is no kind gives no object and a warning.
const char* const kMenuPack = R"(
extern class ControllerContainer
  method Allocate
  method Deallocate
end
extern class ControllerTimer
end
extern class DebugConsole
  method Print
end
machine AppMain
  property ControllerTimer timer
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
  str "ControllerTimer"
  call 1 Allocate
  this
  storeto timer
  this
  load console
  str "timer asked for"
  call 1 Print
  this
  load containers
  str "ControllerNowhere"
  call 1 Allocate
  this
  storeto timer
  this
  load console
  str "unknown kind asked for"
  call 1 Print
  this
  load containers
  this
  load timer
  call 1 Deallocate
  this
  load console
  str "given back"
  call 1 Print
  close
  return
)";

} // namespace

TEST(QorvControllerContainerRun, TheBootBindsTheContainerNativesAndAllocateGuardsItsNames)
{
    qorvtest::TempDir folder;
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(folder.File("root"), "Menu", kMenuPack, error)) << error;
    // The boot on the calling thread and loads on the main thread: the
    // start-up pack's OnLoad runs within these frames however busy the machine.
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
    // Every kind is built.
    EXPECT_NE(run.output.find("info: ControllerContainer: the container's natives are bound, 0 of the 12 "
                              "controller kinds as stand-ins"),
              std::string::npos)
        << run.output;
    const size_t asked = run.output.find("info: timer asked for\n");
    const size_t refused =
        run.output.find("ControllerContainer: Allocate: \"ControllerNowhere\" is no controller kind");
    const size_t unknown = run.output.find("info: unknown kind asked for\n");
    const size_t back = run.output.find("info: given back\n");
    ASSERT_NE(asked, std::string::npos) << run.output;
    ASSERT_NE(refused, std::string::npos) << run.output;
    ASSERT_NE(unknown, std::string::npos) << run.output;
    ASSERT_NE(back, std::string::npos) << run.output;
    EXPECT_LT(asked, refused);
    EXPECT_LT(refused, unknown);
    EXPECT_LT(unknown, back);
    EXPECT_EQ(run.output.find("App failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("error: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
}

} // namespace qorvcontrollercontainerruntest
