// The CTest entry main/demo-world: qorv on the demo data root, entered by
// the shortcut into the world "W1" at "View0", plays the world's own
// command file (tools/run/demo-world.cmd) with its input
// (tools/run/demo-world-input.txt): the mouse onto the clock, a click that
// takes it, the mouse onto the door, a click that leads to "View1", then
// "N" (NotepadLaunch) opens the notepad and closes it again. The run
// ends with 0 and no error line, the log holds the steps in order and the
// pictures show them (tests/main/DemoWorld.h). The scene renders plain
// (PostRenderScene=0), in the exact colours the pictures' checks expect;
// DemoWorldGlowRunTest.cpp draws it with its glow.
#include "tests/main/ChildProcess.h"
#include "tests/main/DemoWorld.h"
#include "tests/support/TempDir.h"
#include "tools/dataroot/KdDemoDataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

TEST(DemoWorld, TheShortcutIntoW1TakesTheClockAndTheDoorLeadsToView1)
{
    const std::filesystem::path root = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    const std::filesystem::path sources = std::filesystem::path(QORV_DEMO_COMMANDS).parent_path();
    ASSERT_TRUE(std::filesystem::exists(root / KdDemoDataRoot::kLayoutFile)) << root;
    qorvtest::TempDir folder;
    const std::vector<std::string> arguments = {"DataRoot=" + root.string(),
                                                "Shortcut=1",
                                                "Shortcut_AreaGame_Context=WorldInteraction",
                                                "Shortcut_WorldInteraction_SceneId=W1",
                                                "Shortcut_WorldInteraction_ViewId=View0",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "PostRenderScene=0",
                                                "DebugConsoleLog=1",
                                                "RandomSeed=1234",
                                                "SaveRoot=" + folder.File("saves"),
                                                "@" + (sources / "demo-world.cmd").string(),
                                                "InputScript=" + (sources / "demo-world-input.txt").string()};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error:", "warning:", "App failed", "runtime error", "LeakSanitizer"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;

    const size_t view0 = run.output.find("info: Game: the world enters\ninfo: View0\n");
    const size_t world = run.output.find("wrote \"demo-world.bmp\"");
    const size_t hover = run.output.find("wrote \"demo-hover.bmp\"");
    const size_t taken = run.output.find("info: Game: the clock is taken\n");
    const size_t door = run.output.find("wrote \"demo-taken.bmp\"");
    const size_t view1 = run.output.find("info: Game: the world enters\ninfo: View1\n");
    const size_t last = run.output.find("wrote \"demo-view1.bmp\"");
    const size_t notepad = run.output.find("wrote \"demo-notepad.bmp\"");
    const size_t closed = run.output.find("wrote \"demo-closed.bmp\"");
    for (size_t at : {view0, world, hover, taken, door, view1, last, notepad, closed})
        ASSERT_NE(at, std::string::npos) << run.output;
    EXPECT_LT(view0, world);
    EXPECT_LT(world, hover);
    EXPECT_LT(hover, taken);
    EXPECT_LT(taken, door);
    EXPECT_LT(door, view1);
    EXPECT_LT(view1, last);
    EXPECT_LT(last, notepad);
    EXPECT_LT(notepad, closed);
    EXPECT_EQ(run.output.find("Demo_Hello"), std::string::npos) << "the world \"Demo\" is not played";

    qorvtest::ExpectDemoWorldPictures(folder.Path(),
                                      qorvtest::TempDir::Read((root / KdDemoDataRoot::kLayoutFile).string()),
                                      qorvtest::TempDir::Read((sources / "demo-world-input.txt").string()));
}
