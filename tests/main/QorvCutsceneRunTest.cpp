// A cutscene in the running program: a test root (the demo root with a
// "Game" pack, the timeline "Cutscene/Intro", the scene "World/Cut_Intro"
// and a dialogue table of its own) taken into the game area by the
// shortcut, whose script plays "Intro" with "CutscenePlayer::PlaySimple":
// the cutscene loads (its own script hears "OnLoad"), plays while a picture
// is taken (its subtitle line drawn in its colour in "CS_DialogZone"),
// ends by itself, and the game script hears "OnNextContext"; the
// run ends with 0 and no error line. A quick-time cutscene "Chase" played
// with "CutscenePlayer::PlayQTE" asks for the pad's QteButton1 in its
// "OnBeginQTE": a pad pressing it reaches the end and wins; a pad pressing
// nothing fails ("OnFailQTE"), loses the row and meets the result state,
// which shows the mini-game result screen.
#include "engine/animation/PAnimationEngine.h"
#include "engine/animation/data/PAnimation.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdCutsceneTimeline.h"
#include "framework/media/KdMediaEngine.h"
#include "tests/main/ChildProcess.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"
#include "tests/support/game/TemplateScene.h"
#include "tools/dataroot/KdDemoTitleScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvcutsceneruntest {

namespace {

constexpr char kStandard[] = "root/CrossPlatform/Common/Standard/";

// The game script plays the cutscene when the area starts and prints what
// the cutscene raises.
const char* const kGamePack = R"(
extern class CutscenePlayer
  method PlaySimple
end
extern class DebugConsole
  method Print
end
machine AeaGame
  trigger OnStart @always @started
end
machine Intro
  trigger OnLoad @take2 @loaded
end
machine sceCutscene
  trigger OnNextContext @take2 @next
end
global CutscenePlayer cutscene autonew
global DebugConsole console autonew
global AeaGame aeaGame autonew
global Intro Intro autonew
global sceCutscene sceCutscene autonew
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
  load sceCutscene
  bool true
  call 1 setActive
  this
  load cutscene
  str "Intro"
  call 1 PlaySimple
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
  str "Cutscene OnLoad"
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
  str "OnNextContext"
  call 1 Print
  close
  return
)";

// The quick-time game script: "Chase" plays at the area's start in Gameplay
// mode, asks for QteButton1 within 3 s at each "OnBeginQTE", and the
// failure and the end are printed.
const char* const kChasePack = R"(
extern class CutscenePlayer
  method PlayQTE
  method SetPlayerMode
  method SetQTEParams
end
extern class DebugConsole
  method Print
end
machine AeaGame
  trigger OnStart @always @started
end
machine Chase
  trigger OnLoad @take2 @gameplay
  trigger OnBeginQTE @take2 @begin
end
machine sceCutscene
  trigger OnFailQTE @take2 @failed
  trigger OnNextContext @take2 @next
end
global CutscenePlayer cutscene autonew
global DebugConsole console autonew
global AeaGame aeaGame autonew
global Chase Chase autonew
global sceCutscene sceCutscene autonew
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
  load sceCutscene
  bool true
  call 1 setActive
  this
  load cutscene
  str "Chase"
  call 1 PlayQTE
  close
  return
gameplay:
  open
  local string a
  store a
  local string b
  store b
  this
  load cutscene
  str "Gameplay"
  call 1 SetPlayerMode
  close
  return
begin:
  open
  local string a
  store a
  local string b
  store b
  this
  load cutscene
  str "QteButton1"
  str ""
  str "QteButton"
  float 1.0
  call 4 SetQTEParams
  this
  load console
  str "OnBeginQTE"
  call 1 Print
  close
  return
failed:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "OnFailQTE"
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
  str "OnNextContext"
  call 1 Print
  close
  return
)";

// "Chase": Progress0 of 3 s asks for the input, Progress1 of 2 s is the
// last; Fail0 of 1 s. Animations name the progress sequences (no actor of
// the scene plays them).
std::string ChaseTimeline()
{
    qorvtest::TemplateScene timeline("Chase.ZAVZ");
    Zaviz::PDatabase* database = timeline.GetDatabase();
    EXPECT_TRUE(KdWriteCutsceneSequence(database, "Chase", "Progress0", 3.0f, {}));
    EXPECT_TRUE(KdWriteCutsceneSequence(database, "Chase", "Progress1", 2.0f, {}));
    EXPECT_TRUE(KdWriteCutsceneSequence(database, "Chase", "Fail0", 1.0f, {}));
    for (const char* name : {"Runner_Progress0", "Runner_Progress1", "Runner_Fail0"})
        EXPECT_NE(Zaviz::createAndAddObject<Zaviz::PAnimation>(database, name), nullptr);
    return timeline.Save();
}

