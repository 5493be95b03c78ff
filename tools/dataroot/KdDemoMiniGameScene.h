// The mini-game "MG_Dial" of the demo data root: its scene
// "MiniGame/Dial/Dial.ZAVZ", made in a database by the engine's own classes,
// and the test roots that play it.
//
// - The level-design camera "CamDial", 10 units in front of the scene's
//   origin looking at it, with its "LDCamera" template: a longitude range
//   of kLongitudeRange degrees either way and no latitude range, so that
//   observation turns it left and right only.
// - The knob "Dial" at the origin, which a rotation controller turns about
//   "Z"; below it the marker "DialMarker", a square of side 1 centred 2
//   units out on the knob's x axis, drawn in kMarkerColour on both faces:
//   right of the picture's centre at 0 degrees, left of it at 180.
// - The lever "Lever": an item of the "ItemGame" table ("LDItem" template)
//   whose face "LeverFace", a square of kLeverColour at kLeverPlace, is its
//   interactive node and a "PickableNode"; the selector's validation on it
//   raises "OnInteract" with "Lever".
// - The grid "DialGrid" ("LDGrid") of gridCells buttons in a row,
//   "DialCell0" onwards ("LDGridCell", CoordX 0 onwards, CoordY 0), each a
//   square of kButtonColour below the dial.
//
// The options leave parts out: the test roots of the controllers' runs turn
// a bare knob freely.
#pragma once

#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "tools/dataroot/KdDemoTitleScene.h"

namespace Zaviz {
class PDatabase;
}

namespace KdDemoMiniGameScene {

constexpr char kMiniGameName[] = "MG_Dial";
constexpr char kFolder[] = "MiniGame/Dial";
constexpr char kFileName[] = "Dial.ZAVZ";
constexpr char kCamera[] = "CamDial";
constexpr char kKnob[] = "Dial";
constexpr char kMarker[] = "DialMarker";
constexpr char kLever[] = "Lever";
constexpr char kGrid[] = "DialGrid";
constexpr int32_t kLongitudeRange = 30;
constexpr uint8_t kMarkerColour[3] = {240, 140, 20};
constexpr uint8_t kLeverColour[3] = {200, 40, 48};
constexpr uint8_t kButtonColour[3] = {48, 96, 200};
// The lever's square: its centre (x, y in the knob's plane) and side.
constexpr float kLeverPlace[2] = {-3.5f, -1.0f};
constexpr float kLeverSide = 1.0f;

struct Options {
    // The buttons of "DialGrid".
    int32_t gridCells = 2;
    bool marker = true;
    bool lever = true;
    // The camera's "LDCamera" template (without it the camera turns freely).
    bool cameraRange = true;
};

// Fills the database with the scene; false (with the reason) when an object
// cannot be made. The layout, when given, gets the pixel boxes of the 1280
// by 720 picture that the camera "CamDial" shows: the lever ("Lever") and
// the marker at 0 and 180 degrees ("DialMarker0", "DialMarker180").
bool Fill(Zaviz::PDatabase* database, const Options& options, std::string& error,
          KdDemoTitleScene::Layout* layout = nullptr);

// The world "W1"'s item "Safe" whose target is the mini-game (the world's
// writer, KdDemoTitleScene::FillWorldScene, places it): its face of
// kSafeColour centred at kSafePlace (x, y, z of the world, before the back
// wall's right half, low, seen from "View0" and "View1"), kSafeHalf wide
// and high; the layout gets "W1_Safe" ("View0") and "W1_View1_Safe".
constexpr char kSafeName[] = "Safe";
constexpr float kSafePlace[3] = {1.5f, 8.0f, -2.5f};
constexpr float kSafeHalf[2] = {1.0f, 0.8f};
constexpr uint8_t kSafeColour[3] = {72, 76, 88};

// The input icons ("<input>_Medium", kIconColour of the guide's writer)
// that the mini-game's hints and its result's "Continue" show with the
// mouse and keyboard: the selector ("Mouse"), the camera ("Arrows"), the
// magnifier ("V"), Cancel ("Backspace") and the extended validation
// ("MouseLeftClicEnter"); and the guide's gesture pictures of the camera's
// hint ("HGuide_LeftRight", "HGuide_LeftRightUpDown") in "UI/HGuide".
constexpr const char* kHintIcons[] = {"Mouse_Medium", "Arrows_Medium", "V_Medium", "Backspace_Medium",
                                      "MouseLeftClicEnter_Medium"};
constexpr const char* kHintGestures[] = {"HGuide_LeftRight", "HGuide_LeftRightUpDown"};
// The icons given followed by those of kHintIcons they lack.
template <size_t N> std::vector<const char*> WithHintIcons(const char* const (&icons)[N])
{
    std::vector<const char*> all(std::begin(icons), std::end(icons));
    for (const char* icon : kHintIcons) {
        bool found = false;
        for (const char* known : all)
            found = found || std::string(known) == icon;
        if (!found)
            all.push_back(icon);
    }
    return all;
}

// The mini-game's result screen "UI/HRewardMiniGame/HRewardMiniGame.ZAVZ",
// by the title's writer: the background "HReward_Back" over the whole
// screen in kRewardBackColour; at the top the result's popups
// "HReward_popup_win" and "HReward_popup_loose" and the win's
// "HReward_circle"; the lines "ResultTextField", "TryText",
// "TriesTextField", "ChronoTextField", "ScoreTextField",
// "GameScoreTextField" and "NoteTextField" in kRewardTextColour at
// kRewardFontSize, whose boxes go to the layout.
constexpr char kRewardFolder[] = "UI/HRewardMiniGame";
constexpr char kRewardFileName[] = "HRewardMiniGame.ZAVZ";
constexpr uint8_t kRewardBackColour[3] = {36, 44, 72};
constexpr uint8_t kRewardTextColour[3] = {240, 240, 224};
constexpr int32_t kRewardFontSize = 32;
bool FillRewardScreen(Zaviz::PDatabase* database, KdDemoTitleScene::Layout& layout, std::string& error);

// Writes "<folder>/Dial.ZAVZ" (the folder made as needed), the engine
// started for it when it is not running; false with the reason.
bool Write(const std::string& folder, const Options& options, std::string& error);

} // namespace KdDemoMiniGameScene
