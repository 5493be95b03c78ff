/*
 * Runs the object wheels of the two headquarters machines on top of the shared carousel. The
 * analyzer writes one object into the step's results and raises the finished flag. The comparator
 * gathers a pair through its take-first and take-second states, hands it over in the validated
 * state, and drops the second object once the flag has been lowered. Its two chosen indices, -1
 * when unset, decide the hints, the dimming, the cancel rule and the results, so the code that
 * changes them also refreshes the pictures. Both machines let the carousel draw first and then add
 * their own marks.
 */
#include "game/tools/hq/CComponentHQCarousel.h"

#include <cstdio>
#include <cstring>

#include "app/context/CContext.h"
#include "app/managers/CInfoManager.h"
#include "framework/core/KdPath.h"
#include "framework/media/KdDatabaseLoader.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/CGuideSlot.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/carousel/CHCarousel.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"
#include "game/tools/hq/CHQToolPlayer.h"

namespace {

using namespace HQCarouselGuide;

// The carousel's HUD modes of the two machines: the analyzer shows the object
// name without selection markers, the comparator both.
constexpr int32_t kAnalyzerMode = 1;
constexpr int32_t kComparatorMode = 2;

// Null, an empty name and the kEmpty padding entry all count as no object, so callers can pass a
// raw list entry without testing it first.
bool IsObject(const char* name)
{
    return name && *name && std::strcmp(name, CComponentCarousel::kEmpty) != 0;
}

// The texture "HCarousel_<id>" of the component manager's loader; null for
// the padding or an id without a picture.
Zaviz::PTexture* FindObjectPicture(const char* id)
{
    CComponentManager* manager = CComponentManager::GetInstance();
    KdDatabaseLoaderTexture* loader = manager ? manager->GetTextureLoader() : nullptr;
    // The id becomes part of a texture name, so one that fails IsPathComponent gives no picture
    // instead of a lookup under a malformed name.
    if (!loader || !IsObject(id) || !IsPathComponent(id))
        return nullptr;
    // The prefix takes 10 characters, so the 16 spare bytes leave room for it beside an id of
    // kNameSize; snprintf cuts anything longer.
    char texture[CComponentCarousel::kNameSize + 16];
    std::snprintf(texture, sizeof texture, "HCarousel_%s", id);
    return loader->FindTexture(texture);
}

// The hints of both machines: select with left and right, then validate
// with the kind's text, in the slot layouts of the tool player's groups.
void ShowMachineGuide(const CComponent& component, const char* validateText)
{
    if (CGuideGroupParam* select = component.FindGuideGroup(kSelectGroup)) {
        select->AddSlot(kSelectCommand, "HGuide_Select", kSelectGesture,
                        GetGuideSlotLayout(select->GetSlotStyle(), select->GetSide()));
        select->SetEnabled(true);
    }
    if (CGuideGroupParam* validate = component.FindGuideGroup(kValidateGroup)) {
        // SetValidateText looks this slot up again by the same command and gesture pair; if either
        // changes here, the comparator can no longer switch its text.
        validate->AddSlot(kValidateCommand, validateText, GuideGesture_None,
                          GetGuideSlotLayout(validate->GetSlotStyle(), validate->GetSide()));
        validate->SetEnabled(true);
    }
}

// Undoes ShowMachineGuide for both groups. A group absent from the layout is skipped, as it is
// when the hints are shown.
void HideMachineGuide(const CComponent& component)
{
    for (const char* name : {kSelectGroup, kValidateGroup})
        if (CGuideGroupParam* group = component.FindGuideGroup(name))
            group->DisableAndUnbuild();
}

// A component without an owner counts as not leaving, so the hints may still come back.
bool IsOwnerLeaving(const CComponent& component)
{
    const CContext* owner = component.GetOwner();
    return owner && owner->IsFinishedWanted();
}

// Without a tool player the answer is false, and the analyzer then neither hides its hints on
// validation nor shows them again afterwards.
bool IsGuideLayoutAuto()
{
    const CHQToolPlayer* player = CHQToolPlayer::GetInstance();
    return player && player->IsGuideLayoutAuto();
}

void SetCancelText(const char* text)
{
    if (CHQToolPlayer* player = CHQToolPlayer::GetInstance())
        player->SetCancelText(text);
}

// Null when the component has no step; the callers then skip writing results but still raise the
// finished flag.
CComponentParamOut* ParamOut(const CComponent& component)
{
    CStepComponent* step = component.GetStep();
    return step ? step->GetParamOut() : nullptr;
}

} // namespace

