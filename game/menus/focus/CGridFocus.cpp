/*
 * Moves a focus over a table of elements that is seen through the cells of a grid, possibly fewer
 * than the elements. Prepare ties grid, table, colours and listener together, Start picks the
 * first element, and Update runs the current state. The navigate state turns input or a wanted
 * element into a target for MoveTo, which enters navigation again if a cell in the window shows
 * the target and otherwise passes through the scroll state. Element positions and cell positions
 * are different things: ElementOfCell maps one way by the origin, FindCellOfElement searches the
 * other way.
 */
#include "game/menus/focus/CGridFocus.h"

#include <climits>
#include <cstring>

#include "engine/core/scene/PNode.h"
#include "framework/core/KdClock.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdLLEParser.h"
#include "framework/media/KdSceneNodeTools.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "game/common/grid/CGrid.h"
#include "game/common/guide/GuideTables.h"
#include "game/menus/focus/CGridFocusElement.h"
#include "game/menus/focus/GridFocusWindow.h"

namespace {

// Lies outside every table, so GetElement answers null for it. It stands for no focus in
// m_current, no request in m_wanted, and an origin to be computed in Prepare.
const CVectorInt2 kNoCell(-1, -1);

// Text cells take the element's text; render-node cells its node.
void ShowElement(CGridCell& cell, const CGridFocusElement& element, bool autoElements)
{
    // The kinds are compared before the casts because static_cast checks nothing. A text element
    // over a render-node cell matches neither branch and leaves the cell as it is.
    if (element.GetKind() == CGridFocusElement::kKindText && cell.GetKind() == CGridCell::kKindText) {
        // Elements bound from text cells have no text of their own (the cells'
        // controls answer none): the cell keeps what it shows.
        if (!autoElements)
            static_cast<CGridCellText&>(cell).SetText(
                static_cast<const CGridFocusElementText&>(element).GetText());
    } else if (element.GetKind() == CGridFocusElement::kKindRenderNode) {
        if (Zaviz::PNode* node = static_cast<const CGridFocusElementRenderNode&>(element).GetNode())
            cell.SetNode(node);
    }
}

// The element's colour onto a text cell; render-node cells ignore it. Bold
// and size offset need fonts, which the cells' text controls do not offer.
void ApplyElement(CGridCell& cell, const CGridFocusElement& element)
{
    if (cell.GetKind() == CGridCell::kKindText)
        cell.SetColor(element.GetProperty(CGridFocusElement::kPropertyColor));
}

// strncpy writes no terminator when the text fills the space, so the last byte is set by hand and
// longer names are cut. Null becomes the empty name, which PlaySound takes as no sound.
void CopyBounded(char* out, const char* text)
{
    std::strncpy(out, text ? text : "", CGridFocus::kSoundNameSize - 1);
    out[CGridFocus::kSoundNameSize - 1] = '\0';
}

// The comparison is reached only after GetString succeeded, so strcmp does not see the null that
// name starts with.
bool SameGridName(const Zaviz::PUserAttributeList* list, const char* gridName)
{
    const char* name = nullptr;
    return KdLLEParser::GetString(list, "GridName", &name) && std::strcmp(name, gridName) == 0;
}

const Vector4 kWhite = Vector4::constructXYZW(1.0f, 1.0f, 1.0f, 1.0f);

} // namespace

// The timers are set to count down before Reset runs, and Reset leaves them alone.
CGridFocus::CGridFocus()
{
    m_navigateState.Init(this, &CGridFocus::NavigateEnter, &CGridFocus::NavigateUpdate,
                         &CGridFocus::NavigateExit);
    m_scrollState.Init(this, &CGridFocus::ScrollEnter, &CGridFocus::ScrollUpdate, &CGridFocus::ScrollExit);
    m_highlightColor = kWhite;
    m_activeColor = kWhite;
    m_inactiveColor = kWhite;
    m_countdownTimer.SetCountDown(true);
    m_countdownTimer.SetDuration(kCountdownDuration);
    m_holdTimer.SetCountDown(true);
    m_holdTimer.SetDuration(kHoldDuration);
    m_repeatTimer.SetCountDown(true);
    m_repeatTimer.SetDuration(kRepeatDuration);
    Reset();
}

CGridFocus::~CGridFocus()
{
    FreeElements();
}

// Clears what belongs to one use of a grid. The element table, origin, window, step, sounds,
// colours and timer durations stay as they were.
void CGridFocus::Reset()
{
    m_validationEnabled = false;
    m_acceptedCommand = kAcceptedNone;
    m_highlight = nullptr;
    m_inputActive = false;
    m_current = kNoCell;
    m_target = kNoCell;
    m_grid = nullptr;
    m_enteredOnce = false;
    m_listener = nullptr;
    m_highlightPeriod = kHighlightPeriod;
    m_autoElements = false;
    m_subtreeVisibility = false;
    for (Zaviz::PNode*& arrow : m_arrows)
        arrow = nullptr;
    m_selector = nullptr;
    m_repeatMode = 0;
    m_lastDirection = kDirectionNone;
    m_wanted = kNoCell;
    m_alternativeInput = false;
    m_wrap = true;
}

// ---- element table ----

void CGridFocus::AllocateElements(const CVectorInt2& size)
{
    FreeElements();
    // Negative sizes count as 0, otherwise the conversion to size_t below would turn them into
    // huge counts.
    const int32_t columns = size.x > 0 ? size.x : 0;
    const int32_t rows = size.y > 0 ? size.y : 0;
    m_tableSize = CVectorInt2(columns, rows);
    m_elements.assign(size_t(columns) * size_t(rows), nullptr);
    m_extent = CVectorInt2(0, 0);
}

// Drops the table but does not free the elements it points to; FreeAllElements does that and has
// to come first for elements that are still owned here.
void CGridFocus::FreeElements()
{
    m_elements.clear();
    m_elements.shrink_to_fit();
    m_tableSize = CVectorInt2(0, 0);
    m_extent = CVectorInt2(0, 0);
}

// Only forgets the pointers, unlike FreeAllElements, and keeps the table's size.
void CGridFocus::ClearElements()
{
    for (CGridFocusElement*& entry : m_elements)
        entry = nullptr;
    m_extent = CVectorInt2(0, 0);
}

