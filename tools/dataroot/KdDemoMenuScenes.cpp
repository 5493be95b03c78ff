/*
 * Builds the menu screens in an engine database from small tables of names and positions. LayoutOf
 * describes a screen, and MenuWriter makes its parts in a fixed order: scene root, panel, frame,
 * grid, selector, then the text cells with their templates. Templates find their nodes by name, so
 * the strings given to nodes and templates have to agree. The pixel boxes are worked out beside
 * the parts from the same numbers and appended to the caller's layout. The first failure ends the
 * build and leaves the parts made so far in the database.
 */
#include "tools/dataroot/KdDemoMenuScenes.h"

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/attributes/PUserAttribute.h"
#include "engine/core/attributes/PUserAttributeList.h"
#include "engine/core/attributes/PUserAttributeSemantic.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/math/Matrix4.h"
#include "engine/core/scene/PNode.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/scene/PRenderNode.h"

using namespace Zaviz;

namespace KdDemoMenuScenes {

namespace {

constexpr float kQuarterTurn = 1.57079632679489661923f;
// The grid's z (the depth) of the selector and of the lines: both draw
// blended, the selector first (the queue draws the farther first), so that
// the lines show over it.
constexpr float kSelectorZ = 20.0f;
constexpr float kLineZ = 40.0f;

// One entry of a focus grid. The name becomes both the node's name and the template's
// "ObjectName", so it has to differ within a screen. x and z place the entry's centre; coordX and
// coordY are its column and row.
struct Cell {
    const char* name;
    std::string textId;
    float x, z;
    int32_t coordX, coordY;
};

struct Layout {
    const char* sceneName;
    const char* grid;
    // The frame's centre and half size.
    float frame[4];
    const uint8_t* frameColour;
    float focusHalf[2];
    std::vector<Cell> cells;
    // The screens over another menu hide it behind an opaque panel.
    bool panel = false;
    // The title's entries stand on the title's own screen, without a frame,
    // and come and go at once with it: the title has appeared already, and
    // leaves as soon as they have gone.
    bool frameDrawn = true;
    float turnSeconds = 1.0f;
    float lineWidth = kLineWidth;
};

Layout LayoutOf(Screen screen)
{
    // Four entries stand at z 90, 30, -30 and -90. With the selector's half height of 24 the outer
    // bars end at 114 and -114, inside the frame's half height of 150.
    constexpr float kTop = 90.0f, kStep = 60.0f;
    Layout layout{};
    switch (screen) {
    case Screen::kPause:
        // The braced list replaces the whole Layout, with panel, frameDrawn, turnSeconds and
        // lineWidth back at their defaults, so a case must set those after this assignment.
        layout = {"HPause", kPauseGrid, {0.0f, 0.0f, 240.0f, 150.0f}, kFrameColour, {190.0f, 24.0f}, {}};
        for (int32_t i = 0; i < 4; ++i)
            layout.cells.push_back(Cell{kPauseEntries[i], std::string("HPause_") + kPauseEntries[i], 0.0f,
                                        kTop - kStep * float(i), 0, i});
        break;
    case Screen::kOption:
        layout = {"HOption", kOptionGrid, {0.0f, 0.0f, 360.0f, 150.0f}, kFrameColour, {190.0f, 24.0f}, {}};
        layout.panel = true;
        // The entries sit left of the centre to leave room for the value lines: the focus bar at x
        // -80 covers -270 to 110, and the values at kOptionValueX cover 180 to 260.
        for (int32_t i = 0; i < 4; ++i)
            layout.cells.push_back(Cell{kOptionEntries[i], std::string("HOption_") + kOptionEntries[i],
                                        -80.0f, kTop - kStep * float(i), 0, i});
        break;
    case Screen::kPopup:
        layout = {"IPopUp", kPopupGrid, {0.0f, 0.0f, 300.0f, 120.0f}, kPopupFrameColour, {100.0f, 24.0f}, {}};
        layout.panel = true;
        // The answers stand 240 apart, so the default width of 360 would make them overlap; at 200
        // they cover -220 to -20 and 20 to 220.
        layout.lineWidth = 200.0f;
        layout.cells.push_back(Cell{kPopupEntries[0], "IPopUp_Yes", -120.0f, -40.0f, 0, 0});
        layout.cells.push_back(Cell{kPopupEntries[1], "IPopUp_No", 120.0f, -40.0f, 1, 0});
        break;
    case Screen::kTitle:
        // The frame's zeros go unread, as this screen draws neither a panel nor a frame.
        layout = {"ITitle", kTitleGrid, {0.0f, 0.0f, 0.0f, 0.0f}, kFrameColour, {190.0f, 24.0f}, {}};
        layout.frameDrawn = false;
        layout.turnSeconds = 0.1f;
        for (int32_t i = 0; i < 2; ++i)
            layout.cells.push_back(Cell{kTitleEntries[i], std::string("ITitle_") + kTitleEntries[i], 0.0f,
                                        kTitleEntriesZ[i], 0, i});
        break;
    }
    return layout;
}

class MenuWriter {
public:
    MenuWriter(PDatabase* database, std::string& error, const char* folder)
        : m_database(database), m_screen(database, error, folder)
    {
    }

