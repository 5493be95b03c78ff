// Giving a mini-game up through the pause screen, in the running program:
// a test root (the demo's, with a pause screen of its own written by
// WritePauseMenu) whose game script plays the mini-game "mgdTalk" (an intro
// and two dialogue steps) through "ComponentPlayerMiniGame::Play" in the
// main mode. Escape (the "Pause" command) during the first step opens the
// pause screen over the player; the pause menu offers its entries, Down
// moves to "GiveUp" and Enter chooses it. The mini-game's script prints
// what it hears; when the player has gone ("OnNextContext") it prints the
// mini-game's result and the area exits. Thread loading is on: a command
// file's frame waits for the loading thread, so the frames the input
// script counts are the same however busy the machine is.
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"
#include "tests/support/game/PauseMenuRoot.h"
#include "tests/support/game/ScriptedInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvpausegiveupruntest {

namespace {

// Arguments are pushed last first.
const char* const kGamePack = R"(
extern class ComponentPlayerMiniGame
  method Play
  method LoadFromDialog
end
extern class StepComponent
  method operator=
  method GetId
end
extern class MiniGameManager
  method GetWin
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
global MiniGameManager miniGames autonew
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
  load convert
  this
  load step
  call 0 GetId
  call 1 IntToString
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
  load miniGames
  str mgdTalk
  call 1 GetWin
  jumpifnot @lost
  this
  load console
  str "mgdTalk: won"
  call 1 Print
  jump @told
lost:
  this
  load console
  str "mgdTalk: lost"
  call 1 Print
told:
  this
  load area
  call 0 Exit
  close
  return
)";

constexpr int kEnter = 0x1C;
constexpr int kEscape = 0x01;
constexpr int kDown = 0xD0;

qorvtest::ChildResult RunPause(qorvtest::TempDir& folder, const qorvtest::ScriptedInput& input)
{
    const std::string root = folder.File("root");
    const std::filesystem::path demo = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    EXPECT_TRUE(std::filesystem::is_directory(demo)) << demo;
    std::filesystem::copy(demo, root, std::filesystem::copy_options::recursive);
    std::string error;
    EXPECT_TRUE(qorvtest::WriteGamePack(root, "Game", kGamePack, error)) << error;
    EXPECT_TRUE(qorvtest::WritePauseMenu(root, error)) << error;
    const std::string dictionary = "root/CrossPlatform/Common/Standard/Dictionary/";
    folder.Write(dictionary + "Dialog/mgdTalk.txt", "UID\tText\tCharacterID\tCameraProfile\r\n"
                                                    "mgdTalk_None_Intro_01\tHello.\tKelm\t\r\n"
                                                    "mgdTalk_None_0_01\tFirst.\tKelm\t\r\n"
                                                    "mgdTalk_None_1_01\tSecond.\tKelm\t\r\n"
                                                    "mgdTalk_None_Extro_01\tBye.\tKelm\t\r\n");
    folder.Write(dictionary + "Feature/Config.txt",
                 "Key\tValue\r\nStageComponentPlayer_BackGenerator\tFile\r\n");
    folder.Write(dictionary + "Feature/MiniGame.txt",
                 "Id\tMaxScore\tTime\tLead\tOrder\tType\tF1\tF2\tCounted\tText\r\n"
                 "mgdTalk\t0\t\t\t1\tMgdDialog\t\t\t1\t\r\n");
    folder.Write("input.txt", input.GetText());
    std::string frames;
    for (int frame = 0; frame < 600; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
    const std::vector<std::string> arguments = {
        "DataRoot=" + root,  "Shortcut=1",
        "BootUseThread=0",   "GlobalUseThreadLoading=1",
        "DebugConsoleLog=1", "InputScript=" + folder.File("input.txt"),
        "@frames.cmd",       "SaveRoot=" + folder.File("saves")};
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
    for (const char* failure : {"error: ", "runtime error", "LeakSanitizer"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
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

// Escape while the first step's line stands (it shows from frame 100, and
// Enter would end it); the pause menu plays from frame 148.
constexpr int kPauseFrame = 120;
constexpr int kDownFrame = 160;
constexpr int kChoiceFrame = 180;

// Enter validates the intro's line (it shows from frame 40) before the first step starts.
qorvtest::ScriptedInput IntroValidated()
{
    qorvtest::ScriptedInput input;
    for (int frame = 60; frame < 100; frame += 10)
        input.Tap(frame, kEnter);
    return input;
}

TEST(QorvPauseGiveUpRun, GivingUpFromThePauseMenuEndsTheMiniGameLostWithoutItsSecondStep)
{
    qorvtest::TempDir folder;
    qorvtest::ScriptedInput input = IntroValidated();
    input.Tap(kPauseFrame, kEscape).Tap(kDownFrame, kDown).Tap(kChoiceFrame, kEnter);
    const qorvtest::ChildResult run = RunPause(folder, input);
    ExpectCleanEnd(run);
    // The pause stands over the first step with the main mode's entries
    // (no save); the give-up reaches the player, the pause goes, and the
    // first step ends given up: no second step, no extro, the mini-game lost.
    ExpectInOrder(run.output,
                  {"info: event OnLoad\n", "info: Pause: shown\n", "info: Pause menu: offers Continue\n",
                   "info: Pause menu: offers GiveUp\n", "info: Pause menu: offers Replay\n",
                   "info: Pause menu: offers ExitAreaGame\n", "info: Pause menu: offers Quit\n",
                   "info: Pause menu: on Continue\n", "info: Pause menu: on GiveUp\n",
                   "info: Pause menu: chose GiveUp\n", "CComponentPlayerMiniGame: \"mgdTalk\" is given up",
                   "info: Pause: gone\n", "info: event OnEndStep\ninfo: 0\n", "info: event OnUnload\n",
                   "info: event OnNextContext\n", "info: mgdTalk: lost\n"});
    EXPECT_EQ(run.output.find("offers Save"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("info: event OnEndStep"), run.output.find("info: event OnEndStep\ninfo: 0\n"))
        << "the first step ends once, after the give-up\n"
        << run.output;
    EXPECT_LT(run.output.find("is given up"), run.output.find("info: event OnEndStep")) << run.output;
    EXPECT_EQ(run.output.find("info: 1\n"), std::string::npos) << "no second step\n" << run.output;
}

TEST(QorvPauseGiveUpRun, ContinuingFromThePauseMenuLetsTheMiniGamePlayOnToItsWin)
{
    qorvtest::TempDir folder;
    qorvtest::ScriptedInput input = IntroValidated();
    // Enter chooses the first entry, Continue; then it validates the lines.
    input.Tap(kPauseFrame, kEscape).Tap(kChoiceFrame, kEnter);
    for (int frame = 220; frame < 560; frame += 10)
        input.Tap(frame, kEnter);
    const qorvtest::ChildResult run = RunPause(folder, input);
    ExpectCleanEnd(run);
    ExpectInOrder(run.output,
                  {"info: Pause: shown\n", "info: Pause menu: chose Continue\n", "info: Pause: gone\n",
                   "info: event OnEndStep\ninfo: 0\n", "info: event OnEndStep\ninfo: 1\n",
                   "info: event OnUnload\n", "info: event OnNextContext\n", "info: mgdTalk: won\n"});
    EXPECT_EQ(run.output.find("is given up"), std::string::npos) << run.output;
}

} // namespace qorvpausegiveupruntest
