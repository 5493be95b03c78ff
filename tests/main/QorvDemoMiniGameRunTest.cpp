// The demo's mini-game "MG_Dial" as its own run plays it: qorv on the demo
// data root, the game area entering the mini-game by the shortcut, with the
// command file tools/run/demo-minigame.cmd and its input
// (tools/run/demo-minigame-input.txt). The mini-game observes with its hints
// shown; the mouse validates the lever, which asks for manipulation; Right
// twice turns the dial by 180 degrees, which wins the mini-game; its result
// screen shows one try and the time, and Enter (Continue) closes it. The
// pictures are checked at the pixel boxes the builder wrote beside the
// screens ("DemoLayout.txt"); the result's tries and time against the same
// texts drawn by DejaVu Sans in the test. `make run`'s one walk
// (tools/run/demo-walk.cmd) plays the same mini-game from the world "W1"'s
// safe and comes back to the world.
#include "tests/main/ChildProcess.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tools/dataroot/KdDemoDataRoot.h"
#include "tools/dataroot/KdDemoGuideScene.h"
#include "tools/dataroot/KdDemoMiniGameScene.h"
#include "tools/dataroot/KdDemoTitleScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/render/PRenderEngine.h"
#include "engine/render/text/PFont.h"
#include "engine/render/text/PUtilityText.h"

// This file's own names, apart from those of the files built with it.
namespace qorvdemominigameruntest {

namespace {

using qorvtest::Picture;
using Box = KdDemoTitleScene::LayoutBox;

const std::filesystem::path& DemoRoot()
{
    static const std::filesystem::path root = std::filesystem::path(QORV_PROGRAM).parent_path() / "GameRoot";
    return root;
}

std::filesystem::path Source(const char* name)
{
    return std::filesystem::path(QORV_DEMO_COMMANDS).parent_path() / name;
}

std::map<std::string, Box> ReadLayout()
{
    KdDemoTitleScene::Layout layout;
    EXPECT_TRUE(KdDemoTitleScene::ParseLayout(
        qorvtest::TempDir::Read((DemoRoot() / KdDemoDataRoot::kLayoutFile).string()), layout));
    std::map<std::string, Box> boxes;
    for (const Box& box : layout)
        boxes.emplace(box.name, box);
    return boxes;
}

bool Near(const uint8_t* pixel, const uint8_t* colour, int tolerance = 8)
{
    for (int c = 0; c < 3; ++c) {
        if (std::abs(int(pixel[c]) - int(colour[c])) > tolerance)
            return false;
    }
    return true;
}

uint32_t CountOf(const Picture& picture, const Box& box, const uint8_t* colour)
{
    uint32_t count = 0;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x)
            count += Near(picture.At(x, y), colour) ? 1 : 0;
    return count;
}

uint32_t Area(const Box& box)
{
    return uint32_t((box.right - box.left) * (box.bottom - box.top));
}

Box Inner(const Box& box)
{
    return Box{box.name, box.left + 3, box.top + 3, box.right - 3, box.bottom - 3};
}

Picture Read(const qorvtest::TempDir& folder, const char* name)
{
    Picture picture;
    EXPECT_TRUE(qorvtest::ReadPicture(qorvtest::TempDir::Read(folder.File(name)), picture)) << name;
    EXPECT_EQ(picture.width, 1280);
    EXPECT_EQ(picture.height, 720);
    return picture;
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

// A text's ink: rows of flags cropped to the inked pixels.
struct Ink {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<bool> on;
    bool At(int32_t x, int32_t y) const { return on[size_t(y) * width + x]; }
};

Ink Crop(int32_t width, int32_t height, const std::vector<bool>& flags)
{
    int32_t left = width, right = -1, top = height, bottom = -1;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            if (flags[size_t(y) * width + x]) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    Ink ink;
    if (right < 0)
        return ink;
    ink.width = right - left + 1;
    ink.height = bottom - top + 1;
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x)
            ink.on.push_back(flags[size_t(y) * width + x]);
    return ink;
}

// The ink of a text line in the picture: the pixels of the box nearer the
// text's colour than the background's.
Ink PictureInk(const Picture& picture, const Box& box, const uint8_t* text, const uint8_t* background)
{
    const int32_t width = box.right - box.left;
    const int32_t height = box.bottom - box.top;
    std::vector<bool> flags(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* pixel = picture.At(box.left + x, box.top + y);
            int toText = 0, toBackground = 0;
            for (int c = 0; c < 3; ++c) {
                toText += std::abs(int(pixel[c]) - int(text[c]));
                toBackground += std::abs(int(pixel[c]) - int(background[c]));
            }
            flags[size_t(y) * width + x] = toText < toBackground;
        }
    return Crop(width, height, flags);
}

// The text drawn by DejaVu Sans at the pixel size, its ink where the glyphs
// cover at least half a pixel.
Ink FontInk(const char* text, int32_t pixels)
{
    const bool start = !Zaviz::isInitialised();
    if (start) {
        EXPECT_EQ(Zaviz::PRenderEngine::addHooks(), Zaviz::P_OK);
        EXPECT_EQ(Zaviz::initialise(), Zaviz::P_OK);
    }
    Ink ink;
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t id = Zaviz::PDatabase::createDatabase("GlyphCheck", "", &result);
    Zaviz::PDatabase* database = Zaviz::PDatabase::lookupDatabase(id);
    if (database) {
        database->setLoaded();
        Zaviz::PObject* object =
            database->createObject(Zaviz::PFont::classDescriptor(), "Default.ttf", &result);
        auto* font = static_cast<Zaviz::PFont*>(object);
        if (font && database->addObject(font) == Zaviz::P_OK &&
            font->setTypeFace("DejaVuSans.ttf", pixels) == Zaviz::P_OK &&
            font->rasterize(text) == Zaviz::P_OK) {
            const int32_t width = font->getWidth();
            const int32_t height = font->getHeight();
            const uint8_t* buffer = font->getBuffer();
            std::vector<bool> flags(size_t(width) * height);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x)
                    flags[size_t(y) * width + x] =
                        buffer[size_t(y) * Zaviz::PUtilityText::kBufferWidth + x] >= 128;
            ink = Crop(width, height, flags);
        }
        Zaviz::PDatabase::destroyDatabase(id);
    }
    if (start)
        Zaviz::terminate();
    return ink;
}