// Frees the elements but keeps the table's size. Entries are set to null as they go, so a second
// call or a later GetElement finds no freed element.
void CGridFocus::FreeAllElements()
{
    for (CGridFocusElement*& entry : m_elements) {
        FreeFocusElement(entry);
        entry = nullptr;
    }
    m_extent = CVectorInt2(0, 0);
}

CGridFocusElement* CGridFocus::GetElement(const CVectorInt2& cell) const
{
    if (cell.x < 0 || cell.y < 0 || cell.x >= m_tableSize.x || cell.y >= m_tableSize.y)
        return nullptr;
    // The table is stored column by column: with 4 columns of 3 rows, cell (2, 1) is entry 2 x 3 +
    // 1 = 7. The writers in BuildElementsFromGrid and CreateElementAt use the same formula and
    // must change with it.
    return m_elements[size_t(cell.x) * size_t(m_tableSize.y) + size_t(cell.y)];
}

bool CGridFocus::IsActiveEntry(int32_t x, int32_t y) const
{
    const CGridFocusElement* element = GetElement(CVectorInt2(x, y));
    return element && element->IsActive();
}

// The extent is one past the last used column and row, gaps included: elements at (0, 0) and (3,
// 1) alone give (4, 2). The searches loop over it, so it has to be computed again whenever entries
// come or go.
void CGridFocus::ComputeExtent()
{
    m_extent = CVectorInt2(0, 0);
    for (int32_t x = 0; x < m_tableSize.x; ++x) {
        for (int32_t y = 0; y < m_tableSize.y; ++y) {
            if (!GetElement(CVectorInt2(x, y)))
                continue;
            if (m_extent.x <= x)
                m_extent.x = x + 1;
            if (m_extent.y <= y)
                m_extent.y = y + 1;
        }
    }
}

void CGridFocus::BuildElementsFromGrid()
{
    if (!m_grid)
        return;
    bool cut = false;
    for (int32_t x = 0; x < m_grid->GetSizeX(); ++x) {
        for (int32_t y = 0; y < m_grid->GetSizeY(); ++y) {
            CGridCell* cell = m_grid->GetCell(x, y);
            if (!cell)
                continue;
            // Cells past the table are skipped and only flagged, so that a large grid gives one
            // log line rather than one for each cell.
            if (x >= m_tableSize.x || y >= m_tableSize.y) {
                cut = true;
                continue;
            }
            const int32_t kind = cell->GetKind() == CGridCell::kKindRenderNode
                                     ? CGridFocusElement::kKindRenderNode
                                     : CGridFocusElement::kKindText;
            // A reference into the table, so the old element is freed and its entry replaced in
            // place.
            CGridFocusElement*& entry = m_elements[size_t(x) * size_t(m_tableSize.y) + size_t(y)];
            FreeFocusElement(entry);
            entry = CreateFocusElement(kind);
            if (entry)
                entry->Bind(*cell);
        }
    }
    if (cut)
        KdLog::Printf(
            "CGridFocus::BuildElementsFromGrid: grid \"%s\" of %d x %d cells passes the table of %d x "
            "%d; the cells past it have no element",
            m_grid->GetName(), m_grid->GetSizeX(), m_grid->GetSizeY(), m_tableSize.x, m_tableSize.y);
    ComputeExtent();
}

// Replaces whatever was at that position, so a pointer kept to the earlier element is dead
// afterwards. Null comes back for a position outside the table or when no element could be
// created.
CGridFocusElement* CGridFocus::CreateElementAt(int32_t kind, const CVectorInt2& cell, const char* id)
{
    if (cell.x < 0 || cell.y < 0 || cell.x >= m_tableSize.x || cell.y >= m_tableSize.y) {
        KdLog::Printf("CGridFocus::CreateElementAt: (%d, %d) lies outside the table of %d x %d", cell.x,
                      cell.y, m_tableSize.x, m_tableSize.y);
        return nullptr;
    }
    CGridFocusElement*& entry = m_elements[size_t(cell.x) * size_t(m_tableSize.y) + size_t(cell.y)];
    FreeFocusElement(entry);
    entry = CreateFocusElement(kind);
    if (entry)
        entry->SetId(id);
    // Needed even when the creation failed, since freeing the old element may have shrunk the
    // extent.
    ComputeExtent();
    return entry;
}

CGridFocusElement* CGridFocus::AddTextElement(const CVectorInt2& cell, const char* id, const char* text,
                                              bool active, bool bold, int32_t sizeOffset)
{
    CGridFocusElement* element = CreateElementAt(CGridFocusElement::kKindText, cell, id);
    if (!element)
        return nullptr;
    static_cast<CGridFocusElementText*>(element)->SetText(text);
    element->SetActive(active);
    Vector4 color = kWhite;
    // The colour is chosen in three steps: the grid's colour for this state, else the colour of
    // the text cell at the same coordinates, else white. An inactive element in a grid that gives
    // only an active colour thus takes the cell's colour.
    if (active ? m_hasActiveColor : m_hasInactiveColor) {
        color = active ? m_activeColor : m_inactiveColor;
    } else if (const CGridCell* shown = m_grid ? m_grid->GetCellAt(cell) : nullptr) {
        // No colour from the grid: the colour of the cell at the same place.
        if (shown->GetKind() == CGridCell::kKindText)
            color = shown->GetColor();
    }
    element->SetProperty(CGridFocusElement::kPropertyColor, color);
    element->SetPropertyValue(CGridFocusElement::kPropertyBold, bold ? 1.0f : 0.0f);
    element->SetPropertyValue(CGridFocusElement::kPropertySizeOffset, float(sizeOffset));
    return element;
}

// Only the element changes here; its cell takes the new colour at the next RefreshCells. If the
// focused element is deactivated, NavigateUpdate notices and moves on. Without a grid colour for
// the new state the element keeps the one it had.
void CGridFocus::SetElementActive(const CVectorInt2& cell, bool active)
{
    CGridFocusElement* element = GetElement(cell);
    if (!element)
        return;
    element->SetActive(active);
    if (active ? m_hasActiveColor : m_hasInactiveColor)
        element->SetProperty(CGridFocusElement::kPropertyColor, active ? m_activeColor : m_inactiveColor);
}

