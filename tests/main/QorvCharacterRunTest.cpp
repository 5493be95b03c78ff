// Characters in the running program: a test root (the demo root with the
// table "Feature/Character" and the written character "Anna") taken into
// the game area by the shortcut; the game script loads Anna, prints whether
// she is loaded, sets and reads back her wanted action, unloads her and asks
// for two characters the table does not list. With DebugConsoleLog=1 the
// prints reach the log.
#include "tests/framework/media/animation/AnimatedObjectFixtures.h"
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/CharacterFiles.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvcharacterruntest {

namespace {

// Arguments are pushed last first.
const char* const kGamePack = R"(
extern class AreaGame
  method Exit
end
extern class CharacterManager
  method Load
  method Unload
  method IsLoaded
  method SetWantedAction
  method GetWantedAction
end
extern class DebugConsole
  method Print
end
machine AeaGame
  trigger OnStart @always @started
end
global AreaGame area autonew
global CharacterManager characters autonew
global DebugConsole console autonew
global Convert convert autonew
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
  load characters
  bool true
  bool false
  str "Anna"
  call 3 Load
  this
  load console
  this
  load convert
  this
  load characters
  str "Anna"
  call 1 IsLoaded
  call 1 BoolToString
  call 1 Print
  this
  load characters
  str "Walk"
  str "Anna"
  call 2 SetWantedAction
  this
  load console
  this
  load characters
  str "Anna"
  call 1 GetWantedAction
  call 1 Print
  this
  load characters
  bool false
  str "Anna"
  call 2 Unload
  this
  load console
  this
  load convert
  this
  load characters
  str "Anna"
  call 1 IsLoaded
  call 1 BoolToString
  call 1 Print
  this
  load characters
  bool false
  bool false
  str "Nobody"
  call 3 Load
  this
  load characters
  bool false
  bool false
  str "../x"
  call 3 Load
  this
  load area
  call 0 Exit
  close
  return
)";

// Tab-separated, one row to a character. Anna's row starts her on the action "Idle", so the "Walk"
// the script prints later can only come from its own SetWantedAction, not from the table. She is
// the sole row, which makes "Nobody" and "../x" names that the table does not list.
const char* const kCharacterTable = "Name\tAttitude\tAction\tAnimations\tFacial\r\n"
                                    "Anna\tStand\tIdle\tStand_Idle(S),Stand_Walk(U,2)\t1\r\n";

} // namespace

// Checks one child run by its log alone. The root is prepared on disk first, then the program runs
// the script inside it, and the prints and refusals are searched in the captured output.
TEST(QorvCharacterRun, TheGameScriptLoadsPosesAndUnloadsACharacterByName)
{
    qorvtest::TempDir folder;
    const std::string root = folder.File("root");
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    // The pack, the table and Anna's files go into this copy, so the demo root next to the program
    // stays as it was for the other tests that read it.
    std::filesystem::copy(demoRoot, root, std::filesystem::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(root, "Game", kGamePack, error)) << error;
    const std::string common = "root/CrossPlatform/Common/Standard/";
    folder.Write(common + "Dictionary/Feature/Character.txt", kCharacterTable);
    // The engine runs in the test's own process around the making of Anna's files and is ended
    // before the child starts. The loop between has no fatal assertion, so terminate is reached
    // once the start has succeeded.
    ASSERT_TRUE(animtest::startMediaEngine());
    // Each path comes back relative to the Standard folder, so it takes the same prefix as the
    // table above.
    for (const auto& [path, bytes] :
         qorvtest::CharacterFiles({"Anna", {"Stand_Idle", "Stand_Walk-1"}, {}, {"PhoneAnna"}}))
        folder.Write(common + path, bytes);
    Zaviz::terminate();

    std::string frames;
    // The run is bounded by its frames: 4000 steps of 0.1 make 400 units of animation time for the
    // script to reach its Exit, and Quit() stands after them.
    for (int frame = 0; frame < 4000; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + root,
                                                "Shortcut=1",
                                                "DebugConsoleLog=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "@frames.cmd",
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    // "@frames.cmd" is a bare name, so the child has to start in the folder that holds the file.
    // The data and save roots are passed as paths built from the temporary folder instead.
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    // The order matters: the exit status means something only for a child that started, did not
    // time out and ended by itself. Each fatal check stops the test before a later one reads a
    // meaningless field.
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    // One search for three joined lines checks their order as well as their text: loaded after
    // Load, the action read back, and no longer loaded after Unload. Another log line between them
    // would fail the test.
    EXPECT_NE(run.output.find("info: true\ninfo: Walk\ninfo: false\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("CharacterManager::Load: no character \"Nobody\""), std::string::npos)
        << run.output;
    // A name shaped like a path gets the same answer as any unlisted name. Both refusals must also
    // stay below error level, since the next check allows no "error: " in the output.
    EXPECT_NE(run.output.find("CharacterManager::Load: no character \"../x\""), std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("error: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    // LeakSanitizer heads its report with "ERROR:" in capitals, which the case-sensitive search
    // for "error: " does not match, so its name is looked for separately.
    EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
}

} // namespace qorvcharacterruntest
