// The demo as `make run` plays it: qorv boots on the demo data root beside
// the program (built by qorvdataroot) with the demo's command file, the boot
// and the loads on the calling thread and a fixed animation step, goes
// through the application's load into the menu area on "ITitle", fades in
// and plays the menu, whose script describes the title's hint "Validate",
// drawn at the bottom right by the guide (its input's icon and its text);
// its picture shows the title's glyphs over the checker
// of the title screen's background texture, and the title's lamp, hidden by
// its item table in a first picture, lit by the "Menu" script when the menu
// plays and drawn at its place in the last, and the quad that the scene's
// sky box node carries. The "Menu" script moves and turns the title's
// marker through the "Scene" natives, and the controlled node "TitleStand"
// stands where its template puts it. Over the title the generic menu shows
// its entries: with no game saved, only "New game", the focus on it.
#include "game/common/guide/GuideTables.h"
#include "tests/main/ChildProcess.h"
#include "tests/main/DemoMenus.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tests/support/game/GamePacks.h"
#include "tools/dataroot/KdDemoDataRoot.h"
#include "tools/dataroot/KdDemoGuideScene.h"
#include "tools/dataroot/KdDemoTitleScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using qorvtest::Picture;
using qorvtest::ReadPicture;

// Which of the background's two colours the pixel has; -1 for neither.
int BackgroundColour(const uint8_t* pixel)
{
    for (int colour = 0; colour < 2; ++colour) {
        const uint8_t* expected = KdDemoTitleScene::kBackgroundColours[colour];
        if (pixel[0] == expected[0] && pixel[1] == expected[1] && pixel[2] == expected[2])
            return colour;
    }
    return -1;
}

// A quad in pixels of the 1280 by 720 picture: left, right, top, bottom,
// one pixel in from each edge.
struct Box {
    int32_t left, right, top, bottom;
    bool Holds(int32_t x, int32_t y) const { return x >= left && x < right && y >= top && y < bottom; }
};

Box QuadBox(const float* box)
{
    return {int32_t(std::lround((box[0] + 1.0f) * 640.0f)) + 1,
            int32_t(std::lround((box[1] + 1.0f) * 640.0f)) - 1,
            int32_t(std::lround((1.0f - box[3]) * 360.0f)) + 1,
            int32_t(std::lround((1.0f - box[2]) * 360.0f)) - 1};
}

Box LampBox()
{
    return QuadBox(KdDemoTitleScene::kLampBox);
}

bool IsColour(const uint8_t* pixel, const uint8_t* colour)
{
    return pixel[0] == colour[0] && pixel[1] == colour[1] && pixel[2] == colour[2];
}

// The title's hint at the bottom right: its icon's quad and the whole hint
// (icon and text) in pixels, the group hanging from the "BottomRight"
// anchor with its lower right corner there.
Box HintBox(float width)
{
    const Vector3 anchor = KdDemoGuideScene::AnchorPlace(GuideAnchor_BottomRight);
    const int32_t left = int32_t(std::lround(640.0f + anchor.x - KdDemoGuideScene::kSlotWidth));
    const int32_t top = int32_t(std::lround(360.0f - anchor.z - KdDemoGuideScene::kSlotHeight));
    return {left, left + int32_t(width), top, top + int32_t(KdDemoGuideScene::kSlotHeight)};
}

// A channel below the darker of the checker's colours: no blend of the
// title's colour over the background gives it.
bool IsDarkerThanTheBackground(const uint8_t* pixel)
{
    const uint8_t* darker = KdDemoTitleScene::kBackgroundColours[0];
    return pixel[0] < darker[0] || pixel[1] < darker[1] || pixel[2] < darker[2];
}

bool IsLamp(const uint8_t* pixel)
{
    return IsColour(pixel, KdDemoTitleScene::kLampColour);
}

// A world place of the UI camera's x/z plane in pixels of the picture.
int32_t PixelX(const float* place)
{
    return 640 + int32_t(std::lround(place[0]));
}
int32_t PixelY(const float* place)
{
    return 360 - int32_t(std::lround(place[2]));
}

// The box about a world place that holds a quad of the scene turned any way.
Box QuadReach(const float* place)
{
    const int32_t reach = int32_t(KdDemoTitleScene::kQuadSize * 0.75f);
    return {PixelX(place) - reach, PixelX(place) + reach, PixelY(place) - reach, PixelY(place) + reach};
}

} // namespace