bool CGridFocus::FindElementById(const char* id, CVectorInt2& out) const
{
    // Set first, so a failed search leaves no old position in out.
    out = kNoCell;
    if (!id)
        return false;
    // Columns are scanned before rows, so of two elements with the same id the one at (0, 5) is
    // found before the one at (1, 0).
    for (int32_t x = 0; x < m_extent.x; ++x) {
        for (int32_t y = 0; y < m_extent.y; ++y) {
            const CGridFocusElement* element = GetElement(CVectorInt2(x, y));
            if (element && std::strcmp(element->GetId(), id) == 0) {
                out = CVectorInt2(x, y);
                return true;
            }
        }
    }
    return false;
}

const char* CGridFocus::GetFocusedElementId() const
{
    const CGridFocusElement* element = GetElement(m_current);
    return element ? element->GetId() : "";
}

// ---- settings ----

void CGridFocus::SetStep(int32_t x, int32_t y)
{
    // Prepare puts the step back to (1, 1), so a step of one's own has to be set after it or from
    // the listener's prepared event.
    m_step = CVectorInt2(x, y);
}

void CGridFocus::SetSoundGroup(int32_t slot, const char* text)
{
    if (slot >= 0 && slot < kSoundSlotCount)
        CopyBounded(m_soundGroups[slot], text);
}

void CGridFocus::SetSoundName(int32_t slot, const char* text)
{
    if (slot >= 0 && slot < kSoundSlotCount)
        CopyBounded(m_soundNames[slot], text);
}

const char* CGridFocus::GetSoundGroup(int32_t slot) const
{
    return slot >= 0 && slot < kSoundSlotCount ? m_soundGroups[slot] : "";
}

const char* CGridFocus::GetSoundName(int32_t slot) const
{
    return slot >= 0 && slot < kSoundSlotCount ? m_soundNames[slot] : "";
}

// Colours elements added or switched later; those already in the table keep theirs. Prepare reads
// the colours again and clears the flag when the template has none, so a colour set before it is
// lost.
void CGridFocus::SetActiveColor(const Vector4& color)
{
    m_activeColor = color;
    m_hasActiveColor = true;
}

void CGridFocus::SetInactiveColor(const Vector4& color)
{
    m_inactiveColor = color;
    m_hasInactiveColor = true;
}

void CGridFocus::ApplyHighlightColor()
{
    if (!m_highlight)
        return;
    // The address tells which of the two highlights is in use, as the text highlight takes its
    // colour through a setter of its own. While none is in use, the stored colour waits for the
    // next NavigateEnter.
    if (m_highlight == &m_textHighlight)
        m_textHighlight.SetHighlightColor(m_highlightColor);
    else
        m_highlight->SetColor(m_highlightColor);
    m_highlight->Apply();
}

void CGridFocus::SetCountdownDuration(float milliseconds)
{
    m_countdownTimer.SetDuration(milliseconds);
}

// Lasts until the next Prepare, which restores the default durations.
void CGridFocus::SetRepeatDurations(float holdMilliseconds, float repeatMilliseconds)
{
    m_holdTimer.SetDuration(holdMilliseconds);
    m_repeatTimer.SetDuration(repeatMilliseconds);
}

Zaviz::PNode* CGridFocus::GetArrow(int32_t arrow) const
{
    return arrow >= 0 && arrow < kArrowCount ? m_arrows[arrow] : nullptr;
}

void CGridFocus::GetGuideSlot(int32_t& command, int32_t& gesture) const
{
    // The real bounds of the active elements decide which directions lead
    // somewhere.
    int32_t count = 0;
    // Starting low at the maximum and high at -1 lets the first active element set both bounds.
    CVectorInt2 low(INT32_MAX, INT32_MAX);
    CVectorInt2 high(-1, -1);
    for (int32_t x = 0; x < m_extent.x; ++x) {
        for (int32_t y = 0; y < m_extent.y; ++y) {
            if (!IsActiveEntry(x, y))
                continue;
            ++count;
            low = CVectorInt2(x < low.x ? x : low.x, y < low.y ? y : low.y);
            high = CVectorInt2(x > high.x ? x : high.x, y > high.y ? y : high.y);
        }
    }
    // With fewer than two active elements there is nowhere to move, so no guide is offered.
    if (count < 2) {
        command = -1;
        gesture = GuideGesture_Unknown;
        return;
    }
    // Looked up at the first call that gets here and kept from then on.
    static const int32_t selection = FindGuideCommand("SelectionControl");
    static const int32_t upDown = FindGuideGesture("UpDown");
    static const int32_t leftRight = FindGuideGesture("LeftRight");
    static const int32_t both = FindGuideGesture("LeftRightUpDown");
    command = selection;
    // Equal x bounds mean a single column: active elements at (1, 0) and (1, 3) give low (1, 0)
    // and high (1, 3), so only up and down lead somewhere.
    if (low.x == high.x)
        gesture = upDown;
    else if (low.y == high.y)
        gesture = leftRight;
    else
        gesture = both;
}

// ---- window and cells ----

bool CGridFocus::ScrollsX() const
{
    return GridFocusWindow::Scrolls(m_window.GetMinX(), m_window.GetMaxX(), m_extent.x);
}

bool CGridFocus::ScrollsY() const
{
    return GridFocusWindow::Scrolls(m_window.GetMinY(), m_window.GetMaxY(), m_extent.y);
}

// Each axis is mapped on its own, from the window's first cell, the origin and the extent. The
// answer may be a place without an element, so callers test it with IsEmptyElement.
CVectorInt2 CGridFocus::ElementOfCell(const CVectorInt2& cell) const
{
    return CVectorInt2(
        GridFocusWindow::ElementOfCell(cell.x, m_window.GetMinX(), m_origin.x, m_extent.x, ScrollsX()),
        GridFocusWindow::ElementOfCell(cell.y, m_window.GetMinY(), m_origin.y, m_extent.y, ScrollsY()));
}