// The share of the pixels of the picture's ink box that agree with the
// font's ink scaled onto it (the screen draws the line's texture stretched
// to the line's box, by its own scale on each axis); 0 when either has no
// ink.
double Agreement(const Ink& picture, const Ink& font)
{
    if (picture.width == 0 || font.width == 0)
        return 0.0;
    uint32_t agree = 0;
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            const int32_t fx = std::min(font.width - 1, int32_t((x + 0.5) * font.width / picture.width));
            const int32_t fy = std::min(font.height - 1, int32_t((y + 0.5) * font.height / picture.height));
            agree += picture.At(x, y) == font.At(fx, fy) ? 1 : 0;
        }
    return double(agree) / (double(picture.width) * picture.height);
}

// Runs qorv on the demo root with the arguments given after the common
// ones; the run must end with 0 and no failure line.
qorvtest::ChildResult RunDemo(const qorvtest::TempDir& folder, const std::vector<std::string>& more)
{
    std::vector<std::string> arguments = {"DataRoot=" + DemoRoot().string(),
                                          "BootUseThread=0",
                                          "GlobalUseThreadLoading=0",
                                          "DebugConsoleLog=1",
                                          "PostRenderScene=0",
                                          "SaveRoot=" + folder.File("saves")};
    arguments.insert(arguments.end(), more.begin(), more.end());
    qorvtest::ChildOptions options;
    options.workingFolder = folder.Path();
    const qorvtest::ChildResult run = qorvtest::RunChild(QORV_PROGRAM, arguments, options);
    EXPECT_TRUE(run.started);
    EXPECT_FALSE(run.timedOut) << run.output;
    EXPECT_TRUE(run.exited) << "ended by signal " << run.signal << "\n" << run.output;
    EXPECT_EQ(run.status, 0) << run.output;
    for (const char* failure : {"error:", "App failed", "runtime error", "LeakSanitizer", "no result screen",
                                "\"HRewardMiniGame\" cannot be loaded", "is refused while"})
        EXPECT_EQ(run.output.find(failure), std::string::npos) << failure << "\n" << run.output;
    return run;
}

