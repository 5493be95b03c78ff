// The notepad and the information monitor in the running program: a test
// root (the demo root with a "Game" pack, the world "W1" of one view and
// the title's checkered screen standing in for the notepad's book, whose
// "Background" shows the tab's back page, and for the information banner)
// taken into the game area by the shortcut. In the first run the game
// script lets NotepadLaunch open the notepad with its facts first and saves
// the game; the key "N" over the explored view opens the notepad, whose
// book then shows the facts' back page over the view, and the episode save
// holds the "Notepad" section of seven objects. In the second the script
// switches the monitor on and enables a fact: the world's Explore step
// shows the "HInfoMonitor" banner, and the save holds the monitor on. Both
// runs end with 0 and no error line.
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/data/PTexelFormat.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/core/KdSerializer.h"
#include "framework/core/KdSerializerObject.h"
#include "framework/core/KdSerializerSection.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/main/ChildProcess.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"
#include "tests/support/game/TemplateScene.h"
#include "tools/dataroot/KdDemoTitleScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvnotepadruntest {

namespace {

constexpr char kStandard[] = "root/CrossPlatform/Common/Standard/";

// Arguments are pushed last first. The area's start runs the run's own
// lines and plays "W1" from "View1"; the notepad's "OnNextContext", raised
// as it closes, saves the game.
const char* const kGamePackHead = R"(
extern class WorldInteraction
  method Play
end
extern class ComponentPlayerBookNotepad
  method SetEnabled
  method SetStepVisible
end
extern class InfoMonitor
  method SetEnabled
end
extern class InfoManager
  method SetEnabled
end
extern class ContextSaveLoad
  method SaveGame
end
machine AeaGame
  trigger OnStart @always @started
end
machine sceNotepad
  trigger OnNextContext @take2 @save
end
global WorldInteraction world autonew
global ComponentPlayerBookNotepad notepad autonew
global InfoMonitor monitor autonew
global InfoManager info autonew
global ContextSaveLoad saveLoad autonew
global AeaGame aeaGame autonew
global sceNotepad sceNotepad autonew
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
save:
  open
  local string a
  store a
  local string b
  store b
  this
  load saveLoad
  call 0 SaveGame
  close
  return
started:
  open
)";

// The notepad may open, its map and objectives hidden: the facts come first.
const char* const kNotepadStart = R"(
  this
  load sceNotepad
  bool true
  call 1 setActive
  this
  load notepad
  bool true
  call 1 SetEnabled
  this
  load notepad
  bool false
  str "NotepadMap"
  call 2 SetStepVisible
  this
  load notepad
  bool false
  str "NotepadObjective"
  call 2 SetStepVisible
)";

// The monitor on, a fact for it to announce, and the game saved.
const char* const kMonitorStart = R"(
  this
  load monitor
  bool true
  call 1 SetEnabled
  this
  load info
  bool true
  str "FactA"
  str "Fact"
  call 3 SetEnabled
  this
  load saveLoad
  call 0 SaveGame
)";

const char* const kGamePackTail = R"(
  this
  load world
  str "View1"
  str "W1"
  call 2 Play
  close
  return
)";

// "W1": one camera, "View1".
std::string World()
{
    qorvtest::TemplateScene scene("W1.ZAVZ");
    Zaviz::PCameraNode* camera = Zaviz::Extra::createSimpleCamera(scene.GetRoot(), 0, 0, 5.0f);
    EXPECT_TRUE(camera && SetColladaNodeName(camera, "View1"));
    return scene.Save();
}

// The colour of the notepad's back pages.
constexpr uint8_t kBackPageColour[3] = {30, 150, 90};

// A back page of the book: "<name>.dds", 4 by 4 texels of its colour.
std::string BackPage(const std::string& name)
{
    qorvtest::TemplateScene scene((name + ".ZAVZ").c_str());
    auto* texture = Zaviz::createAndAddObject<Zaviz::PTexture>(scene.GetDatabase(), (name + ".dds").c_str());
    EXPECT_NE(texture, nullptr);
    if (!texture)
        return std::string();
    texture->setAutomipmap(false);
    EXPECT_EQ(texture->initialize2D(4, 4, Zaviz::PTexelFormat::kU8x4, 1), Zaviz::P_OK);
    auto* texels = static_cast<uint8_t*>(texture->getImageData(0, 0));
    for (int i = 0; texels && i < 16; ++i) {
        std::memcpy(texels + i * 4, kBackPageColour, 3);
        texels[i * 4 + 3] = 255;
    }
    return scene.Save();
}

