// The "MG_Dial" test root for runs of the program on a mini-game: the demo
// root copied, the mini-game table's row "MG_Dial" (the demo root's, else
// one of its own: first of its group, no lamp, cancel allowed), its scene
// "MiniGame/Dial/Dial.ZAVZ" written again by the demo root's writer without
// the lever and the camera's range: the level-design camera "CamDial", the
// knob node "Dial" (for a rotation controller; on request with a coloured
// marker) and the 3 x 1 grid "DialGrid" (cells "DialCell0" to "DialCell2",
// for a focus), and a "Game" pack whose machine "MG_Dial"
// prints each event it hears ("OnLoad", "OnBegin", "OnIntro",
// "OnEnterObservation", "OnExitObservation", "OnEnd", "OnUnload") and
// chooses observation with "CamDial" and the mode id "Observe" in "OnBegin"
// (or, on request, manipulation).
// The game area starts the mini-game through its shortcut (the arguments of
// MiniGameDialArguments) or through "MiniGameInteraction::Play"; when the
// mini-game is gone, "OnNextContext" prints and the area exits.
//
// Runs that build on it add their own script: more extern classes and
// globals, code run at the end of "OnBegin" or "OnEnterObservation", more
// triggers of the machine "MG_Dial" and the labels they name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/dataroot/KdDemoMiniGameScene.h"

namespace qorvtest {

struct MiniGameDialScript {
    // Extern class declarations ("extern class X\n  method M\nend\n").
    std::string externs;
    // Global lines ("global X x autonew\n").
    std::string globals;
    // Trigger lines of the machine "MG_Dial" ("  trigger OnX @cond @body\n").
    std::string triggers;
    // Instructions run at the end of these handlers (after the prints).
    std::string onBegin;
    std::string onEnterObservation;
    // Run at the end of "OnEnterManipulation" (see manipulation).
    std::string onEnterManipulation;
    // Labelled code the triggers above name.
    std::string code;
    // The game area plays the mini-game through its shortcut; else through
    // "MiniGameInteraction::Play" when it starts.
    bool viaShortcut = true;
    // The knob carries the render node "DialMarker": a square of side 1
    // centred 2 units out on the knob's x axis, facing the camera, drawn in
    // kMiniGameDialMarkerColour, so a turn of the knob about "Z" shows in
    // pictures (right of the picture's centre at 0 degrees, above it at 90).
    bool dialMarker = false;
    // "OnBegin" chooses manipulation (the fixed camera "CamDial", the mode
    // id "Dial") in place of observation, where the arrow keys turn the
    // camera; the machine prints "OnEnterManipulation" and
    // "OnExitManipulation", and on entering takes Cancel's step back to
    // observation away, so that Cancel gives the mini-game up as it does in
    // observation.
    bool manipulation = false;
};

// The mini-game, its scene and its camera (the demo root's writer,
// tools/dataroot/KdDemoMiniGameScene).
constexpr const char* kMiniGameDialName = KdDemoMiniGameScene::kMiniGameName;
constexpr const char* kMiniGameDialCamera = KdDemoMiniGameScene::kCamera;
constexpr const char* kMiniGameDialKnob = KdDemoMiniGameScene::kKnob;
constexpr const char* kMiniGameDialGrid = KdDemoMiniGameScene::kGrid;
constexpr const char* kMiniGameDialMarker = KdDemoMiniGameScene::kMarker;
inline constexpr const uint8_t (&kMiniGameDialMarkerColour)[3] = KdDemoMiniGameScene::kMarkerColour;

// The pack's source for the script.
std::string MiniGameDialPackSource(const MiniGameDialScript& script);

// Copies the demo root to root and writes the mini-game's table row, scene
// and pack (the engine is started for the scene when it is not running).
// False, with the reason in error, when something could not be written.
bool WriteMiniGameDialRoot(const std::string& demoRoot, const std::string& root,
                           const MiniGameDialScript& script, std::string& error);

// The boot arguments of the shortcut start into "MG_Dial".
std::vector<std::string> MiniGameDialArguments();

} // namespace qorvtest