    bool Fill(const Layout& layout, Screen screen, KdDemoTitleScene::Layout& boxes);

private:
    // A template of the kind naming the object, with its further strings and
    // integers, in the owner's user data.
    bool AddTemplate(PObject* owner, const std::string& listName, const char* kind, const char* objectName,
                     const std::vector<std::pair<const char*, const char*>>& strings,
                     const std::vector<std::pair<const char*, int32_t>>& integers = {});
    // The node's local transform: a turn about x and a translation.
    static void Place(PNode* node, float turn, float x, float y, float z);
    bool AddFrame(PNode* root, const Layout& layout, KdDemoTitleScene::Layout& boxes);
    static void AddBox(KdDemoTitleScene::Layout& boxes, const std::string& name, float x, float z,
                       float halfWidth, float halfHeight);

    PDatabase* m_database;
    KdDemoTitleScene::ScreenWriter m_screen;
};

bool MenuWriter::AddTemplate(PObject* owner, const std::string& listName, const char* kind,
                             const char* objectName,
                             const std::vector<std::pair<const char*, const char*>>& strings,
                             const std::vector<std::pair<const char*, int32_t>>& integers)
{
    PResult result = P_OK;
    PObject* made =
        m_database->createObject(PUserAttributeList::classDescriptor(), listName.c_str(), &result);
    // An object the database does not take is still ours to delete; once added it is no longer
    // freed here, even when a later step fails.
    if (made && m_database->addObject(made) != P_OK) {
        delete made;
        made = nullptr;
    }
    auto* list = made ? PUserAttributeList::asUserAttributeList(made) : nullptr;
    const uint32_t count = uint32_t(2 + strings.size() + integers.size());
    if (!list || list->resize(count) != P_OK)
        return m_screen.Fail("cannot make the template " + listName);
    // The lambda and the integer loop share this counter, so the strings take the lower slots.
    // After a failed setString the remaining strings are skipped while the integers still go in:
    // the counter never passes count, and filled keeps the list from being attached.
    uint32_t index = 0;
    const auto text = [&](const char* key, const char* value) {
        PUserAttribute* attribute = list->getAttribute(index++);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(key));
        return attribute->setString(value) == P_OK;
    };
    bool filled = text("Template", kind) && text("ObjectName", objectName);
    for (const auto& entry : strings)
        filled = filled && text(entry.first, entry.second);
    for (const auto& entry : integers) {
        PUserAttribute* attribute = list->getAttribute(index++);
        attribute->setSemantic(PUserAttributeSemantic::findOrCreate(entry.first));
        attribute->setInt(entry.second);
    }
    return (filled && owner->addUserData(list, nullptr) == P_OK) ||
           m_screen.Fail("cannot attach the template " + listName);
}

void MenuWriter::Place(PNode* node, float turn, float x, float y, float z)
{
    Matrix4 place = turn != 0.0f ? Matrix4::constructRotationX(turn) : Matrix4::constructIdentity();
    place.setTranslation(Vector3::constructXYZ(x, y, z));
    node->setLocalTransform(place);
}

void MenuWriter::AddBox(KdDemoTitleScene::Layout& boxes, const std::string& name, float x, float z,
                        float halfWidth, float halfHeight)
{
    // The picture's origin is its upper left corner, so z is negated. The corners go in as left,
    // top, right, bottom: the pause entry at (0, 90) with half size 180 by 32 gives 460, 238, 820,
    // 302.
    boxes.push_back(KdDemoTitleScene::LayoutBox{
        name, int32_t(std::lround(640.0f + x - halfWidth)), int32_t(std::lround(360.0f - z - halfHeight)),
        int32_t(std::lround(640.0f + x + halfWidth)), int32_t(std::lround(360.0f - z + halfHeight))});
}

// Four bars about the frame's box, outside it.
bool MenuWriter::AddFrame(PNode* root, const Layout& layout, KdDemoTitleScene::Layout& boxes)
{
    const float x = layout.frame[0], z = layout.frame[1], w = layout.frame[2], h = layout.frame[3];
    // Bars are given by centre and half size. For the pause frame of half size 240 by 150 the top
    // bar spans x -248 to 248 and z 150 to 158, the left one x -248 to -240 and z -150 to 150: the
    // horizontal bars take the corners, and none overlap.
    const float t = kFrameThickness * 0.5f;
    const struct {
        const char* side;
        float x, z, halfWidth, halfHeight;
    } bars[] = {{"Top", x, z + h + t, w + 2 * t, t},
                {"Bottom", x, z - h - t, w + 2 * t, t},
                {"Left", x - w - t, z, t, h},
                {"Right", x + w + t, z, t, h}};
    for (const auto& bar : bars) {
        const std::string name = std::string(layout.sceneName) + "Frame" + bar.side;
        if (!m_screen.AddRectangle(root, name.c_str(), bar.x, bar.z, bar.halfWidth, bar.halfHeight,
                                   layout.frameColour))
            return false;
        AddBox(boxes, name, bar.x, bar.z, bar.halfWidth, bar.halfHeight);
    }
    return true;
}

bool MenuWriter::Fill(const Layout& layout, Screen screen, KdDemoTitleScene::Layout& boxes)
{
    // MakeScreen gives two nodes: the drawn parts go below the returned root, while sceneRoot
    // takes the templates of the grid, the selector and the cells.
    PNode* sceneRoot = nullptr;
    PNode* root = m_screen.MakeScreen(layout.sceneName, sceneRoot, layout.turnSeconds);
    if (!root)
        return false;
    // The panel first: drawn before the focus bar, which lies on it.
    const std::string panel = std::string(layout.sceneName) + "Panel";
    if (layout.panel && !m_screen.AddRectangle(root, panel.c_str(), layout.frame[0], layout.frame[1],
                                               layout.frame[2], layout.frame[3], kPanelColour))
        return false;
    if (layout.panel)
        AddBox(boxes, panel, layout.frame[0], layout.frame[1], layout.frame[2], layout.frame[3]);
    if (layout.frameDrawn && !AddFrame(root, layout, boxes))
        return false;
    PResult result = P_OK;
    const std::string prefix = layout.sceneName;
    auto* grid = createChild<PNode>(root, layout.grid, &result);
    if (!grid ||
        !AddTemplate(sceneRoot, prefix + "GridTemplate", "LDGrid", layout.grid, {{"GridName", layout.grid}}))
        return m_screen.Fail(std::string("cannot make the grid ") + layout.grid);
    // The turn maps the grid's y to the screen's z and its z to the screen's -y. A line placed at
    // (0, 90, 40) in the grid thus stands at (0, -40, 90) in the scene.
    Place(grid, kQuarterTurn, 0.0f, 0.0f, 0.0f);
    // The selector first: a text line that is its parent's first child does
    // not load back. It stands turned back at the first cell; drawn blended,
    // it comes after the opaque panel and before the lines.
    const Cell& first = layout.cells.front();
    const std::string selectorName = prefix + "Focus";
    // Made at 0, 0 because Place below replaces the whole local transform with the first cell's
    // position.
    PRenderNode* selector = m_screen.AddRectangle(grid, selectorName.c_str(), 0.0f, 0.0f, layout.focusHalf[0],
                                                  layout.focusHalf[1], kFocusColour, true);
    if (!selector || !AddTemplate(sceneRoot, prefix + "SelectorTemplate", "LDGridFocusSelector",
                                  selectorName.c_str(), {{"GridName", layout.grid}}))
        return false;
    Place(selector, -kQuarterTurn, first.x, first.z, kSelectorZ);
    for (const Cell& cell : layout.cells) {
        PRenderNode* line = m_screen.AddLine(sceneRoot, grid, cell.name, cell.textId.c_str(), kFontSize,
                                             layout.lineWidth, cell.x, cell.z, kTextColour);
        if (!line ||
            !AddTemplate(sceneRoot, prefix + cell.name + "Cell", "LDGridCell", cell.name,
                         {{"GridName", layout.grid}}, {{"CoordX", cell.coordX}, {"CoordY", cell.coordY}}) ||
            !AddTemplate(line, prefix + cell.name + "Text", "TextNode", cell.name, {}))
            return false;
        Place(line, -kQuarterTurn, cell.x, cell.z, kLineZ);
        // A cell gets two boxes: its text, such as HPause_Save, and the selector's place when that
        // cell has the focus, HPauseFocus_Save.
        AddBox(boxes, prefix + "_" + cell.name, cell.x, cell.z, layout.lineWidth * 0.5f, float(kFontSize));
        AddBox(boxes, selectorName + "_" + cell.name, cell.x, cell.z, layout.focusHalf[0],
               layout.focusHalf[1]);
    }
    if (screen == Screen::kOption) {
        // The values hang below root, not below the turned grid, and so need no turning back. They
        // get no "LDGridCell" template, which keeps them out of the grid's cells.
        for (const Cell& cell : layout.cells) {
            const std::string name = std::string(cell.name) + "_Value";
            if (!m_screen.AddLine(sceneRoot, root, name.c_str(), "NONE", kOptionValueFontSize,
                                  kOptionValueWidth, kOptionValueX, cell.z, kTextColour))
                return false;
            AddBox(boxes, prefix + "_" + name, kOptionValueX, cell.z, kOptionValueWidth * 0.5f,
                   float(kOptionValueFontSize));
        }
    }
    if (screen == Screen::kPopup) {
        if (!m_screen.AddLine(sceneRoot, root, kPopupMessage, "NONE", kFontSize, 560.0f, 0.0f, 50.0f,
                              kTextColour))
            return false;
        AddBox(boxes, prefix + "_" + kPopupMessage, 0.0f, 50.0f, 280.0f, float(kFontSize));
    }
    return true;
}

} // namespace

