// The notepad's pages. Every page is a book page that slides in when the
// notepad opens it, waits for the notepad's browse state, runs, and slides
// out when the notepad turns or closes. The list pages show the enabled
// entries of one category of the info manager in the grid "List" of their
// screen, run a grid focus over them, show the focused entry beside the
// list, and mark an entry read once it has stayed focused for the focus's
// countdown: an unread entry is bold and larger.
#pragma once

#include <cstdint>

#include "game/common/grid/CVectorInt2.h"
#include "game/components/book/CComponentBookPage.h"
#include "game/menus/focus/CGridFocus.h"

class CHList;

// A notepad page: steps without parameters, the slide-in entered by Start,
// and after the slide-out either the stop (when the book closes the page)
// or the slide-in again.
class CComponentNotepadBase : public CComponentBookPage {
public:
    CStepComponent* CreateStep() override;
    void DestroyStep(CStepComponent* step) override { FreeStepOf(step); }
    void Start() override;
    void OnSlideOutDone() override;
    // Whether the page's context (the notepad) is on top.
    bool IsOwnerOnTop() const;
    // Whether the page's context has the focus: on top, layer 0, no pending start.
    bool OwnerHasFocus() const;
};

class CComponentNotepadList : public CComponentNotepadBase, public CGridFocusController {
public:
    // The element table: one column of 128 rows.
    static constexpr int32_t kRowCount = 128;
    // The guide command and gesture of the list's hint.
    static constexpr int32_t kSelectCommand = 31;
    static constexpr int32_t kSelectGesture = 5;

    CComponentNotepadList();
    ~CComponentNotepadList() override;

    // The base's Start, then the focus's sounds: "Menu_Change" when an
    // element is entered, "Menu_Validate" on validation, group "Common".
    void Start() override;
    // Coming to the foreground, the focus takes Validation and Cancel again.
    void SetForeground(bool flag) override;
    void ShowGuide() override;
    void HideGuide() override;
    // The slide, the focus prepared over the screen's grid "List" (which
    // fills the list), the window brought to the scroll origin, then the
    // entry at the start cell shown.
    void SlideIn() override;
    void EnterMain() override;
    void UpdateMain() override;
    void ExitMain() override;
    // The side reset and the focus unprepared.
    void ResetSlideSide() override;

    // The focus's listener.
    void OnFocusEvent(CGridFocus* focus, int32_t event, const CVectorInt2& vector) override;
    bool AcceptsInput() override;

    // Fills the element table from the info manager.
    virtual void FillList();
    // Event 1 shows the focused entry; 0 fills the list; 5 marks it read.
    virtual void OnListEvent(int32_t event);
    // In the list, the scroll origin.
    virtual CVectorInt2 GetStartCell();
    // (0, 0) when the table holds an element, else (-1, -1).
    virtual CVectorInt2 GetScrollOrigin();
    virtual int32_t GetInfoCategory() const = 0;
    // The entry's title (the pages build their other texts beside it).
    virtual const char* GetEntryTexts(const char* id) = 0;
    // Shows the entry of the cell beside the list; nothing for row -1.
    virtual void ShowEntry(const CVectorInt2& cell) { (void)cell; }
    // The screen holding the grid "List"; null before Load.
    virtual CHList* GetListHud() const = 0;

    CGridFocus& GetFocus() { return m_focus; }
    const CGridFocus& GetFocus() const { return m_focus; }
    // The id of the element of the cell; null for an empty cell or row -1.
    const char* GetElementId(const CVectorInt2& cell) const;
    // Stops and unprepares the focus: before the screen whose grid it runs
    // over is released.
    void ReleaseFocus();
    // The focused element: read in the info manager and shown read.
    void MarkRead();
    // Bold and size offset of an unread entry, none for a read one.
    static void SetReadLook(CGridFocusElement* element, bool read);
    // The size offset of an unread entry ("ComponentNotepadList_SizeOffset").
    static int32_t GetUnreadSizeOffset();

protected:
    // Whether the entry of the row counts as read (the notepad-displayed flag).
    virtual bool IsEntryRead(int32_t row) const;
    // Creates the text element of row n; null past the table.
    CGridFocusElement* AddEntry(int32_t n, const char* id, const char* text, bool read);

private:
    CGridFocus m_focus;
};
