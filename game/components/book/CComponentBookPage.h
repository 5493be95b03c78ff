// A component shown as a page of a book: the page slides in from one side,
// stays while the player answers, and slides out. The base frames every page
// with three states (slide-in, main, closing) around the component's ready
// state, and plays the slide animations on the page's animated object
// "PointRoot" and, while the active area follows the page, on the book's
// "ActiveAreaCenter". A left page ("L") enters from the left and leaves to the
// left, every other page enters and leaves on the right; a book player sets
// the side itself before Start to turn its pages one way.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "game/components/core/CComponent.h"

class KdAnimatedObject;
class KdResourceUserInterface;

class CComponentBookPage : public CComponent {
public:
    // No side chosen: the next slide takes it from the step's layout letter.
    static constexpr int32_t kNoSide = -1;

    CComponentBookPage();

    // The active area follows the page, the HUD is shown and the page's
    // animated objects are taken; the kind enters the slide-in state after.
    void Start() override;
    // The HUD hidden; the active area no longer follows the page.
    void Stop() override;
    void Pause(bool paused) override;
    bool IsIdle() const override { return KdStateGraph::IsIdle(); }
    void Update() override;
    void Render() override;
    // To the closing state when a close was requested, else to the main state.
    void Advance() override;

    // Plays that animation on the page object and, while the active area
    // follows the page, on the active-area object.
    virtual void PlayPageAnimation(const char* name);
    // True once the page object's animation (and the active area's, where it
    // follows) has finished; true without those objects.
    virtual bool ArePageAnimationsFinished() const;
    virtual void SlideIn() { Slide(true); }
    virtual void UpdateSlideIn();
    virtual void EndSlideIn() { m_side = kNoSide; }
    virtual void EnterMain() {}
    virtual void UpdateMain() {}
    virtual void ExitMain() {}
    virtual void SlideOut() { Slide(false); }
    virtual void UpdateSlideOut();
    virtual void OnSlideOutDone() = 0;
    virtual void ResetSlideSide() { m_side = kNoSide; }

    // Chooses the side when none is set, then plays its animation.
    void Slide(bool in);
    // From the step's layout letter: "L" is side 0 in and 1 out; any other
    // letter, or no step input, side 1 in and 0 out.
    void ChooseSide(bool in);
    // Side 0: "LeftToCenter" in, "CenterToRight" out; side 1: "RightToCenter"
    // in, "CenterToLeft" out; any other side "Invalid".
    const char* GetSlideAnimationName(bool in) const;
    void SetSide(int32_t side) { m_side = side; }
    int32_t GetSide() const { return m_side; }
    void SetActiveAreaAnimated(bool animated) { m_activeAreaAnimated = animated; }
    bool IsActiveAreaAnimated() const { return m_activeAreaAnimated; }
    // The HUD's animated object whose root is "PointRoot"; null without one.
    KdAnimatedObject* FindPageAnimatedObject() const;

    void SetHud(KdResourceUserInterface* hud) { m_hud = hud; }
    KdResourceUserInterface* GetHud() const { return m_hud; }
    // The book that frames the page; null for a page without a book.
    void SetBookHud(KdResourceUserInterface* book) { m_bookHud = book; }
    KdResourceUserInterface* GetBookHud() const { return m_bookHud; }

protected:
    void EnterSlideInState() { SetState(&m_slideInState); }
    void EnterMainState() { SetState(&m_mainState); }
    void EnterClosingState() { SetState(&m_closingState); }
    bool IsInSlideInState() const { return GetState() == &m_slideInState; }
    bool IsInMainState() const { return GetState() == &m_mainState; }
    bool IsInClosingState() const { return GetState() == &m_closingState; }

private:
    KdState m_slideInState;
    KdState m_mainState;
    KdState m_closingState;
    KdResourceUserInterface* m_hud = nullptr;
    KdResourceUserInterface* m_bookHud = nullptr;
    KdAnimatedObject* m_pageObject = nullptr;
    KdAnimatedObject* m_activeAreaObject = nullptr;
    int32_t m_side = kNoSide;
    bool m_activeAreaAnimated = false;
};

// A page that holds pages of its own (the archive file, the headquarters
// map): while its guide is shown the owner's guide groups "TabPrevGroup" and
// "TabNextGroup" offer the previous and the next tab.
class CComponentBook : public CComponentBookPage {
public:
    void ShowGuide() override;
    void HideGuide() override;
};