const char* Folder(Screen screen)
{
    switch (screen) {
    case Screen::kPause:
        return "UI/HPause";
    case Screen::kOption:
        return "UI/HOption";
    case Screen::kPopup:
        return "UI/IPopUp";
    case Screen::kTitle:
        break;
    }
    return "UI/ITitle";
}

const char* FileName(Screen screen)
{
    // Pairs with Folder: a new screen needs a case in both, or it falls through to the title's
    // names.
    switch (screen) {
    case Screen::kPause:
        return "HPause.ZAVZ";
    case Screen::kOption:
        return "HOption.ZAVZ";
    case Screen::kPopup:
        return "IPopUp.ZAVZ";
    case Screen::kTitle:
        break;
    }
    return "ITitle.ZAVZ";
}

bool Fill(PDatabase* database, Screen screen, KdDemoTitleScene::Layout& layout, std::string& error)
{
    // Cleared first so that an old reason does not survive a successful call. The layout is not
    // cleared: several screens can share one, and a failed call may leave some of its boxes there.
    error.clear();
    if (!database) {
        error = std::string(Folder(screen)) + ": no database";
        return false;
    }
    MenuWriter writer(database, error, Folder(screen));
    return writer.Fill(LayoutOf(screen), screen, layout);
}

} // namespace KdDemoMenuScenes
