// An HQ tool opened from a world in the running program: a test root (the
// demo root with a "Game" pack and the world "W1" of one view, its camera
// named "View1", with the item "Desk" whose target is an HQ tool, "Map",
// "Analyzer" or "ArchiveFile") taken into the game area by the shortcut,
// whose script plays "W1" from "View1". The mouse comes onto the desk and
// its left button (the selector's validation) is pressed: no script takes
// "OnInteract", so the selector follows the item's HQTool target and the
// tool player opens the tool. The tool's script global hears "OnLoad" and
// then "OnIntro" with the player's name and the tool's. Backspace (the
// keyboard's Cancel) closes the tool: its global hears "OnUnload" and
// "OnNextContext", and the world, in front again, hears "OnForeground".
// The run ends with 0 and no error line.
// The map waits in Run as a viewer; the analyzer waits on its carousel; the
// archive file turns its pages on the arrow keys, and pictures taken on
// the way show each entry's card.
#include "engine/core/engine/PEngine.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/scene/PCameraNode.h"
#include "framework/media/KdMediaEngine.h"
#include "framework/media/KdSceneNodeTools.h"
#include "tests/game/exploration/PickShapes.h"
#include "tests/main/ChildProcess.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/ArchiveFileCard.h"
#include "tests/support/game/GamePacks.h"
#include "tests/support/game/TemplateScene.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

