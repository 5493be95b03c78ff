// The program met with FIFOs where it reads or writes its files: the save
// thread, the command file and the picture never wait on one, a quit signal
// still ends the run with status 0, and the FIFOs stay as they were.
#include "tests/main/ChildProcess.h"
#include "tests/main/DemoWalk.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvspecialfilestest {

namespace {

struct Case {
    const char* label;
    std::vector<std::string> arguments; // "$" stands for the case's folder
    std::string commands;               // written as "run.cmd" when not empty
    const char* signalAfter;            // the signal is sent once the output holds this
    int status;
    const char* said;
};

std::string InFolder(std::string text, const std::string& folder)
{
    for (size_t at = text.find('$'); at != std::string::npos; at = text.find('$', at + folder.size()))
        text.replace(at, 1, folder);
    return text;
}

std::string Frames(int count)
{
    std::string frames;
    for (int frame = 0; frame < count; ++frame)
        frames += "Animate(0.1)\n";
    return frames + "Quit()\n";
}

} // namespace

TEST(QorvSpecialFiles, FifosWhereTheGameKeepsItsFilesNeitherHoldNorEndTheRunBadly)
{
    // The FIFO is "$/saves/OPTIONS/OPTIONS.SAV", the options file that the
    // user state reads and writes on the save thread.
    const Case cases[] = {
        {"the options as a FIFO, to the end of the commands",
         {"Shortcut=1", qorvtest::kDemoShortcut[0], qorvtest::kDemoShortcut[1], qorvtest::kDemoShortcut[2],
          "BootUseThread=0", "GlobalUseThreadLoading=0", "@run.cmd", "InputScript=$/input.txt"},
         // The boot runs within the frames; the game area ends once the save
         // thread, beside the frames, has written its files: on a loaded
         // machine sixty frames were too few, and 400 once an unchanging
         // picture was no longer redrawn.
         Frames(4000),
         nullptr,
         0,
         "the menu area starts"},
        // Signalled once the game area has loaded (its walk waits for keys).
        {"the options as a FIFO, then SIGTERM",
         {"Shortcut=1", qorvtest::kDemoShortcut[0], qorvtest::kDemoShortcut[1], qorvtest::kDemoShortcut[2],
          "GlobalUseThreadLoading=0"},
         "",
         "CStageComponentPlayer::Load: the stage is loaded",
         0,
         "SIGTERM"},
        {"the command file as a FIFO",
         {"@$/saves/OPTIONS/OPTIONS.SAV"},
         "",
         nullptr,
         1,
         "cannot read the command file"},
        {"the picture as a FIFO",
         {"@run.cmd"},
         "RenderFrame($/saves/OPTIONS/OPTIONS.SAV)\nQuit()\n",
         nullptr,
         1,
         "cannot write"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        qorvtest::TempDir folder;
        const std::string fifo = folder.File("saves/OPTIONS/OPTIONS.SAV");
        ASSERT_TRUE(qorvtest::MakeSpecial(qorvtest::Special::Fifo, fifo));
        if (!c.commands.empty())
            folder.Write("run.cmd", InFolder(c.commands, folder.Path()));
        // The keys that take the demo's game script through its walk to the
        // end of the game area.
        folder.Write("input.txt", qorvtest::DemoWalkInput(4000));
        std::vector<std::string> arguments;
        for (const std::string& argument : c.arguments)
            arguments.push_back(InFolder(argument, folder.Path()));
        arguments.push_back("SaveRoot=" + folder.File("saves"));
        qorvtest::ChildOptions options;
        options.workingFolder = folder.Path();
        options.watchdogSeconds = 60;
        if (c.signalAfter) {
            const std::string awaited = c.signalAfter;
            options.signal = SIGTERM;
            options.signalWhen = [awaited](const std::string& output) {
                return output.find(awaited) != std::string::npos;
            };
        }
        const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
        ASSERT_TRUE(run.started);
        ASSERT_FALSE(run.timedOut) << run.output;
        ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
        EXPECT_EQ(qorvtest::FileTypeAt(fifo), unsigned(S_IFIFO)) << "left a FIFO";
    }
}

} // namespace qorvspecialfilestest
