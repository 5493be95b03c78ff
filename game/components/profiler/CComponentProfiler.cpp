/*
 * Runs a question page of picture wheels, where the answer is the candidate chosen on each slot.
 * Start picks the first item of every wheel, the speak state begins the talk, and the main state
 * reads the player's input. Left and right turn the current wheel through the change state, up and
 * down move to another wheel, and validation stores the chosen names and finishes after a delay.
 * The states share m_slotItems and m_currentSlot, and UpdateSlotPictures brings the HUD into line
 * with them. Pictures are looked up by name, so AcquireProfilePictures has to run before they can
 * be shown.
 */
#include "game/components/profiler/CComponentProfiler.h"

#include <cstdio>
#include <cstring>

#include "app/config/CConfigManager.h"
#include "app/context/CContext.h"
#include "app/managers/CDialogManager.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/core/KdRandom.h"
#include "framework/core/KdTimer.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/QORVSoundManager.h"
#include "game/common/guide/CGuideGroup.h"
#include "game/common/guide/GuideTables.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/profiler/CHProfiler.h"
#include "game/components/steps/CStepComponent.h"

namespace {

constexpr int32_t kProfilerIndex = 7;
constexpr const char* kPictureFolder = "UI/HProfiler";
constexpr const char* kDefaultLetters = "C,L,R";
// The guide: "SelectionOrActionControl" with the four-way gesture, and "Validation".
constexpr int32_t kSelectCommand = 31;
constexpr int32_t kSelectGesture = 10;
constexpr int32_t kValidateCommand = 0;

CComponentParamIn* ParamIn(const CComponent& component)
{
    // Null without a step as well as for a step that has no parameter in, so callers need a single
    // check; ParamOut works alike.
    CStepComponent* step = component.GetStep();
    return step ? step->GetParamIn() : nullptr;
}

CComponentParamOut* ParamOut(const CComponent& component)
{
    CStepComponent* step = component.GetStep();
    return step ? step->GetParamOut() : nullptr;
}

void PlaySound(const char* name)
{
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->PlaySFX(name, false, false);
}

// The length of text that fits in size - 1 bytes without splitting a UTF-8 character.
size_t FittingLength(const char* text, size_t size)
{
    // The size counts the terminator and must be at least 1, since size - 1 would wrap around for
    // 0.
    size_t length = std::strlen(text);
    if (length < size)
        return length;
    // text[length] is the first byte left out. If it continues a character, the cut moves back to
    // that character's first byte. For "ab" followed by the bytes C3 A9 and a size of 4, the
    // length starts at 3, finds A9, steps back to 2, finds C3 and stops, so "ab" is kept.
    length = size - 1;
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

} // namespace

const char* const CComponentProfiler::kAttemptDialogs[kAttemptRows] = {
    "Generic_ComponentProfiler_ZeroCompleted", "Generic_ComponentProfiler_OneCompleted",
    "Generic_ComponentProfiler_TwoCompleted"};

CComponentProfiler::CComponentProfiler()
{
    SetName("Profiler");
    m_speak.Init(this, &CComponentProfiler::SpeakEnter, &CComponentProfiler::SpeakUpdate,
                 &CComponentProfiler::NoExit);
    m_change.Init(this, &CComponentProfiler::ChangeEnter, &CComponentProfiler::ChangeUpdate,
                  &CComponentProfiler::NoExit);
    m_validated.Init(this, &CComponentProfiler::ValidatedEnter, &CComponentProfiler::ValidatedUpdate,
                     &CComponentProfiler::NoExit);
}

CComponentProfiler::~CComponentProfiler()
{
    // The graph is left while the HUD still exists; Close then stops a page that is running and
    // frees the group.
    LeaveState();
    Close();
}

CComponentProfiler* CComponentProfiler::Find()
{
    CComponentManager* manager = CComponentManager::GetInstance();
    // The cast turns a component of another class at this index into null.
    return manager ? dynamic_cast<CComponentProfiler*>(manager->GetComponent(kProfilerIndex)) : nullptr;
}

CStepComponent* CComponentProfiler::CreateStep()
{
    return MakeStepOf(CComponentParamInKind::kProfiler, CComponentParamOutKind::kMultiResult);
}

void CComponentProfiler::DestroyStep(CStepComponent* step)
{
    FreeStepOf(step);
}

CHProfiler* CComponentProfiler::GetProfilerHud() const
{
    // The cast holds because Start and Close are the ones to set the HUD here, with an element of
    // m_group or null. Setting any other kind of element would break it.
    return static_cast<CHProfiler*>(GetHud());
}

int32_t CComponentProfiler::GetSlotItem(int32_t slot) const
{
    // -1 stands for a slot out of range and for a slot without a candidate alike, so a caller
    // tests for a negative value only.
    return slot >= 0 && slot < kSlotCount ? m_slotItems[slot] : -1;
}

// ---- the group and the pictures ----

void CComponentProfiler::Open()
{
    // Opening twice replaces the group; without this the first one would leak.
    Close();
    const char* letters = kDefaultLetters;
    if (const CConfigManager* config = CConfigManager::GetInstance())
        config->GetStringDefault("ProfilerUIList", letters, kDefaultLetters);
    m_group = new KdResourceGroupUserInterface<CHProfiler>("HProfiler");
    m_group->Load(letters);
    // Done for all loaded variants, because the layout that picks one of them is known only in
    // Start.
    for (int32_t slot = 0; slot < KdResourceGroupUserInterface<CHProfiler>::kMaxVariants; ++slot)
        if (CHProfiler* element = m_group->GetElement(slot))
            element->SetDisappearHookEnabled(false);
}

void CComponentProfiler::Close()
{
    if (!m_group)
        return;
    // The page never keeps an element of a group that goes.
    if (IsRunning())
        Stop();
    SetHud(nullptr);
    delete m_group;
    m_group = nullptr;
}

void CComponentProfiler::AcquireProfilePictures(const CComponentParamIn& input)
{
    KdFileManager* files = KdFileManager::GetInstance();
    if (!files)
        return;
    for (int32_t index = 0; index < input.GetElementCount(); ++index) {
        const char* name = input.GetElement(index);
        if (!name || !*name)
            continue;
        // Only a plain file name may go on to the search in the picture folder; anything else is
        // logged and skipped, and the remaining names are still loaded.
        if (!IsPathComponent(name)) {
            KdLog::Printf("CComponentProfiler::AcquireProfilePictures: \"%s\" is not a picture name\n", name);
            continue;
        }
        // The extension and the terminator take 6 bytes, so a name of kTextSize characters still
        // fits uncut.
        char file[CComponentParamIn::kTextSize + 8];
        std::snprintf(file, sizeof file, "%s.ZAVZ", name);
        const char* path = files->FindFile(kPictureFolder, file);
        if (path && *path)
            m_pictures.AcquireTexture(path);
    }
}

// Walks the same list as the acquire and releases once for each entry it finds, so it has to be
// given the same names that were acquired.
void CComponentProfiler::ReleaseProfilePictures(const CComponentParamIn& input)
{
    for (int32_t index = 0; index < input.GetElementCount(); ++index) {
        const char* name = input.GetElement(index);
        if (Zaviz::PTexture* texture = name && *name ? m_pictures.FindTexture(name) : nullptr)
            m_pictures.ReleaseTexture(texture);
    }
}

Zaviz::PTexture* CComponentProfiler::FindCandidatePicture(int32_t index)
{
    const CComponentParamIn* in = ParamIn(*this);
    if (!in || index < 0 || index >= m_candidateCount)
        return nullptr;
    const char* name = in->GetElement(index);
    return name && *name ? m_pictures.FindTexture(name) : nullptr;
}

// ---- the wheels ----

void CComponentProfiler::UpdateSlotPictures(int32_t slot)
{
    CHProfiler* hud = GetProfilerHud();
    const int32_t item = GetSlotItem(slot);
    if (!hud)
        return;
    // A slot without an item has its parts emptied, so that no picture of an earlier page stays on
    // the wheel.
    if (item < 0 || m_candidateCount <= 0) {
        for (int32_t part = 0; part < CHProfiler::kPartCount; ++part)
            hud->SetSlotPicture(slot, part, nullptr);
        return;
    }
    // Parts 0, 1 and 2 show the previous, the chosen and the next candidate, wrapping at both
    // ends. With 5 candidates, item 0 shows 4, 0, 1 and item 4 shows 3, 4, 0; a single candidate
    // fills all three parts.
    const int32_t previous = item == 0 ? m_candidateCount - 1 : item - 1;
    const int32_t next = item + 1 >= m_candidateCount ? 0 : item + 1;
    hud->SetSlotPicture(slot, 0, FindCandidatePicture(previous));
    hud->SetSlotPicture(slot, 1, FindCandidatePicture(item));
    hud->SetSlotPicture(slot, 2, FindCandidatePicture(next));
}

void CComponentProfiler::NextItem()
{
    // Without candidates the item stays at -1, which UpdateSlotPictures and ValidatedEnter take as
    // an empty slot.
    if (m_candidateCount <= 0)
        return;
    int32_t& item = m_slotItems[m_currentSlot];
    item = item + 1 >= m_candidateCount ? 0 : item + 1;
}

void CComponentProfiler::PreviousItem()
{
    if (m_candidateCount <= 0)
        return;
    int32_t& item = m_slotItems[m_currentSlot];
    // Wraps from the first to the last: with 5 candidates, item 0 becomes 4.
    item = item <= 0 ? m_candidateCount - 1 : item - 1;
}

void CComponentProfiler::NextSlot()
{
    m_currentSlot = m_currentSlot + 1 >= kSlotCount ? 0 : m_currentSlot + 1;
}

void CComponentProfiler::PreviousSlot()
{
    m_currentSlot = m_currentSlot <= 0 ? kSlotCount - 1 : m_currentSlot - 1;
}

void CComponentProfiler::Highlight()
{
    if (CHProfiler* hud = GetProfilerHud())
        hud->HighlightSlot(m_currentSlot);
}

// ---- the component ----

void CComponentProfiler::Start()
{
    const CComponentParamIn* in = ParamIn(*this);
    CHProfiler* hud = nullptr;
    if (m_group) {
        // The variant is chosen and set as the HUD before the base class starts, so the base works
        // with this page's element and not with an earlier one.
        m_group->SelectVariant(in ? in->GetLayout() : "");
        hud = m_group->GetCurrent();
    }
    SetHud(hud);
    CComponentBookPageQuestion::Start();
    // Set before the slots are filled, because FindCandidatePicture checks its index against this
    // count.
    m_candidateCount = in ? in->GetElementCount() : 0;
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        const char* preset = in ? in->GetSlotValue(slot) : "";
        int32_t item = -1;
        if (m_candidateCount <= 0) {
            // No candidate: the slot stays empty and answers "".
        } else if (preset && *preset) {
            // A preset that is not empty can only have come from the parameter in, so the pointer
            // needs no check here.
            item = in->FindElement(preset);
            if (item < 0) {
                KdLog::Printf("CComponentProfiler::Start: the preset \"%s\" of slot %d is no candidate; the "
                              "slot starts on the first\n",
                              preset, int(slot));
                item = 0;
            }
        } else {
            // The count is above 0 in this branch, so the remainder is defined and is a valid
            // index: with 5 candidates a draw of 17 starts the wheel on 2.
            item = RandomInt() % m_candidateCount;
        }
        m_slotItems[slot] = item;
        UpdateSlotPictures(slot);
    }
    m_currentSlot = 0;
    SetFinished(false);
    EnterSlideInState();
}

