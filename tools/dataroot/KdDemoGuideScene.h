// The button guide's screen of the demo data root, "UI/HGuide/HGuide.ZAVZ",
// and the input icons its hints show, made in a database by the engine's own
// classes. The screen lies in the x/z plane of the user interface's camera
// (x right, z up, one virtual unit a pixel of the 1280 by 720 screen):
//
// - the scene root "HGuide" holds one hint template per slot layout
//   (GuideSlotTemplateNames), each at the origin with its upper left corner
//   there and the children "Selection" (a plain node), "Icon" and "Gesture"
//   (quads of kIconSize whose shader's "texBase" the guide fills), "Text"
//   (one text line of the "Default" font, bound by a "TextNode" template
//   whose text the guide sets) and "BottomRight" at (kSlotSize.x, 0,
//   -kSlotSize.z), which gives the hint its size;
// - one node "Group_<anchor>" per anchor (GuideAnchorNames) at
//   AnchorPlace(anchor), near the screen's edges and corners.
//
// The quads draw through a program that carries their corners by the
// world-view-projection matrix, so that they follow the hint wherever the
// guide hangs it; the text lines place their own quads.
//
// The damage options leave parts out, as the guide's tests and fuzz seeds
// need; the demo root writes the whole screen.
#pragma once

#include <cstdint>
#include <string>

#include "engine/core/math/Vector3.h"

namespace Zaviz {
class PDatabase;
}

namespace KdDemoGuideScene {

constexpr char kFolder[] = "UI/HGuide";
constexpr char kFileName[] = "HGuide.ZAVZ";
constexpr char kRootName[] = "HGuide";
// A hint's size (x across, z down from its upper left corner) and the
// side of its icon and gesture quads, in virtual units.
constexpr float kSlotWidth = 240.0f;
constexpr float kSlotHeight = 36.0f;
constexpr float kIconSize = 36.0f;
// Where the gesture quad and the text start from the hint's left edge: the
// text after the gesture's place, so that a hint with a gesture shows its
// icon, its gesture and its whole text side by side.
constexpr float kGestureLeft = 40.0f;
constexpr float kTextLeft = kGestureLeft + kIconSize + 8.0f;
constexpr int32_t kTextFontSize = 24;
constexpr float kTextLineHeight = 30.0f;
// The text texture the hint's line asks for (a pool of "TextTexture").
constexpr int32_t kTextTextureWidth = 512;
constexpr int32_t kTextTextureHeight = 64;

// The input icons: "<input>_Medium" textures of one colour (red, green,
// blue), kIconTexels square.
constexpr uint8_t kIconColour[3] = {96, 224, 128};
constexpr uint32_t kIconTexels = 8;

// The hint's corner from its origin: (kSlotWidth, 0, -kSlotHeight).
Vector3 SlotCorner();
// The anchor node's place in the screen's plane.
Vector3 AnchorPlace(int32_t anchor);

struct Options {
    // The slot layout whose template is left out (-1: none).
    int32_t missingTemplate = -1;
    bool bottomRight = true;
    bool textTemplates = true;
    bool anchors = true;
    // Further nodes named as hint templates, each with only its corner.
    int32_t extraTemplates = 0;
};

// Fills the database with the screen; false (with the reason) when an
// object cannot be made.
bool Fill(Zaviz::PDatabase* database, const Options& options, std::string& error);

// Fills the database with the icon texture "<name>.dds" of kIconColour.
bool FillIcon(Zaviz::PDatabase* database, const std::string& name, std::string& error);

} // namespace KdDemoGuideScene
