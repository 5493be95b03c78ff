// The checks of a run that walks the demo root's menus (tools/run/demo-menus.cmd
// entered by the shortcut, or make run's one walk): the log's steps in order,
// the pictures at the boxes the builder wrote beside the root
// ("DemoLayout.txt"), and the save files read back: the pause menu's focus
// on "Continue" ("demo-pause.bmp") then on "Options"
// ("demo-pause-options.bmp") under the hints "Validate" over "Back", the
// options with the music's "3" ("demo-options.bmp"), the pop-up's frame and
// its focus on "Yes" ("demo-popup.bmp"), the title after "Quit" offering
// "Continue" with the focus moved onto it ("demo-title-continue.bmp"),
// "OPTIONS.SAV" with the music at 0.3, "EPISODE1.SAV" with the notepad's and
// the monitor's sections and the view the game was saved at, which the loaded
// game plays again ("demo-loaded.bmp").
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/render/text/PFontRasterizer.h"
#include "framework/core/KdSerializer.h"
#include "framework/core/KdSerializerObject.h"
#include "framework/core/KdSerializerSection.h"
#include "game/common/guide/GuideTables.h"
#include "game/menus/guide/CGuideGroupUI.h"
#include "tests/main/Picture.h"
#include "tests/support/TempDir.h"
#include "tools/dataroot/KdDemoGuideScene.h"
#include "tools/dataroot/KdDemoMenuScenes.h"
#include "tools/dataroot/KdDemoTitleScene.h"