// Pixels of the colour in the picture.
uint32_t Pixels(const qorvtest::Picture& picture, const uint8_t colour[3])
{
    uint32_t count = 0;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x)
            count += std::memcmp(picture.At(x, y), colour, 3) == 0 ? 1 : 0;
    return count;
}

// What a picture shows: the pixels of the back page and of the title's
// checker (the banner's own background).
struct Shot {
    uint32_t backPage = 0;
    uint32_t checker = 0;
};

// The run's output and its pictures, those of the frames asked and the last.
struct GameRun {
    std::string output;
    std::vector<Shot> shots;
};

// Runs qorv on the test root: the start's lines, the screens given the
// title's scene, the input; pictures at the frames and after the 400th. The
// run must end with 0 and no error line.
GameRun RunGame(qorvtest::TempDir& folder, const char* start, const std::vector<std::string>& screens,
                const std::string& input, const std::vector<int>& pictureFrames)
{
    GameRun result;
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    std::filesystem::copy(demoRoot, folder.File("root"), std::filesystem::copy_options::recursive);
    std::string error;
    const std::string pack = std::string(kGamePackHead) + start + kGamePackTail;
    EXPECT_TRUE(qorvtest::WriteGamePack(folder.File("root"), "Game", pack, error)) << error;
    EXPECT_EQ(Zaviz::PRenderEngine::addHooks(), Zaviz::P_OK);
    EXPECT_EQ(KdMediaEngine::addHooks(), Zaviz::P_OK);
    EXPECT_EQ(Zaviz::initialise(), Zaviz::P_OK);
    const std::string world = World();
    // The book shows the current tab's back page in its "Background".
    for (const char* page : {"HBook_BackFact", "HBook_BackMap", "HBook_BackPeople", "HBook_BackProgress"})
        folder.Write(std::string(kStandard) + "UI/HBook/" + page + ".ZAVZ", BackPage(page));
    Zaviz::terminate();
    folder.Write(std::string(kStandard) + "World/W1/W1.ZAVZ", world);
    folder.Write(std::string(kStandard) + "Dictionary/Feature/Fact.txt", "Id\tCounted\r\nFactA\t1\r\n");
    const std::string title =
        qorvtest::TempDir::Read(folder.File(std::string(kStandard) + "UI/IBack/IBack.ZAVZ"));
    EXPECT_FALSE(title.empty());
    for (const std::string& screen : screens)
        folder.Write(std::string(kStandard) + screen, title);
    std::string commands;
    std::vector<std::string> pictures;
    for (int frame = 0; frame < 400; ++frame) {
        if (std::find(pictureFrames.begin(), pictureFrames.end(), frame) == pictureFrames.end()) {
            commands += "Animate(0.1)\n";
            continue;
        }
        pictures.push_back("shot" + std::to_string(frame) + ".bmp");
        commands += "RenderFrame(" + pictures.back() + ")\n";
    }
    pictures.push_back("last.bmp");
    folder.Write("frames.cmd", commands + "RenderFrame(last.bmp)\nQuit()\n");
    folder.Write("input.txt", input);
    const std::vector<std::string> arguments = {"DataRoot=" + folder.File("root"),
                                                "Shortcut=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "FixedAnimationUpdateTime=1",
                                                "DebugConsoleLog=1",
                                                "PostRenderScene=0",
                                                "@frames.cmd",
                                                "InputScript=" + folder.File("input.txt"),
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "App failed", "runtime error"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    result.output = run.output;
    for (const std::string& name : pictures) {
        qorvtest::Picture picture;
        EXPECT_TRUE(qorvtest::ReadPicture(qorvtest::TempDir::Read(folder.File(name)), picture)) << name;
        Shot shot;
        shot.backPage = Pixels(picture, kBackPageColour);
        shot.checker = Pixels(picture, KdDemoTitleScene::kBackgroundColours[0]) +
                       Pixels(picture, KdDemoTitleScene::kBackgroundColours[1]);
        result.shots.push_back(shot);
        std::filesystem::remove(folder.File(name));
    }
    return result;
}

// The episode save's section of that name, read into the serializer.
KdSerializerSection* ReadSection(const std::string& episode, KdSerializer& serializer, const char* name)
{
    if (serializer.BeginRead(reinterpret_cast<const uint8_t*>(episode.data()), uint32_t(episode.size())) < 0)
        return nullptr;
    return serializer.FindSection(name);
}

} // namespace