void CComponentProfiler::Stop()
{
    // Talk and graph end first, while the HUD they work with is still set; the pointer to it is
    // cleared last.
    m_talk.End();
    LeaveState();
    CComponentBookPageQuestion::Stop();
    SetHud(nullptr);
}

void CComponentProfiler::Advance()
{
    // A close asked for before the page has spoken goes straight to closing, and the question is
    // not asked.
    if (IsCloseRequested())
        EnterClosingState();
    else
        SetState(&m_speak);
}

bool CComponentProfiler::CanTimerRun() const
{
    // The validated state is left out, so the delay after the answer does not count as answering
    // time.
    return IsInMainState() || IsInSpeak() || IsInChange();
}

void CComponentProfiler::GetQuestionText(char* buffer, size_t size) const
{
    CComponentBookPageQuestion::GetQuestionText(buffer, size);
    // Checked after the base call, so the conclusion player still gets the question itself, just
    // without the line about the attempts.
    if (!buffer || size == 0 || GetPlayerMode() == kPlayerConclusion)
        return;
    const CComponentParamOut* out = ParamOut(*this);
    int32_t attempts = out ? out->GetAttempts() : 0;
    if (attempts < 0)
        attempts = 0;
    // Attempts pick the row, and higher counts stay on the last one: with 3 rows, 5 attempts read
    // row 2.
    if (attempts >= kAttemptRows)
        attempts = kAttemptRows - 1;
    CDialogManager* dialogs = CDialogManager::GetInstance();
    DialogLineRef line;
    const char* added =
        dialogs && dialogs->FindFirstLine(kAttemptDialogs[attempts], line) ? dialogs->GetLineText(line) : "";
    const size_t used = std::strlen(buffer);
    // The base text must be terminated within size, which makes room at least 1 as FittingLength
    // needs. With a size of 256 and 200 bytes used, room is 56 and at most 55 bytes are added.
    const size_t room = size - used;
    char joined[kQuestionTextSize];
    std::snprintf(joined, sizeof joined, "  %s", added ? added : "");
    const size_t length = FittingLength(joined, room);
    std::memcpy(buffer + used, joined, length);
    // The copy above leaves the terminator out, so it is written here; it falls at size - 1 at the
    // latest.
    buffer[used + length] = '\0';
}

