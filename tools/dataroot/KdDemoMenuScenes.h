// The menus' screens of the demo data root, made with the title's writer
// (KdDemoTitleScene::ScreenWriter): the pause menu "UI/HPause/HPause.ZAVZ",
// the options "UI/HOption/HOption.ZAVZ", the shared pop-up
// "UI/IPopUp/IPopUp.ZAVZ" and the title's entries "UI/ITitle/ITitle.ZAVZ".
// Each is a user-interface scene (x right, z up, one virtual unit a pixel of
// the 1280 by 720 screen about its centre) with "Root" and the title's three
// clips, a frame of four opaque bars (but the title's entries, drawn over
// the title's own screen), and one
// "LDGrid" focus grid of text cells: each cell is a "TextNode" line (its
// text the "Menu" table's entry of its text id) and an "LDGridCell" of the
// grid, its element id its node's name. The grid's "LDGridFocusSelector",
// an opaque bar of kFocusColour drawn under the lines, is where the focus
// stands: the focus puts it on the focused cell.
//
// The focus places its selector in the grid's own x/y plane, keeping its
// own z: the cells are laid out in a grid node turned a quarter about x, so
// that its y runs up the screen and its z is the depth, each cell and the
// selector turned back so that they face the camera.
//
// The boxes of the cells, the selector's places, the frame and the
// options' value lines go to the layout file (KdDemoTitleScene::Layout),
// which the runs' pixel checks read.
#pragma once

#include <cstdint>
#include <string>

#include "tools/dataroot/KdDemoTitleScene.h"

namespace Zaviz {
class PDatabase;
}

namespace KdDemoMenuScenes {

enum class Screen { kPause, kOption, kPopup, kTitle };

// The folder below the standard folder and the file of a screen.
const char* Folder(Screen screen);
const char* FileName(Screen screen);

// Colours, red, green, blue.
constexpr uint8_t kFrameColour[3] = {200, 176, 112};
// The pop-up's own frame colour, so that a picture tells it from the pause
// menu's below it.
constexpr uint8_t kPopupFrameColour[3] = {232, 216, 176};
constexpr uint8_t kFocusColour[3] = {168, 40, 56};
constexpr uint8_t kTextColour[3] = {255, 255, 255};
// The options' and the pop-up's opaque panel inside their frame.
constexpr uint8_t kPanelColour[3] = {24, 28, 48};
constexpr int32_t kFontSize = 32;
constexpr float kLineWidth = 360.0f;
// The focus bar's half width and half height.
constexpr float kFocusHalf[2] = {190.0f, 24.0f};
constexpr float kFrameThickness = 8.0f;

// The pause menu: grid "PauseGrid", one column of the entries below, top
// to bottom; text ids "HPause_<entry>".
constexpr char kPauseGrid[] = "PauseGrid";
constexpr const char* kPauseEntries[] = {"Continue", "Options", "Save", "Quit"};
// The options: grid "OptionGrid", one column of the four volumes (text ids
// "HOption_<name>"), each with its value line "<name>_Value" to its right,
// whose text the script writes.
constexpr char kOptionGrid[] = "OptionGrid";
constexpr const char* kOptionEntries[] = {"BGM", "SFX", "Voice", "Ambience"};
constexpr float kOptionValueX = 220.0f;
constexpr int32_t kOptionValueFontSize = 32;
constexpr float kOptionValueWidth = 80.0f;
// The pop-up: the line "Message" (text set by the script) over the grid
// "PopupGrid", one row of "Yes" and "No" (text ids "IPopUp_Yes", "IPopUp_No").
constexpr char kPopupGrid[] = "PopupGrid";
constexpr const char* kPopupEntries[] = {"Yes", "No"};
constexpr char kPopupMessage[] = "Message";
// The title's entries, which the generic menu plays over the title's screen
// "UI/IBack": grid "TitleGrid", one column of "New game" and "Continue" (text
// ids "ITitle_<entry>") below the title's line, between its marker and its
// stand; the script hides "Continue" when no game is saved.
constexpr char kTitleGrid[] = "TitleGrid";
constexpr const char* kTitleEntries[] = {"NewGame", "Continue"};
constexpr float kTitleEntriesZ[] = {-130.0f, -190.0f};

// Fills the database with the screen and adds its boxes to the layout;
// false (with the reason) when an object cannot be made.
bool Fill(Zaviz::PDatabase* database, Screen screen, KdDemoTitleScene::Layout& layout, std::string& error);

} // namespace KdDemoMenuScenes