TEST(QorvNotepadRun, NotepadLaunchOverTheViewOpensTheNotepadAndTheSaveKeepsItsTabs)
{
    qorvtest::TempDir folder;
    // "N" (scan code 0x31), NotepadLaunch on the keyboard, at frame 100
    // opens the notepad and at frame 170 closes it.
    const GameRun run =
        RunGame(folder, kNotepadStart, {"UI/HBook/HBook-Notepad.ZAVZ"},
                "100 key 0x31 down\n102 key 0x31 up\n170 key 0x31 down\n172 key 0x31 up\n", {60, 150});
    ASSERT_EQ(run.shots.size(), 3u);
    EXPECT_EQ(run.shots[0].backPage, 0u) << run.output;
    EXPECT_GT(run.shots[1].backPage, 0u) << "the book shows the facts' back page\n" << run.output;
    EXPECT_EQ(run.shots[2].backPage, 0u) << "the notepad closed" << run.output;

    const std::string episode = qorvtest::TempDir::Read(folder.File("saves/GAME/EPISODE1.SAV"));
    KdSerializer serializer(64, 4096, 512, 512);
    KdSerializerSection* notepad = ReadSection(episode, serializer, "Notepad");
    ASSERT_NE(notepad, nullptr) << run.output;
    EXPECT_EQ(notepad->GetObjectCount(), 7u);
    bool launch = false;
    ASSERT_NE(notepad->FindObject("Global"), nullptr);
    EXPECT_TRUE(notepad->FindObject("Global")->ReadBool("NotepadLaunchActive", launch));
    EXPECT_TRUE(launch);
    bool visible = true;
    ASSERT_NE(notepad->FindObject("NotepadMap"), nullptr);
    EXPECT_TRUE(notepad->FindObject("NotepadMap")->ReadBool("Visible", visible));
    EXPECT_FALSE(visible);
}

TEST(QorvNotepadRun, TheWorldsExploreStepShowsTheInformationBannerForANewFact)
{
    qorvtest::TempDir folder;
    // The banner shows for some seconds once the world explores, which the
    // save's thread may delay: a picture every second catches it.
    std::vector<int> frames;
    for (int frame = 20; frame < 400; frame += 10)
        frames.push_back(frame);
    const GameRun run = RunGame(folder, kMonitorStart, {"UI/HInfoMonitor/HInfoMonitor.ZAVZ"}, "", frames);
    uint32_t shown = 0;
    for (const Shot& shot : run.shots)
        shown += shot.checker > 0 ? 1 : 0;
    EXPECT_GT(shown, 0u) << "the banner shows over the view\n" << run.output;
    EXPECT_EQ(run.shots.back().checker, 0u) << "and goes";

    const std::string episode = qorvtest::TempDir::Read(folder.File("saves/GAME/EPISODE1.SAV"));
    KdSerializer serializer(64, 4096, 512, 512);
    KdSerializerSection* monitor = ReadSection(episode, serializer, "InfoMonitor");
    ASSERT_NE(monitor, nullptr) << run.output;
    bool enabled = false;
    ASSERT_NE(monitor->FindObject("Global"), nullptr);
    EXPECT_TRUE(monitor->FindObject("Global")->ReadBool("InfoMonitorEnabled", enabled));
    EXPECT_TRUE(enabled);
}

} // namespace qorvnotepadruntest
