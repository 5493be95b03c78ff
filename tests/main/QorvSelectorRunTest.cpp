// The selector's HUD in the running program: the demo root taken into the
// game area by the shortcut; the game script leaves at once. The game
// area's load loads "HSelector" and "HSelectorUV" and its unload releases
// them, cleanly.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvselectorruntest {

namespace {

const char* const kGamePack = R"(
extern class AreaGame
  method Exit
end
machine AeaGame
  trigger OnStart @always @started
end
global AreaGame area autonew
global AeaGame aeaGame autonew
code
always:
  open
  bool true
  close
  return
started:
  open
  this
  load area
  call 0 Exit
  close
  return
)";

} // namespace

TEST(QorvSelectorRun, TheGameAreaLoadsAndReleasesTheSelectorHud)
{
    qorvtest::TempDir folder;
    const std::string root = folder.File("root");
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    std::filesystem::copy(demoRoot, root, std::filesystem::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(root, "Game", kGamePack, error)) << error;
    std::string frames;
    for (int frame = 0; frame < 4000; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + root, "Shortcut=1",
                                                "BootUseThread=0",  "GlobalUseThreadLoading=0",
                                                "@frames.cmd",      "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    const size_t loaded = run.output.find("the selector HUD is loaded");
    const size_t released = run.output.find("the selector HUD is released");
    ASSERT_NE(loaded, std::string::npos) << run.output;
    ASSERT_NE(released, std::string::npos) << run.output;
    EXPECT_LT(loaded, released);
    EXPECT_EQ(run.output.find("is not loaded; the selector shows no cursor"), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("is not loaded; the lamp shows no handle"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("error: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
}

} // namespace qorvselectorruntest
