// The loaded context that shows components as the pages of a book HUD: it
// opens one page at a time from a step group, lets it play, turns to another
// page in a chosen direction and leaves when asked. The notepad and the
// conclusion book derive from it and decide which page is wanted; to turn a
// page they set the wanted group and index (and the direction), then enter
// the page-closing state.
//
// The load and unload callbacks may run on the loading thread: they only run
// the subclass's hooks. "OnNextContext" ("ComponentPlayerBook", the next
// context's name), which the unload places on the game's script machine, is
// raised from OnUnloaded on the main thread once the unload is over.
#pragma once

#include <cstdint>

#include "app/context/CContextLoadedTransition.h"
#include "framework/core/KdString.h"

class CComponent;
class CComponentBookPage;
class CHBook;
class CStepComponentGroup;
class KdLSVirtualMachineQORV;

class CComponentPlayerBook : public CContextLoadedTransition {
public:
    static constexpr int32_t kNextContextNameSize = 128;
    // The sound volume factor while the book is shown.
    static constexpr float kSoundVolume = 0.3f;
    // The layer from which a start queued above the book takes its focus.
    static constexpr int32_t kFocusLayer = 4;

    // Named, with a sound group of its name on the effects' player and the
    // guide groups "TabPrevGroup" and "TabNextGroup" offering the tabs.
    explicit CComponentPlayerBook(const char* name);
    // The guide groups and the sound group of its name removed.
    ~CComponentPlayerBook() override;

    // The children, the graph, then while running the book HUD's animations
    // and the current page.
    void Update() override;
    // Only while running: the book HUD, the current page, the children.
    void Render() override;
    // On activation the transition-in when transition flag 0 is set, else
    // the load; on deactivation the graph is left.
    void Activate(bool flag) override;
    void SetForeground(bool flag) override;
    void Suspend(bool flag) override;
    void OnLoaded() override;
    // Raises "OnNextContext" unless the context below is finishing, then
    // leaves as a loaded transition does.
    void OnUnloaded() override;
    void PauseSounds() override;
    void FadeInEnter() override;
    // Waits for the screen fade, the book HUD and players 1 to 3 of the mix,
    // then opens the wanted page.
    void FadeInUpdate() override;
    void FadeOutEnter() override;
    // Waits like the fade-in, then closes.
    void FadeOutUpdate() override;

    // Run by the load callback, possibly on the loading thread.
    virtual void OnBookLoaded() {}
    // Run by the unload callback, possibly on the loading thread.
    virtual void OnBookUnloaded() {}
    // The game area's load and unload.
    virtual void LoadPages() {}
    virtual void UnloadPages() {}
    // The page state's work while the book is on top.
    virtual void UpdatePage() = 0;
    // While the book has the focus, lets the pause screen open over it;
    // true when it opened.
    virtual bool HandleInput();
    // The wanted page becomes current and starts on the turning side.
    virtual void OpenPage();

    // 1 when the turning direction is positive, else 0.
    int32_t GetTurnSide() const { return m_turnDirection > 0 ? 1 : 0; }
    void SetTurnDirection(int32_t direction) { m_turnDirection = direction; }
    int32_t GetTurnDirection() const { return m_turnDirection; }
    bool IsActiveAreaAnimated() const { return m_activeAreaAnimated; }
    void SetActiveAreaAnimated(bool animated) { m_activeAreaAnimated = animated; }
    const char* GetNextContextName() const { return m_nextContextName.GetText(); }
    void SetNextContextName(const char* name) { m_nextContextName = name ? name : ""; }
    CHBook* GetBookHud() const { return m_bookHud; }
    void SetBookHud(CHBook* book) { m_bookHud = book; }
    void SetWantedPage(CStepComponentGroup* group, int32_t index)
    {
        m_wantedGroup = group;
        m_wantedIndex = index;
    }
    CStepComponentGroup* GetCurrentGroup() const { return m_currentGroup; }
    int32_t GetCurrentIndex() const { return m_currentIndex; }
    // The current page's component; null without a current group.
    CComponent* GetCurrentComponent() const;

    // The machine the book's events are raised on (null: the game area's).
    void SetMachine(KdLSVirtualMachineQORV* machine) { m_machine = machine; }
    KdLSVirtualMachineQORV* GetMachine() const;
    // The context's sounds and the effects of its sound group.
    void PauseOwnSounds(bool paused);

    static void OnLoadCallback(void* argument);
    static void OnUnloadCallback(void* argument);

    void EnterPageOpeningState() { KdStateGraph::SetState(&m_pageOpeningState); }
    void EnterPageState() { KdStateGraph::SetState(&m_pageState); }
    void EnterPageClosingState() { KdStateGraph::SetState(&m_pageClosingState); }
    const KdState* GetPageOpeningState() const { return &m_pageOpeningState; }
    const KdState* GetPageState() const { return &m_pageState; }
    const KdState* GetPageClosingState() const { return &m_pageClosingState; }

private:
    void PageOpeningUpdate();
    void PageEnter();
    void PageUpdate();
    void PageClosingEnter();
    void PageClosingUpdate();
    void PageClosingExit();
    // The screen fade, the book HUD or one of players 1 to 3 still moves.
    bool IsFadeBusy() const;

    KdState m_pageOpeningState;
    KdState m_pageState;
    KdState m_pageClosingState;
    CHBook* m_bookHud = nullptr;
    CStepComponentGroup* m_wantedGroup = nullptr;
    int32_t m_wantedIndex = -1;
    CStepComponentGroup* m_currentGroup = nullptr;
    int32_t m_currentIndex = -1;
    int32_t m_turnDirection = 0;
    bool m_activeAreaAnimated = false;
    KdStringStatic<kNextContextNameSize> m_nextContextName;
    KdLSVirtualMachineQORV* m_machine = nullptr;
};
