// The mini-game player in the running program: the demo root with a
// mini-game row, its intro, extro and two dialogue steps, a game script that
// plays it through "ComponentPlayerMiniGame::Play" when the game area
// starts, and the mini-game's script that builds its group on "OnBoot" and
// prints every event it hears; the area ends when "OnNextContext" comes. A
// second run cancels the mini-game from its first step's end. An input
// script validates the dialogue lines with Enter; the stage shows the lines on file backgrounds, the default
// picture standing in for the close view's. The runs load on the main thread, as the other runs do; one more
// plays the same mini-game with thread loading on: a command file's frame waits for the loading thread, so
// the frames the input script counts are the same however busy the machine is. The theme choice, with
// thread loading on, asks its question with Anna's two themes; a Cancel key press while it stands gives the
// choice up (in the main mode the give-up goes through the pause screen: QorvPauseGiveUpRunTest).
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvminigameplayerruntest {

namespace {

// The game's script; the mini-game's handlers print what they hear, and
// with cancel the first step's end cancels the mini-game.
std::string GamePack(bool cancel)
{
    return std::string(R"(
extern class ComponentPlayerMiniGame
  method Play
  method LoadFromDialog
  method Cancel
end
extern class StepComponent
  method operator=
  method GetId
end
extern class DebugConsole
  method Print
end
extern class AreaGame
  method Exit
end
machine AeaGame
  trigger OnStart @always @started
end
machine LowListener
  trigger OnNextContext @takeTwo @next
end
machine MiniGameTalk
  trigger OnBoot @takeTwo @boot
  trigger OnLoad @takeTwo @loaded
  trigger OnEndStep @takeEnd @ended
  trigger OnUnload @takeTwo @unloaded
end
global ComponentPlayerMiniGame player autonew
global DebugConsole console autonew
global Convert convert autonew
global AreaGame area autonew
global AeaGame aeaGame autonew
global LowListener lowListener autonew
global MiniGameTalk mgdTalk autonew
code
always:
  open
  bool true
  close
  return
takeTwo:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
takeEnd:
  open
  local string a
  store a
  local StepComponent s
  store s
  bool true
  close
  return
started:
  open
  this
  load lowListener
  bool true
  call 1 setActive
  this
  load player
  str Hall
  str Anna
  str mgdTalk
  call 3 Play
  close
  return
boot:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "event OnBoot"
  call 1 Print
  this
  load player
  float 0.0
  str C
  str Dialog
  call 3 LoadFromDialog
  this
  load player
  float 0.0
  str C
  str Dialog
  call 3 LoadFromDialog
  close
  return
loaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "event OnLoad"
  call 1 Print
  close
  return
ended:
  open
  local string name
  store name
  local StepComponent step
  store step
  this
  load console
  str "event OnEndStep"
  call 1 Print
  this
  load console
  this
  load name
  call 1 Print
  this
  load console
  this
  load convert
  this
  load step
  call 0 GetId
  call 1 IntToString
  call 1 Print
)") +
           (cancel ? R"(
  this
  load player
  call 0 Cancel
)"
                   : "") +
           R"(
  close
  return
unloaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "event OnUnload"
  call 1 Print
  close
  return
next:
  open
  local string from
  store from
  local string name
  store name
  this
  load console
  str "event OnNextContext"
  call 1 Print
  this
  load console
  this
  load from
  call 1 Print
  this
  load area
  call 0 Exit
  close
  return
)";
}