// ---- the analyzer ----

CComponentAnalyzer::CComponentAnalyzer()
{
    SetName("Analyzer");
}

void CComponentAnalyzer::Start()
{
    CComponentCarousel::Start();
    if (CHCarousel* hud = GetCarouselHud())
        hud->SetMode(kAnalyzerMode);
    RefreshItemPictures();
}

void CComponentAnalyzer::ShowGuide()
{
    ShowMachineGuide(*this, "HGuide_Analyze");
}

void CComponentAnalyzer::HideGuide()
{
    HideMachineGuide(*this);
}

void CComponentAnalyzer::RefreshItemPictures()
{
    // The carousel fills its slots first, because the marks below depend on which items and ghosts
    // it has left shown.
    CComponentCarousel::RefreshItemPictures();
    CHCarousel* hud = GetCarouselHud();
    const int32_t count = GetItemCount();
    if (!hud || count <= 0)
        return;
    const CInfoManager* info = CInfoManager::GetInstance();
    // Without an info manager nothing is known to be analysed, so each real object gets a mark.
    auto worthAnalysing = [&](int32_t index) {
        const char* item = GetItem(index);
        return IsObject(item) && !(info && info->IsAnalyzed(item));
    };
    const int32_t first = GetFirstVisible();
    // The window wraps round the list: with 7 items and the first visible at 6, slot 1 stands for
    // item (6 + 1) % 7 = 0.
    for (int32_t slot = 0; slot < kWindowSize; ++slot)
        hud->ShowItemMark(slot, hud->IsItemShown(slot) && worthAnalysing((first + slot) % count));
    // The false ghost is the item just before the window. Index 0 is handled apart because -1 %
    // count would stay negative; with 7 items it becomes 6.
    hud->ShowGhostMark(false, hud->IsGhostShown(false) && worthAnalysing(first == 0 ? count - 1 : first - 1));
    hud->ShowGhostMark(true, hud->IsGhostShown(true) && worthAnalysing((first + kWindowSize) % count));
}

void CComponentAnalyzer::Validate()
{
    const int32_t centre = GetCentre();
    // The result is written before the finished flag is raised, so whoever sees the flag finds the
    // object's name already in place.
    if (CComponentParamOut* out = ParamOut(*this))
        out->SetStrResult(0, GetItem(centre));
    SetFinished(true);
    m_analysedIndex = centre;
    if (IsGuideLayoutAuto())
        HideGuide();
}

void CComponentAnalyzer::OnAnalysisDone()
{
    m_analysedIndex = -1;
    // Validate hides the hints only with the automatic layout, so only then do they have to be
    // brought back.
    if (!IsOwnerLeaving(*this) && IsGuideLayoutAuto())
        ShowGuide();
}

// ---- the comparator ----

CComponentComparator::CComponentComparator()
{
    SetName("Comparator");
    m_takeFirst.Init(this, &CComponentComparator::TakeFirstEnter, &CComponentComparator::TakeFirstUpdate,
                     &CComponentComparator::NoExit);
    m_takeSecond.Init(this, &CComponentComparator::TakeSecondEnter, &CComponentComparator::TakeSecondUpdate,
                      &CComponentComparator::NoExit);
    m_dropSecond.Init(this, &CComponentComparator::DropSecondEnter, &CComponentComparator::DropSecondUpdate,
                      &CComponentComparator::NoExit);
}

CComponentComparator::~CComponentComparator()
{
    // The three take and drop states are members of this class and are destroyed before the base
    // destructor runs, so the current state is left while they still exist.
    LeaveState();
}