TEST(QorvTitleRun, TheDemoBootsToTheTitleTextOverItsBackground)
{
    const std::string program = QORV_PROGRAM;
    const std::string root = std::filesystem::path(program).parent_path().string() + "/GameRoot";
    ASSERT_TRUE(std::filesystem::exists(root + "/CrossPlatform/Common/Standard/UI/IBack/IBack.ZAVZ"))
        << "the demo-root target builds " << root;
    qorvtest::TempDir folder;
    const std::vector<std::string> arguments = {
        "@" QORV_DEMO_COMMANDS, "DataRoot=" + root,         "SaveRoot=" + folder.File("saves"),
        "BootUseThread=0",      "GlobalUseThreadLoading=0", "FixedAnimationUpdateTime=1",
        "DebugConsoleLog=1"};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(program, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "warning: ", "App failed", "runtime error", "is not found"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    // Boot, the application's load, the menu on the title, its load and its play.
    const size_t starts = run.output.find("the menu area starts (launch mode \"ITitle\")");
    const size_t music = run.output.find("info: Menu: the title asks for its music\n");
    // The title's hint, described on the menu area's layout.
    const size_t hint = run.output.find("info: Menu: the title asks for its music\ninfo: HGuide_Validate\n");
    const size_t plays = run.output.find("info: Menu: plays\n");
    const size_t unlit = run.output.find("wrote \"unlit.bmp\" (1280x720)");
    const size_t lit = run.output.find("info: Menu: the title's lamp is lit\n");
    const size_t picture = run.output.find("wrote \"demo.bmp\" (1280x720)");
    // The marker moved and turned; one line for the node the title lacks;
    // the stand under "Root".
    const size_t moved = run.output.find("info: Root\ninfo: Menu: the title's marker is moved and turned\n");
    const std::string missing = "Scene::GetParent: \"IBack\" has no node \"NoSuchNode\"";
    EXPECT_NE(moved, std::string::npos) << run.output;
    EXPECT_LT(moved, picture);
    EXPECT_NE(run.output.find(missing), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(missing), run.output.rfind(missing)) << "one line";
    const size_t entriesPlay = run.output.find("info: Title menu: plays\n");
    EXPECT_NE(run.output.find("info: Menu: no game is saved\n"), std::string::npos) << run.output;
    EXPECT_LT(entriesPlay, run.output.find("wrote \"demo.bmp\" (1280x720)"));
    EXPECT_EQ(run.output.find("Scene::", run.output.find(missing) + 1), std::string::npos)
        << "no other \"Scene::\" line\n"
        << run.output;
    ASSERT_NE(starts, std::string::npos) << run.output;
    ASSERT_NE(music, std::string::npos) << run.output;
    EXPECT_NE(hint, std::string::npos) << run.output;
    ASSERT_NE(plays, std::string::npos) << run.output;
    ASSERT_NE(picture, std::string::npos) << run.output;
    EXPECT_LT(starts, music);
    EXPECT_LT(music, plays);
    EXPECT_LT(plays, picture);
    ASSERT_NE(unlit, std::string::npos) << run.output;
    ASSERT_NE(lit, std::string::npos) << run.output;
    EXPECT_LT(unlit, lit);
    EXPECT_LT(lit, picture);

    // Before the script lights it, the lamp's place shows the background.
    const Box lamp = LampBox();
    Picture before;
    ASSERT_TRUE(ReadPicture(qorvtest::TempDir::Read(folder.File("unlit.bmp")), before));
    uint32_t lampBefore = 0, backgroundBefore = 0;
    for (int32_t y = lamp.top; y < lamp.bottom; ++y) {
        for (int32_t x = lamp.left; x < lamp.right; ++x) {
            lampBefore += IsLamp(before.At(x, y)) ? 1 : 0;
            backgroundBefore += BackgroundColour(before.At(x, y)) >= 0 ? 1 : 0;
        }
    }
    const uint32_t lampArea = uint32_t((lamp.right - lamp.left) * (lamp.bottom - lamp.top));
    EXPECT_EQ(lampBefore, 0u) << "the table hides the lamp";
    EXPECT_EQ(backgroundBefore, lampArea) << "the menu has faded in over the background";

    Picture shot;
    ASSERT_TRUE(ReadPicture(qorvtest::TempDir::Read(folder.File("demo.bmp")), shot));
    ASSERT_EQ(shot.width, 1280);
    ASSERT_EQ(shot.height, 720);
    // The title's entries: "New game" alone, the focus on it.
    const std::string layoutText = qorvtest::TempDir::Read(root + "/" + KdDemoDataRoot::kLayoutFile);
    qorvtest::ExpectTitleEntries(shot, layoutText, false, false);
    std::vector<Box> entries;
    for (const auto& [name, box] : qorvtest::demomenus::LayoutBoxes(layoutText))
        if (name.rfind("ITitle", 0) == 0)
            entries.push_back({box.left, box.right, box.top, box.bottom});
    const auto inEntries = [&entries](int32_t x, int32_t y) {
        return std::any_of(entries.begin(), entries.end(),
                           [x, y](const Box& box) { return box.Holds(x, y); });
    };
    // The title's line: one line of its font size, at most its width, about
    // the centre of the 1280 by 720 screen.
    const int32_t halfWidth = int32_t(KdDemoTitleScene::kTitleWidth / 2);
    const int32_t halfHeight = KdDemoTitleScene::kTitleFontSize;
    const int32_t left = 640 - halfWidth, right = 640 + halfWidth;
    const int32_t top = 360 - halfHeight, bottom = 360 + halfHeight;
    uint32_t glyphs = 0;
    uint32_t strays = 0;
    // The glyphs' pixels of the title's colour, and those darker than the
    // checker (a glyph's edge blends the title's colour over it).
    uint32_t titleColour = 0, darkInk = 0;
    // The title's ink by row and its columns' span.
    std::vector<uint32_t> inkRows(size_t(shot.height), 0);
    int32_t inkLeft = shot.width, inkRight = -1;
    uint32_t checker[2] = {0, 0};
    uint32_t lampPixels = 0;
    const Box lampEdge = {lamp.left - 2, lamp.right + 2, lamp.top - 2, lamp.bottom + 2};
    // The sky box node's quad: the scene with the node loaded and drew it.
    const Box sky = QuadBox(KdDemoTitleScene::kSkyBoxBox);
    const Box skyEdge = {sky.left - 2, sky.right + 2, sky.top - 2, sky.bottom + 2};
    uint32_t skyPixels = 0;
    const Box marker = QuadReach(KdDemoTitleScene::kMarkerPlace);
    const Box stand = QuadReach(KdDemoTitleScene::kStandPlace);
    // The hint: its icon one pixel in from the quad's edges, and its text.
    const Box hintBox = HintBox(KdDemoGuideScene::kSlotWidth);
    const Box hintIcon = HintBox(KdDemoGuideScene::kIconSize);
    const Box icon = {hintIcon.left + 1, hintIcon.right - 1, hintIcon.top + 1, hintIcon.bottom - 1};
    uint32_t iconPixels = 0, hintText = 0;
    for (int32_t y = 0; y < shot.height; ++y) {
        for (int32_t x = 0; x < shot.width; ++x) {
            const int colour = BackgroundColour(shot.At(x, y));
            const bool inBox = x >= left && x < right && y >= top && y < bottom;
            if (lamp.Holds(x, y))
                lampPixels += IsLamp(shot.At(x, y)) ? 1 : 0;
            else if (sky.Holds(x, y))
                skyPixels += IsColour(shot.At(x, y), KdDemoTitleScene::kSkyBoxColour) ? 1 : 0;
            else if (lampEdge.Holds(x, y) || skyEdge.Holds(x, y) || marker.Holds(x, y) || stand.Holds(x, y))
                continue; // the quads' edge pixels, and the quads below
            else if (icon.Holds(x, y))
                iconPixels += IsColour(shot.At(x, y), KdDemoGuideScene::kIconColour) ? 1 : 0;
            else if (hintBox.Holds(x, y))
                hintText += colour < 0 && !hintIcon.Holds(x, y) ? 1 : 0;
            else if (inEntries(x, y))
                continue; // the entries, checked above
            else if (colour >= 0)
                ++checker[colour];
            else if (inBox) {
                ++glyphs;
                titleColour += IsColour(shot.At(x, y), KdDemoTitleScene::kTitleColour) ? 1 : 0;
                darkInk += IsDarkerThanTheBackground(shot.At(x, y)) ? 1 : 0;
                ++inkRows[size_t(y)];
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            } else
                ++strays;
        }
    }
    EXPECT_GT(glyphs, 1000u) << "the title's glyphs";
    EXPECT_GT(titleColour, glyphs / 3) << "the glyphs in the title's colour";
    EXPECT_EQ(darkInk, 0u) << "glyph pixels darker than the background";
    // The glyphs' shape: one band of rows without a gap (no row of another
    // line's glyphs above or below it), as high as the letters at the line's
    // height, about the centre, and their lower half (where the small
    // letters sit on the line) holding more ink than the upper half, so that
    // no part of the line is cut off or drawn twice.
    int32_t inkTop = -1, inkBottom = -1;
    for (int32_t y = top; y < bottom; ++y) {
        if (inkRows[size_t(y)] == 0)
            continue;
        if (inkTop < 0)
            inkTop = y;
        inkBottom = y + 1;
    }
    ASSERT_GE(inkTop, 0) << "the title's glyphs";
    uint32_t gaps = 0, upperInk = 0, lowerInk = 0;
    const int32_t inkMiddle = (inkTop + inkBottom) / 2;
    for (int32_t y = inkTop; y < inkBottom; ++y) {
        gaps += inkRows[size_t(y)] == 0 ? 1 : 0;
        (y < inkMiddle ? upperInk : lowerInk) += inkRows[size_t(y)];
    }
    EXPECT_EQ(gaps, 0u) << "rows without ink between " << inkTop << " and " << inkBottom;
    const float lineHeight = KdDemoTitleScene::kTitleLineHeight;
    EXPECT_GT(float(inkBottom - inkTop), lineHeight * 0.4f) << inkTop << ".." << inkBottom;
    EXPECT_LT(float(inkBottom - inkTop), lineHeight * 0.8f) << inkTop << ".." << inkBottom;
    EXPECT_GT(inkTop, int32_t(360 - lineHeight / 2)) << "the glyphs lie within the line's quad";
    EXPECT_LT(inkBottom, int32_t(360 + lineHeight / 2)) << "the glyphs lie within the line's quad";
    EXPECT_GT(lowerInk, upperInk) << "the lower part of the glyphs";
    EXPECT_NEAR((inkLeft + inkRight + 1) / 2, 640, 8) << "centred: " << inkLeft << ".." << inkRight;
    EXPECT_EQ(lampPixels, lampArea) << "the lit lamp fills its place";
    EXPECT_EQ(skyPixels, uint32_t((sky.right - sky.left) * (sky.bottom - sky.top))) << "the sky box's quad";
    EXPECT_EQ(strays, 0u) << "pixels outside the title's box that are not the background's";
    // The hint "Validate" at the bottom right: the icon of the input ("Enter")
    // fills its quad and the text beside it has its glyphs.
    EXPECT_EQ(iconPixels, uint32_t((icon.right - icon.left) * (icon.bottom - icon.top)))
        << "the hint's icon at " << icon.left << "," << icon.top;
    EXPECT_GT(hintText, 100u) << "the hint's text";
    // The checker fills the screen in two near-equal halves.
    const uint32_t screen = uint32_t(shot.width * shot.height);
    EXPECT_GT(checker[0], screen * 2 / 5);
    EXPECT_GT(checker[1], screen * 2 / 5);
    // Squares of the texture's 8 texels over 64 texels stretched across the
    // screen: the top-left corner and the square to its right differ.
    const int32_t square =
        shot.width / int32_t(KdDemoTitleScene::kTextureSize / KdDemoTitleScene::kCheckerSize);
    EXPECT_NE(BackgroundColour(shot.At(2, 2)), BackgroundColour(shot.At(square + 2, 2)));

    // The marker, moved from its start, turned 45 degrees in the screen's
    // plane: a diamond whose points reach past the square's half side along
    // the axes while the square's corners show the background.
    const int32_t markerX = PixelX(KdDemoTitleScene::kMarkerPlace);
    const int32_t markerY = PixelY(KdDemoTitleScene::kMarkerPlace);
    const int32_t half = int32_t(KdDemoTitleScene::kQuadSize / 2);
    const uint8_t* markerColour = KdDemoTitleScene::kMarkerColour;
    for (const auto& [dx, dy] :
         {std::pair{0, 0}, {half + 8, 0}, {-half - 8, 0}, {0, half + 8}, {0, -half - 8}})
        EXPECT_TRUE(IsColour(shot.At(markerX + dx, markerY + dy), markerColour))
            << "marker at " << dx << "," << dy;
    for (const auto& [dx, dy] : {std::pair{half - 4, half - 4}, {4 - half, half - 4}, {half - 4, 4 - half}})
        EXPECT_GE(BackgroundColour(shot.At(markerX + dx, markerY + dy)), 0)
            << "a square's corner " << dx << "," << dy;
    EXPECT_GE(BackgroundColour(
                  shot.At(PixelX(KdDemoTitleScene::kMarkerStart), PixelY(KdDemoTitleScene::kMarkerStart))),
              0)
        << "the marker left its start";
    EXPECT_TRUE(
        IsColour(before.At(PixelX(KdDemoTitleScene::kMarkerStart), PixelY(KdDemoTitleScene::kMarkerStart)),
                 markerColour))
        << "before the menu plays, the marker stands at its start";

    // The stand fills its square at its controlled place, and nowhere else.
    uint32_t standPixels = 0, standInside = 0;
    const Box standSquare = {
        PixelX(KdDemoTitleScene::kStandPlace) - half + 1, PixelX(KdDemoTitleScene::kStandPlace) + half - 1,
        PixelY(KdDemoTitleScene::kStandPlace) - half + 1, PixelY(KdDemoTitleScene::kStandPlace) + half - 1};
    for (int32_t y = 0; y < shot.height; ++y) {
        for (int32_t x = 0; x < shot.width; ++x) {
            if (!IsColour(shot.At(x, y), KdDemoTitleScene::kStandColour))
                continue;
            ++standPixels;
            standInside += standSquare.Holds(x, y) ? 1 : 0;
        }
    }
    const uint32_t standArea =
        uint32_t((standSquare.right - standSquare.left) * (standSquare.bottom - standSquare.top));
    EXPECT_EQ(standInside, standArea) << "the stand fills its place";
    EXPECT_LE(standPixels, uint32_t((2 * half + 2) * (2 * half + 2))) << "and stands nowhere else";
}

namespace {

// A "Menu" pack of the demo's title hint, whose menu starts the game area as
// soon as it plays. Arguments are pushed last first.
const char kGameStartPack[] = R"pack(
extern class AreaMenu
  method GoToGame
end
extern class DebugConsole
  method Print
end
extern class GuideLayout
  method SetEnabled
  method AddGroup
end
extern class GuideGroup
  method BuildSlot
  method Enable
end
machine AppMain
  trigger OnLoad @takeTexts @appLoaded
end
machine AeaMenu
  property GuideGroup titleGuide
  trigger OnLoad @takeTexts @menuLoaded
  trigger OnBeginPlay @takeTexts @menuPlayed
end
global AreaMenu menu autonew
global AppMain appMain autonew
global AeaMenu aeaMenu autonew
global DebugConsole console autonew
global GuideLayout GuideLayout autonew
code
takeTexts:
  open
  local string a
  store a
  local string b
  store b
  bool true
  close
  return
appLoaded:
  open
  local string a
  store a
  local string b
  store b
  close
  return
menuLoaded:
  open
  local string a
  store a
  local string b
  store b
  this
  load GuideLayout
  int 1
  str BottomRight
  str BottomRight
  str Menu
  call 4 AddGroup
  this
  storeto titleGuide
  this
  load titleGuide
  str NormalLeft
  str ""
  str Validate
  str Validation
  call 4 BuildSlot
  this
  load titleGuide
  str BottomRight
  str BottomRight
  call 2 Enable
  this
  load GuideLayout
  bool true
  call 1 SetEnabled
  close
  return
menuPlayed:
  open
  local string a
  store a
  local string b
  store b
  this
  load console
  str "Menu: goes to the game"
  call 1 Print
  this
  load menu
  call 0 GoToGame
  close
  return
)pack";

} // namespace