// This file's own names, apart from those of the files built with it.
namespace qorvhqtoolruntest {

namespace {

constexpr char kStandard[] = "root/CrossPlatform/Common/Standard/";

// Arguments are pushed last first. The game script plays "W1" from "View1"
// when the area starts; the world's script prints the view it enters; the
// tool's global "hqMap" (switched on by the tool player) prints each event
// with its two parameters, and the archive file's "OnPageIntro" with its
// entry id.
const char* const kGamePack = R"(
extern class WorldInteraction
  method Play
end
extern class DebugConsole
  method Print
end
machine AeaGame
  trigger OnStart @always @started
end
machine sceWorld
  trigger OnEnterView @take2 @entered
  trigger OnForeground @take3 @foreground
end
machine HQTool
  trigger OnLoad @take2 @toolLoaded
  trigger OnIntro @take2 @toolIntro
  trigger OnUnload @take2 @toolUnloaded
  trigger OnNextContext @take2 @toolNext
  trigger OnPageIntro @take1 @pageIntro
end
global WorldInteraction world autonew
global DebugConsole console autonew
global AeaGame aeaGame autonew
global sceWorld sceWorld autonew
global HQTool hqMap autonew
code
always:
  open
  bool true
  close
  return
take1:
  open
  local string a
  store a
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
take3:
  open
  local string a
  store a
  local string b
  store b
  local string c
  store c
  bool true
  close
  return
foreground:
  open
  local string a
  store a
  local string b
  store b
  local string c
  store c
  this
  load console
  str "World OnForeground"
  call 1 Print
  close
  return
started:
  open
  this
  load sceWorld
  bool true
  call 1 setActive
  this
  load world
  str "View1"
  str "W1"
  call 2 Play
  close
  return
entered:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "OnEnterView"
  call 1 Print
  this
  load console
  this
  load b
  call 1 Print
  close
  return
toolLoaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Tool OnLoad"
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
toolIntro:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Tool OnIntro"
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
toolUnloaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Tool OnUnload"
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
pageIntro:
  open
  local string a
  store a
  this
  load console
  str "Tool OnPageIntro"
  call 1 Print
  this
  load console
  this
  load a
  call 1 Print
  close
  return
toolNext:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Tool OnNextContext"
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

// The item table: "Desk", of no interaction, opens the HQ tool named tool.
std::string ItemGame(const std::string& tool)
{
    return "Name\tScene\tType\tVisible\tInteractive\tWanted\tStates\tStability\tTargetKind\tTargets\tPickView"
           "\tTool\tCursor\r\n"
           "Desk\tW1\tNone\t1\t1\t\t\t\tHQTool\t" +
           tool + "\t\t\t\r\n";
}

// The game pack with the tool's global ("hqMap", "hqAnalyzer" ...).
std::string GamePack(const std::string& tool)
{
    std::string pack = kGamePack;
    const std::string global = "global HQTool hqMap autonew";
    pack.replace(pack.find(global), global.size(), "global HQTool hq" + tool + " autonew");
    return pack;
}

// "W1": the camera "View1" and the item "Desk", its face a cube at the
// origin in front of the camera.
std::string World()
{
    qorvtest::TemplateScene scene("W1.ZAVZ");
    Zaviz::PCameraNode* camera = Zaviz::Extra::createSimpleCamera(scene.GetRoot(), 0, 0, 5.0f);
    EXPECT_TRUE(camera && SetColladaNodeName(camera, "View1"));
    Zaviz::PNode* holder = scene.AddNode("DeskNode");
    EXPECT_TRUE(holder && SetColladaNodeName(holder, "Desk"));
    scene.AddTemplate("LDItem", "DeskNode", {});
    qorvtest::AddCube(scene, "DeskFace", holder, 0.0f, 0.0f);
    scene.AddTemplate("InteractiveNodes", "DeskFace", {});
    return scene.Save();
}

// The demo root copied into the folder with the pack, the world and the
// item table of the tool.
void WriteToolRoot(qorvtest::TempDir& folder, const std::string& tool)
{
    const std::filesystem::path demoRoot = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    std::filesystem::copy(demoRoot, folder.File("root"), std::filesystem::copy_options::recursive);
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(folder.File("root"), "Game", GamePack(tool), error)) << error;
    ASSERT_EQ(Zaviz::PRenderEngine::addHooks(), Zaviz::P_OK);
    ASSERT_EQ(KdMediaEngine::addHooks(), Zaviz::P_OK);
    ASSERT_EQ(Zaviz::initialise(), Zaviz::P_OK);
    const std::string world = World();
    Zaviz::terminate();
    ASSERT_FALSE(world.empty());
    folder.Write(std::string(kStandard) + "World/W1/W1.ZAVZ", world);
    folder.Write(std::string(kStandard) + "Dictionary/Feature/ItemGame.txt", ItemGame(tool));
}

// The program on the root with the folder's "frames.cmd" and "input.txt".
qorvtest::ChildResult RunTool(qorvtest::TempDir& folder)
{
    const std::vector<std::string> arguments = {"DataRoot=" + folder.File("root"),
                                                "Shortcut=1",
                                                "BootUseThread=0",
                                                "GlobalUseThreadLoading=0",
                                                "FixedAnimationUpdateTime=1",
                                                "DebugConsoleLog=1",
                                                "DeviceTypeMouse=1",
                                                "@frames.cmd",
                                                "InputScript=" + folder.File("input.txt"),
                                                "SaveRoot=" + folder.File("saves")};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    return qorvtest::RunChild(QORV_PROGRAM, arguments, options);
}

// The mouse comes onto the desk (at the screen's centre) and its left
// button is pressed over frames 100..101.
constexpr char kClickOnTheDesk[] = "80 mouse move 600 300\n85 mouse move 640 360\n100 mouse button 0 down\n"
                                   "102 mouse button 0 up\n";

// The run ended by itself with 0 and no error line.
void ExpectCleanExit(const qorvtest::ChildResult& run)
{
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "App failed", "runtime error", "LeakSanitizer"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
}

// The tool's events in order, closed by Cancel: the world in front again,
// the tool opened once, by the one click.
void ExpectTheToolOpenedOnceAndClosed(const std::string& output, const std::string& tool)
{
    const size_t entered = output.find("info: OnEnterView\ninfo: View1\n");
    const size_t loaded = output.find("info: Tool OnLoad\ninfo: HQToolPlayer\ninfo: " + tool + "\n");
    const size_t intro = output.find("info: Tool OnIntro\ninfo: HQToolPlayer\ninfo: " + tool + "\n");
    const size_t unloaded = output.find("info: Tool OnUnload\ninfo: HQToolPlayer\ninfo: " + tool + "\n");
    const size_t next = output.find("info: Tool OnNextContext\ninfo: HQToolPlayer\ninfo: " + tool + "\n");
    ASSERT_NE(entered, std::string::npos) << output;
    ASSERT_NE(loaded, std::string::npos) << output;
    ASSERT_NE(intro, std::string::npos) << output;
    ASSERT_NE(unloaded, std::string::npos) << output;
    ASSERT_NE(next, std::string::npos) << output;
    EXPECT_LT(entered, loaded);
    EXPECT_LT(loaded, intro);
    EXPECT_LT(intro, unloaded);
    EXPECT_LT(unloaded, next);
    EXPECT_NE(output.find("info: World OnForeground\n", next), std::string::npos) << output;
    EXPECT_EQ(output.find("info: Tool OnLoad", loaded + 1), std::string::npos) << output;
    EXPECT_EQ(output.find("CSelector: the HQTool target"), std::string::npos) << output;
}

// A click on the desk opens the tool named tool; Backspace closes it: the
// tool's events in order, the world in front again, exit 0.
void ExpectTheDeskOpensTheToolAndCancelBringsTheWorldBack(const std::string& tool)
{
    qorvtest::TempDir folder;
    WriteToolRoot(folder, tool);
    if (::testing::Test::HasFatalFailure())
        return;
    std::string commands;
    for (int frame = 0; frame < 260; ++frame)
        commands += "Animate(0.1)\n";
    folder.Write("frames.cmd", commands + "Quit()\n");
    // Backspace at frame 180.
    folder.Write("input.txt", std::string(kClickOnTheDesk) + "180 key 0x0E down\n181 key 0x0E up\n");
    const qorvtest::ChildResult run = RunTool(folder);
    ExpectCleanExit(run);
    ExpectTheToolOpenedOnceAndClosed(run.output, tool);
}

// ---- the archive file's card in pictures ----

using Box = KdDemoTitleScene::LayoutBox;

// The entries' picture colours (red, green, blue).
constexpr uint8_t kAlmaColour[3] = {40, 120, 200};
constexpr uint8_t kCarlColour[3] = {200, 80, 40};

// The pixels of the box of exactly the colour, and all of them.
uint32_t CountOf(const qorvtest::Picture& picture, const Box& box, const uint8_t colour[3])
{
    uint32_t count = 0;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x)
            count += std::memcmp(picture.At(x, y), colour, 3) == 0 ? 1u : 0u;
    return count;
}