// Tries the cells one by one until ElementOfCell gives the element. If several cells map to it,
// the search order decides which one is taken, and that order depends on the direction of the
// move.
CVectorInt2 CGridFocus::FindCellOfElement(const CVectorInt2& element, const CVectorInt2& direction) const
{
    if (!m_grid)
        return kNoCell;
    const int32_t sizeX = m_grid->GetSizeX();
    const int32_t sizeY = m_grid->GetSizeY();
    // A move right or down starts at the far corner: with 5 columns x runs 4, 3, 2, 1, 0. The flag
    // turns both axes round, even if only one component is positive. A zero direction takes the
    // first match from the origin side.
    const bool backwards = direction.x > 0 || direction.y > 0;
    for (int32_t i = 0; i < sizeX; ++i) {
        const int32_t x = backwards ? sizeX - 1 - i : i;
        for (int32_t j = 0; j < sizeY; ++j) {
            const int32_t y = backwards ? sizeY - 1 - j : j;
            if (m_grid->GetCell(x, y) && ElementOfCell(CVectorInt2(x, y)) == element)
                return CVectorInt2(x, y);
        }
    }
    return kNoCell;
}

CVectorInt2 CGridFocus::GetCurrentCell() const
{
    return FindCellOfElement(m_current, CVectorInt2(0, 0));
}

bool CGridFocus::IsOutsideWindow(const CVectorInt2& cell) const
{
    return cell.x < m_window.GetMinX() || cell.x > m_window.GetMaxX() || cell.y < m_window.GetMinY() ||
           cell.y > m_window.GetMaxY();
}

// Measured against the extent, not the table size; gaps inside the extent count as empty too.
bool CGridFocus::IsEmptyElement(const CVectorInt2& element) const
{
    if (element.x < 0 || element.y < 0 || element.x >= m_extent.x || element.y >= m_extent.y)
        return true;
    return GetElement(element) == nullptr;
}

// Writes the elements into the cells through the current origin, so it has to follow a change of
// origin, window or table before the change can be seen.
void CGridFocus::RefreshCells()
{
    if (!m_grid)
        return;
    for (int32_t x = 0; x < m_grid->GetSizeX(); ++x) {
        for (int32_t y = 0; y < m_grid->GetSizeY(); ++y) {
            CGridCell* cell = m_grid->GetCell(x, y);
            if (!cell)
                continue;
            const CVectorInt2 place(x, y);
            const CVectorInt2 mapped = ElementOfCell(place);
            const CGridFocusElement* element = IsEmptyElement(mapped) ? nullptr : GetElement(mapped);
            const bool outside = IsOutsideWindow(place);
            // Cells outside the window are kept shown and made transparent by the alpha below.
            // With elements bound from the cells, a cell inside the window keeps the visibility it
            // already has.
            if (outside || !m_autoElements)
                cell->SetShown(true, m_subtreeVisibility);
            cell->SetAlpha(outside ? 0.0f : 1.0f);
            if (element) {
                ApplyElement(*cell, *element);
                ShowElement(*cell, *element, m_autoElements);
            } else if (!m_autoElements && cell->GetKind() == CGridCell::kKindText) {
                // A gap of a table the owner fills: the cell shows nothing
                // rather than what scrolled through it last.
                static_cast<CGridCellText*>(cell)->SetText("");
            }
        }
    }
    // Comes last, because the loop has just written alpha and perhaps colour and text to the
    // highlighted cell as well.
    if (m_highlight)
        m_highlight->Refresh();
}

void CGridFocus::ComputeOriginFor(const CVectorInt2& element, CVectorInt2& origin) const
{
    origin.x = GridFocusWindow::ComputeOriginFor(
        element.x, GridFocusWindow::GetCount(m_window.GetMinX(), m_window.GetMaxX()), m_extent.x);
    origin.y = GridFocusWindow::ComputeOriginFor(
        element.y, GridFocusWindow::GetCount(m_window.GetMinY(), m_window.GetMaxY()), m_extent.y);
}

// ---- lifecycle ----

void CGridFocus::ReadColors(const Zaviz::PUserAttributeList* gridTemplate)
{
    // One buffer serves three reads, so each colour is copied only after its own read succeeded. A
    // missing highlight colour becomes white; a missing active or inactive one only clears its
    // flag, which sends AddTextElement to its fallback.
    float value[4];
    m_highlightColor = kWhite;
    if (gridTemplate && KdLLEParser::GetVector4(gridTemplate, "Highlight", value))
        m_highlightColor = Vector4::constructXYZW(value[0], value[1], value[2], value[3]);
    m_hasActiveColor = gridTemplate && KdLLEParser::GetVector4(gridTemplate, "Active", value);
    if (m_hasActiveColor)
        m_activeColor = Vector4::constructXYZW(value[0], value[1], value[2], value[3]);
    m_hasInactiveColor = gridTemplate && KdLLEParser::GetVector4(gridTemplate, "Inactive", value);
    if (m_hasInactiveColor)
        m_inactiveColor = Vector4::constructXYZW(value[0], value[1], value[2], value[3]);
}

void CGridFocus::ReadArrowsAndSelector(const KdResource* resource)
{
    // The index of a name is also the index into m_arrows, so this order has to match the kArrow
    // constants that UpdateArrows uses.
    static const char* const names[kArrowCount] = {"Up", "Down", "Left", "Right"};
    for (Zaviz::PNode*& arrow : m_arrows)
        arrow = nullptr;
    m_selector = nullptr;
    if (!resource)
        return;
    KdLLETemplateWalk walk;
    walk.Begin(resource, "LDGridFocusArrow", true);
    while (walk.Next()) {
        const char* direction = nullptr;
        if (!SameGridName(walk.GetCurrent(), m_grid->GetName()) ||
            !KdLLEParser::GetString(walk.GetCurrent(), "Direction", &direction))
            continue;
        // Where two arrow templates of this grid name the same direction, the later one replaces
        // the earlier. The selector search below stops at its first match instead.
        for (int32_t arrow = 0; arrow < kArrowCount; ++arrow)
            if (std::strcmp(direction, names[arrow]) == 0)
                m_arrows[arrow] = Zaviz::PNode::asNode(walk.GetObject());
    }
    walk.Begin(resource, "LDGridFocusSelector", true);
    while (walk.Next()) {
        if (!SameGridName(walk.GetCurrent(), m_grid->GetName()))
            continue;
        m_selector = Zaviz::PNode::asNode(walk.GetObject());
        // Hidden until PlaceSelector has moved it to the focused cell.
        if (m_selector)
            SetNodeEnabledRecursive(m_selector, false);
        break;
    }
}

