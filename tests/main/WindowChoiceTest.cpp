// The window chosen at boot: a window asked for where no display can be
// opened, or a window kind the program does not know, ends the run with
// status 1 and a line saying how to run headless, before anything starts.
#include "tests/main/ChildProcess.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(WindowChoice, AWindowThatCannotOpenEndsTheRunWithStatusOneAndSaysHowToRunHeadless)
{
    // No display to reach: X11 alone, or X11 and then SDL's offscreen driver
    // (what SDL falls back to by itself), which shows nothing.
    const qorvtest::ScopedVariable display("DISPLAY", nullptr);
    const qorvtest::ScopedVariable wayland("WAYLAND_DISPLAY", nullptr);
    qorvtest::TempDir dir;
    dir.Write("frames.cmd", "Animate(0.1)\nQuit()\n");
    struct Case {
        const char* drivers;
        const char* window;
        const char* said;
    };
    const Case cases[] = {
        {"x11", "Window=sdl", "Window=headless"},
        {"x11,offscreen", "Window=sdl", "Window=headless"},
        {"x11", "Window=sdl2", "Window=headless"},
    };
    for (const Case& c : cases) {
        const qorvtest::ScopedVariable driver("SDL_VIDEODRIVER", c.drivers);
        qorvtest::ChildOptions options;
        options.workingFolder = dir.Path();
        options.watchdogSeconds = 60;
        const qorvtest::ChildResult run =
            qorvtest::RunChild(QORV_PROGRAM, {"@" + dir.File("frames.cmd"), c.window}, options);
        ASSERT_TRUE(run.exited) << c.drivers << " " << c.window;
        EXPECT_EQ(run.status, 1) << c.drivers << " " << c.window << "\n" << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << c.window << "\n" << run.output;
        // Nothing of the game started.
        EXPECT_EQ(run.output.find("data root"), std::string::npos) << c.window << "\n" << run.output;
    }
    // The default, and headless asked for by name, run as before.
    for (const char* window : {"Window=headless", "DebugText=0"}) {
        qorvtest::ChildOptions options;
        options.workingFolder = dir.Path();
        options.watchdogSeconds = 120;
        const qorvtest::ChildResult run = qorvtest::RunChild(
            QORV_PROGRAM, {"@" + dir.File("frames.cmd"), window, "SaveRoot=" + dir.File("saves")}, options);
        ASSERT_TRUE(run.exited) << window;
        EXPECT_EQ(run.status, 0) << window << "\n" << run.output;
    }
}
