// A focus moved over a table of focusable elements that a grid shows: menu
// entries, list lines, map locations. It reads directions, validation and
// cancel from the user commands, finds the next element in the pressed
// direction (or wraps, or reports that the move left the table), scrolls the
// grid when the next element is not in the window, keeps a highlight on the
// focused cell, places a selector node and arrow nodes, plays a move and a
// validation sound, and reports every step to its listener. The listener
// owns the focus and calls its operations; the focus calls back only through
// CGridFocusController.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/core/math/Vector4.h"
#include "framework/core/KdStateGraph.h"
#include "framework/core/KdTimer.h"
#include "game/common/grid/CVectorInt2.h"
#include "game/menus/focus/CGridFocusScroll.h"
#include "game/menus/focus/CHighlight.h"

namespace Zaviz {
class PNode;
class PUserAttributeList;
} // namespace Zaviz

class CGrid;
class CGridCell;
class CGridFocus;
class CGridFocusElement;
class KdResource;

// What the focus tells its owner; every event carries (0, 0) but
// kGridFocusEventBeyondRange, which carries the move that found nothing.
enum GridFocusEvent : int32_t {
    kGridFocusEventPrepared = 0,
    kGridFocusEventEntered = 1,
    kGridFocusEventExited = 2,
    kGridFocusEventValidated = 3,
    kGridFocusEventCancelled = 4,
    kGridFocusEventCountdown = 5,
    kGridFocusEventBeyondRange = 6,
};

class CGridFocusController {
public:
    virtual ~CGridFocusController() = default;
    virtual void OnFocusEvent(CGridFocus* focus, int32_t event, const CVectorInt2& vector) = 0;
    // Asked every frame before input is read and before the highlight
    // blinks: false freezes both.
    virtual bool AcceptsInput() = 0;
};

class CGridFocus : public KdStateGraph {
public:
    // Directions as the user commands number them.
    enum Direction : int32_t { kDirectionNone = -1, kUp = 0, kRight = 1, kDown = 2, kLeft = 3 };
    // The accepted command: none, or the user command taken.
    enum Accepted : int32_t { kAcceptedNone = -1, kAcceptedValidation = 0, kAcceptedCancel = 5 };
    enum SoundSlot : int32_t { kSoundValidate = 0, kSoundChange = 1, kSoundSlotCount = 2 };
    enum Arrow : int32_t { kArrowUp = 0, kArrowDown = 1, kArrowLeft = 2, kArrowRight = 3, kArrowCount = 4 };
    // Room of a sound slot's group and name: 63 characters and the terminator.
    static constexpr int32_t kSoundNameSize = 64;

    // Milliseconds.
    static constexpr float kHighlightPeriod = 1000.0f;
    static constexpr float kCountdownDuration = 1300.0f;
    static constexpr float kHoldDuration = 500.0f;
    static constexpr float kRepeatDuration = 100.0f;

    CGridFocus();
    virtual ~CGridFocus();
    CGridFocus(const CGridFocus&) = delete;
    CGridFocus& operator=(const CGridFocus&) = delete;

    // The selection back to its defaults: no grid, listener, highlight,
    // arrows or selector, no current element, validation off, wrap on.
    // The element table and the sound slots are kept.
    virtual void Reset();
    // Takes the grid (whose "LDGrid" template and the resource's
    // "LDGridFocusArrow" and "LDGridFocusSelector" templates are read),
    // builds the elements from its cells when autoElements, lends every
    // cell a scroll record, sends kGridFocusEventPrepared, computes the
    // window (wrap is forced off when it scrolls) and refreshes the cells.
    // False, with a log line and nothing changed, without a grid.
    virtual bool Prepare(CGrid* grid, const CVectorInt2& origin, CGridFocusController* listener,
                         bool autoElements, const KdResource* resource, bool subtreeVisibility,
                         bool alternativeInput, bool wrapWanted);
    // Elements built from the grid are described back into the cells that
    // show them; scroll records and elements go back to their pools. The
    // current state is not left.
    virtual void Unprepare();
    // Focuses the cell's element when it is active, else the nearest active
    // one; with none the focus stays stopped.
    virtual void Start(const CVectorInt2& cell);
    // Stops the slots' sounds that play, then leaves the current state.
    virtual void Stop();
    // One frame of the current state.
    void Update();