// The order of the steps counts. Colours, arrows and durations are ready before the listener hears
// the prepared event, so that it can add elements and change settings from there. The extent is
// taken after that event, the window needs the extent, wrapping needs the window, and RefreshCells
// needs them all.
bool CGridFocus::Prepare(CGrid* grid, const CVectorInt2& origin, CGridFocusController* listener,
                         bool autoElements, const KdResource* resource, bool subtreeVisibility,
                         bool alternativeInput, bool wrapWanted)
{
    if (!grid) {
        KdLog::Printf("CGridFocus::Prepare: no grid to prepare");
        return false;
    }
    m_grid = grid;
    // An origin from a script may be any integer; one past every table is
    // held at the largest grid's size, so that cell arithmetic stays in range.
    auto held = [](int32_t value) {
        return value < -CGrid::kMaxCells  ? -CGrid::kMaxCells
               : value > CGrid::kMaxCells ? CGrid::kMaxCells
                                          : value;
    };
    m_origin = CVectorInt2(held(origin.x), held(origin.y));
    m_current = kNoCell;
    m_enteredOnce = false;
    m_acceptedCommand = kAcceptedNone;
    m_step = CVectorInt2(1, 1);
    m_highlight = nullptr;
    m_autoElements = autoElements;
    m_subtreeVisibility = subtreeVisibility;
    m_alternativeInput = alternativeInput;

    if (autoElements) {
        BuildElementsFromGrid();
        // The origin becomes the smallest used column and the smallest used row, each taken on its
        // own: elements at (2, 1) and (3, 0) give (2, 0). The search starts from the table size,
        // which no used position reaches, and an empty table leaves it there.
        if (origin == kNoCell) {
            m_origin = m_tableSize;
            for (int32_t x = 0; x < m_tableSize.x; ++x) {
                for (int32_t y = 0; y < m_tableSize.y; ++y) {
                    if (!GetElement(CVectorInt2(x, y)))
                        continue;
                    if (x < m_origin.x)
                        m_origin.x = x;
                    if (y < m_origin.y)
                        m_origin.y = y;
                }
            }
        }
    }
    for (int32_t x = 0; x < grid->GetSizeX(); ++x) {
        for (int32_t y = 0; y < grid->GetSizeY(); ++y) {
            CGridCell* cell = grid->GetCell(x, y);
            // A cell still holding a record from an earlier Prepare keeps it.
            if (cell && !cell->GetScrollData())
                cell->SetScrollData(CGridPools::CreateScrollData());
        }
    }
    // The template on the grid's own level object comes first; only without one is the resource
    // searched by the grid's name.
    const Zaviz::PUserAttributeList* gridTemplate =
        grid->GetLevelObject() ? KdLLEParser::FindTemplate(grid->GetLevelObject(), "LDGrid") : nullptr;
    if (!gridTemplate)
        gridTemplate = GridFocusWindow::FindGridTemplate(resource, grid->GetName());
    ReadColors(gridTemplate);
    m_holdTimer.SetDuration(kHoldDuration);
    m_repeatTimer.SetDuration(kRepeatDuration);
    m_countdownTimer.SetDuration(kCountdownDuration);
    ReadArrowsAndSelector(resource);
    // Set just before the event so that the new listener gets it; Send does nothing when it is
    // null.
    m_listener = listener;
    Send(kGridFocusEventPrepared);
    // The listener may have filled the table.
    ComputeExtent();
    GridFocusWindow::ComputeWindow(*grid, gridTemplate, m_extent.x, m_extent.y, m_window);
    // Wrapping is given up for both axes as soon as one of them scrolls.
    m_wrap = wrapWanted && !ScrollsX() && !ScrollsY();
    RefreshCells();
    return true;
}

// The grid may have gone back to its pool while this focus still points to it, so it is asked for
// by IsInUse before its cells are touched.
void CGridFocus::ReleaseScrollData()
{
    if (!m_grid || !CGridPools::IsInUse(m_grid))
        return;
    for (int32_t x = 0; x < m_grid->GetSizeX(); ++x) {
        for (int32_t y = 0; y < m_grid->GetSizeY(); ++y) {
            CGridCell* cell = m_grid->GetCell(x, y);
            if (cell && cell->GetScrollData()) {
                CGridPools::FreeScrollData(cell->GetScrollData());
                // Cleared after the record is freed, so a second call does not free it again and
                // the next Prepare creates a new one.
                cell->SetScrollData(nullptr);
            }
        }
    }
}

// Bound elements are described back into their cells first, since that needs both the grid and the
// elements, which are freed at the end. The current state and its highlight are not touched here;
// leaving them is Stop's work.
void CGridFocus::Unprepare()
{
    const bool gridThere = m_grid && CGridPools::IsInUse(m_grid);
    if (m_autoElements && gridThere) {
        for (int32_t x = 0; x < m_extent.x; ++x) {
            for (int32_t y = 0; y < m_extent.y; ++y) {
                const CGridFocusElement* element = GetElement(CVectorInt2(x, y));
                if (!element)
                    continue;
                // An element no cell shows has nowhere to be described.
                if (CGridCell* cell =
                        m_grid->GetCellAt(FindCellOfElement(CVectorInt2(x, y), CVectorInt2(0, 0))))
                    element->Describe(*cell);
            }
        }
    }
    ReleaseScrollData();
    FreeAllElements();
}

void CGridFocus::Start(const CVectorInt2& cell)
{
    // The asked position is used if its element is active, else the nearest active one, even when
    // the position lies outside the table. With no active element at all the focus stays at none
    // and no state is entered.
    CVectorInt2 chosen = kNoCell;
    if (IsActiveEntry(cell.x, cell.y))
        chosen = cell;
    else if (!FindNearestActive(cell, chosen))
        chosen = kNoCell;
    m_current = chosen;
    m_target = chosen;
    UpdateArrows();
    if (m_current != kNoCell) {
        SetState(&m_navigateState);
        // A direction already held when the screen opens has to last the whole hold delay before
        // it repeats.
        ResetRepeat();
    }
}