uint32_t Area(const Box& box)
{
    return uint32_t((box.right - box.left) * (box.bottom - box.top));
}

// What a picture of the card shows: the entry's photo colour, and for each
// value line whether glyphs are drawn in it.
struct CardShown {
    const char* entry;
    const uint8_t* photo;
    bool name, spouse, phone, age;
};

void ExpectCard(const std::string& bytes, const std::map<std::string, Box>& boxes, const CardShown& shown)
{
    SCOPED_TRACE(shown.entry);
    qorvtest::Picture picture;
    ASSERT_TRUE(qorvtest::ReadPicture(bytes, picture));
    ASSERT_EQ(picture.width, 1280);
    ASSERT_EQ(picture.height, 720);
    // The photo above the first line is the entry's picture, every pixel.
    const Box& photo = boxes.at("ARC_Photo");
    const Box& first = boxes.at("ARC_Name_Text");
    const Box strip = {"photo strip", photo.left + 4, photo.top + 4, photo.right - 4, first.top - 4};
    ASSERT_GT(Area(strip), 0u);
    EXPECT_EQ(CountOf(picture, strip, shown.photo), Area(strip)) << "the entry's picture";
    // A line with a text has glyph pixels (the text's colour, and its edges
    // blended over the photo); a line without has the photo alone.
    const std::pair<const char*, bool> lines[] = {{"ARC_Name_Text", shown.name},
                                                  {"ARC_Spouse_Text", shown.spouse},
                                                  {"ARC_Phone_Text", shown.phone},
                                                  {"ARC_Age_Text", shown.age}};
    for (const auto& [name, written] : lines) {
        const Box& line = boxes.at(name);
        const uint32_t glyphs = Area(line) - CountOf(picture, line, shown.photo);
        if (written) {
            EXPECT_GT(glyphs, 100u) << name;
            EXPECT_GT(CountOf(picture, line, qorvtest::kArchiveCardTextColour), 20u) << name;
        } else {
            EXPECT_EQ(glyphs, 0u) << name << " shows no glyph";
        }
    }
}

} // namespace

TEST(QorvHQToolRun, AClickOnAnItemWhoseTargetIsAnHQToolOpensThatToolAndCancelBringsTheWorldBack)
{
    for (const char* tool : {"Map", "Analyzer"}) {
        SCOPED_TRACE(tool);
        ExpectTheDeskOpensTheToolAndCancelBringsTheWorldBack(tool);
    }
}