    // The element table, sized once by the owner.
    void AllocateElements(const CVectorInt2& size);
    void FreeElements();
    // Forgets every entry without giving the elements back.
    void ClearElements();
    // Gives every element back to its pool and empties the table.
    void FreeAllElements();
    // An element of the cell's kind, bound to it, for every cell of the
    // grid that fits in the table (a grid past the table is logged).
    void BuildElementsFromGrid();
    // A reset element of the kind stored at the cell with the id (the one
    // there before goes back to its pool); null outside the table or when
    // the pool is empty.
    CGridFocusElement* CreateElementAt(int32_t kind, const CVectorInt2& cell, const char* id);
    CGridFocusElement* AddTextElement(const CVectorInt2& cell, const char* id, const char* text, bool active,
                                      bool bold, int32_t sizeOffset);
    // Nothing outside the table or on an empty entry.
    void SetElementActive(const CVectorInt2& cell, bool active);
    // Null outside the table.
    CGridFocusElement* GetElement(const CVectorInt2& cell) const;
    bool FindElementById(const char* id, CVectorInt2& out) const;
    // "" without a current element.
    const char* GetFocusedElementId() const;

    void SetStep(int32_t x, int32_t y);
    void SetInputActive(bool active) { m_inputActive = active; }
    bool IsInputActive() const { return m_inputActive; }
    void SetValidationEnabled(bool enabled) { m_validationEnabled = enabled; }
    bool IsValidationEnabled() const { return m_validationEnabled; }
    void SetAcceptedCommand(int32_t command) { m_acceptedCommand = command; }
    int32_t GetAcceptedCommand() const { return m_acceptedCommand; }
    void SetWantedElement(const CVectorInt2& cell) { m_wanted = cell; }
    // Texts are cut to 63 characters; a slot outside 0..1 is ignored.
    void SetSoundGroup(int32_t slot, const char* text);
    void SetSoundName(int32_t slot, const char* text);
    const char* GetSoundGroup(int32_t slot) const;
    const char* GetSoundName(int32_t slot) const;
    const Vector4& GetHighlightColor() const { return m_highlightColor; }
    const Vector4& GetActiveColor() const { return m_activeColor; }
    const Vector4& GetInactiveColor() const { return m_inactiveColor; }
    void SetHighlightColor(const Vector4& color) { m_highlightColor = color; }
    void SetActiveColor(const Vector4& color);
    void SetInactiveColor(const Vector4& color);
    // The highlight in use takes the highlight colour and is applied.
    void ApplyHighlightColor();
    void SetCountdownDuration(float milliseconds);
    void SetRepeatDurations(float holdMilliseconds, float repeatMilliseconds);

    // For the button guide: command -1 and gesture GuideGesture_Unknown (no
    // hint) with fewer than two active elements; else "SelectionControl"
    // with "UpDown" when they all lie in one column, "LeftRight" when they
    // all lie in one row, "LeftRightUpDown" otherwise.
    void GetGuideSlot(int32_t& command, int32_t& gesture) const;

    // Window and cells.
    bool ScrollsX() const;
    bool ScrollsY() const;
    CVectorInt2 ElementOfCell(const CVectorInt2& cell) const;
    // The first cell mapped to the element: scanned from the last cell
    // backwards when the direction has a positive component; (-1, -1) when
    // none.
    CVectorInt2 FindCellOfElement(const CVectorInt2& element, const CVectorInt2& direction) const;
    CVectorInt2 GetCurrentCell() const;
    bool IsOutsideWindow(const CVectorInt2& cell) const;
    bool IsEmptyElement(const CVectorInt2& element) const;
    // Every cell shows the element mapped to it; cells outside the window
    // are shown with alpha 0, ready to slide in.
    void RefreshCells();
    void ComputeOriginFor(const CVectorInt2& element, CVectorInt2& origin) const;