// Sounds are stopped in all slots, also those started by the last validation.
void CGridFocus::Stop()
{
    for (int32_t slot = 0; slot < kSoundSlotCount; ++slot)
        StopSound(slot);
    LeaveState();
}

void CGridFocus::Update()
{
    UpdateState();
}

// ---- searches ----

bool CGridFocus::FindNearestActive(const CVectorInt2& reference, CVectorInt2& out) const
{
    // Any active element is nearer than nothing, however far it lies.
    int64_t best = INT64_MAX;
    bool found = false;
    for (int32_t y = 0; y < m_extent.y; ++y) {
        for (int32_t x = 0; x < m_extent.x; ++x) {
            if (!IsActiveEntry(x, y))
                continue;
            const int64_t dx = int64_t(x) - reference.x;
            const int64_t dy = int64_t(y) - reference.y;
            const int64_t distance = dx * dx + dy * dy;
            // The strict comparison keeps the first of equals, scanned row by row. From (1, 1),
            // the elements (1, 0) and (0, 1) are both at distance 1, and (1, 0) wins because row 0
            // comes first.
            if (distance < best) {
                best = distance;
                out = CVectorInt2(x, y);
                found = true;
            }
        }
    }
    return found;
}

bool CGridFocus::FindInDirection(const CVectorInt2& move, CVectorInt2& out) const
{
    int64_t best = INT64_MAX;
    bool found = false;
    for (int32_t x = 0; x < m_extent.x; ++x) {
        for (int32_t y = 0; y < m_extent.y; ++y) {
            if (CVectorInt2(x, y) == m_current || !IsActiveEntry(x, y))
                continue;
            const int64_t dx = int64_t(x) - m_current.x;
            const int64_t dy = int64_t(y) - m_current.y;
            // The dot product keeps what lies on the move's side, diagonals included. From (1, 1)
            // with move (1, 0), element (2, 3) has product 1 and squared distance 5, (3, 1) has
            // product 2 and distance 4, so (3, 1) is taken. For a move along one axis only its
            // sign matters here, not the length of the step.
            if (dx * move.x + dy * move.y <= 0)
                continue;
            const int64_t distance = dx * dx + dy * dy;
            if (distance < best) {
                best = distance;
                out = CVectorInt2(x, y);
                found = true;
            }
        }
    }
    return found;
}

// Stays in the current row or column and goes on by whole steps past the edge, unlike
// FindInDirection, which also takes diagonals.
bool CGridFocus::FindWrapped(const CVectorInt2& move, CVectorInt2& out) const
{
    if (move.x != 0 && m_extent.x > 0) {
        for (int32_t k = 1; k < m_extent.x; ++k) {
            // With 4 columns, a move of 1 from column 3 gives 4 % 4 = 0. A move of -1 from column
            // 0 gives -1, as % keeps the sign, and the correction below makes it 3. A step of 2
            // from column 0 tries 2 and then 0 itself, which MoveTo ignores. The sum is made in 64
            // bits because a step may be any integer.
            int32_t x = int32_t((int64_t(m_current.x) + int64_t(k) * move.x) % m_extent.x);
            if (x < 0)
                x += m_extent.x;
            if (IsActiveEntry(x, m_current.y)) {
                out = CVectorInt2(x, m_current.y);
                return true;
            }
        }
    }
    if (move.y != 0 && m_extent.y > 0) {
        for (int32_t k = 1; k < m_extent.y; ++k) {
            int32_t y = int32_t((int64_t(m_current.y) + int64_t(k) * move.y) % m_extent.y);
            if (y < 0)
                y += m_extent.y;
            if (IsActiveEntry(m_current.x, y)) {
                out = CVectorInt2(m_current.x, y);
                return true;
            }
        }
    }
    return false;
}

void CGridFocus::MoveTo(const CVectorInt2& element, const CVectorInt2& delta)
{
    // Set before the state changes, because NavigateEnter and ScrollExit both take the new element
    // from m_target.
    m_target = element;
    // An empty target, kNoCell included, ends navigation. m_current is cleared only after the
    // state is left, so the exit still sees the old focus.
    if (IsEmptyElement(element)) {
        LeaveState();
        m_current = kNoCell;
        return;
    }
    if (element == m_current)
        return;
    // The move's direction decides which cell counts if several show the element. No cell, or one
    // outside the window, means the grid has to scroll first; otherwise navigation is entered
    // again on the new element.
    const CVectorInt2 cell = FindCellOfElement(element, delta);
    if (cell == kNoCell || IsOutsideWindow(cell))
        SetState(&m_scrollState);
    else
        SetState(&m_navigateState);
}

// ---- input ----

int32_t CGridFocus::ReadHeldDirection() const
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    if (!commands)
        return kDirectionNone;
    // The first match in this order wins, so left and down held together count as left.
    for (int32_t direction : {kLeft, kRight, kUp, kDown})
        if (commands->IsControlDirectionDown(direction, m_alternativeInput))
            return direction;
    return kDirectionNone;
}

CVectorInt2 CGridFocus::MoveOf(int32_t direction) const
{
    // A script's step may be any integer: the one without a negation goes
    // the farthest it can instead.
    auto negated = [](int32_t step) { return step == INT32_MIN ? INT32_MAX : -step; };
    // Rows count downwards, so up is a negative y: with a step of (1, 1), up gives (0, -1) and
    // right gives (1, 0).
    switch (direction) {
    case kUp:
        return CVectorInt2(0, negated(m_step.y));
    case kRight:
        return CVectorInt2(m_step.x, 0);
    case kDown:
        return CVectorInt2(0, m_step.y);
    case kLeft:
        return CVectorInt2(negated(m_step.x), 0);
    default:
        return CVectorInt2(0, 0);
    }
}

// Back to waiting for a hold. With no last direction, the next held one counts as new and starts
// the delay again in ReadInput.
void CGridFocus::ResetRepeat()
{
    m_repeatMode = 0;
    m_holdTimer.Start();
    m_lastDirection = kDirectionNone;
}

