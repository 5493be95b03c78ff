// A cutscene in the running program: a test root (the demo root with a
// "Game" pack, the timeline "Cutscene/Intro", the scene "World/Cut_Intro"
// and a dialogue table of its own) taken into the game area by the
// shortcut, whose script plays "Intro" with "CutscenePlayer::PlaySimple":
// the cutscene loads (its own script hears "OnLoad"), plays while a picture
// is taken, ends by itself, and the game script hears "OnNextContext"; the
// run ends with 0 and no error line.
#include "engine/animation/PAnimationEngine.h"
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdCutsceneTimeline.h"
#include "framework/media/KdMediaEngine.h"
#include "tests/main/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"
#include "tests/support/game/TemplateScene.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

} // namespace

TEST(QorvCutsceneRun, APlayedCutsceneShowsItsLineAndEndsIntoTheNextContext)
{
    qorvtest::TempDir folder;
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    std::filesystem::copy(demoRoot, folder.File("root"), std::filesystem::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(folder.File("root"), "Game", kGamePack, error)) << error;
    ASSERT_EQ(Zaviz::PRenderEngine::addHooks(), Zaviz::P_OK);
    ASSERT_EQ(Zaviz::PAnimationEngine::addHooks(), Zaviz::P_OK);
    ASSERT_EQ(KdMediaEngine::addHooks(), Zaviz::P_OK);
    ASSERT_EQ(Zaviz::initialise(), Zaviz::P_OK);
    const std::string timeline = Timeline();
    const std::string scene = Scene();
    Zaviz::terminate();
    ASSERT_FALSE(timeline.empty() || scene.empty());
    folder.Write(std::string(kStandard) + "Cutscene/Intro/Intro.ZAVZ", timeline);
    folder.Write(std::string(kStandard) + "World/Cut_Intro/Cut_Intro.ZAVZ", scene);
    folder.Write(std::string(kStandard) + "Dictionary/Dialog/Intro.txt",
                 "UID\tText\r\nIntro_L1_01\tHello there.\r\n");

    // The picture well inside the cutscene's 8 s (at 30 animation frames a second), after its fade-in.
    std::string frames;
    for (int frame = 0; frame < 120; ++frame)
        frames += "Animate(0.1)\n";
    frames += "RenderFrame(cutscene.bmp)\n";
    for (int frame = 0; frame < 300; ++frame)
        frames += "Animate(0.1)\n";
    folder.Write("frames.cmd", frames + "Quit()\n");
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
}
