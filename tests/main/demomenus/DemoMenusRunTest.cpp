// The menus' walk of the demo data root: qorv on the demo root, entered by
// the shortcut into the world "W1" at "View0", with the walk's command file
// (tools/run/demo-menus.cmd) and its input (tools/run/demo-menus-input.txt).
// A click takes the clock; Escape then plays the pause menu (focus on "Continue", the hints
// "Validate" over "Back" at the bottom right); the arrow down moves the
// focus to "Options", Enter opens the options, the arrow left twice turns
// the music from 5 to 3, Backspace saves the options and closes them; down to
// "Save", Enter asks the pop-up whether to overwrite the save, Enter answers
// "Yes" and the game is saved; down to "Quit", Enter goes back to the title,
// which now offers "Continue" below "New game": the arrow down and Enter
// continue the saved game, the save/load context loads it and the game plays
// again at the saved view. The checks are DemoMenus.h's. Enter alone there
// validates "New game": a new game, the clock back on its wall.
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

// The menus' walk in the folder, with that input.
qorvtest::ChildResult RunMenus(const qorvtest::TempDir& folder, const std::string& input)
{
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
                                                "InputScript=" + input,
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    return qorvtest::RunChild(QORV_PROGRAM, arguments, options);
}

} // namespace

TEST(DemoMenus, PauseOptionsSaveQuitAndContinueWalkThroughTheMenus)
{
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run = RunMenus(folder, Source("demo-menus-input.txt").string());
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

// The same walk without the arrow down on the title: Enter validates "New
// game", the first entry, although a game is saved. The game starts anew,
// not at the saved view: the shortcut's "View0" with the clock, taken before
// the save, back on its wall.
TEST(DemoMenus, NewGameOnTheTitleStartsAnewThoughAGameIsSaved)
{
    qorvtest::TempDir folder;
    std::string input = qorvtest::TempDir::Read(Source("demo-menus-input.txt").string());
    for (const char* line : {"645 key 0xD0 down\n", "647 key 0xD0 up\n"}) {
        const size_t at = input.find(line);
        ASSERT_NE(at, std::string::npos) << line;
        input.erase(at, std::string(line).size());
    }
    folder.Write("new-game-input.txt", input);
    const qorvtest::ChildResult run = RunMenus(folder, folder.File("new-game-input.txt"));
    ASSERT_TRUE(run.exited) << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    const std::string& log = run.output;
    const size_t saved = log.find("info: Menu: a game is saved\n");
    const size_t started = log.find("info: Menu: the title starts a new game\n");
    ASSERT_NE(saved, std::string::npos) << log;
    ASSERT_NE(started, std::string::npos) << log;
    EXPECT_LT(saved, started);
    EXPECT_EQ(log.find("the title continues the saved game"), std::string::npos);
    EXPECT_EQ(log.find("info: Game: the saved view", started), std::string::npos) << log;
    EXPECT_NE(log.find("info: Game: the world enters\ninfo: View0\n", started), std::string::npos) << log;

    using namespace qorvtest::demomenus;
    std::map<std::string, Box> boxes =
        LayoutBoxes(qorvtest::TempDir::Read((DemoRoot() / KdDemoDataRoot::kLayoutFile).string()));
    ASSERT_TRUE(boxes.count("W1_Clock"));
    const qorvtest::Picture world = ReadMenusPicture(folder.Path(), "demo-loaded.bmp");
    EXPECT_GT(CountOf(world, boxes["W1_Clock"], KdDemoTitleScene::kClockColour), Area(boxes["W1_Clock"]) / 2)
        << "the clock back on its wall";
}