// Gives at most one move for each call. Mode 0 takes fresh presses, validation and cancel and
// measures the hold delay; mode 1 repeats the held direction and reads nothing else until it is
// released or changed.
CVectorInt2 CGridFocus::ReadInput()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    if (!commands)
        return CVectorInt2(0, 0);
    if (m_repeatMode == 1) {
        const int32_t held = ReadHeldDirection();
        m_repeatTimer.Update();
        // Letting go or changing direction ends the repeat without a move in this call; the next
        // call is back in mode 0.
        if (held == kDirectionNone || held != m_lastDirection) {
            ResetRepeat();
            return CVectorInt2(0, 0);
        }
        if (!m_repeatTimer.IsFinished())
            return CVectorInt2(0, 0);
        m_repeatTimer.Start();
        return MoveOf(m_lastDirection);
    }
    m_holdTimer.Update();
    // A fresh press moves at once and returns before the hold logic. The next call then finds the
    // direction new, starts the delay and records it; later calls wait for the delay to end, and
    // the first repeated move comes one repeat duration after that.
    for (int32_t direction : {kLeft, kRight, kUp, kDown})
        if (commands->IsControlDirectionPressed(direction, m_alternativeInput))
            return MoveOf(direction);
    // One accepted command blocks further ones until NavigateEnter clears it, so holding or
    // hammering the button sends a single event. Validation is tested first and wins if both are
    // pressed.
    if (m_validationEnabled && m_acceptedCommand == kAcceptedNone) {
        if (commands->IsValidationPressed()) {
            m_acceptedCommand = kAcceptedValidation;
            PlaySound(kSoundValidate);
            Send(kGridFocusEventValidated);
            return CVectorInt2(0, 0);
        }
        if (commands->IsCancelPressed()) {
            m_acceptedCommand = kAcceptedCancel;
            Send(kGridFocusEventCancelled);
            return CVectorInt2(0, 0);
        }
    }
    // The hold delay runs while the same direction stays held; anything
    // else starts it again.
    const int32_t held = ReadHeldDirection();
    if (held != kDirectionNone && held == m_lastDirection) {
        if (m_holdTimer.IsFinished()) {
            m_repeatMode = 1;
            m_repeatTimer.Start();
        }
    } else {
        m_holdTimer.Start();
    }
    m_lastDirection = held;
    return CVectorInt2(0, 0);
}

// ---- navigate state ----

void CGridFocus::Send(int32_t event, const CVectorInt2& vector)
{
    if (m_listener)
        m_listener->OnFocusEvent(this, event, vector);
}

bool CGridFocus::Accepts()
{
    // Without a listener no input is read; a wanted element or the loss of the focused one can
    // still move the focus.
    return m_inputActive && m_listener && m_listener->AcceptsInput();
}

void CGridFocus::NavigateEnter()
{
    // Has to come first, since GetCurrentCell and the element lookup both work from m_current.
    m_current = m_target;
    const CGridFocusElement* element = GetElement(m_current);
    CGridCell* cell = m_grid ? m_grid->GetCellAt(GetCurrentCell()) : nullptr;
    m_highlight = nullptr;
    // An element that no cell shows can still have the focus; it then has no highlight, and the
    // later uses of m_highlight test for null.
    if (element && cell) {
        if (element->GetKind() == CGridFocusElement::kKindText) {
            m_textHighlight.SetHighlightColor(m_highlightColor);
            m_highlight = &m_textHighlight;
        } else {
            m_blinkHighlight.SetColor(m_highlightColor);
            m_highlight = &m_blinkHighlight;
        }
        m_highlight->SetTarget(cell);
        m_highlight->Activate();
    }
    m_highlightTimer.SetDuration(m_highlightPeriod);
    m_highlightTimer.SetCountDown(true);
    m_highlightTimer.Start();
    // Put at the full period, the end from which the countdown runs.
    m_highlightTimer.SetValue(m_highlightPeriod);
    PlaceSelector();
    // The listener is told before m_acceptedCommand and m_wanted are cleared below, so a value it
    // puts into them while handling this event does not last.
    Send(kGridFocusEventEntered);
    m_inputActive = true;
    // The first entry after Prepare is silent; the change sound belongs to later moves.
    if (m_enteredOnce)
        PlaySound(kSoundChange);
    m_enteredOnce = true;
    m_acceptedCommand = kAcceptedNone;
    m_wanted = kNoCell;
    m_countdownTimer.Start();
}

void CGridFocus::NavigateExit()
{
    if (m_selector)
        m_selector->setEnabled(false);
    // The highlight is cleared while the pointer is still there, and before the listener hears of
    // the exit.
    if (m_highlight)
        m_highlight->Clear();
    m_highlight = nullptr;
    m_highlightTimer.Stop();
    Send(kGridFocusEventExited);
    m_countdownTimer.Stop();
}

