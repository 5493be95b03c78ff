// The title screen of the demo data root, "UI/IBack/IBack.ZAVZ": a user-
// interface scene as the menu area's back scene loads it, made in a database
// by the engine's own classes.
//
// - The first root node holds the templates: "Animation_Root" naming "Root"
//   and "TextNode" naming "Title" (the title text, "Title" of the UI text
//   table, one centred line in the "Default" font, drawn from a text
//   texture of kTitleTextureWidth by kTitleTextureHeight).
// - "Root" carries the animation set with "Root_Intro", "Root_Wait" and
//   "Root_Extro", each one translation channel of two keys over 0..1 s that
//   keeps the node where it is.
// - "Background" draws a full-screen quad textured with "IBackTexture", a
//   checker of two blues (kBackgroundColours) in 8-texel squares.
// - "TitleLamp" draws a small quad of kLampColour at the top right (the
//   camera-space box kLampBox), an item of the "ItemMenu" table ("LDItem"
//   template) that the table hides until the "Menu" script shows it.
// - "Title" is a render node with one text instance for the title's line,
//   drawn in kTitleColour.
// - "SkyBox" is a sky box node (element SKYBOXNODE) drawing a quad of
//   kSkyBoxColour at the bottom left (the camera-space box kSkyBoxBox).
// All draw through shader groups of the scene's own whose one pass has
// HLSL programs that pass screen positions through, so that they draw
// whatever the camera.
// - "TitleMarker" and "TitleStand" are square quads of kQuadSize in the
//   x/z plane (the screen's plane for the UI camera: x right, z up, 1 unit
//   a pixel of the 1280 by 720 picture about its centre), drawn through the
//   node's world-view-projection. The "Menu" script moves the marker from
//   kMarkerStart to kMarkerPlace and turns it by kMarkerTurn degrees about
//   its Y axis (the "Scene" natives); the stand, authored at the origin
//   below the scene root, is a controlled node ("ControlledNodes") whose
//   matrix puts it at kStandPlace under "Root" when the menu shows the
//   scene. The script's numbers are written in tools/run/Menu.lsa.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Zaviz {
class PDatabase;
class PNode;
class PRenderNode;
} // namespace Zaviz