    CGrid* GetGrid() const { return m_grid; }
    const CVectorInt2& GetCurrent() const { return m_current; }
    const CVectorInt2& GetTarget() const { return m_target; }
    const CVectorInt2& GetOrigin() const { return m_origin; }
    void SetOrigin(const CVectorInt2& origin) { m_origin = origin; }
    const CVectorInt2& GetExtent() const { return m_extent; }
    const CVectorInt2& GetTableSize() const { return m_tableSize; }
    const CRectInt2& GetWindow() const { return m_window; }
    bool IsWrapping() const { return m_wrap; }
    bool IsNavigating() const { return GetState() == &m_navigateState; }
    bool IsScrolling() const { return GetState() == &m_scrollState; }
    CHighlight* GetHighlight() const { return m_highlight; }
    Zaviz::PNode* GetArrow(int32_t arrow) const;
    Zaviz::PNode* GetSelector() const { return m_selector; }

protected:
    // Plays the slot's sound on the sound effects player (stopped first
    // when it plays); nothing for an empty name or a sound that is missing.
    virtual void PlaySound(int32_t slot);
    virtual void StopSound(int32_t slot);

private:
    void NavigateEnter();
    void NavigateUpdate();
    void NavigateExit();
    void ScrollEnter();
    void ScrollUpdate();
    void ScrollExit();

    void Send(int32_t event, const CVectorInt2& vector = CVectorInt2(0, 0));
    bool Accepts();
    bool IsActiveEntry(int32_t x, int32_t y) const;
    void ComputeExtent();
    bool FindNearestActive(const CVectorInt2& reference, CVectorInt2& out) const;
    bool FindInDirection(const CVectorInt2& move, CVectorInt2& out) const;
    bool FindWrapped(const CVectorInt2& move, CVectorInt2& out) const;
    void MoveTo(const CVectorInt2& element, const CVectorInt2& delta);
    CVectorInt2 ReadInput();
    int32_t ReadHeldDirection() const;
    CVectorInt2 MoveOf(int32_t direction) const;
    void ResetRepeat();
    void UpdateArrows();
    void PlaceSelector();
    void ReadColors(const Zaviz::PUserAttributeList* gridTemplate);
    void ReadArrowsAndSelector(const KdResource* resource);
    void ReleaseScrollData();

    CGrid* m_grid = nullptr;
    CRectInt2 m_window;
    Vector4 m_highlightColor;
    Vector4 m_activeColor;
    Vector4 m_inactiveColor;
    // A grid without "Active" or "Inactive" colours leaves elements the
    // colours of their cells.
    bool m_hasActiveColor = false;
    bool m_hasInactiveColor = false;
    // Entry [x * size.y + y]; null where empty.
    std::vector<CGridFocusElement*> m_elements;
    CVectorInt2 m_tableSize;
    CVectorInt2 m_extent;
    CVectorInt2 m_origin;
    CVectorInt2 m_current{-1, -1};
    CVectorInt2 m_target{-1, -1};
    CVectorInt2 m_move;
    CVectorInt2 m_wanted{-1, -1};
    CVectorInt2 m_step{1, 1};
    CGridFocusController* m_listener = nullptr;
    bool m_inputActive = false;
    bool m_autoElements = false;
    bool m_subtreeVisibility = false;
    KdTimer m_highlightTimer;
    float m_highlightPeriod = kHighlightPeriod;
    CGridFocusScroll m_scroll;
    KdTimer m_countdownTimer;
    bool m_validationEnabled = false;
    int32_t m_acceptedCommand = kAcceptedNone;
    char m_soundGroups[kSoundSlotCount][kSoundNameSize] = {};
    char m_soundNames[kSoundSlotCount][kSoundNameSize] = {};
    bool m_enteredOnce = false;
    CHighlightAdditiveBlink m_blinkHighlight;
    CHighlightTextColor m_textHighlight;
    CHighlight* m_highlight = nullptr;
    Zaviz::PNode* m_arrows[kArrowCount] = {};
    Zaviz::PNode* m_selector = nullptr;
    int32_t m_repeatMode = 0;
    int32_t m_lastDirection = kDirectionNone;
    KdTimer m_holdTimer;
    KdTimer m_repeatTimer;
    bool m_alternativeInput = false;
    bool m_wrap = true;
    KdState m_navigateState;
    KdState m_scrollState;
};
