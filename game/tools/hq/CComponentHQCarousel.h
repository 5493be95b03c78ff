// The two headquarters machines' carousels. The analyzer lets the player pick
// one object and marks the objects not yet analysed; the comparator lets the
// player pick two objects one after the other, shows them in the slots beside
// the wheel and hands the pair over. Both keep the carousel's list, window,
// key repeat and HUD element (in a mode of their own) and answer through the
// step's string results; the machine consumes the finished flag.
#pragma once

#include <cstdint>

#include "framework/core/KdStateGraph.h"
#include "game/components/carousel/CComponentCarousel.h"

namespace Zaviz {
class PTexture;
}

// The hint groups both machines fill on the tool player's guide layout.
namespace HQCarouselGuide {
constexpr const char* kSelectGroup = "ComponentSelect";
constexpr const char* kValidateGroup = "ComponentValidate";
constexpr int32_t kSelectCommand = 31;
constexpr int32_t kSelectGesture = 4;
constexpr int32_t kValidateCommand = 0;
} // namespace HQCarouselGuide

class CComponentAnalyzer : public CComponentCarousel {
public:
    CComponentAnalyzer();

    void Start() override;
    void ShowGuide() override;
    void HideGuide() override;
    // The carousel's pictures, then the "<slot>_Analyzed" marks on the shown
    // objects the info manager has not marked analysed.
    void RefreshItemPictures() override;
    // Hands the middle object to the machine; the carousel's validated state
    // (its sound and delay) is not entered.
    void Validate() override;
    // The machine's analysis is over: the marks change and the hints come
    // back unless the player is leaving.
    void OnAnalysisDone();

    int32_t GetAnalysedIndex() const { return m_analysedIndex; }

private:
    int32_t m_analysedIndex = -1;
};

class CComponentComparator : public CComponentCarousel {
public:
    static constexpr const char* kCancelTakeOut = "TakeOut";
    static constexpr const char* kCancelBack = "CancelBack";
    static constexpr const char* kValidateCompare = "Compare";
    static constexpr const char* kValidateValidate = "Validate";

    CComponentComparator();
    ~CComponentComparator() override;

    void Start() override;
    void Stop() override;
    // The hints; with the first object chosen, in the texts of a chosen
    // object ("TakeOut", "Compare").
    void ShowGuide() override;
    void HideGuide() override;
    // False while idle, while a selection marker moves, or while an object is
    // chosen (cancel drops the objects first).
    bool CanCancel() const override;
    // "ComponentValidate" only where validating would do something.
    void EnterMain() override;
    // The carousel's pictures, then the chosen items dimmed and "ButtonL".
    void RefreshItemPictures() override;
    // Takes the first object, completes the pair, or does nothing.
    void Validate() override;
    // Drops the last chosen object; false when there is none.
    bool CancelChoice() override;
    // The pair goes into the step's results.
    void ValidatedEnter() override;
    // Once the machine has consumed the pair, the second object is dropped.
    void ValidatedUpdate() override;
    // The machine's comparison is over: the hints come back unless the
    // player is leaving.
    void OnComparisonDone();

    int32_t GetFirst() const { return m_first; }
    int32_t GetSecond() const { return m_second; }
    bool IsInTakeSecond() const { return GetState() == &m_takeSecond; }
    bool IsInDropSecond() const { return GetState() == &m_dropSecond; }

private:
    void TakeFirstEnter();
    void TakeFirstUpdate();
    void TakeSecondEnter();
    void TakeSecondUpdate();
    void DropSecondEnter();
    void DropSecondUpdate();
    void NoExit() {}
    bool IsSelectionPlaying() const;
    // Puts the object's picture into the slot (0 left, 1 right) and shows
    // it when there is one; a negative index empties and hides the slot.
    void FillSlot(int32_t side, int32_t index);
    void SetValidateText(const char* text);
    void EnableValidateGroup(bool enabled);

    KdState m_takeFirst;
    KdState m_takeSecond;
    KdState m_dropSecond;
    int32_t m_first = -1;
    int32_t m_second = -1;
};
