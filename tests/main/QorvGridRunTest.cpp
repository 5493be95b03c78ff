// The scripts' grids in the running program: a test root whose start-up
// pack builds a grid from a literal and prints its cells; with
// DebugConsoleLog=1 the prints reach the log of the headless run.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvgridruntest {

namespace {

// Prints the typed cells of {true,-7},{3.5,'x , y'}, then asks for
// seventeen script vectors: the pool holds sixteen.
const char* const kMenuPack = R"(
extern class Grid
  method Create
  method GetBool
  method GetInt
  method GetFloat
  method GetString
end
extern class VectorInt2
  method Zero
end
extern class DebugConsole
  method Print
end
machine AppMain
  property Grid grid
  trigger OnLoad @takeTexts @appLoaded
end
global Grid grids autonew
global VectorInt2 origin autonew
global DebugConsole console autonew
global Convert convert autonew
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
  load grids
  str "{true,-7},{3.5,'x , y'}"
  call 1 Create
  this
  storeto grid
  this
  load console
  str "grid cells:"
  call 1 Print
  this
  load console
  this
  load convert
  this
  load grid
  int 0
  int 0
  int 0
  call 3 GetBool
  call 1 BoolToString
  call 1 Print
  this
  load console
  this
  load convert
  this
  load grid
  int 0
  int 0
  int 1
  call 3 GetInt
  call 1 IntToString
  call 1 Print
  this
  load console
  this
  load convert
  this
  load grid
  int 0
  int 1
  int 0
  call 3 GetFloat
  call 1 FloatToString
  call 1 Print
  this
  load console
  this
  load grid
  int 0
  int 1
  int 1
  call 3 GetString
  call 1 Print
)";

std::string MenuPack()
{
    std::string source = kMenuPack;
    // origin is the first vector; sixteen more, the last refused.
    for (int i = 0; i < 16; ++i)
        source += "  this\n  load origin\n  call 0 Zero\n";
    return source + "  close\n  return\n";
}

} // namespace

TEST(QorvGridRun, TheMenuPackPrintsItsGridCellsToTheLog)
{
    qorvtest::TempDir folder;
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(folder.File("root"), "Menu", MenuPack(), error)) << error;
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
    // The prints are info lines of the log, in the script's order.
    EXPECT_NE(run.output.find("info: grid cells:\ninfo: true\ninfo: -7\ninfo: 3.500000\ninfo: x , y\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("VectorInt2::constructor: all 16 script vectors are in use"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("App failed"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("error: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
}

} // namespace qorvgridruntest
