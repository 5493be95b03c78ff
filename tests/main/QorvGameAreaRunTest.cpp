// The game area's load and unload in the running program: with the shortcut
// the demo root goes straight into the game area, whose log shows each step
// of its load in order, then (the demo's script ending the game) each step of
// its unload in order, before the menu area starts. The run ends with 0 and
// nothing trips the sanitizers, so what the load took the unload gave back.
#include "tests/main/ChildProcess.h"
#include "tests/main/DemoWalk.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The position of each line in the output, in order; npos (with a failure)
// for the first one missing or out of order.
size_t FindInOrder(const std::string& output, const std::vector<std::string>& lines)
{
    size_t from = 0;
    for (const std::string& line : lines) {
        const size_t at = output.find("info: CAreaGame: " + line + "\n", from);
        EXPECT_NE(at, std::string::npos) << "\"" << line << "\" missing or out of order\n" << output;
        if (at == std::string::npos)
            return std::string::npos;
        from = at + 1;
    }
    return from;
}

} // namespace

TEST(QorvGameAreaRun, TheShortcutRunLogsEveryStepOfTheGameAreasLoadAndUnloadInOrder)
{
    qorvtest::TempDir folder;
    std::string frames;
    for (int frame = 0; frame < 1500; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    // The keys that take the demo's script through its walk to the game's end.
    folder.Write("input.txt", qorvtest::DemoWalkInput(1500));
    const std::vector<std::string> arguments = {"Shortcut=1",
                                                qorvtest::kDemoShortcut[0],
                                                qorvtest::kDemoShortcut[1],
                                                qorvtest::kDemoShortcut[2],
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "DebugConsoleLog=1",
                                                "@frames.cmd",
                                                "SaveRoot=" + folder.File("saves"),
                                                "InputScript=" + folder.File("input.txt")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "App failed", "runtime error", "LeakSanitizer"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;

    // The steps the program fills today; the others log that nothing is
    // installed for them.
    const size_t loaded = FindInOrder(
        run.output,
        {"load \"GameAreaSelector\"", "load \"ResetData\"", "load \"ContentList\"",
         "load \"GameAreaComponents\"", "load \"DialogTables\"", "load \"EpisodeParts\"",
         "load \"InfoTables\"", "load \"ScriptPackGame\"", "load \"ConclusionLoad\"",
         "load \"MiniGameTables\"", "load \"GameAreaPostRender\"", "load \"GameAreaStage\"",
         "load \"EpisodeReset\"", "load \"GameAreaCharacters\"", "load \"GameScriptsActive\"",
         "load \"OnLoadEvent\"", "load \"TrophyGameLoad\"", "load \"Session\"", "load \"AmbienceTable\""});
    const size_t unloaded = FindInOrder(
        run.output,
        {"unload \"Session\"", "unload \"TrophyGameLoad\"", "unload \"AmbienceTable\"",
         "unload \"OnLoadEvent\"", "unload \"GameScriptsActive\"", "unload \"GameAreaCharacters\"",
         "unload \"GameAreaStage\"", "unload \"GameAreaPostRender\"", "unload \"ConclusionLoad\"",
         "unload \"ScriptPackGame\"", "unload \"InfoTables\"", "unload \"EpisodeParts\"",
         "unload \"DialogTables\"", "unload \"MiniGameTables\"", "unload \"GameAreaComponents\"",
         "unload \"GameAreaSelector\""});
    ASSERT_NE(loaded, std::string::npos);
    ASSERT_NE(unloaded, std::string::npos);
    EXPECT_LT(loaded, unloaded);
    EXPECT_LT(unloaded, run.output.find("the menu area starts"));
}