// The timeline: "Simple" of 8 s whose line shows at 0.1 s.
std::string Timeline()
{
    qorvtest::TemplateScene timeline("Intro.ZAVZ");
    KdCutsceneEventRecord line;
    line.time = 0.1f;
    const char* values[kCutsceneAttributeCount] = {"", "Line", "Dialog", "", "PlayDialog", "Intro_L1", "No"};
    for (uint32_t i = 0; i < kCutsceneAttributeCount; ++i)
        line.values[i] = values[i];
    EXPECT_TRUE(KdWriteCutsceneSequence(timeline.GetDatabase(), "Intro", "Simple", 8.0f, {line}));
    return timeline.Save();
}

// The scene: a camera and nothing to draw.
std::string Scene()
{
    qorvtest::TemplateScene scene("Cut_Intro.ZAVZ");
    Zaviz::Extra::createSimpleCamera(scene.GetRoot(), 0, 0, 5);
    return scene.Save();
}

// The demo root copied with the pack, the cutscenes' timelines, their scene,
// a dialogue table and the mini-game table ("Chase" names "Cut_Intro").
void MakeRoot(const qorvtest::TempDir& folder, const char* pack)
{
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    std::filesystem::copy(demoRoot, folder.File("root"), std::filesystem::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(folder.File("root"), "Game", pack, error)) << error;
    ASSERT_EQ(Zaviz::PRenderEngine::addHooks(), Zaviz::P_OK);
    ASSERT_EQ(Zaviz::PAnimationEngine::addHooks(), Zaviz::P_OK);
    ASSERT_EQ(KdMediaEngine::addHooks(), Zaviz::P_OK);
    ASSERT_EQ(Zaviz::initialise(), Zaviz::P_OK);
    const std::string timeline = Timeline();
    const std::string chase = ChaseTimeline();
    const std::string scene = Scene();
    Zaviz::terminate();
    ASSERT_FALSE(timeline.empty() || chase.empty() || scene.empty());
    folder.Write(std::string(kStandard) + "Cutscene/Intro/Intro.ZAVZ", timeline);
    folder.Write(std::string(kStandard) + "Cutscene/Chase/Chase.ZAVZ", chase);
    folder.Write(std::string(kStandard) + "World/Cut_Intro/Cut_Intro.ZAVZ", scene);
    folder.Write(std::string(kStandard) + "Dictionary/Dialog/Intro.txt",
                 "UID\tText\r\nIntro_L1_01\tHello there.\r\n");
    folder.Write(std::string(kStandard) + "Dictionary/Feature/MiniGame.txt",
                 "Id\tMaxScore\tTime\tGroup\tOrder\tType\tNoCancel\tUVLamp\tInfo\tScene\r\n"
                 "Chase\t100\t\t\t1\tCutscene\t0\t0\t\tCut_Intro\r\n");
}

// Runs qorv on the root with the frames and the settings; the run must end
// with 0 and no error line.
qorvtest::ChildResult RunQorv(const qorvtest::TempDir& folder, int frames, std::vector<std::string> settings)
{
    std::string commands;
    for (int frame = 0; frame < frames; ++frame)
        commands += "Animate(0.1)\n";
    folder.Write("frames.cmd", commands + "Quit()\n");
    std::vector<std::string> arguments = {"DataRoot=" + folder.File("root"),
                                          "Shortcut=1",
                                          "BootUseThread=0",
                                          "GlobalUseThreadLoading=0",
                                          "FixedAnimationUpdateTime=1",
                                          "DebugConsoleLog=1",
                                          "@frames.cmd",
                                          "SaveRoot=" + folder.File("saves")};
    arguments.insert(arguments.end(), settings.begin(), settings.end());
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "App failed", "runtime error"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    return run;
}

} // namespace