// The mini-game's events in the log, in order, from its start to its end.
void ExpectTheMiniGame(const std::string& output)
{
    ExpectInOrder(output,
                  {"info: MG_Dial: OnBegin\n", "info: MG_Dial: OnEnterObservation\n",
                   "wrote \"demo-minigame.bmp\"", "info: MG_Dial: the lever\n",
                   "info: MG_Dial: OnEnterManipulation\n", "info: MG_Dial: OnRotationBegin\n",
                   "info: MG_Dial: OnRotationEnd\n", "info: MG_Dial: the dial stands at 180 degrees\n",
                   "wrote \"demo-dial.bmp\"", "info: MG_Dial: OnEnd\n",
                   "CRewardMiniGame::Play: the result of \"MG_Dial\" is shown",
                   "info: MG_Dial: won in one try\n", "wrote \"demo-result.bmp\"",
                   "info: MG_Dial: OnNextContext\n", "info: MG_Dial: the row is won\n"});
}

// The three pictures of the mini-game: observation with the lever, the
// marker at 0 degrees and the observation group's hints; the dial at 180
// degrees; the result screen with its background, "Try" for one try, "1"
// and the time (of the fixed steps) as DejaVu Sans draws them.
void ExpectTheMiniGamePictures(const qorvtest::TempDir& folder, const char* time, const char* otherTime)
{
    std::map<std::string, Box> boxes = ReadLayout();
    for (const char* name : {"Lever", "DialMarker0", "DialMarker180", "HReward_Back", "TryText",
                             "TriesTextField", "ChronoTextField"})
        ASSERT_EQ(boxes.count(name), 1u) << name;
    const Box whole = {"picture", 0, 0, 1280, 720};

    const Picture observed = Read(folder, "demo-minigame.bmp");
    const Box lever = Inner(boxes["Lever"]);
    const Box at0 = Inner(boxes["DialMarker0"]);
    const Box at180 = Inner(boxes["DialMarker180"]);
    EXPECT_EQ(CountOf(observed, lever, KdDemoMiniGameScene::kLeverColour), Area(lever)) << "the lever";
    EXPECT_EQ(CountOf(observed, at0, KdDemoMiniGameScene::kMarkerColour), Area(at0)) << "the marker at 0";
    EXPECT_EQ(CountOf(observed, at180, KdDemoMiniGameScene::kMarkerColour), 0u);
    const Box hints = {"observation hints", 960, 0, 1280, 420};
    const uint32_t icon = uint32_t(KdDemoGuideScene::kIconSize * KdDemoGuideScene::kIconSize);
    EXPECT_GE(CountOf(observed, hints, KdDemoGuideScene::kIconColour), 3 * icon * 9 / 10)
        << "the icons of the observation group's hints";

    const Picture dial = Read(folder, "demo-dial.bmp");
    EXPECT_EQ(CountOf(dial, at180, KdDemoMiniGameScene::kMarkerColour), Area(at180)) << "the marker at 180";
    EXPECT_EQ(CountOf(dial, at0, KdDemoMiniGameScene::kMarkerColour), 0u) << "the marker at 0";

    const Picture result = Read(folder, "demo-result.bmp");
    EXPECT_GT(CountOf(result, whole, KdDemoMiniGameScene::kRewardBackColour), Area(whole) * 3 / 4)
        << "the result's background";
    EXPECT_EQ(CountOf(result, whole, KdDemoMiniGameScene::kMarkerColour), 0u) << "the dial is gone";
    const struct {
        const char* box;
        const char* text;
        const char* other;
    } lines[] = {{"TryText", "Try", "Tries"},
                 {"TriesTextField", "1", "2"},
                 {"ChronoTextField", time, otherTime},
                 // Won in one try with every point: nothing missed, the best grade of the demo's note table.
                 {"NoteTextField", "A", "B"}};
    for (const auto& line : lines) {
        SCOPED_TRACE(line.box);
        const Ink shown = PictureInk(result, boxes[line.box], KdDemoMiniGameScene::kRewardTextColour,
                                     KdDemoMiniGameScene::kRewardBackColour);
        ASSERT_GT(shown.width, 0) << "no glyphs";
        const double agreement = Agreement(shown, FontInk(line.text, KdDemoMiniGameScene::kRewardFontSize));
        EXPECT_GT(agreement, 0.9) << line.text;
        EXPECT_LT(Agreement(shown, FontInk(line.other, KdDemoMiniGameScene::kRewardFontSize)), agreement)
            << line.other << " agrees as well as " << line.text;
    }
}