void CComponentProfiler::SlideIn()
{
    CComponentBookPageQuestion::SlideIn();
    RestoreAnswer();
}

void CComponentProfiler::RestoreAnswer()
{
    CHProfiler* hud = GetProfilerHud();
    const CComponentParamOut* out = ParamOut(*this);
    const CComponentParamIn* in = ParamIn(*this);
    m_currentSlot = 0;
    // Without a validated answer the items chosen by Start stand, and the page begins on the first
    // slot.
    if (!out || !out->IsValidated()) {
        if (hud) {
            hud->SetValidated(false);
            hud->HighlightSlot(0);
        }
        return;
    }
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        const char* stored = out->GetStrResult(slot);
        for (int32_t index = 0; in && index < m_candidateCount; ++index) {
            // Answers are stored as names, so the index is searched again. The first match wins
            // when a name is listed twice, and a name that is no longer a candidate leaves the
            // slot on the item from Start.
            if (std::strcmp(in->GetElement(index), stored) == 0) {
                m_slotItems[slot] = index;
                break;
            }
        }
        UpdateSlotPictures(slot);
    }
    if (hud)
        hud->SetValidated(true);
}

void CComponentProfiler::SpeakEnter()
{
    m_talk.Begin(this, 0, true);
}

void CComponentProfiler::SpeakUpdate()
{
    // This state lasts a single update. The talk runs on in the main and change states, which
    // update it too, so the player can answer while it is still being spoken.
    m_talk.Update();
    EnterMainState();
}