TEST(QorvCutsceneRun, APlayedCutsceneEndsIntoTheNextContext)
{
    qorvtest::TempDir folder;
    MakeRoot(folder, kGamePack);
    // The picture well inside the cutscene's 8 s (at 30 animation frames a
    // second), after its fade-in.
    std::string commands;
    for (int frame = 0; frame < 120; ++frame)
        commands += "Animate(0.1)\n";
    commands += "RenderFrame(cutscene.bmp)\n";
    for (int frame = 0; frame < 300; ++frame)
        commands += "Animate(0.1)\n";
    folder.Write("frames.cmd", commands + "Quit()\n");
    const std::vector<std::string> arguments = {"DataRoot=" + folder.File("root"),
                                                "Shortcut=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "FixedAnimationUpdateTime=1",
                                                "DebugConsoleLog=1",
                                                "@frames.cmd",
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "App failed", "runtime error"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    const size_t loaded = run.output.find("info: Cutscene OnLoad\n");
    const size_t picture = run.output.find("wrote \"cutscene.bmp\" (1280x720)");
    const size_t next = run.output.find("info: OnNextContext\n");
    ASSERT_NE(loaded, std::string::npos) << run.output;
    ASSERT_NE(picture, std::string::npos) << run.output;
    ASSERT_NE(next, std::string::npos) << run.output;
    EXPECT_LT(loaded, picture);
    EXPECT_LT(picture, next);

    // The line shown by "PlayDialog" at 0.1 s: glyphs of the subtitle's
    // colour in a band of rows inside "CS_DialogZone" (the screen's centre,
    // the zone's width, a line of its font size), and nowhere else.
    qorvtest::Picture shot;
    ASSERT_TRUE(qorvtest::ReadPicture(qorvtest::TempDir::Read(folder.File("cutscene.bmp")), shot));
    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 720);
    const int32_t halfWidth = int32_t(KdDemoTitleScene::kSubtitleWidth / 2);
    const int32_t halfHeight = KdDemoTitleScene::kSubtitleFontSize;
    const uint8_t* subtitle = KdDemoTitleScene::kSubtitleColour;
    uint32_t inside = 0, outside = 0;
    int32_t inkTop = shot.height, inkBottom = -1;
    for (int32_t y = 0; y < shot.height; ++y)
        for (int32_t x = 0; x < shot.width; ++x) {
            const uint8_t* pixel = shot.At(x, y);
            if (pixel[0] != subtitle[0] || pixel[1] != subtitle[1] || pixel[2] != subtitle[2])
                continue;
            if (x < 640 - halfWidth || x >= 640 + halfWidth || y < 360 - halfHeight ||
                y >= 360 + halfHeight) {
                ++outside;
                continue;
            }
            ++inside;
            inkTop = std::min(inkTop, y);
            inkBottom = std::max(inkBottom, y + 1);
        }
    EXPECT_GT(inside, 200u) << "the line's glyphs in \"CS_DialogZone\"";
    EXPECT_EQ(outside, 0u) << "pixels of the subtitle's colour outside the zone";
    EXPECT_GT(inkBottom - inkTop, halfHeight / 4) << "glyph rows " << inkTop << ".." << inkBottom;
}

TEST(QorvCutsceneRun, AQuickTimeCutsceneWonWithThePromptedButtonAndLostWithout)
{
    qorvtest::TempDir folder;
    MakeRoot(folder, kChasePack);
    // Pad button 0 (QteButton1) pressed and released every 4 frames.
    std::string pressing = "pads 1\n";
    for (int frame = 2; frame < 600; frame += 4)
        pressing += std::to_string(frame) + " pad0 button 0 down\n" + std::to_string(frame + 2) +
                    " pad0 button 0 up\n";
    folder.Write("pressing.txt", pressing);
    folder.Write("idle.txt", "pads 1\n");

    const qorvtest::ChildResult won =
        RunQorv(folder, 600, {"DeviceTypeMouse=0", "InputScript=" + folder.File("pressing.txt")});
    const size_t begin = won.output.find("info: OnBeginQTE\n");
    const size_t wonRow = won.output.find("the mini-game \"Chase\" is won");
    const size_t next = won.output.find("info: OnNextContext\n");
    ASSERT_NE(begin, std::string::npos) << won.output;
    ASSERT_NE(wonRow, std::string::npos) << won.output;
    ASSERT_NE(next, std::string::npos) << won.output;
    EXPECT_LT(begin, wonRow);
    EXPECT_LT(wonRow, next);
    EXPECT_EQ(won.output.find("info: OnFailQTE\n"), std::string::npos) << won.output;

    const qorvtest::ChildResult lost =
        RunQorv(folder, 400, {"DeviceTypeMouse=0", "InputScript=" + folder.File("idle.txt")});
    const size_t failed = lost.output.find("info: OnFailQTE\n");
    const size_t lostRow = lost.output.find("the mini-game \"Chase\" is lost");
    const size_t screen = lost.output.find("the result of \"Chase\" is shown");
    ASSERT_NE(failed, std::string::npos) << lost.output;
    ASSERT_NE(lostRow, std::string::npos) << lost.output;
    ASSERT_NE(screen, std::string::npos) << lost.output;
    EXPECT_LT(failed, lostRow);
    EXPECT_LT(lostRow, screen);
}

} // namespace qorvcutsceneruntest