// A channel between two others, at least `margin` from each.
bool Between(int value, int a, int b, int margin)
{
    return value >= std::min(a, b) + margin && value <= std::max(a, b) - margin;
}

// The world behind the mini-game, blurred. The sharp picture of the view
// behind it gives a row across the border of its wall and the door (32
// rows below the door's top) and the border's column; in the mini-game's
// picture, the two sides away from the border show the wall's and the
// door's colours darkened twice by the emissive factor ("BackWorld_
// EmissiveFactor", 0.5: once when the picture is made, once when it is
// drawn), and the pixels at the border colours between the two.
void ExpectTheBlurredWorld(const Picture& view, const Picture& observed, const Box& wall)
{
    const uint8_t* wallColour = KdDemoTitleScene::kWorldWallColours[1];
    const uint8_t* doorColour = KdDemoTitleScene::kDoorColour;
    int32_t row = -1;
    int32_t border = -1;
    for (int32_t y = wall.top; y < wall.bottom && border < 0; ++y)
        for (int32_t x = wall.left + 1; x < wall.right && border < 0; ++x)
            if (Near(view.At(x, y), doorColour, 2) && Near(view.At(x - 1, y), wallColour, 2)) {
                row = y + 32;
                border = x;
            }
    ASSERT_GE(border, 0) << "no border of the wall and the door in the view";
    ASSERT_TRUE(Near(view.At(border - 1, row), wallColour, 2) && Near(view.At(border, row), doorColour, 2))
        << "the border at " << border << ", " << row;
    uint8_t dimWall[3];
    uint8_t dimDoor[3];
    for (int c = 0; c < 3; ++c) {
        dimWall[c] = uint8_t((wallColour[c] + 2) / 4);
        dimDoor[c] = uint8_t((doorColour[c] + 2) / 4);
    }
    EXPECT_TRUE(Near(observed.At(border - 24, row), dimWall, 2)) << "the wall, darkened, left of the border";
    EXPECT_TRUE(Near(observed.At(border + 24, row), dimDoor, 2)) << "the door, darkened, right of the border";
    uint32_t mixed = 0;
    for (int32_t x = border - 12; x < border + 12; ++x) {
        const uint8_t* pixel = observed.At(x, row);
        bool between = true;
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(dimWall[c]) - int(dimDoor[c])) >= 16)
                between = between && Between(pixel[c], dimWall[c], dimDoor[c], 3);
        mixed += between ? 1 : 0;
    }
    EXPECT_GE(mixed, 4u) << "mixed colours at the border of the wall and the door at " << border << ", "
                         << row;
}

} // namespace

