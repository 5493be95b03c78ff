// The carousel: a question page on which the player chooses one item of a
// list by turning a wheel of pictures. Five pictures are visible, the middle
// one is the candidate; left and right turn the wheel (a press moves at once,
// a held direction repeats after 500 ms every 50 ms); validation answers with
// the middle item's name as text 0 of the step's result. A list shorter than
// five is padded with "Empty" entries that never come to the middle.
//
// It is the base of the headquarters' analyzer and comparator, which reuse
// its list, window, key repeat and HUD element; the virtual operations after
// those of the question page are their hooks.
#pragma once

#include <cstdint>

#include "framework/core/KdString.h"
#include "game/components/book/CComponentBookPageQuestion.h"
#include "game/components/manager/KdResourceGroupUserInterface.h"
#include "game/components/talk/CTalkComponent.h"

class CComponentParamIn;
class CHCarousel;
class KdTimer;

class CComponentCarousel : public CComponentBookPageQuestion {
public:
    static constexpr int32_t kWindowSize = 5;
    static constexpr int32_t kMaxItems = 100;
    static constexpr int32_t kNameSize = 128;
    static constexpr const char* kEmpty = "Empty";
    static constexpr float kFirstRepeatDelay = 500.0f;
    static constexpr float kRepeatDelay = 50.0f;
    static constexpr float kValidatedDelay = 2000.0f;
    // The directions of the user commands: 1 right, 3 left; -1 none.
    static constexpr int32_t kRight = 1;
    static constexpr int32_t kLeft = 3;
    static constexpr int32_t kNoDirection = -1;
    // The turn animation after a move to the next or to the previous item.
    static constexpr int32_t kTurnNext = 0;
    static constexpr int32_t kTurnPrevious = 2;
    static constexpr const char* kValidateSound = "Menu_Validate";
    static constexpr const char* kChangeSound = "Menu_Change";
    static constexpr const char* kBackSound = "Menu_Back";

    CComponentCarousel();
    ~CComponentCarousel() override;

    CStepComponent* CreateStep() override;
    void DestroyStep(CStepComponent* step) override;
    // The HUD group is taken again at the next Start.
    void Load() override { m_group = nullptr; }
    void Unload() override {}
    void Start() override;
    void Stop() override;
    int32_t GetType() const override { return 4; }
    void ShowGuide() override;
    void HideGuide() override;
    // A validated step shows its stored item in the middle, in orange.
    void RestoreAnswer() override;
    void EnterEndState() override { EnterMainState(); }
    // To the slide-out when a close was requested, else to Speak when the
    // question is voiced, else to Choose.
    void Advance() override;
    bool CanTimerRun() const override;

    void SlideIn() override;
    void EnterMain() override { SetFinished(false); }
    void UpdateMain() override;

    // The derived carousels' hooks.
    virtual void RefreshItemPictures();
    // Enters Validated.
    virtual void Validate();
    // Cancel in the main state: true when the kind dropped something (the
    // carousel then plays its back sound).
    virtual bool CancelChoice() { return false; }
    virtual void ValidatedEnter();
    virtual void ValidatedUpdate();

    // The window over the list: first visible = n - 2; a list of fewer than
    // five gets "Empty" entries up to five, and its first visible entry is
    // chosen so that the middle shows item 0 (one or two items), item 1
    // (three or four) or the padding (none).
    void SetupWindow(int32_t windowSize, int32_t count);
    // The index of the middle entry.
    int32_t GetCentre() const;
    // One entry on (+1) or back (-1), wrapping; a move that would bring
    // padding to the middle is undone. False when undone.
    bool Move(int32_t step);
    // Puts the entry of the index in the middle.
    void SetCentre(int32_t index);
    // The key repeat: the step the directions give this frame (+1 right,
    // -1 left, 0 none).
    int32_t RunKeyRepeat();
    // Pictures, then the middle item's name.
    void Refresh();
    // The middle item's name through the info manager's translation tables
    // (category 2 with "<key>_Title", category 4, then 3, 1 and 5 with the
    // bare key), else the key itself.
    void RefreshItemName();
    // The display name RefreshItemName shows for the key.
    static const char* LookupItemName(const char* key);

    // The pictures "UI/HCarousel/HCarousel_<name>.ZAVZ" of the input's items
    // (not the "Empty" ones), acquired in the component manager's texture
    // loader and released by name: the carousel input's LoadPictures and
    // UnloadPictures. A name that is no single path component is skipped.
    static void AcquireItemPictures(const CComponentParamIn& input);
    static void ReleaseItemPictures(const CComponentParamIn& input);

    // Appends an item to the list; false (logged) past 100.
    bool AddItem(const char* name);
    void ClearItems();
    const char* GetItem(int32_t index) const;
    int32_t GetItemCount() const { return m_itemCount; }
    int32_t GetRealItemCount() const { return m_realItemCount; }
    int32_t GetFirstVisible() const { return m_firstVisible; }
    int32_t GetTurnAnimation() const { return m_turnAnimation; }
    CHCarousel* GetCarouselHud() const;
    bool IsInChoose() const { return IsInMainState(); }
    bool IsInTurn() const { return GetState() == &m_turn; }
    bool IsInValidated() const { return GetState() == &m_validated; }
    bool IsInSpeak() const { return GetState() == &m_speak; }

protected:
    // The user commands read by Choose; the tests script them.
    virtual bool IsDirectionPressed(int32_t direction);
    virtual bool IsDirectionDown(int32_t direction);
    virtual bool IsValidationPressed();
    virtual bool IsCancelPressed();
    static void PlaySound(const char* name);
    void EnterValidatedState() { SetState(&m_validated); }
    CTalkComponent& GetTalk() { return m_talk; }

private:
    void SpeakEnter();
    void SpeakUpdate();
    void TurnEnter();
    void TurnUpdate();
    void ValidatedEnterState() { ValidatedEnter(); }
    void ValidatedUpdateState() { ValidatedUpdate(); }
    void NoExit() {}
    // The direction held now, left before right; -1 when none.
    int32_t ReadHeldDirection();

    KdState m_speak;
    KdState m_turn;
    KdState m_validated;
    KdResourceGroupUserInterface<CHCarousel>* m_group = nullptr;
    int32_t m_turnAnimation = kTurnNext;
    int32_t m_firstVisible = 0;
    int32_t m_windowSize = kWindowSize;
    int32_t m_itemCount = 0;
    int32_t m_realItemCount = 0;
    int32_t m_repeatPhase = 0;
    int32_t m_heldDirection = kNoDirection;
    KdTimer* m_firstRepeatTimer = nullptr;
    KdTimer* m_repeatTimer = nullptr;
    char m_items[kMaxItems][kNameSize] = {};
    CTalkComponent m_talk;
};