// The menu's hint leaves with the menu: on a copy of the demo root whose
// "Menu" pack starts the game area when the menu plays, the title shows the
// hint's icon before, and the game area's picture shows none of it after.
TEST(QorvTitleRun, TheMenusHintLeavesWhenTheScriptStartsTheGame)
{
    const std::string program = QORV_PROGRAM;
    const std::string demoRoot = std::filesystem::path(program).parent_path().string() + "/GameRoot";
    ASSERT_TRUE(std::filesystem::exists(demoRoot + "/CrossPlatform/Common/Standard/UI/HGuide/HGuide.ZAVZ"))
        << "the demo-root target builds " << demoRoot;
    qorvtest::TempDir folder;
    const std::string root = folder.File("root");
    std::error_code copied;
    std::filesystem::copy(demoRoot, root, std::filesystem::copy_options::recursive, copied);
    ASSERT_FALSE(copied) << copied.message();
    std::string error;
    ASSERT_TRUE(qorvtest::WriteGamePack(root, "Menu", kGameStartPack, error)) << error;
    // As the demo: the title's picture before the menu plays, then a second
    // of the game area.
    std::string commands = "Animate(0.5)\n";
    for (int frame = 0; frame < 11; ++frame)
        commands += "Animate(0.1)\n";
    commands += "RenderFrame(title.bmp)\n";
    for (int frame = 0; frame < 10; ++frame)
        commands += "Animate(0.1)\n";
    folder.Write("game.cmd", commands + "RenderFrame(game.bmp)\nQuit()\n");
    const std::vector<std::string> arguments = {
        "@game.cmd",        "DataRoot=" + root,         "SaveRoot=" + folder.File("saves"),
        "BootUseThread=0",  "GlobalUseThreadLoading=0", "FixedAnimationUpdateTime=1",
        "DebugConsoleLog=1"};
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(program, arguments, options);
    ASSERT_TRUE(run.started);
    ASSERT_FALSE(run.timedOut) << run.output;
    ASSERT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error: ", "warning: ", "App failed", "runtime error", "is not found"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    const size_t title = run.output.find("wrote \"title.bmp\" (1280x720)");
    const size_t starts = run.output.find("info: Menu: goes to the game\n");
    const size_t game = run.output.find("wrote \"game.bmp\" (1280x720)");
    ASSERT_NE(title, std::string::npos) << run.output;
    ASSERT_NE(starts, std::string::npos) << run.output;
    ASSERT_NE(game, std::string::npos) << run.output;
    EXPECT_LT(title, starts);
    EXPECT_LT(starts, game);

    const Box hintIcon = HintBox(KdDemoGuideScene::kIconSize);
    const Box icon = {hintIcon.left + 1, hintIcon.right - 1, hintIcon.top + 1, hintIcon.bottom - 1};
    const auto iconPixels = [&icon](const Picture& picture) {
        uint32_t count = 0;
        for (int32_t y = icon.top; y < icon.bottom; ++y)
            for (int32_t x = icon.left; x < icon.right; ++x)
                count += IsColour(picture.At(x, y), KdDemoGuideScene::kIconColour) ? 1 : 0;
        return count;
    };
    Picture before;
    ASSERT_TRUE(ReadPicture(qorvtest::TempDir::Read(folder.File("title.bmp")), before));
    EXPECT_EQ(iconPixels(before), uint32_t((icon.right - icon.left) * (icon.bottom - icon.top)))
        << "the hint on the title";
    Picture after;
    ASSERT_TRUE(ReadPicture(qorvtest::TempDir::Read(folder.File("game.bmp")), after));
    EXPECT_EQ(iconPixels(after), 0u) << "the hint left with the menu";
    // Its place shows the game area's picture, as the pixels beside the hint do.
    const uint8_t* beside = after.At(HintBox(KdDemoGuideScene::kSlotWidth).left - 8, icon.top);
    uint32_t scene = 0;
    for (int32_t y = icon.top; y < icon.bottom; ++y)
        for (int32_t x = icon.left; x < icon.right; ++x)
            scene += IsColour(after.At(x, y), beside) ? 1 : 0;
    EXPECT_EQ(scene, uint32_t((icon.right - icon.left) * (icon.bottom - icon.top))) << "the scene's pixels";
}
