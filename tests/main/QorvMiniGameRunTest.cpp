// A mini-game in the running program: the "MG_Dial" test root taken into the
// game area by the shortcut, which starts the mini-game interaction on the
// mini-game of the boot settings. Its script hears "OnLoad", "OnBegin" (where
// it chooses observation), "OnIntro" and "OnEnterObservation" (where it finds
// the scene's grid "DialGrid" three cells wide); the input
// script then presses Cancel (Backspace), the mini-game is given up without
// its exit event, "OnEnd" and "OnUnload" follow, and the area exits on
// "OnNextContext". The run ends with 0 and no error line.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/MiniGameDialRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvminigameruntest {

namespace {

// Each text once, after the one before it.
void ExpectInOrder(const std::string& output, const std::vector<std::string>& texts)
{
    size_t at = 0;
    for (const std::string& text : texts) {
        const size_t found = output.find(text, at);
        ASSERT_NE(found, std::string::npos) << "\"" << text << "\" missing or out of order\n" << output;
        at = found + text.size();
    }
}

} // namespace

TEST(QorvMiniGameRun, TheShortcutPlaysMGDialUntilAScriptedCancelEndsIt)
{
    qorvtest::TempDir folder;
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    std::string error;
    // On entering observation the script prints the width of the scene's grid.
    qorvtest::MiniGameDialScript script;
    script.externs = "extern class Grid\n  method GetGridByName\n  method GetXCellMaxCount\nend\n";
    script.globals = "global Grid grids autonew\nglobal Convert convert autonew\n";
    script.onEnterObservation = R"(  this
  load console
  str "DialGrid columns"
  call 1 Print
  this
  load console
  this
  load convert
  this
  load grids
  str "DialGrid"
  call 1 GetGridByName
  call 0 GetXCellMaxCount
  call 1 IntToString
  call 1 Print
)";
    ASSERT_TRUE(qorvtest::WriteMiniGameDialRoot(demoRoot.string(), folder.File("root"), script, error))
        << error;
    // Cancel (Backspace) once the mini-game observes, well after its fade-in.
    folder.Write("input.txt", "60 key 0x0E down\n62 key 0x0E up\n");
    std::string frames;
    for (int frame = 0; frame < 160; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    std::vector<std::string> arguments = {"DataRoot=" + folder.File("root"),
                                          "Shortcut=1",
                                          "BootUseThread=0",
                                          "GlobalUseThreadLoading=0",
                                          "FixedAnimationUpdateTime=1",
                                          "DebugConsoleLog=1",
                                          "DeviceTypeMouse=1",
                                          "InputScript=" + folder.File("input.txt"),
                                          "@frames.cmd",
                                          "SaveRoot=" + folder.File("saves")};
    for (const std::string& argument : qorvtest::MiniGameDialArguments())
        arguments.push_back(argument);
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "App failed", "runtime error", "LeakSanitizer"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    ExpectInOrder(run.output,
                  {"info: OnLoad\n", "info: OnBegin\n", "info: OnIntro\n", "info: OnEnterObservation\n",
                   "info: OnEnd\n", "info: OnUnload\n", "info: OnNextContext\n"});
    EXPECT_EQ(run.output.find("info: OnExitObservation\n"), std::string::npos)
        << "a finish skips the exit event\n"
        << run.output;
}

} // namespace qorvminigameruntest