void CComponentProfiler::UpdateMain()
{
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    // Tested before IsFinished, because a finished page has nothing left to do but wait for this
    // request.
    if (IsCloseRequested()) {
        EnterClosingState();
        return;
    }
    if (IsFinished())
        return;
    // Updated before the focus test, so the talk continues while the page has no input focus.
    m_talk.Update();
    if (!owner->HasFocus(true, 0, true))
        return;
    if (IsDirectionPressed(kLeft)) {
        // The item changes at once, but the pictures follow only when the turn is over, in
        // ChangeUpdate. Left goes to the next candidate and right to the previous one: with 5
        // candidates, left on item 4 gives 0.
        m_turnAnimation = CHProfiler::kTurnLeft;
        NextItem();
        Highlight();
        SetState(&m_change);
    } else if (IsDirectionPressed(kRight)) {
        m_turnAnimation = CHProfiler::kTurnRight;
        PreviousItem();
        Highlight();
        SetState(&m_change);
    } else if (IsDirectionPressed(kUp)) {
        // Moving between slots changes no picture, so it needs no change state and input is read
        // again at the next update.
        PreviousSlot();
        Highlight();
        PlaySound(kChangeSound);
    } else if (IsDirectionPressed(kDown)) {
        NextSlot();
        Highlight();
        PlaySound(kChangeSound);
    } else if (IsValidationPressed()) {
        SetState(&m_validated);
    }
}