// The order sets the priorities: a lost element is replaced first, then a wanted element is
// followed, and only then is input read. Both earlier cases return, so their frame takes no input.
void CGridFocus::NavigateUpdate()
{
    m_countdownTimer.Update();
    // Stopping the timer makes the event come once for each entry into the state; NavigateEnter
    // starts it again.
    if (m_countdownTimer.IsRunning() && m_countdownTimer.IsFinished()) {
        Send(kGridFocusEventCountdown);
        m_countdownTimer.Stop();
    }
    if (!IsActiveEntry(m_current.x, m_current.y)) {
        // A script took the element away or deactivated it.
        CVectorInt2 nearest;
        m_move = CVectorInt2(0, 0);
        MoveTo(FindNearestActive(m_current, nearest) ? nearest : kNoCell, m_move);
        UpdateArrows();
        return;
    }
    if (m_highlight)
        m_highlight->Update(m_highlightTimer.GetValue());
    // Asked once for the whole frame. While the listener refuses input the highlight timer stands
    // still too, so the highlight holds its present look.
    const bool accepts = Accepts();
    if (accepts) {
        m_highlightTimer.Update();
        if (m_highlightTimer.IsFinished()) {
            // The direction of counting is turned at each end, so the value swings down and up
            // instead of jumping back.
            m_highlightTimer.SetCountDown(!m_highlightTimer.IsCountDown());
            m_highlightTimer.Reset();
        }
    }
    m_move = CVectorInt2(0, 0);
    // A request for the element already focused is passed over here.
    if (m_wanted != kNoCell && m_wanted != m_current) {
        // Only the signs choose the search direction (and a script's cell
        // may lie anywhere).
        const CVectorInt2 toward((m_wanted.x > m_current.x) - (m_wanted.x < m_current.x),
                                 (m_wanted.y > m_current.y) - (m_wanted.y < m_current.y));
        const CVectorInt2 from = GetCurrentCell();
        const CVectorInt2 to = FindCellOfElement(m_wanted, toward);
        // The move is measured in cells, not elements, and ScrollEnter hands it to the scroll.
        m_move = CVectorInt2(to.x - from.x, to.y - from.y);
        MoveTo(m_wanted, m_move);
        UpdateArrows();
        return;
    }
    if (accepts)
        m_move = ReadInput();
    if (!m_move.IsZero()) {
        CVectorInt2 next;
        // Wrapping is tried only when nothing active lies in that direction. The beyond-range
        // event goes out only in a grid that does not wrap; in one that does, a fruitless search
        // passes silently.
        if (FindInDirection(m_move, next))
            MoveTo(next, m_move);
        else if (m_wrap) {
            if (FindWrapped(m_move, next))
                MoveTo(next, m_move);
        } else {
            Send(kGridFocusEventBeyondRange, m_move);
        }
    }
    // Done in each frame without a jump, because scripts may switch elements on or off while the
    // focus rests.
    UpdateArrows();
}

// ---- scroll state ----

void CGridFocus::ScrollEnter()
{
    // m_move was set by NavigateUpdate before it called MoveTo, so it holds the step that led
    // here.
    m_scroll.Begin(m_grid, m_window, m_move);
}

void CGridFocus::ScrollUpdate()
{
    const KdClock* clock = KdClock::GetInstance();
    // The clock counts in milliseconds and the scroll in seconds: a step of 16 becomes 0.016.
    // Without a clock the whole duration is passed at once.
    const float seconds = clock ? clock->GetScaledStep() / 1000.0f : CGridFocusScroll::kDuration;
    if (!m_scroll.Update(seconds))
        SetState(&m_navigateState);
}

void CGridFocus::ScrollExit()
{
    // End receives the origin along with the old and the new element, and the cells are refreshed
    // only after it, since they are mapped through m_origin. NavigateEnter then looks for the
    // target's cell with that mapping.
    m_scroll.End(m_origin, m_current, m_target);
    RefreshCells();
}

// ---- arrows, selector, sounds ----

void CGridFocus::UpdateArrows()
{
    // Two flags for each arrow, because an axis with one column or row leaves its arrows as they
    // are instead of hiding them. Without a focus all four are touched and hidden.
    bool shown[kArrowCount] = {};
    bool touched[kArrowCount] = {};
    if (m_current == kNoCell) {
        for (int32_t arrow = 0; arrow < kArrowCount; ++arrow)
            touched[arrow] = true;
    } else {
        CVectorInt2 found;
        if (m_extent.x > 1) {
            touched[kArrowLeft] = touched[kArrowRight] = true;
            // When the grid wraps, both arrows of the axis are shown without a search. Otherwise
            // an arrow shows only if an active element lies on its side, diagonals included; the
            // position found is not used.
            shown[kArrowLeft] = m_wrap || FindInDirection(CVectorInt2(-1, 0), found);
            shown[kArrowRight] = m_wrap || FindInDirection(CVectorInt2(1, 0), found);
        }
        if (m_extent.y > 1) {
            touched[kArrowUp] = touched[kArrowDown] = true;
            shown[kArrowUp] = m_wrap || FindInDirection(CVectorInt2(0, -1), found);
            shown[kArrowDown] = m_wrap || FindInDirection(CVectorInt2(0, 1), found);
        }
    }
    for (int32_t arrow = 0; arrow < kArrowCount; ++arrow)
        if (touched[arrow] && m_arrows[arrow])
            SetNodeEnabledRecursive(m_arrows[arrow], shown[arrow]);
}

void CGridFocus::PlaceSelector()
{
    if (!m_selector || !m_grid)
        return;
    const CGridCell* cell = m_grid->GetCellAt(GetCurrentCell());
    // An element no cell shows leaves the selector where it is.
    if (!cell)
        return;
    Matrix4 transform = m_selector->getLocalTransform();
    // The cell's local position becomes the selector's own, so it lands on the cell only if both
    // live in the same parent space. The selector's depth, rotation and scale are kept.
    const Vector3 place = cell->GetLocalPosition();
    const float z = transform.getTranslation().z;
    transform.setTranslation(Vector3::constructXYZ(place.x, place.y, z));
    m_selector->setLocalTransform(transform);
    m_selector->setEnabled(true);
}

void CGridFocus::PlaySound(int32_t slot)
{
    // An empty name means that the slot has no sound.
    if (slot < 0 || slot >= kSoundSlotCount || !m_soundNames[slot][0])
        return;
    QORVSoundManager* manager = QORVSoundManager::GetInstance();
    KdSoundPlayerMultiple* player = manager ? manager->GetSFXPlayer() : nullptr;
    if (!player)
        return;
    // Stopped before it is played again, so quick moves restart the sound instead of laying copies
    // over each other.
    if (player->IsSoundPlaying(m_soundNames[slot], m_soundGroups[slot]))
        player->Stop(m_soundNames[slot], m_soundGroups[slot]);
    player->Play(m_soundNames[slot], false, m_soundGroups[slot]);
}

void CGridFocus::StopSound(int32_t slot)
{
    if (slot < 0 || slot >= kSoundSlotCount || !m_soundNames[slot][0])
        return;
    QORVSoundManager* manager = QORVSoundManager::GetInstance();
    KdSoundPlayerMultiple* player = manager ? manager->GetSFXPlayer() : nullptr;
    // Stops only a sound that is playing; a missing manager or player is passed over.
    if (player && player->IsSoundPlaying(m_soundNames[slot], m_soundGroups[slot]))
        player->Stop(m_soundNames[slot], m_soundGroups[slot]);
}
