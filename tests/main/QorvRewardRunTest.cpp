// The result screens in the running program, each with a screen of the
// title screen's layout, whose background the picture taken while the
// screen waits shows where the game area alone leaves the picture black.
// The final result: a test root (the demo root with a "Game" pack of its own
// and "UI/HRewardFinal") whose game script starts "RewardFinal::Play" as the
// game area starts; the screen loads its HUD, fades in and raises "OnIntro",
// which the script prints; Enter validates it, it fades out and unloads, and
// the script hears "OnNextContext". The mini-game result: the "MG_Dial" test
// root with "UI/HRewardMiniGame", whose mini-game's script wins it as it
// enters observation; the result screen follows, its "OnIntro" carries
// "MG_Dial", Enter closes it and the mini-game unloads. Each run ends with 0
// and no error line.
#include "tests/main/ChildProcess.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"
#include "tests/support/game/MiniGameDialRoot.h"
#include "tests/support/game/ScriptedInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/animation/PAnimationEngine.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PDatabaseLoading.h"
#include "engine/geometry/PGeometryEngine.h"
#include "engine/render/PRenderEngine.h"
#include "tools/dataroot/KdDemoTitleScene.h"

// This file's own names, apart from those of the files built with it.
namespace qorvrewardruntest {

namespace {

const char* const kGamePack = R"(
extern class RewardFinal
  method Play
end
extern class DebugConsole
  method Print
end
machine AeaGame
  trigger OnStart @always @started
end
machine sceReward
  trigger OnIntro @take2 @intro
  trigger OnNextContext @take2 @next
end
global RewardFinal reward autonew
global DebugConsole console autonew
global AeaGame aeaGame autonew
global sceReward sceReward autonew
code
always:
  open
  bool true
  close
  return
take2:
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
  load sceReward
  bool true
  call 1 setActive
  this
  load reward
  call 0 Play
  close
  return
intro:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Reward OnIntro"
  call 1 Print
  this
  load console
  this
  load a
  call 1 Print
  close
  return
next:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Reward OnNextContext"
  call 1 Print
  close
  return
)";

// A result screen "UI/<name>/<name>.ZAVZ": the title screen's objects.
bool WriteRewardScene(const std::string& root, const std::string& name, std::string& error)
{
    const bool start = !Zaviz::isInitialised();
    if (start && (Zaviz::PRenderEngine::addHooks() != Zaviz::P_OK ||
                  Zaviz::PAnimationEngine::addHooks() != Zaviz::P_OK ||
                  Zaviz::PGeometryEngine::addHooks() != Zaviz::P_OK || Zaviz::initialise() != Zaviz::P_OK)) {
        error = "the engine does not start";
        return false;
    }
    const std::string folder = root + "/CrossPlatform/Common/Standard/UI/" + name;
    std::filesystem::create_directories(folder);
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t id =
        Zaviz::PDatabase::createDatabase((name + ".ZAVZ").c_str(), ("file:" + folder).c_str(), &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    bool written = database && KdDemoTitleScene::Fill(database, error);
    if (database) {
        database->setLoaded();
        written = written && Zaviz::Extra::saveDatabaseToFile(id, true) == Zaviz::P_OK;
        Zaviz::Extra::releaseDatabase(id);
    }
    if (start)
        Zaviz::terminate();
    return written;
}

// Whether the pixel left of the centre has one of the screen's background
// colours; false for black or a picture that cannot be read.
bool ShowsBackground(const std::string& bytes)
{
    qorvtest::Picture picture;
    if (!qorvtest::ReadPicture(bytes, picture))
        return false;
    const uint8_t* rgb = picture.At(picture.width / 4, picture.height / 2);
    for (const uint8_t* colour : KdDemoTitleScene::kBackgroundColours) {
        if (rgb[0] == colour[0] && rgb[1] == colour[1] && rgb[2] == colour[2])
            return true;
    }
    return false;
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

TEST(QorvRewardRun, TheFinalResultIntroducesItselfShowsItsScreenAndLeavesOnTheValidation)
{
    qorvtest::TempDir folder;
    const std::string root = folder.File("root");
    const std::filesystem::path demo = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    ASSERT_TRUE(std::filesystem::is_directory(demo)) << demo;
    std::filesystem::copy(demo, root, std::filesystem::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(root, "Game", kGamePack, error)) << error;
    ASSERT_TRUE(WriteRewardScene(root, "HRewardFinal", error)) << error;

    // The game area is shown black by frame 10; the result has faded in by
    // frame 80; Enter is pressed at frame 100.
    constexpr int kValidateFrame = 100;
    std::string frames;
    for (int frame = 0; frame < 200; ++frame) {
        if (frame == 10)
            frames += "RenderFrame(before.bmp)\n";
        else if (frame == 80)
            frames += "RenderFrame(reward.bmp)\n";
        else
            frames += "Animate(0.1)\n";
    }
    folder.Write("run.cmd", frames + "Quit()\n");
    qorvtest::ScriptedInput input;
    input.Key(kValidateFrame, 0x1C, true).Key(kValidateFrame + 2, 0x1C, false);
    folder.Write("input.txt", input.GetText());
    const std::vector<std::string> arguments = {"DataRoot=" + root,
                                                "Shortcut=1",
                                                "DebugConsoleLog=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "FixedAnimationUpdateTime=1",
                                                "InputScript=input.txt",
                                                "@run.cmd",
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "App failed", "runtime error", "LeakSanitizer"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    const size_t intro = run.output.find("info: Reward OnIntro\ninfo: RewardFinal\n");
    const size_t picture = run.output.find("wrote \"reward.bmp\"");
    const size_t next = run.output.find("info: Reward OnNextContext\n");
    ASSERT_NE(intro, std::string::npos) << run.output;
    ASSERT_NE(picture, std::string::npos) << run.output;
    ASSERT_NE(next, std::string::npos) << run.output;
    EXPECT_LT(intro, picture);
    EXPECT_LT(picture, next) << "the screen waits for the validation";
    EXPECT_FALSE(ShowsBackground(qorvtest::TempDir::Read(folder.File("before.bmp"))));
    EXPECT_TRUE(ShowsBackground(qorvtest::TempDir::Read(folder.File("reward.bmp"))))
        << "the result's background";
}

TEST(QorvRewardRun, AWonMiniGameShowsItsResultWhichTheScriptHearsWithTheMiniGamesName)
{
    qorvtest::TempDir folder;
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    // The mini-game's script wins it as it enters observation; a listener
    // of the result screen's events prints its "OnIntro".
    qorvtest::MiniGameDialScript script;
    script.externs = "extern class MiniGameManager\n  method SetWin\nend\n"
                     "machine SceReward\n  trigger OnIntro @take2 @rewardIntro\nend\n";
    script.globals = "global MiniGameManager games autonew\nglobal SceReward sceReward autonew\n";
    script.onBegin = "  this\n  load sceReward\n  bool true\n  call 1 setActive\n";
    // Arguments are pushed last first.
    script.onEnterObservation = R"(  this
  load console
  str "MG_Dial won"
  call 1 Print
  this
  load games
  bool true
  str "MG_Dial"
  call 2 SetWin
  this
  load mgi
  bool true
  call 1 SetFinishedWanted
)";
    script.code = R"(rewardIntro:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Result OnIntro"
  call 1 Print
  this
  load console
  this
  load a
  call 1 Print
  this
  load console
  this
  load b
  call 1 Print
  close
  return
)";
    std::string error;
    const std::string root = folder.File("root");
    ASSERT_TRUE(qorvtest::WriteMiniGameDialRoot(demoRoot.string(), root, script, error)) << error;
    ASSERT_TRUE(WriteRewardScene(root, "HRewardMiniGame", error)) << error;

    // The mini-game is won once it observes; its result has faded in by
    // frame 120; Enter is pressed at frame 140.
    constexpr int kValidateFrame = 140;
    std::string frames;
    for (int frame = 0; frame < 260; ++frame) {
        if (frame == 10)
            frames += "RenderFrame(before.bmp)\n";
        else if (frame == 120)
            frames += "RenderFrame(result.bmp)\n";
        else
            frames += "Animate(0.1)\n";
    }
    folder.Write("frames.cmd", frames + "Quit()\n");
    qorvtest::ScriptedInput input;
    input.Key(kValidateFrame, 0x1C, true).Key(kValidateFrame + 2, 0x1C, false);
    folder.Write("input.txt", input.GetText());
    std::vector<std::string> arguments = {"DataRoot=" + root,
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
    ExpectInOrder(run.output, {"info: OnEnterObservation\n", "info: MG_Dial won\n",
                               "CRewardMiniGame::Play: the result of \"MG_Dial\" is shown",
                               "info: Result OnIntro\ninfo: RewardMiniGame\ninfo: MG_Dial\n",
                               "wrote \"result.bmp\"", "info: OnUnload\n", "info: OnNextContext\n"});
    EXPECT_FALSE(ShowsBackground(qorvtest::TempDir::Read(folder.File("before.bmp"))));
    EXPECT_TRUE(ShowsBackground(qorvtest::TempDir::Read(folder.File("result.bmp"))))
        << "the result screen's background";
}

} // namespace qorvrewardruntest