void CComponentProfiler::ChangeEnter()
{
    PlaySound(kChangeImageSound);
    if (CHProfiler* hud = GetProfilerHud())
        hud->PlaySlotAnimation(m_currentSlot, m_turnAnimation);
}

void CComponentProfiler::ChangeUpdate()
{
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    if (IsCloseRequested()) {
        EnterClosingState();
        return;
    }
    m_talk.Update();
    CHProfiler* hud = GetProfilerHud();
    // Directions are read in the main state alone, so m_currentSlot is still the wheel that was
    // set turning. Without a HUD there is nothing to wait for.
    if (hud && !hud->IsSlotAnimationFinished(m_currentSlot))
        return;
    // Pose and pictures change in the same update: the wheel returns to its start pose just as its
    // three pictures move on by one. Apart from each other, the old or a wrong candidate would
    // show in between.
    if (hud)
        hud->PoseSlotAtStart(m_currentSlot);
    UpdateSlotPictures(m_currentSlot);
    EnterMainState();
}

void CComponentProfiler::ValidatedEnter()
{
    // Ends a talk that is still running, as the validated state does not update it.
    m_talk.End();
    CComponentParamOut* out = ParamOut(*this);
    const CComponentParamIn* in = ParamIn(*this);
    for (int32_t slot = 0; out && slot < kSlotCount; ++slot) {
        const int32_t item = m_slotItems[slot];
        // Every slot is written, with "" for one that has no item, so no result of an earlier
        // attempt remains. The name is stored and not the index, which is what RestoreAnswer
        // searches for.
        out->SetStrResult(slot, in && item >= 0 && item < m_candidateCount ? in->GetElement(item) : "");
    }
    if (CHProfiler* hud = GetProfilerHud())
        hud->SetValidated(true);
    // Set after the results, because RestoreAnswer reads them only when this flag is up.
    if (out)
        out->SetValidated(true);
    GetDelayTimer()->Start();
    PlaySound(kValidateSound);
}

void CComponentProfiler::ValidatedUpdate()
{
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    if (IsCloseRequested()) {
        EnterClosingState();
        return;
    }
    // Once finished, the page stays in this state until a close is requested; the delay is not run
    // again.
    if (IsFinished())
        return;
    KdTimer* delay = GetDelayTimer();
    // Advanced by hand behind the test for the top context, so the delay stands still while
    // another context covers the page.
    delay->Update();
    if (delay->IsFinished()) {
        delay->Stop();
        SetFinished(true);
    }
}

void CComponentProfiler::ShowGuide()
{
    CGuideGroupParam* group = FindGuideGroup("ComponentAction");
    // The group belongs to the player's guide layout; without one the page plays with no hints.
    if (!group)
        return;
    const int32_t layout = GetGuideSlotLayout(group->GetSlotStyle(), IsLayoutNotRight() ? 1 : 0);
    group->AddSlot(kSelectCommand, "HGuide_Select", kSelectGesture, layout);
    group->AddSlot(kValidateCommand, "HGuide_Validate", GuideGesture_None, layout);
    PlaceGuideAtAction(group, GetHud());
    SetGuideSideFromLayout(group);
    // Enabled last, once its slots, place and side are set.
    group->SetEnabled(true);
}

void CComponentProfiler::HideGuide()
{
    if (CGuideGroupParam* group = FindGuideGroup("ComponentAction"))
        group->DisableAndUnbuild();
}

bool CComponentProfiler::IsDirectionPressed(int32_t direction)
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    return commands && commands->IsControlDirectionPressed(direction, true);
}

bool CComponentProfiler::IsValidationPressed()
{
    KdUserCommandManagerQORV* commands = KdUserCommandManagerQORV::GetInstance();
    return commands && commands->IsValidationPressed();
}