qorvtest::ChildResult RunMiniGame(qorvtest::TempDir& folder, bool cancel, bool threadLoading = false)
{
    const std::string root = folder.File("root");
    const std::filesystem::path demo = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    EXPECT_TRUE(std::filesystem::is_directory(demo)) << demo;
    std::filesystem::copy(demo, root, std::filesystem::copy_options::recursive);
    std::string error;
    EXPECT_TRUE(qorvtest::WriteGamePack(root, "Game", GamePack(cancel), error)) << error;
    const std::string dictionary = "root/CrossPlatform/Common/Standard/Dictionary/";
    // Lines on the close view: the file backgrounds fall back to the default picture.
    folder.Write(dictionary + "Dialog/mgdTalk.txt", "UID\tText\tCharacterID\tCameraProfile\r\n"
                                                    "mgdTalk_None_Intro_01\tHello.\tKelm\tClose\r\n"
                                                    "mgdTalk_None_0_01\tFirst.\tKelm\tClose\r\n"
                                                    "mgdTalk_None_1_01\tSecond.\tKelm\t\r\n"
                                                    "mgdTalk_None_Extro_01\tBye.\tKelm\t\r\n");
    folder.Write(dictionary + "Feature/Config.txt",
                 "Key\tValue\r\nStageComponentPlayer_BackGenerator\tFile\r\n");
    folder.Write(dictionary + "Feature/MiniGame.txt",
                 "Id\tMaxScore\tTime\tLead\tOrder\tType\tF1\tF2\tCounted\tText\r\n"
                 "mgdTalk\t0\t\t\t1\tMgdDialog\t\t\t1\t\r\n");
    // The dialogue lines wait for the validation: Enter (scan code 0x1C)
    // every few frames while the mini-game plays.
    std::string input;
    for (int frame = 20; frame <= 400; frame += 10)
        input += std::to_string(frame) + " key 0x1C down\n" + std::to_string(frame + 1) + " key 0x1C up\n";
    folder.Write("input.txt", input);
    std::string frames;
    for (int frame = 0; frame < 2000; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {
        "DataRoot=" + root,  "Shortcut=1",
        "BootUseThread=0",   std::string("GlobalUseThreadLoading=") + (threadLoading ? "1" : "0"),
        "DebugConsoleLog=1", "InputScript=" + folder.File("input.txt"),
        "@frames.cmd",       "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    return qorvtest::RunChild(QORV_PROGRAM, arguments, options);
}

// The theme choice: the game script enables Anna's two themes and plays the
// choice through "ComponentPlayerMiniGame::PlayTheme"; the choice's script
// prints what it hears.
const char* kThemePack = R"(
extern class ComponentPlayerMiniGame
  method PlayTheme
end
extern class InfoManager
  method SetEnabled
end
extern class DebugConsole
  method Print
end
machine AeaGame
  trigger OnStart @always @started
end
machine ThemeChoice
  trigger OnLoad @takeTwo @loaded
  trigger OnUnload @takeTwo @unloaded
end
global ComponentPlayerMiniGame player autonew
global InfoManager info autonew
global DebugConsole console autonew
global AeaGame aeaGame autonew
global ThemeChoice mgdThemeChoiceAnna autonew
code
always:
  open
  bool true
  close
  return
takeTwo:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
started:
  open
  this
  load info
  bool true
  str T1
  str Theme
  call 3 SetEnabled
  this
  load info
  bool true
  str T2
  str Theme
  call 3 SetEnabled
  this
  load player
  str Hall
  str Anna
  call 2 PlayTheme
  close
  return
loaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "event OnLoad"
  call 1 Print
  close
  return
unloaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "event OnUnload"
  call 1 Print
  close
  return
)";

qorvtest::ChildResult RunThemeChoice(qorvtest::TempDir& folder, const std::string& input)
{
    const std::string root = folder.File("root");
    const std::filesystem::path demo = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    EXPECT_TRUE(std::filesystem::is_directory(demo)) << demo;
    std::filesystem::copy(demo, root, std::filesystem::copy_options::recursive);
    std::string error;
    EXPECT_TRUE(qorvtest::WriteGamePack(root, "Game", kThemePack, error)) << error;
    const std::string dictionary = "root/CrossPlatform/Common/Standard/Dictionary/";
    folder.Write(dictionary + "Dialog/Anna.txt", "UID\tText\tCharacterID\tCameraProfile\r\n"
                                                 "Anna_Theme_Question_01\tWhat about?\tAnna\t\r\n"
                                                 "Anna_Theme_T1_01\tThe key.\tKelm\t\r\n"
                                                 "Anna_Theme_T2_01\tThe door.\tKelm\t\r\n");
    folder.Write(dictionary + "Feature/Config.txt",
                 "Key\tValue\r\nStageComponentPlayer_BackGenerator\tFile\r\n");
    folder.Write(dictionary + "Feature/Theme.txt", "Id\tText\tCharacter\r\nT1\t\tAnna\r\nT2\t\tAnna\r\n");
    folder.Write("input.txt", input);
    std::string frames;
    for (int frame = 0; frame < 600; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + root,
                                                "Shortcut=1",
                                                "BootUseThread=0",
                                                "DebugConsoleLog=1",
                                                "InputScript=" + folder.File("input.txt"),
                                                "@frames.cmd",
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    return qorvtest::RunChild(QORV_PROGRAM, arguments, options);
}

void ExpectCleanEnd(const qorvtest::ChildResult& run)
{
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("error: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("runtime error"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("LeakSanitizer"), std::string::npos) << run.output;
}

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

TEST(QorvMiniGamePlayerRun, TheGameScriptPlaysAMiniGameWhoseEventsComeInOrder)
{
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run = RunMiniGame(folder, false);
    ExpectCleanEnd(run);
    ExpectInOrder(run.output, {"info: event OnBoot\n", "info: event OnLoad\n",
                               "info: event OnEndStep\ninfo: mgdTalk\ninfo: 0\n",
                               "info: event OnEndStep\ninfo: mgdTalk\ninfo: 1\n", "info: event OnUnload\n",
                               "info: event OnNextContext\ninfo: ComponentPlayerMiniGame\n"});
    EXPECT_NE(run.output.find("CRewardMiniGame::Play: the result of \"mgdTalk\" is shown"), std::string::npos)
        << "a won mini-game, first of its group\n"
        << run.output;
    ExpectInOrder(run.output, {"CStageComponentPlayer::Load: the stage is loaded with the file backgrounds",
                               "CStageComponentBackGeneratorFile::Load: \"Hall_Back_Close\" from \"",
                               "Default_Back.ZAVZ\"", "info: event OnLoad\n"});
    EXPECT_EQ(run.output.find("the back stays empty"), std::string::npos) << run.output;
}

TEST(QorvMiniGamePlayerRun, ACancelDuringTheFirstStepGivesUpWithoutTheSecond)
{
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run = RunMiniGame(folder, true);
    ExpectCleanEnd(run);
    EXPECT_NE(run.output.find("CComponentPlayerMiniGame: \"mgdTalk\" is given up"), std::string::npos)
        << run.output;
    ExpectInOrder(run.output, {"info: event OnEndStep\ninfo: mgdTalk\ninfo: 0\n",
                               "CComponentPlayerMiniGame: \"mgdTalk\" is given up", "info: event OnUnload\n",
                               "info: event OnNextContext\n"});
    EXPECT_EQ(run.output.find("info: 1\n"), std::string::npos) << "no second step\n" << run.output;
}

TEST(QorvMiniGamePlayerRun, WithThreadLoadingTheEventsComeInTheSameOrder)
{
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run = RunMiniGame(folder, false, true);
    ExpectCleanEnd(run);
    ExpectInOrder(run.output, {"info: event OnBoot\n", "info: event OnLoad\n",
                               "info: event OnEndStep\ninfo: mgdTalk\ninfo: 0\n",
                               "info: event OnEndStep\ninfo: mgdTalk\ninfo: 1\n", "info: event OnUnload\n",
                               "info: event OnNextContext\ninfo: ComponentPlayerMiniGame\n"});
    EXPECT_EQ(run.output.find("no loading thread"), std::string::npos) << "the loads ran on their thread";
    EXPECT_EQ(run.output.find("a background load has not finished"), std::string::npos) << run.output;
}

TEST(QorvMiniGamePlayerRun, ACancelKeyDuringTheThemeQuestionGivesTheChoiceUp)
{
    qorvtest::TempDir folder;
    // Cancel (Backspace) once the question stands, well after the fade-in.
    const qorvtest::ChildResult run = RunThemeChoice(folder, "150 key 0x0E down\n152 key 0x0E up\n");
    ExpectCleanEnd(run);
    // The question stands with both themes when the key comes; the choice
    // is given up and no theme's mini-game follows.
    ExpectInOrder(run.output,
                  {"info: event OnLoad\n", "\"Anna_Theme_Question\" asks 2 answers",
                   "CComponentPlayerMiniGame: \"mgdThemeChoiceAnna\" is given up", "info: event OnUnload\n"});
    EXPECT_EQ(run.output.find("mgdT1"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("mgdT2"), std::string::npos) << run.output;
}

TEST(QorvMiniGamePlayerRun, WithoutTheCancelKeyTheThemeQuestionWaitsForItsAnswer)
{
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run = RunThemeChoice(folder, "");
    ExpectCleanEnd(run);
    EXPECT_NE(run.output.find("\"Anna_Theme_Question\" asks 2 answers"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("is given up"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("info: event OnUnload\n"), std::string::npos) << "still asking\n" << run.output;
}

} // namespace qorvminigameplayerruntest