void CComponentComparator::Start()
{
    // Cleared ahead of the base start, so that a refresh made during it finds no item of an
    // earlier session chosen.
    m_first = -1;
    m_second = -1;
    CComponentCarousel::Start();
    if (CHCarousel* hud = GetCarouselHud()) {
        hud->SetMode(kComparatorMode);
        hud->PlayAnimation(CHCarousel::kLeftNormal);
        hud->PlayAnimation(CHCarousel::kRightNormal);
        // Both side slots are emptied and hidden, since the HUD element may still show the pair of
        // the last session.
        for (int32_t side = 0; side < 2; ++side) {
            hud->SetSlotPicture(side, nullptr);
            hud->ShowSlot(side, false);
        }
    }
    RefreshItemPictures();
}

void CComponentComparator::Stop()
{
    m_first = -1;
    m_second = -1;
    CComponentCarousel::Stop();
}

void CComponentComparator::ShowGuide()
{
    // This fills in the plain validation text; the lines below replace it when an object is
    // already held.
    ShowMachineGuide(*this, "HGuide_Validate");
    // The hints come back after a comparison (and when the player is in
    // front again) with the first object still chosen: they say what Cancel
    // and Validation do with it, as when it was taken.
    if (m_first < 0)
        return;
    SetCancelText(kCancelTakeOut);
    SetValidateText(kValidateCompare);
    EnableValidateGroup(GetCentre() != m_first);
}

void CComponentComparator::HideGuide()
{
    HideMachineGuide(*this);
    // The cancel text goes back to its default whatever is chosen; ShowGuide restores the take-out
    // text while a first object is held.
    SetCancelText(kCancelBack);
}

bool CComponentComparator::IsSelectionPlaying() const
{
    const CHCarousel* hud = GetCarouselHud();
    return hud && hud->IsSelectionPlaying();
}

bool CComponentComparator::CanCancel() const
{
    // While an object is held, cancelling belongs to CancelChoice, which gives the objects back
    // one at a time, the second before the first.
    return !IsIdle() && !IsSelectionPlaying() && m_first < 0 && m_second < 0;
}

void CComponentComparator::EnableValidateGroup(bool enabled)
{
    if (CGuideGroupParam* group = FindGuideGroup(kValidateGroup))
        group->SetEnabled(enabled);
}

void CComponentComparator::SetValidateText(const char* text)
{
    CGuideGroupParam* group = FindGuideGroup(kValidateGroup);
    // The slot exists only after ShowMachineGuide has added it; before that the text change is
    // dropped without effect.
    CGuideSlotParam* slot = group ? group->FindSlot(kValidateCommand, GuideGesture_None) : nullptr;
    if (!slot)
        return;
    char textId[kGuideTextSize];
    CGuideGroupParam::MakeTextId(text, textId);
    slot->SetTextId(textId);
}

void CComponentComparator::EnterMain()
{
    // With the first object still under the centre there is no pair to make, so the hint stays off
    // until the wheel has moved on.
    EnableValidateGroup(m_first < 0 || GetCentre() != m_first);
    SetFinished(false);
}

void CComponentComparator::FillSlot(int32_t side, int32_t index)
{
    CHCarousel* hud = GetCarouselHud();
    if (!hud)
        return;
    // An object without a texture leaves its slot hidden but is still chosen: the indices, not the
    // pictures, decide the pair.
    Zaviz::PTexture* picture = index >= 0 ? FindObjectPicture(GetItem(index)) : nullptr;
    hud->SetSlotPicture(side, picture);
    hud->ShowSlot(side, picture != nullptr);
}

void CComponentComparator::RefreshItemPictures()
{
    CComponentCarousel::RefreshItemPictures();
    CHCarousel* hud = GetCarouselHud();
    const int32_t count = GetItemCount();
    if (!hud || count <= 0)
        return;
    // Item indices are never negative, so an unset choice of -1 matches nothing.
    auto chosen = [&](int32_t index) { return index == m_first || index == m_second; };
    const int32_t first = GetFirstVisible();
    for (int32_t slot = 0; slot < kWindowSize; ++slot)
        hud->SetItemDimmed(slot, chosen((first + slot) % count));
    hud->SetGhostDimmed(false, chosen(first == 0 ? count - 1 : first - 1));
    hud->SetGhostDimmed(true, chosen((first + kWindowSize) % count));

    // When the centre is the first object and no second is held, neither branch runs and the
    // button keeps its present visibility.
    const int32_t centre = GetCentre();
    if (!chosen(centre))
        hud->ShowButton(true);
    else if (m_first >= 0 && m_second >= 0)
        hud->ShowButton(false);
}