// The mini-game's own run, entered by the shortcut: its events, the row won
// in one try, its pictures.
TEST(DemoMiniGame, TheLeverAndRightTwiceTurnTheDialToAWinInOneTry)
{
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run =
        RunDemo(folder, {"Shortcut=1", "Shortcut_AreaGame_Context=MiniGameInteraction",
                         "Shortcut_MiniGameInteraction_SceneId=MG_Dial", "DeviceTypeMouse=1",
                         "@" + Source("demo-minigame.cmd").string(),
                         "InputScript=" + Source("demo-minigame-input.txt").string()});
    ExpectTheMiniGame(run.output);
    ExpectTheMiniGamePictures(folder, "00:00:10", "00:00:11");
}

// `make run`'s one walk goes on from the world "W1" at "View1": a click on
// the safe plays the mini-game, and after its result the world comes back
// at "View0", its two walls where the layout puts them. Behind the
// mini-game the world at "View1" shows blurred.
TEST(DemoMiniGame, TheWalksSafeOpensTheDialAndTheWorldComesBack)
{
    qorvtest::TempDir folder;
    const qorvtest::ChildResult run =
        RunDemo(folder, {"RandomSeed=1234", "Shortcut=0", "@" + Source("demo-walk.cmd").string(),
                         "InputScript=" + Source("demo-walk-input.txt").string()});
    const size_t view1 = run.output.find("info: Game: the world enters\ninfo: View1\n");
    const size_t safe = run.output.find("info: Game: the safe shows its dial\n");
    ASSERT_NE(view1, std::string::npos) << run.output;
    ASSERT_NE(safe, std::string::npos) << run.output;
    EXPECT_LT(view1, safe);
    ExpectTheMiniGame(run.output.substr(safe));
    const size_t next = run.output.find("info: MG_Dial: OnNextContext\n", safe);
    const size_t back = run.output.find("info: Game: the world enters\ninfo: View0\n", next);
    const size_t picture = run.output.find("wrote \"demo-back.bmp\"", next);
    ASSERT_NE(back, std::string::npos) << run.output;
    ASSERT_NE(picture, std::string::npos) << run.output;
    EXPECT_LT(back, picture);
    EXPECT_EQ(run.output.find("info: Cutscene: OnNextContext\ninfo: MG_Dial\n"), std::string::npos)
        << "the cutscene's machine heard the mini-game's end\n"
        << run.output;
    ExpectTheMiniGamePictures(folder, "00:00:09", "00:00:10");

    std::map<std::string, Box> boxes = ReadLayout();
    for (const char* name : {"W1_WallLeft", "W1_WallRight", "W1_View1_Safe"})
        ASSERT_EQ(boxes.count(name), 1u) << name;
    const Picture view = Read(folder, "demo-view1.bmp");
    const Box safeBox = Inner(boxes["W1_View1_Safe"]);
    EXPECT_EQ(CountOf(view, safeBox, KdDemoMiniGameScene::kSafeColour), Area(safeBox)) << "the safe at View1";
    ASSERT_EQ(boxes.count("W1_View1_WallRight"), 1u);
    ExpectTheBlurredWorld(view, Read(folder, "demo-minigame.bmp"), boxes["W1_View1_WallRight"]);
    const Picture world = Read(folder, "demo-back.bmp");
    const Box& left = boxes["W1_WallLeft"];
    const Box& right = boxes["W1_WallRight"];
    EXPECT_GT(CountOf(world, left, KdDemoTitleScene::kWorldWallColours[0]), Area(left) * 3 / 4)
        << "the left wall";
    EXPECT_GT(CountOf(world, right, KdDemoTitleScene::kWorldWallColours[1]), Area(right) * 3 / 4)
        << "the right wall";
}

} // namespace qorvdemominigameruntest
