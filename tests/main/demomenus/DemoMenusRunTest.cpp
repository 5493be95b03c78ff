// The menus' walk of the demo data root: qorv on the demo root, entered by
// the shortcut into the world "W1" at "View0", with the walk's command file
// (tools/run/demo-menus.cmd) and its input (tools/run/demo-menus-input.txt).
// A click takes the clock; Escape then plays the pause menu (focus on "Continue", the hints
// "Validate" over "Back" at the bottom right); the arrow down moves the
// focus to "Options", Enter opens the options, the arrow left twice turns
// the music from 5 to 3, Backspace saves the options and closes them; down to
// "Save", Enter asks the pop-up whether to overwrite the save, Enter answers
// "Yes" and the game is saved; down to "Quit", Enter goes back to the title,
// where Enter continues the saved game: the save/load context loads it and
// the game plays again at the saved view. The checks are DemoMenus.h's.
#include "tests/main/ChildProcess.h"
#include "tests/main/DemoMenus.h"
#include "tests/support/TempDir.h"
#include "tools/dataroot/KdDemoDataRoot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::filesystem::path& DemoRoot()
{
    static const std::filesystem::path root = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    return root;
}

std::filesystem::path Source(const char* name)
{
    return std::filesystem::path(QORV_DEMO_COMMANDS).parent_path() / name;
}

} // namespace

TEST(DemoMenus, PauseOptionsSaveQuitAndContinueWalkThroughTheMenus)
{
    qorvtest::TempDir folder;
    const std::vector<std::string> arguments = {"DataRoot=" + DemoRoot().string(),
                                                "Shortcut=1",
                                                "Shortcut_AreaGame_Context=WorldInteraction",
                                                "Shortcut_WorldInteraction_SceneId=W1",
                                                "Shortcut_WorldInteraction_ViewId=View0",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "DebugConsoleLog=1",
                                                "PostRenderScene=0",
                                                "@" + Source("demo-menus.cmd").string(),
                                                "InputScript=" + Source("demo-menus-input.txt").string(),
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string& log = run.output;
    for (const char* failure : {"error:", "runtime error", "App failed", "device lost", "is refused",
                                "refused", "has no grid", "Unknown"})
        EXPECT_EQ(log.find(failure), std::string::npos) << failure << "\n" << log;

    qorvtest::ExpectDemoMenusRun(folder.Path(), log,
                                 qorvtest::TempDir::Read((DemoRoot() / KdDemoDataRoot::kLayoutFile).string()),
                                 "W1", "View0");
}