// What a press does depends on how many objects are held: none takes the first, one takes the
// second unless it is the same item, two hands the pair over. Presses during a selection animation
// are ignored.
void CComponentComparator::Validate()
{
    if (IsSelectionPlaying())
        return;
    if (m_first < 0) {
        SetState(&m_takeFirst);
        return;
    }
    if (m_second < 0) {
        if (GetCentre() == m_first)
            return;
        HideGuide();
        SetState(&m_takeSecond);
        return;
    }
    EnterValidatedState();
}

bool CComponentComparator::CancelChoice()
{
    if (IsSelectionPlaying() || m_first < 0)
        return false;
    if (m_second >= 0) {
        // Called directly, without a state change: if the take-second state is current, its update
        // then finds no second object and returns to the main state.
        DropSecondEnter();
        return true;
    }
    m_first = -1;
    FillSlot(0, -1);
    if (CHCarousel* hud = GetCarouselHud())
        hud->PlayAnimation(CHCarousel::kLeftDisappear);
    RefreshItemPictures();
    SetCancelText(kCancelBack);
    SetValidateText(kValidateValidate);
    EnableValidateGroup(true);
    return true;
}

void CComponentComparator::TakeFirstEnter()
{
    // The index is stored before the slot is filled and the items refreshed, because the dimming
    // is worked out from it.
    m_first = GetCentre();
    FillSlot(0, m_first);
    if (CHCarousel* hud = GetCarouselHud())
        hud->PlayAnimation(CHCarousel::kLeftAppear);
    RefreshItemPictures();
    SetCancelText(kCancelTakeOut);
    SetValidateText(kValidateCompare);
}

void CComponentComparator::TakeFirstUpdate()
{
    // One update is enough here; the return to the main state runs EnterMain, which turns the
    // validation hint off while the centre is still the first object.
    EnterMainState();
}

void CComponentComparator::TakeSecondEnter()
{
    m_second = GetCentre();
    FillSlot(1, m_second);
    if (CHCarousel* hud = GetCarouselHud())
        hud->PlayAnimation(CHCarousel::kRightAppear);
    RefreshItemPictures();
}

void CComponentComparator::TakeSecondUpdate()
{
    // The pair is handed over only after the marker has arrived, as ValidatedEnter writes nothing
    // while a selection is playing.
    if (IsSelectionPlaying())
        return;
    if (m_second >= 0)
        EnterValidatedState();
    else
        EnterMainState();
}

void CComponentComparator::DropSecondEnter()
{
    if (CHCarousel* hud = GetCarouselHud())
        hud->SetValidated(false);
    // Only the second object is given up; the first stays in its slot so that it can be compared
    // with another one.
    m_second = -1;
    FillSlot(1, -1);
    if (CHCarousel* hud = GetCarouselHud())
        hud->PlayAnimation(CHCarousel::kRightDisappear);
    RefreshItemPictures();
}

void CComponentComparator::DropSecondUpdate()
{
    if (!IsSelectionPlaying())
        EnterMainState();
}

void CComponentComparator::ValidatedEnter()
{
    if (IsSelectionPlaying())
        return;
    // Result 0 is the first object taken and result 1 the second, both written before the finished
    // flag goes up.
    if (CComponentParamOut* out = ParamOut(*this)) {
        out->SetStrResult(0, GetItem(m_first));
        out->SetStrResult(1, GetItem(m_second));
    }
    SetFinished(true);
}

void CComponentComparator::ValidatedUpdate()
{
    // Nothing happens while another context lies over the owner, so the drop animation waits until
    // the player can see it.
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    if (IsCloseRequested()) {
        EnterClosingState();
        return;
    }
    // A lowered flag means the pair has been consumed. A close request is tested first, so closing
    // skips the drop.
    if (!IsFinished())
        SetState(&m_dropSecond);
}

void CComponentComparator::OnComparisonDone()
{
    if (!IsOwnerLeaving(*this))
        ShowGuide();
}