namespace KdDemoTitleScene {

constexpr char kFolder[] = "UI/IBack";
constexpr char kFileName[] = "IBack.ZAVZ";
constexpr char kTitleTextId[] = "Title";
constexpr uint32_t kTextureSize = 64;
constexpr uint32_t kCheckerSize = 8;
// The checker's two colours, red, green, blue.
constexpr uint8_t kBackgroundColours[2][3] = {{24, 40, 88}, {40, 64, 128}};
// The lamp: its item and node name, its colour (red, green, blue) and its
// quad in camera space (left, right, bottom, top, -1..1 across the screen).
constexpr char kLampName[] = "TitleLamp";
constexpr uint8_t kLampColour[3] = {240, 200, 48};
constexpr float kLampBox[4] = {0.6f, 0.9f, 0.6f, 0.9f};
// The sky box: its node name, its quad's colour and box (as the lamp's).
constexpr char kSkyBoxName[] = "SkyBox";
constexpr uint8_t kSkyBoxColour[3] = {96, 176, 224};
constexpr float kSkyBoxBox[4] = {-0.9f, -0.6f, -0.9f, -0.6f};
// The two world-space quads: side, colours, and places (x, y, z).
constexpr char kMarkerName[] = "TitleMarker";
constexpr char kStandName[] = "TitleStand";
constexpr float kQuadSize = 80.0f;
constexpr uint8_t kMarkerColour[3] = {200, 64, 160};
constexpr uint8_t kStandColour[3] = {64, 200, 96};
constexpr float kMarkerStart[3] = {-400.0f, 0.0f, 200.0f};
constexpr float kMarkerPlace[3] = {-400.0f, 0.0f, -160.0f};
constexpr float kMarkerTurn = 45.0f;
constexpr float kStandPlace[3] = {400.0f, 0.0f, -160.0f};
// The title's line: its font size and width in virtual units (the screen is
// 1280 by 720, the node at its centre).
constexpr int32_t kTitleFontSize = 64;
constexpr float kTitleWidth = 1000.0f;
// The title's text colour, red, green, blue: white over the checker's blues.
constexpr uint8_t kTitleColour[3] = {255, 255, 255};
// The height of the line's quad in virtual units: the string's rows hold
// the typeface's whole bounding box, about 1.7 times the font size, so the
// letters show a little smaller than the size.
constexpr float kTitleLineHeight = 96.0f;
// The text texture the title's line asks for: the font's line at the title's
// size is taller than 64 rows (the typeface's bounding box, whose accents
// and tall signs reach far above and below the letters), so its pool in
// "Feature/TextTexture" is 128 rows high, the glyph buffer's height.
constexpr int32_t kTitleTextureWidth = 512;
constexpr int32_t kTitleTextureHeight = 128;

// Fills the database with the scene; false (with the reason) when an object
// cannot be made.
bool Fill(Zaviz::PDatabase* database, std::string& error);

// The cutscenes' subtitle screen "UI/HCut/HCut.ZAVZ", made with the title's
// writer: "Root" with its three clips and the text line "CS_DialogZone"
// (one centred line of the "Default" font, at the screen's centre, whose
// text id is the table's "NONE": the screen shows nothing of its own).
constexpr char kSubtitleFolder[] = "UI/HCut";
constexpr char kSubtitleFileName[] = "HCut.ZAVZ";
constexpr char kSubtitleZone[] = "CS_DialogZone";
constexpr int32_t kSubtitleFontSize = 40;
constexpr float kSubtitleWidth = 1000.0f;
// The line's text colour, red, green, blue: light over the dark of a scene.
constexpr uint8_t kSubtitleColour[3] = {240, 240, 224};
// The pixel program of the text lines' groups (here and in the guide): the
// line's "colTextColor" where its text texture's glyphs cover the texel.
extern const char kTextPixelSource[];

// A pixel box of the 1280 by 720 picture (right and bottom excluded),
// found from a node's place at rest and its size.
struct LayoutBox {
    std::string name;
    int32_t left, top, right, bottom;
};
using Layout = std::vector<LayoutBox>;

// The subtitle screen; "CS_DialogZone"'s box goes to the layout.
bool FillSubtitleScreen(Zaviz::PDatabase* database, Layout& layout, std::string& error);
// The same screen, its box left out.
bool FillSubtitleScreen(Zaviz::PDatabase* database, std::string& error);

// The components' screens that the demo's dialogue and question draw, made
// with the title's writer. Each has "Root" with the title's three clips; the
// places are those of the UI camera (x right, z up, a unit a pixel about the
// 1280 by 720 picture's centre).
// - "UI/HDialog/HDialog-Normal.ZAVZ": the box "DialogBox" (an opaque
//   rectangle of kDialogBoxColour) and over it the line "TextField" in
//   kDialogTextColour, low on the screen.
// - "UI/HQuestion/HQuestion-C.ZAVZ" and "UI/HMultipleChoice/HMultipleChoice-C.ZAVZ":
//   the page, each below its animated object "PointRoot", whose clips
//   "PointRoot_RightToCenter", "_CenterToRight", "_LeftToCenter" and
//   "_CenterToLeft" slide it over kSlideSeconds between the centre and
//   kSlideDistance to the side. The question's screen holds the line
//   "Question_Text" (kQuestionColour), the choice's the page "Page" (an
//   opaque rectangle of kPageColour) and the four answer lines
//   "Answer0_Text" to "Answer3_Text", below the question, top to bottom.
constexpr char kDialogFolder[] = "UI/HDialog";
constexpr char kDialogFileName[] = "HDialog-Normal.ZAVZ";
constexpr char kQuestionFolder[] = "UI/HQuestion";
constexpr char kQuestionFileName[] = "HQuestion-C.ZAVZ";
constexpr char kChoiceFolder[] = "UI/HMultipleChoice";
constexpr char kChoiceFileName[] = "HMultipleChoice-C.ZAVZ";
constexpr uint8_t kDialogBoxColour[3] = {32, 36, 72};
constexpr uint8_t kDialogTextColour[3] = {240, 240, 224};
constexpr uint8_t kPageColour[3] = {224, 208, 168};
constexpr uint8_t kQuestionColour[3] = {72, 40, 16};
constexpr float kSlideDistance = 1040.0f;
constexpr float kSlideSeconds = 1.0f;

// Each fills the database with its screen and adds the boxes of its named
// rectangles and text lines to the layout.
bool FillDialogBox(Zaviz::PDatabase* database, Layout& layout, std::string& error);
bool FillQuestionScreen(Zaviz::PDatabase* database, Layout& layout, std::string& error);
bool FillChoiceScreen(Zaviz::PDatabase* database, Layout& layout, std::string& error);

// The quick-time-event HUD "UI/HQuickTimeEvent/HQuickTimeEvent.ZAVZ": "Root"
// with the title's clips and the keyboard's prompt "QteButton1" (the
// command the demo's cutscene asks for), a quad of kPromptColour low in the
// middle of the screen (camera-space box kPromptBox), hidden until the input
// window opens; its box goes to the layout.
constexpr char kQuickTimeEventFolder[] = "UI/HQuickTimeEvent";
constexpr char kQuickTimeEventFileName[] = "HQuickTimeEvent.ZAVZ";
constexpr char kPromptName[] = "QteButton1";
constexpr uint8_t kPromptColour[3] = {64, 168, 240};
constexpr float kPromptBox[4] = {-0.1f, 0.1f, -0.6f, -0.4f};
bool FillQuickTimeEventHud(Zaviz::PDatabase* database, Layout& layout, std::string& error);

// The demo cutscene's scene "World/Cut_Demo/Cut_Demo.ZAVZ": a room seen from
// its two cameras "Cam_Wide" and "Cam_Close" (looking along +y, z up): the
// wall (kWallColour) over the floor (kFloorColour), and before them the
// item "Box" (its animated object), whose body (kBoxColour) carries the node
// "Lid" (kLidColour), which the timeline's "Box_Progress1" lifts by
// kLidLift. The layout gets the lid's boxes closed ("Lid_Closed") and open
// ("Lid_Open") as "Cam_Close" shows them.
constexpr char kCutSceneFolder[] = "World/Cut_Demo";
constexpr char kCutSceneFileName[] = "Cut_Demo.ZAVZ";
constexpr uint8_t kWallColour[3] = {88, 128, 96};
constexpr uint8_t kFloorColour[3] = {128, 88, 64};
constexpr uint8_t kBoxColour[3] = {150, 104, 56};
constexpr uint8_t kLidColour[3] = {224, 192, 64};
constexpr float kLidLift = 1.5f;
bool FillCutsceneScene(Zaviz::PDatabase* database, Layout& layout, std::string& error);

// The cutscene's character "Anna", "Character/Anna/Anna.ZAVZ": the scene
// root "Anna" (her animated object, with its set), her body node, her lights
// "Anna_Omni01" (red) and "Anna_Omni02", and the body "AnnaMesh", a quad at
// kAnnaQuad (x left, x right, z bottom, z top, in the plane y = 0 where she
// stands) drawn through her lit shader instance "AnnaSkin" ("CharacterNormal"),
// whose pixel program tints a white texture with its first light's colour:
// red, or grey when the cutscene draws its characters in grey. No facial rig.
// The layout gets her box ("Anna") as "Cam_Wide" shows her at the origin.
constexpr char kCharacterFolder[] = "Character/Anna";
constexpr char kCharacterFileName[] = "Anna.ZAVZ";
constexpr char kCharacterName[] = "Anna";
constexpr float kAnnaQuad[4] = {-4.0f, -2.0f, -2.5f, 1.0f};
bool FillCharacter(Zaviz::PDatabase* database, std::string& error);

// The demo's world "W1", "World/W1/W1.ZAVZ": a room seen from its cameras
// "View0" (the whole back wall) and "View1" (near its right half), looking
// along +y, z up, with the clip "View0ToView1" that moves the view's
// camera from the one to the other. The back wall is two rectangles side by
// side, kWorldWallColours[0] on the left and [1] on the right; before them
// the items "Clock" (a face of kClockColour before the left half) and
// "Door" (a face of kDoorColour before the right half), each a node with
// its "LDItem" template, its drawn face and, beside it, an undrawn quad of
// the same place marked "InteractiveNodes" that the selector picks (hiding
// an item leaves its pick quad to the item's own visibility test). The
// layout gets, as "View0" shows them, "W1_WallLeft", "W1_WallRight",
// "W1_Clock" and "W1_Door", and, as "View1" shows it, "W1_View1_WallRight"
// (each cut to the picture).
constexpr char kWorldFolder[] = "World/W1";
constexpr char kWorldFileName[] = "W1.ZAVZ";
constexpr uint8_t kWorldWallColours[2][3] = {{176, 72, 56}, {56, 96, 176}};
constexpr uint8_t kClockColour[3] = {236, 232, 200};
constexpr uint8_t kDoorColour[3] = {120, 80, 40};
bool FillWorldScene(Zaviz::PDatabase* database, Layout& layout, std::string& error);

// The selector's cursor screen "UI/HSelector/HSelector.ZAVZ": "Root" with the
// title's clips and the cursor "NormalNode", a square of kCursorColour and
// side kCursorSize at the screen's centre (the selector moves it to the
// cursor), and the lamp's mask texture "UVLampMask.dds" (4 by 4).
constexpr uint8_t kCursorColour[3] = {0, 255, 128};
constexpr float kCursorSize = 24.0f;
bool FillSelectorScreen(Zaviz::PDatabase* database, std::string& error);

// A HUD screen of other writers, made with the title's writer: "Root" with
// the title's three clips, then below it the rectangles (opaque, or drawn
// blended over the others) and the "TextNode" lines (text id "NONE": the
// screen's owner fills them), each named and centred at (x, z) in the UI
// camera's plane; every box goes to the layout under its name. At least one
// rectangle comes before the lines.
struct ScreenRectangle {
    const char* name;
    float x, z, halfWidth, halfHeight;
    uint8_t colour[3];
    bool over = false;
};
struct ScreenLine {
    const char* name;
    int32_t fontSize;
    float width, x, z;
    uint8_t colour[3];
};
bool FillPlainScreen(Zaviz::PDatabase* database, const char* folder, const char* sceneName,
                     const std::vector<ScreenRectangle>& rectangles, const std::vector<ScreenLine>& lines,
                     Layout& layout, std::string& error);

// The notepad's book "UI/HBook/HBook-Notepad.ZAVZ": "Root" with the title's
// clips and the page "Background" (a rectangle of kBookColour, kBookHalf
// about the centre), whose picture the book sets to the open tab's back
// page; the back pages "UI/HBook/HBook_Back<Page>.ZAVZ" are each a texture
// "HBook_Back<Page>.dds" of kBookColour. The layout gets "Book_Background".
constexpr uint8_t kBookColour[3] = {214, 196, 150};
constexpr float kBookHalf[2] = {560.0f, 300.0f};
bool FillNotepadBook(Zaviz::PDatabase* database, Layout& layout, std::string& error);
bool FillBookBackPage(Zaviz::PDatabase* database, const char* name, std::string& error);

// The notepad's facts page "UI/HNotepadFact/HNotepadFact.ZAVZ": "Root" with
// the title's clips, the fact's title "HNFact_Title" (kFactTitleColour) and
// description "HNFact_Description" on the right, and on the left the grid
// "List" ("LDGrid") of kFactRows text cells "HNFact_Entry<n>" ("LDGridCell",
// column 0, row n; the focused entry in kFactHighlightColour). The layout
// gets "HNFact_Title", "HNFact_Description" and "HNFact_Entry<n>".
constexpr uint8_t kFactTitleColour[3] = {40, 24, 8};
constexpr uint8_t kFactHighlightColour[3] = {168, 40, 32};
constexpr int32_t kFactRows = 4;
bool FillNotepadFactScreen(Zaviz::PDatabase* database, Layout& layout, std::string& error);

// The layout's text: a header line, then one line a box,
// "<name>\t<left>\t<top>\t<right>\t<bottom>", LF ends.
std::string FormatLayout(const Layout& layout);
// Reads FormatLayout's text back; false on a malformed line.
bool ParseLayout(const std::string& text, Layout& layout);

// The title's writer for the menus' screens (KdDemoMenuScenes): each call
// adds to the database the writer was made on; null or false (with the
// reason in the error) when an object cannot be made.
class ScreenWriter {
public:
    ScreenWriter(Zaviz::PDatabase* database, std::string& error, const char* folder);
    ~ScreenWriter();
    ScreenWriter(const ScreenWriter&) = delete;
    ScreenWriter& operator=(const ScreenWriter&) = delete;

    // The scene root of that name and its "Root" with the title's three
    // clips, the intro and the extro (the screen's appearance and
    // disappearance) lasting the seconds.
    Zaviz::PNode* MakeScreen(const char* sceneName, Zaviz::PNode*& sceneRoot, float turnSeconds = 1.0f);
    // An opaque rectangle of the colour about (x, z) below the parent; over:
    // drawn blended, after the opaque ones, farther first.
    Zaviz::PRenderNode* AddRectangle(Zaviz::PNode* parent, const char* name, float x, float z,
                                     float halfWidth, float halfHeight, const uint8_t colour[3],
                                     bool over = false);
    // A "TextNode" line of the "Default" font showing the text id, centred at
    // (x, z) below the parent, of that width and font size, in the colour.
    Zaviz::PRenderNode* AddLine(Zaviz::PNode* sceneRoot, Zaviz::PNode* parent, const char* name,
                                const char* textId, int32_t fontSize, float width, float x, float z,
                                const uint8_t colour[3]);
    // Keeps the first reason; false.
    bool Fail(const std::string& reason);

private:
    struct Impl;
    Impl* m_impl;
};

} // namespace KdDemoTitleScene
