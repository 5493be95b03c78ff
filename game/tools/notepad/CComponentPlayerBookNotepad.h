// The notepad ("ComponentPlayerBookNotepad"): the player's investigation
// book, a book player whose pages are the six notepad tabs shown as tabs of
// the component manager's "Notepad" book. The player opens it with
// NotepadLaunch over an explored view, a script with a wanted page. In it
// the player turns tabs with BookTabPrev and BookTabNext (or the arrow
// keys) and validates a location on the map, which the scripts take or
// which teleports the player to that world. The episode save keeps which
// tabs are visible and locked and whether NotepadLaunch may open it.
//
// The tab steps and the back pages live from the game area's load to its
// unload (LoadPages, UnloadPages); the book's tabs are rebuilt at every
// load of the notepad (OnBookLoaded, possibly on the loading thread, which
// touches only the book HUD and the notepad's own steps).
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"
#include "game/components/book/CComponentPlayerBook.h"

class CSceneInteraction;
class CStepComponent;
class KdSerializer;

namespace Zaviz {
class PTexture;
}

class CComponentPlayerBookNotepad : public KdSingleton<CComponentPlayerBookNotepad>,
                                    public CComponentPlayerBook {
public:
    static constexpr const char* kName = "ComponentPlayerBookNotepad";
    static constexpr const char* kSectionName = "Notepad";
    static constexpr int32_t kTabCount = 6;
    static constexpr int32_t kBackPageCount = 5;
    static constexpr int32_t kPageNameSize = 64;
    // The start layer of the notepad.
    static constexpr int32_t kLayer = 5;
    // The arrow keys' input channels.
    static constexpr int32_t kKeyLeft = 89;
    static constexpr int32_t kKeyRight = 90;
    static constexpr const char* kTeleportView = "View0";

    // The tab components in tab order.
    static const char* const kTabNames[kTabCount];

    // Sets the mini-game interaction's give-up flag before a teleport; the
    // tools' boot fills it. Unfilled, nothing is given up.
    using GiveUpHook = void (*)();
    static void SetMiniGameGiveUpHook(GiveUpHook hook) { s_giveUp = hook; }

    // Named, a child of the context manager, with its three guide groups.
    CComponentPlayerBookNotepad();
    ~CComponentPlayerBookNotepad() override;

    // ---- what other subsystems call ----
    // From the exploration's shortcut check: opens the notepad when
    // NotepadLaunch was pressed without a tab command held, the notepad is
    // not on top and may be launched; true when the command was taken.
    bool TryLaunch(CSceneInteraction* sceneContext);
    // The hook the scene interactions call.
    static bool TryLaunchHook(CSceneInteraction* sceneContext);
    // Opens the notepad on the page (empty: the first visible tab). From a
    // script the start waits for the scenario, which is asked to finish;
    // from the player the notepad starts at once with its transitions.
    // False (logged) when every tab is hidden or the start is refused.
    bool Play(const char* page, bool fromScript);
    // New game: NotepadLaunch off, every tab visible and unlocked.
    void Reset();
    // Section "Notepad" of 7 objects: "Global" then one per tab.
    bool Save(KdSerializer& serializer) const;
    // Reads the section over the reset values: what it lacks reads as a new game's.
    void Load(KdSerializer& serializer);
    // The teleport to the location the map validated.
    void Teleport();

    // ---- script settings ----
    void SetLaunchEnabled(bool flag) { m_launchEnabled = flag; }
    bool IsLaunchEnabled() const { return m_launchEnabled; }
    void SetWantedPageOffset(int32_t offset) { m_wantedPageOffset = offset; }
    int32_t GetWantedPageOffset() const { return m_wantedPageOffset; }
    void SetWantedExplanation(bool flag) { m_wantedExplanation = flag; }
    bool IsExplanation() const { return m_explanation; }
    const char* GetWantedPage() const { return m_wantedPage.GetText(); }
    // The flag of the tab's step; false (logged) for a name of no tab or
    // before the game area has made the steps.
    bool SetStepVisible(const char* component, bool flag);
    bool SetStepLock(const char* component, bool flag);

    // ---- the book ----
    CStepComponentGroup* GetTabSteps() const { return m_tabSteps; }
    CStepComponentGroup* GetVisibleSteps() const { return m_visibleSteps; }
    CStepComponent* FindTabStep(const char* component) const;
    Zaviz::PTexture* GetBackPage(int32_t index) const;
    // Turns the book by delta tabs (wrapping, past locked tabs) and slides
    // to that page; nothing when no tab can be reached.
    void TurnPage(int32_t delta);
    // The location id the current page's step holds ("" without one).
    const char* GetValidatedLocation() const;
    const KdState* GetBrowseState() const { return &m_browse; }
    const KdState* GetMapValidateState() const { return &m_mapValidate; }
    const KdState* GetMapOrderState() const { return &m_mapOrder; }
    const KdState* GetTeleportQuestionState() const { return &m_teleportQuestion; }

    // ---- the context ----
    CContextRole GetContextRole() const override { return CContextRole_NotepadBookPlayer; }
    void Activate(bool flag) override;
    void Suspend(bool flag) override;
    void LoadExit() override;
    void FadeInEnter() override;
    void OnBookLoaded() override;
    void OnBookUnloaded() override;
    void LoadPages() override;
    void UnloadPages() override;
    void UpdatePage() override;

private:
    void BrowseEnter();
    void BrowseUpdate();
    void BrowseExit();
    void MapValidateEnter();
    void MapValidateUpdate();
    void MapOrderEnter();
    void MapOrderUpdate();
    void MapOrderExit();
    void TeleportQuestionEnter();
    void TeleportQuestionUpdate();
    // On top: the close-page state when finishing, else the state.
    void LeaveMapStateFor(KdState* next);
    // Raises the event with the location id; a script that takes it runs at once.
    bool RaiseLocationEvent(const char* event);
    // The world change of the teleport (its steps after the give-up).
    void TeleportToLocation(const char* location);
    bool IsLaunchRequested() const;
    bool IsCloseRequested() const;
    bool HasVisibleTab() const;
    void LoadBackPages();
    void ReleaseBackPages();

    KdState m_browse;
    KdState m_mapValidate;
    KdState m_mapOrder;
    KdState m_teleportQuestion;
    CStepComponentGroup* m_tabSteps = nullptr;
    CStepComponentGroup* m_visibleSteps = nullptr;
    Zaviz::PTexture* m_backPages[kBackPageCount] = {};
    bool m_launchEnabled = true;
    int32_t m_wantedPageOffset = 0;
    KdStringStatic<kPageNameSize> m_wantedPage;
    bool m_wantedExplanation = false;
    bool m_explanation = false;
    // What the activation took, so that the deactivation gives back exactly that.
    bool m_ownsScorePopup = false;
    bool m_modalLevelPushed = false;
    static inline GiveUpHook s_giveUp = nullptr;
};