// The archive file opened from the desk on a root of two entries: "Alma",
// whose card has a name, a spouse and a phone, and "Carl", with a name and
// a phone and no spouse, each with its identity picture (a colour of its
// own). The card is the test card of four value lines over the photo. The
// first page shows Alma; Right turns to Carl, whose spouse line is empty
// (no glyph of Alma's spouse left); Right again wraps back to Alma. Each
// page raises "OnPageIntro" with its entry. Backspace closes the tool and
// the world is in front again; exit 0.
TEST(QorvHQToolRun, TheArchiveFileFromAWorldItemTurnsItsPagesWrappingAndEachCardShowsItsOwnEntry)
{
    qorvtest::TempDir folder;
    WriteToolRoot(folder, "ArchiveFile");
    if (HasFatalFailure())
        return;
    const std::string root = folder.File("root");
    KdDemoTitleScene::Layout layout;
    std::string error;
    ASSERT_TRUE(qorvtest::WriteArchiveFileCard(root, layout, error)) << error;
    ASSERT_TRUE(qorvtest::WriteArchivePicture(root, "ID_Picture_Alma", kAlmaColour, error)) << error;
    ASSERT_TRUE(qorvtest::WriteArchivePicture(root, "ID_Picture_Carl", kCarlColour, error)) << error;
    std::map<std::string, Box> boxes;
    for (const Box& box : layout)
        boxes.emplace(box.name, box);
    for (const char* name :
         {"ARC_Photo", "ARC_Name_Text", "ARC_Spouse_Text", "ARC_Phone_Text", "ARC_Age_Text"})
        ASSERT_EQ(boxes.count(name), 1u) << name;
    folder.Write(std::string(kStandard) + "Dictionary/Feature/ArchiveFile.txt", "Id\r\nAlma\r\nCarl\r\n");
    folder.Write(std::string(kStandard) + "Dictionary/UI/TArchiveFile.txt",
                 "Key\tText\r\nAlma_Name\tAlma Kress\r\nAlma_Spouse\tBruno Kress\r\nAlma_Phone\t555 0101\r\n"
                 "Carl_Name\tCarl Weiss\r\nCarl_Phone\t555 0199\r\n");

    // The tool is open and its first card in by frame 190 (the click at
    // 100). A turn slides the card out and the next in, a second each (30
    // frames: the animations step 1/30 s a frame): Right at 200 and 290,
    // each page in by its picture 80 frames later; Backspace at 380.
    std::string commands;
    for (int frame = 0; frame < 480; ++frame) {
        if (frame == 190)
            commands += "RenderFrame(alma.bmp)\n";
        else if (frame == 280)
            commands += "RenderFrame(carl.bmp)\n";
        else if (frame == 370)
            commands += "RenderFrame(again.bmp)\n";
        else
            commands += "Animate(0.1)\n";
    }
    folder.Write("frames.cmd", commands + "Quit()\n");
    folder.Write("input.txt", std::string(kClickOnTheDesk) +
                                  "200 key 0xCD down\n201 key 0xCD up\n290 key 0xCD down\n291 key 0xCD up\n"
                                  "380 key 0x0E down\n381 key 0x0E up\n");
    const qorvtest::ChildResult run = RunTool(folder);
    ExpectCleanExit(run);
    if (HasFatalFailure())
        return;
    ExpectTheToolOpenedOnceAndClosed(run.output, "ArchiveFile");

    // Each page's intro before its picture, in turning order.
    const std::string& output = run.output;
    size_t at = 0;
    for (const std::string& step :
         {std::string("info: Tool OnPageIntro\ninfo: Alma\n"), std::string("wrote \"alma.bmp\""),
          std::string("info: Tool OnPageIntro\ninfo: Carl\n"), std::string("wrote \"carl.bmp\""),
          std::string("info: Tool OnPageIntro\ninfo: Alma\n"), std::string("wrote \"again.bmp\""),
          std::string("info: Tool OnUnload\n")}) {
        const size_t found = output.find(step, at);
        ASSERT_NE(found, std::string::npos) << "\"" << step << "\" missing or out of order\n" << output;
        at = found + step.size();
    }
    EXPECT_EQ(output.find("info: Tool OnPageIntro", at), std::string::npos) << output;

    ExpectCard(qorvtest::TempDir::Read(folder.File("alma.bmp")), boxes,
               {"Alma", kAlmaColour, true, true, true, false});
    ExpectCard(qorvtest::TempDir::Read(folder.File("carl.bmp")), boxes,
               {"Carl", kCarlColour, true, false, true, false});
    ExpectCard(qorvtest::TempDir::Read(folder.File("again.bmp")), boxes,
               {"Alma", kAlmaColour, true, true, true, false});
}

} // namespace qorvhqtoolruntest
