// The focus controller (kind 0, script class "ControllerFocus"): a
// navigable focus that a script puts on a level-design grid of the
// controller's scene (menus, choice lists, item boards). It owns a grid
// focus, sets it up for the kind of scene it works in, turns the focus's
// notifications into script events and offers the natives that drive and
// query it. One per scene interaction (set 0 only).
#pragma once

#include "game/common/controllers/CController.h"
#include "game/menus/focus/CGridFocus.h"

class CGrid;

class CControllerFocus : public CController, public CGridFocusController {
public:
    enum Mode : int32_t { kModeIdle = 0, kModeStarted = 1, kModePrepared = 2 };

    // The focus's element table is sized for the focus grid.
    CControllerFocus(int focusColumns, int focusRows);
    ~CControllerFocus() override;

    // Base Init, the focus reset, then the set-up by scene kind: a menu scene
    // validates with "Menu_Validate" and moves with "Menu_Change"; any other
    // moves with "MiniGameInteraction_Default_Change" and does not validate.
    void Init(IControllerScene* scene, KdLSVirtualMachineQORV* machine) override;
    // A focus still prepared gives its elements back, so that none stays
    // taken from the pools after its scene.
    void Uninit() override;
    void Stop() override;
    // Coming back to the foreground takes validation and cancel again.
    void SetForeground(bool foreground) override;
    // Leaving a mode whose context is finishing takes a started focus down.
    void SetModeActive(bool active) override;
    void Update() override;
    bool IsIdle() override { return true; }
    // Idle: no hint; otherwise the focus's.
    void GetGuideSlot(int& commandIndex, int& gestureIndex) override;
    int GetIndex() const override { return ControllerKindFocus; }

    void StartAt(int32_t x, int32_t y);
    // Prepares the named grid of the scene (elements from its cells, wrap
    // on) and starts at (x, y); false, with a log line, for a grid the scene
    // lacks.
    bool PrepareAndStart(const char* gridName, int32_t x, int32_t y);
    void StopAndUnprepare();
    bool Prepare(const char* gridName, int32_t x, int32_t y, bool autoElements, bool wrap);
    void Unprepare();
    bool IsStopped() const { return m_focus.IsIdle(); }
    bool IsMenuScene() const;

    // CGridFocusController: events to "OnPrepareFocus" ... and input only
    // while the owning context lets the player interact.
    void OnFocusEvent(CGridFocus* focus, int32_t event, const CVectorInt2& vector) override;
    bool AcceptsInput() override { return CanInteract(true); }

    CGridFocus& GetFocus() { return m_focus; }
    const CGridFocus& GetFocus() const { return m_focus; }
    int32_t GetMode() const { return m_mode; }

    // The kind table's slot 0: this controller and its natives.
    static void Install();

private:
    CGrid* FindGrid(const char* gridName, const char* operation) const;

    CGridFocus m_focus;
    int32_t m_mode = kModeIdle;
};