namespace qorvtest {

namespace demomenus {

using Box = KdDemoTitleScene::LayoutBox;

inline bool Is(const uint8_t* pixel, const uint8_t* colour)
{
    return pixel[0] == colour[0] && pixel[1] == colour[1] && pixel[2] == colour[2];
}

inline uint32_t CountOf(const Picture& picture, const Box& box, const uint8_t* colour)
{
    uint32_t count = 0;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x)
            count += Is(picture.At(x, y), colour) ? 1 : 0;
    return count;
}

inline uint32_t Area(const Box& box)
{
    return uint32_t((box.right - box.left) * (box.bottom - box.top));
}

inline bool IsLit(const uint8_t* pixel)
{
    return pixel[0] + pixel[1] + pixel[2] > 3 * 128;
}

inline Picture ReadMenusPicture(const std::string& folder, const char* name)
{
    Picture picture;
    EXPECT_TRUE(ReadPicture(TempDir::Read(folder + "/" + name), picture)) << name;
    EXPECT_EQ(picture.width, 1280);
    EXPECT_EQ(picture.height, 720);
    return picture;
}

// A lit/unlit mask of width by height.
struct Mask {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> lit;
};

// The lit pixels of the box, cut to their bounds.
inline Mask LitMask(const Picture& picture, const Box& box)
{
    int32_t left = box.right, right = box.left - 1, top = box.bottom, bottom = box.top - 1;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x)
            if (IsLit(picture.At(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    Mask mask;
    if (right < left)
        return mask;
    mask.width = right - left + 1;
    mask.height = bottom - top + 1;
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x)
            mask.lit.push_back(IsLit(picture.At(x, y)) ? 1 : 0);
    return mask;
}

// The text drawn by the font rasteriser from DejaVu Sans (the typeface of
// the demo's "Default" font) at a large size (the pixel size), cut to its covered bounds and
// brought to the size by averaging the covered share of each cell: the
// test's own rendering of the glyphs.
inline Mask RenderedMask(const char* text, int32_t width, int32_t height, uint32_t pixelSize = 128)
{
    Mask mask;
    const std::string face = TempDir::Read("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    constexpr uint32_t kBufferWidth = 512, kBufferHeight = 256;
    std::vector<uint8_t> buffer(kBufferWidth * kBufferHeight);
    if (face.empty() || width <= 0 || height <= 0 ||
        Zaviz::startFontRasterizer(buffer.data(), kBufferWidth, kBufferHeight) != 0)
        return mask;
    Zaviz::PFontContext* context = nullptr;
    std::vector<float> coverage;
    int32_t left = kBufferWidth, right = -1, top = kBufferHeight, bottom = -1;
    if (Zaviz::createFontContext(&context) == 0 &&
        Zaviz::openFontFace(context, reinterpret_cast<const uint8_t*>(face.data()), uint32_t(face.size())) ==
            0 &&
        Zaviz::setFontPixelSize(context, pixelSize) == 0 && Zaviz::rasterizeText(context, text, true) == 0) {
        const uint8_t* texels = Zaviz::getFontRasterizerBuffer();
        for (int32_t y = 0; y < int32_t(kBufferHeight); ++y)
            for (int32_t x = 0; x < int32_t(kBufferWidth); ++x)
                if (texels[size_t(y) * kBufferWidth + size_t(x)] > 127) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (right >= left) {
            mask.width = width;
            mask.height = height;
            const float cellWidth = float(right - left + 1) / float(width);
            const float cellHeight = float(bottom - top + 1) / float(height);
            for (int32_t y = 0; y < height; ++y)
                for (int32_t x = 0; x < width; ++x) {
                    uint32_t covered = 0, all = 0;
                    const int32_t x0 = left + int32_t(std::floor(float(x) * cellWidth));
                    const int32_t x1 = left + int32_t(std::floor(float(x + 1) * cellWidth));
                    const int32_t y0 = top + int32_t(std::floor(float(y) * cellHeight));
                    const int32_t y1 = top + int32_t(std::floor(float(y + 1) * cellHeight));
                    for (int32_t v = y0; v < std::max(y1, y0 + 1); ++v)
                        for (int32_t u = x0; u < std::max(x1, x0 + 1); ++u) {
                            covered += texels[size_t(v) * kBufferWidth + size_t(u)] > 127 ? 1 : 0;
                            ++all;
                        }
                    mask.lit.push_back(covered * 2 > all ? 1 : 0);
                }
        }
    }
    if (context)
        Zaviz::destroyFontContext(context);
    Zaviz::stopFontRasterizer();
    return mask;
}

// Shared lit pixels over the lit pixels of either (0 for masks of other sizes).
inline float Overlap(const Mask& a, const Mask& b)
{
    if (a.width != b.width || a.height != b.height || a.lit.empty())
        return 0.0f;
    uint32_t both = 0, either = 0;
    for (size_t i = 0; i < a.lit.size(); ++i) {
        both += a.lit[i] && b.lit[i] ? 1 : 0;
        either += a.lit[i] || b.lit[i] ? 1 : 0;
    }
    return either ? float(both) / float(either) : 0.0f;
}

// The hint slot of that index (0 the lowest) of the bottom right group: the
// icon's quad (one pixel in from its edges) and the text beside it.
inline Box HintIcon(int32_t slot)
{
    const Vector3 anchor = KdDemoGuideScene::AnchorPlace(GuideAnchor_BottomRight);
    const int32_t left = int32_t(std::lround(640.0f + anchor.x - KdDemoGuideScene::kSlotWidth));
    const float step = KdDemoGuideScene::kSlotHeight + CGuideGroupUI::kSlotSpacing;
    const int32_t top =
        int32_t(std::lround(360.0f - anchor.z - KdDemoGuideScene::kSlotHeight - step * float(slot)));
    const int32_t size = int32_t(KdDemoGuideScene::kIconSize);
    return {"icon", left + 1, top + 1, left + size - 1, top + size - 1};
}

inline Box HintText(int32_t slot)
{
    const Box icon = HintIcon(slot);
    return {"text", icon.left - 1 + int32_t(KdDemoGuideScene::kTextLeft), icon.top - 1,
            icon.left - 1 + int32_t(KdDemoGuideScene::kSlotWidth), icon.bottom + 1};
}

// The rightmost lit column of the box, or -1.
inline int32_t RightmostLit(const Picture& picture, const Box& box)
{
    int32_t rightmost = -1;
    for (int32_t y = box.top; y < box.bottom; ++y)
        for (int32_t x = box.left; x < box.right; ++x)
            if (IsLit(picture.At(x, y)))
                rightmost = std::max(rightmost, x);
    return rightmost;
}

inline KdSerializerObject* FindObject(const std::string& bytes, KdSerializer& serializer, const char* section,
                                      const char* object)
{
    if (bytes.empty() ||
        serializer.BeginRead(reinterpret_cast<const uint8_t*>(bytes.data()), uint32_t(bytes.size())) < 0)
        return nullptr;
    KdSerializerSection* found = serializer.FindSection(section);
    return found ? found->FindObject(object) : nullptr;
}

// The boxes of the root's layout text by name.
inline std::map<std::string, Box> LayoutBoxes(const std::string& layoutText)
{
    KdDemoTitleScene::Layout layout;
    EXPECT_TRUE(KdDemoTitleScene::ParseLayout(layoutText, layout));
    std::map<std::string, Box> boxes;
    for (const Box& box : layout)
        boxes.emplace(box.name, box);
    return boxes;
}

} // namespace demomenus

// The title's entries in a picture of the title, at the boxes of the root's
// layout: the focus bar on "Continue" or on "New game" (none on the other),
// the glyphs inside it matching the test's own rendering of its entry's
// text better than the other's; "Continue" drawn below "New game" only when
// it is offered (a game is saved).
inline void ExpectTitleEntries(const Picture& picture, const std::string& layoutText, bool continueFocused,
                               bool continueShown)
{
    using namespace demomenus;
    std::map<std::string, Box> boxes = LayoutBoxes(layoutText);
    for (const char* name :
         {"ITitleFocus_NewGame", "ITitleFocus_Continue", "ITitle_NewGame", "ITitle_Continue"})
        ASSERT_TRUE(boxes.count(name)) << name;
    const uint8_t* focus = KdDemoMenuScenes::kFocusColour;
    const Box& focused = boxes[continueFocused ? "ITitleFocus_Continue" : "ITitleFocus_NewGame"];
    const Box& other = boxes[continueFocused ? "ITitleFocus_NewGame" : "ITitleFocus_Continue"];
    EXPECT_GT(CountOf(picture, focused, focus), Area(focused) * 7 / 10) << "the bar on the focused entry";
    EXPECT_EQ(CountOf(picture, other, focus), 0u) << "no bar on the other entry";
    const char* text = continueFocused ? "Continue" : "New game";
    const char* otherText = continueFocused ? "New game" : "Continue";
    const Mask glyphs = LitMask(picture, focused);
    ASSERT_GT(glyphs.width, 40) << "the focused entry's glyphs";
    ASSERT_GT(glyphs.height, 8);
    // Words at 64 pixels fit the rasteriser's buffer.
    const float match = Overlap(glyphs, RenderedMask(text, glyphs.width, glyphs.height, 64));
    EXPECT_GT(match, 0.6f) << text;
    EXPECT_GT(match, Overlap(glyphs, RenderedMask(otherText, glyphs.width, glyphs.height, 64)) + 0.05f)
        << text;
    // "Continue" unfocused: its glyphs where it stands, or nothing at all.
    if (!continueFocused) {
        const Mask shown = LitMask(picture, boxes["ITitle_Continue"]);
        if (continueShown) {
            ASSERT_GT(shown.width, 40) << "\"Continue\" is offered";
            EXPECT_GT(Overlap(shown, RenderedMask("Continue", shown.width, shown.height, 64)), 0.6f);
        } else {
            EXPECT_EQ(shown.width, 0) << "\"Continue\" is not offered";
        }
    }
}

// The run's log, the pictures and saves in its folder, the root's layout
// text, and the world and view the game was saved at.
inline void ExpectDemoMenusRun(const std::string& folder, const std::string& log,
                               const std::string& layoutText, const char* savedWorld, const char* savedView)
{
    using namespace demomenus;
    // The walk's steps in order.
    std::vector<size_t> at;
    for (const char* step :
         {"info: Pause menu: plays\n", "info: Pause menu: validates\ninfo: Options\n",
          "info: Options: play\n", "info: Options: a volume is now\ninfo: BGM\ninfo: 4\n",
          "info: Options: a volume is now\ninfo: BGM\ninfo: 3\n",
          "info: Options: back, the options are saved\n", "info: Pause menu: validates\ninfo: Save\n",
          "info: PopUp: shown\n", "info: PopUp: the choice is\ninfo: Yes\n",
          "info: Pause menu: the pop-up's choice\ninfo: Yes\n", "info: Pause menu: validates\ninfo: Quit\n",
          "info: Menu: plays\n", "info: Menu: a game is saved\n", "info: Title menu: plays\n",
          "info: Menu: the title continues the saved game\n", "info: Menu: the saved game is loaded\n"}) {
        at.push_back(log.find(step, at.empty() || at.back() == std::string::npos ? 0 : at.back()));
        EXPECT_NE(at.back(), std::string::npos) << step << "\n" << log;
    }

    const std::string saved = std::string("info: Game: the saved view\ninfo: ") + savedView + "\n";
    EXPECT_NE(log.find(saved, at.back() == std::string::npos ? 0 : at.back()), std::string::npos) << saved;

    std::map<std::string, Box> boxes = LayoutBoxes(layoutText);
    for (const char* name :
         {"HPauseFocus_Continue", "HPauseFocus_Options", "HOptionFocus_BGM", "HOption_BGM_Value",
          "IPopUpFocus_Yes", "IPopUpFocus_No", "IPopUpFrameTop", "IPopUpFrameLeft"})
        ASSERT_TRUE(boxes.count(name)) << name;
    const uint8_t* focus = KdDemoMenuScenes::kFocusColour;

    // The pause menu: the focus on its first entry, then on "Options"; the
    // bar fills its box but for the entry's glyphs over it.
    const Picture pause = ReadMenusPicture(folder, "demo-pause.bmp");
    const Picture moved = ReadMenusPicture(folder, "demo-pause-options.bmp");
    const Box& first = boxes["HPauseFocus_Continue"];
    const Box& second = boxes["HPauseFocus_Options"];
    EXPECT_GT(CountOf(pause, first, focus), Area(first) * 8 / 10);
    EXPECT_EQ(CountOf(pause, second, focus), 0u);
    EXPECT_EQ(CountOf(moved, first, focus), 0u);
    EXPECT_GT(CountOf(moved, second, focus), Area(second) * 8 / 10);
    // The hints at the bottom right, stacked upwards: "Back" (the first
    // built) at the anchor, "Validate" above it, each with its key's icon
    // and its text, the longer word reaching further right.
    for (int32_t slot = 0; slot < 2; ++slot)
        EXPECT_EQ(CountOf(pause, HintIcon(slot), KdDemoGuideScene::kIconColour), Area(HintIcon(slot)))
            << "the icon of hint " << slot;
    const int32_t back = RightmostLit(pause, HintText(0));
    const int32_t validate = RightmostLit(pause, HintText(1));
    EXPECT_GT(back, HintText(0).left) << "the text \"Back\"";
    EXPECT_GT(validate, back + 10) << "\"Validate\" over \"Back\"";
    EXPECT_EQ(CountOf(pause, HintIcon(2), KdDemoGuideScene::kIconColour), 0u) << "two hints only";

    // The options: the focus on the music, whose value reads "3": its glyph
    // matches the test's own rendering of "3" better than any other digit's.
    const Picture optionsShot = ReadMenusPicture(folder, "demo-options.bmp");
    EXPECT_GT(CountOf(optionsShot, boxes["HOptionFocus_BGM"], focus), Area(boxes["HOptionFocus_BGM"]) / 2);
    // Its one hint, "Back", drawn as glyphs (a text with no texture of its
    // pool would show as a block).
    EXPECT_EQ(CountOf(optionsShot, HintIcon(0), KdDemoGuideScene::kIconColour), Area(HintIcon(0)));
    uint32_t lit = 0;
    for (int32_t y = HintText(0).top; y < HintText(0).bottom; ++y)
        for (int32_t x = HintText(0).left; x < HintText(0).right; ++x)
            lit += IsLit(optionsShot.At(x, y)) ? 1 : 0;
    EXPECT_GT(lit, 20u);
    EXPECT_LT(lit, Area(HintText(0)) / 4) << "glyphs, not a block";
    EXPECT_EQ(CountOf(optionsShot, HintIcon(1), KdDemoGuideScene::kIconColour), 0u) << "one hint";
    const Mask value = LitMask(optionsShot, boxes["HOption_BGM_Value"]);
    ASSERT_GT(value.width, 4) << "a glyph beside the music";
    ASSERT_GT(value.height, 8);
    // Drawn at its own size, the small glyph's edge pixels weigh: the match is
    // judged mostly against the other digits'.
    const float three = Overlap(value, RenderedMask("3", value.width, value.height));
    EXPECT_GT(three, 0.6f);
    for (const char* other : {"0", "2", "5", "6", "8", "9"})
        EXPECT_GT(three, Overlap(value, RenderedMask(other, value.width, value.height)) + 0.05f) << other;

    // The pop-up: its frame, and the focus on "Yes".
    const Picture popupShot = ReadMenusPicture(folder, "demo-popup.bmp");
    for (const char* bar : {"IPopUpFrameTop", "IPopUpFrameLeft"})
        EXPECT_EQ(CountOf(popupShot, boxes[bar], KdDemoMenuScenes::kPopupFrameColour), Area(boxes[bar]))
            << bar;
    EXPECT_GT(CountOf(popupShot, boxes["IPopUpFocus_Yes"], focus), Area(boxes["IPopUpFocus_Yes"]) * 7 / 10);
    EXPECT_EQ(CountOf(popupShot, boxes["IPopUpFocus_No"], focus), 0u);

    // The title after "Quit": "Continue" offered, the focus moved onto it.
    ExpectTitleEntries(ReadMenusPicture(folder, "demo-title-continue.bmp"), layoutText, true, true);

    // The options file: the music at 0.3, the others at their 0.5.
    KdSerializer serializer(64, 4096, 512, 512);
    const std::string optionsFile = TempDir::Read(folder + "/saves/OPTIONS/OPTIONS.SAV");
    KdSerializerObject* bgm = FindObject(optionsFile, serializer, "SoundManagerSection", "BGMPlayer");
    ASSERT_NE(bgm, nullptr) << log;
    float volume = 0.0f;
    EXPECT_TRUE(bgm->ReadFloat("BGMPlayerVolume", volume));
    EXPECT_FLOAT_EQ(volume, 0.3f);
    KdSerializerObject* sfx = FindObject(optionsFile, serializer, "SoundManagerSection", "SFXPlayer");
    ASSERT_NE(sfx, nullptr);
    EXPECT_TRUE(sfx->ReadFloat("SFXPlayerVolume", volume));
    EXPECT_FLOAT_EQ(volume, 0.5f);

    // The episode: the notepad's and the monitor's sections, and the view
    // the game was saved at.
    const std::string episode = TempDir::Read(folder + "/saves/GAME/EPISODE1.SAV");
    EXPECT_NE(FindObject(episode, serializer, "Notepad", "Global"), nullptr);
    EXPECT_NE(FindObject(episode, serializer, "InfoMonitor", "Global"), nullptr);
    KdSerializerObject* global = FindObject(episode, serializer, "Episode", "Global");
    ASSERT_NE(global, nullptr);
    char world[64] = {}, view[64] = {};
    EXPECT_TRUE(global->ReadString("SpawnWorldId", world, sizeof world));
    EXPECT_TRUE(global->ReadString("SpawnViewId", view, sizeof view));
    EXPECT_STREQ(world, savedWorld);
    EXPECT_STREQ(view, savedView);

    // The loaded game at the saved view of "W1": its wall's colours where
    // that view shows them, and the clock, taken before the save, still gone
    // (the wall where it stood, but for the cursor's sprite at the mouse).
    const Picture loaded = ReadMenusPicture(folder, "demo-loaded.bmp");
    const uint8_t* left = KdDemoTitleScene::kWorldWallColours[0];
    const uint8_t* right = KdDemoTitleScene::kWorldWallColours[1];
    EXPECT_EQ(CountOf(loaded, {"picture", 0, 0, 1280, 720}, KdDemoTitleScene::kClockColour), 0u)
        << "the clock still gone";
    if (std::string(savedView) == "View0") {
        for (const char* name : {"W1_WallLeft", "W1_WallRight", "W1_Clock"})
            ASSERT_TRUE(boxes.count(name)) << name;
        EXPECT_GT(CountOf(loaded, boxes["W1_WallLeft"], left), Area(boxes["W1_WallLeft"]) * 3 / 4);
        EXPECT_GT(CountOf(loaded, boxes["W1_WallRight"], right), Area(boxes["W1_WallRight"]) * 3 / 4);
        EXPECT_GT(CountOf(loaded, boxes["W1_Clock"], left), Area(boxes["W1_Clock"]) / 2)
            << "the wall where the clock stood";
    } else {
        ASSERT_TRUE(boxes.count("W1_View1_WallRight"));
        EXPECT_TRUE(Is(loaded.At(640, 360), right)) << "the right wall at the centre";
        EXPECT_GT(CountOf(loaded, boxes["W1_View1_WallRight"], right), Area(boxes["W1_View1_WallRight"]) / 2);
    }
}

} // namespace qorvtest
