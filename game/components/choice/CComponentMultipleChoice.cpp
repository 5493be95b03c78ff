/*
 * Runs a question page whose answers are picked by pushing a direction. Start chooses the HUD and
 * resets the keys, SlideIn counts and shows the answers, and UpdateMain turns a polled direction
 * into m_chosenAnswer and switches to the validated state. That state writes the result into the
 * step's output and marks the page finished, at once or after a short delay depending on the
 * player mode. The true-or-false variant adds two lines to the step's input before the base Start
 * and takes them off after the base Stop, so the shared path needs no special case.
 */
#include "game/components/choice/CComponentMultipleChoice.h"

#include "app/context/CContext.h"
#include "app/managers/CDialogManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdRandom.h"
#include "framework/core/KdTimer.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/media/patterns/CInputPatternRef.h"
#include "framework/script/KdLSTriggerParamGroup.h"
#include "game/components/hud/CHMultipleChoice.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/params/CComponentParamOut.h"
#include "game/components/steps/CStepComponent.h"

namespace {

// Null without a step as well as with a step that has no input, so callers test one pointer for
// both cases.
CComponentParamIn* ParamIn(const CComponent& component)
{
    CStepComponent* step = component.GetStep();
    return step ? step->GetParamIn() : nullptr;
}

CComponentParamOut* ParamOut(const CComponent& component)
{
    CStepComponent* step = component.GetStep();
    return step ? step->GetParamOut() : nullptr;
}

} // namespace

CComponentMultipleChoice::CComponentMultipleChoice() : m_input(CInputPatternRefWin32::Create())
{
    SetName("MultipleChoice");
    SetSpeak(false);
    m_validated.Init(this, &CComponentMultipleChoice::ValidatedEnter,
                     &CComponentMultipleChoice::ValidatedUpdate, &CComponentMultipleChoice::ValidatedExit);
}

CComponentMultipleChoice::~CComponentMultipleChoice()
{
    // ExitMain still uses m_input, so the state is left before the input is deleted.
    LeaveState();
    delete m_input;
}

CStepComponent* CComponentMultipleChoice::CreateStep()
{
    return MakeStepOf(CComponentParamInKind::kDialogID, CComponentParamOutKind::kResult);
}

void CComponentMultipleChoice::DestroyStep(CStepComponent* step)
{
    FreeStepOf(step);
}

CHMultipleChoice* CComponentMultipleChoice::GetChoiceHud() const
{
    // The cast is unchecked; it holds because Start fills the HUD from the multiple-choice group
    // or with null.
    return static_cast<CHMultipleChoice*>(GetHud());
}

void CComponentMultipleChoice::Start()
{
    CComponentManager* manager = CComponentManager::GetInstance();
    KdResourceGroupUserInterface<CHMultipleChoice>* group =
        manager ? manager->GetMultipleChoiceGroup() : nullptr;
    const CComponentParamIn* in = ParamIn(*this);
    // The variant is selected first because GetCurrent is read right after it to obtain the page's
    // HUD.
    if (group)
        group->SelectVariant(in ? in->GetLayout() : "");
    SetHud(group ? group->GetCurrent() : nullptr);
    for (int32_t& key : m_answerKeys)
        key = -1;
    m_chosenAnswer = -1;
    CComponentBookPageQuestion::Start();
    SetFinished(false);
    // CComponent::Start puts the delay back to 2000 ms, so the 500 ms of the validated state are
    // set after the base call.
    GetDelayTimer()->SetDuration(kValidatedDelay);
    m_input->Set("MultipleChoice", "", "");
    EnterSlideInState();
}

void CComponentMultipleChoice::Stop()
{
    m_answerCount = 0;
    m_talk.End();
    // The state is left while the HUD and the input pattern are still set; both are dropped
    // further down, once nothing in the exit path needs them.
    LeaveState();
    CComponentBookPageQuestion::Stop();
    // The element stays in the group; the page forgets it.
    SetHud(nullptr);
    m_input->Clear();
}

void CComponentMultipleChoice::Pause(bool paused)
{
    m_input->NotifyActivity(paused);
    CComponentBookPageQuestion::Pause(paused);
}

void CComponentMultipleChoice::PushResult(KdLSTriggerParamGroup& parameters)
{
    if (const CComponentParamOut* out = ParamOut(*this))
        parameters.SetTriggerParamInt(1, out->GetResult());
}

void CComponentMultipleChoice::RestoreAnswer()
{
    const CComponentParamOut* out = ParamOut(*this);
    if (out && out->IsValidated() && GetChoiceHud())
        GetChoiceHud()->SetAnswerColor(out->GetResult(), 255, 150, 0, 255);
}

// Draws without repetition: the drawn key's slot is refilled with the last free key and the free
// range shrinks by one. With three answers and picks 1, 1, 0, the first takes key 1 and leaves {0,
// 3, 2}, the second takes key 3 and leaves {0, 2}, the third takes key 0. Slots past m_answerCount
// keep -1.
void CComponentMultipleChoice::ShuffleKeys()
{
    for (int32_t& key : m_answerKeys)
        key = -1;
    // Each answer draws once among the keys still free.
    int32_t free[kKeyCount] = {0, 1, 2, 3};
    int32_t freeCount = kKeyCount;
    for (int32_t answer = 0; answer < m_answerCount && answer < kKeyCount; ++answer) {
        const int32_t pick = RandomInt() % freeCount;
        m_answerKeys[answer] = free[pick];
        free[pick] = free[--freeCount];
    }
}

int32_t CComponentMultipleChoice::FindAnswerByKey(int32_t key) const
{
    // The key >= 0 test matters because unused slots hold -1: with two answers, a poll that
    // detected nothing (-1) would otherwise match slot 2.
    for (int32_t answer = 0; key >= 0 && answer < kKeyCount; ++answer)
        if (m_answerKeys[answer] == key)
            return answer;
    return -1;
}

int32_t CComponentMultipleChoice::PollDirection()
{
    m_input->Update();
    return m_input->IsSucceeded() ? m_input->GetSucceededDirection() : -1;
}

int32_t CComponentMultipleChoice::GetIconDevice() const
{
    return m_input->GetDevice(0);
}

void CComponentMultipleChoice::SlideIn()
{
    CComponentBookPageQuestion::SlideIn();
    const CComponentParamIn* in = ParamIn(*this);
    const int32_t lines = in ? in->GetLineCount() : 0;
    m_answerCount = lines > 1 ? lines - 1 : 0;
    // Passing this test implies that the input exists, since without one the count is 0; in is
    // therefore used below without a null test.
    if (m_answerCount > kMaxAnswers) {
        KdLog::Printf("CComponentMultipleChoice: \"%s\" has %d answers; the first %d are asked\n",
                      in->GetBlockName(), int(m_answerCount), int(kMaxAnswers));
        m_answerCount = kMaxAnswers;
    }
    ShuffleKeys();
    static const char* const kKeyNames[kKeyCount] = {"Up", "Down", "Left", "Right"};
    KdLog::Printf("CComponentMultipleChoice: \"%s\" asks %d answers on %s, %s, %s, %s\n",
                  in ? in->GetBlockName() : "", int(m_answerCount),
                  m_answerKeys[0] >= 0 ? kKeyNames[m_answerKeys[0]] : "-",
                  m_answerKeys[1] >= 0 ? kKeyNames[m_answerKeys[1]] : "-",
                  m_answerKeys[2] >= 0 ? kKeyNames[m_answerKeys[2]] : "-",
                  m_answerKeys[3] >= 0 ? kKeyNames[m_answerKeys[3]] : "-");
    CHMultipleChoice* hud = GetChoiceHud();
    const int32_t device = GetIconDevice();
    // Runs over the HUD's slots, not the asked answers, so that slots left from a longer question
    // are emptied and hidden. The loop also indexes m_answerKeys, so kAnswerCount must not exceed
    // kKeyCount.
    for (int32_t answer = 0; answer < CHMultipleChoice::kAnswerCount; ++answer) {
        const bool asked = answer < m_answerCount;
        if (hud) {
            hud->SetAnswerIcon(answer, device, m_answerKeys[answer]);
            // An asked answer implies a non-null input, because m_answerCount is 0 without one.
            hud->SetAnswerText(asked ? in->GetLineText(answer + 1) : "", answer);
            hud->ShowAnswer(asked, answer);
            hud->SetAnswerColor(answer, 255, 255, 255, 255);
        }
    }
    // Comes after the loop, which paints every answer white and would wipe the restored colour.
    RestoreAnswer();
    if (!IsSpeak())
        m_talk.PoseLine(this, 0);
}

void CComponentMultipleChoice::EnterMain()
{
    m_input->Start();
    // EnterEndState leads back to this state, so a flag left from an earlier answer is cleared.
    SetFinished(false);
    if (IsSpeak())
        m_talk.Begin(this, 0, true);
}

void CComponentMultipleChoice::UpdateMain()
{
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    // Tested before the finished flag, because a finished page must still answer a close request.
    if (IsCloseRequested()) {
        EnterClosingState();
        return;
    }
    if (IsFinished())
        return;
    if (IsSpeak())
        m_talk.Update();
    // Focus only gates the answer input; the talk above keeps updating without it.
    if (!owner->HasFocus(true, 0, true))
        return;
    for (int32_t poll = 0; poll < m_answerCount; ++poll) {
        // A direction that no answer holds gives -1 here and is ignored, just like no direction at
        // all.
        const int32_t answer = FindAnswerByKey(PollDirection());
        if (answer >= 0) {
            // Stored before the state change because ValidatedEnter reads it.
            m_chosenAnswer = answer;
            SetState(&m_validated);
            return;
        }
    }
}

void CComponentMultipleChoice::ExitMain()
{
    m_input->Stop();
    if (IsSpeak())
        m_talk.End();
}

// Paints all answers white first, so at most one stays orange; chosen must be a valid answer
// index.
void CComponentMultipleChoice::ColorAnswers(int32_t chosen)
{
    CHMultipleChoice* hud = GetChoiceHud();
    if (!hud)
        return;
    for (int32_t answer = 0; answer < CHMultipleChoice::kAnswerCount; ++answer)
        hud->SetAnswerColor(answer, 255, 255, 255, 255);
    hud->SetAnswerColor(chosen, 255, 150, 0, 255);
}

// Writes the result and the validated flag before the page can be marked finished, so whoever
// waits for the finished flag finds the answer in place. PushResult and RestoreAnswer read it back
// from the step, not from m_chosenAnswer.
void CComponentMultipleChoice::ValidatedEnter()
{
    if (GetPlayerMode() != kPlayerConclusion)
        GetDelayTimer()->Start();
    ColorAnswers(m_chosenAnswer);
    if (CComponentParamOut* out = ParamOut(*this)) {
        out->SetResult(m_chosenAnswer);
        out->SetValidated(true);
    }
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->PlaySFX(kValidateSound, false, false);
    // The conclusion book moves on in the frame of the answer.
    if (GetPlayerMode() == kPlayerConclusion)
        SetFinished(true);
}

void CComponentMultipleChoice::ValidatedUpdate()
{
    const CContext* owner = GetOwner();
    if (!owner || !owner->IsOnTop())
        return;
    if (IsCloseRequested()) {
        EnterClosingState();
        return;
    }
    // The timer was not started in this mode, so the flag is set without waiting for it.
    if (GetPlayerMode() == kPlayerConclusion) {
        SetFinished(true);
        return;
    }
    if (IsFinished())
        return;
    KdTimer* timer = GetDelayTimer();
    timer->Update();
    if (timer->IsFinished()) {
        // Once finished, the page stays in this state and returns early above until a close is
        // requested.
        timer->Stop();
        SetFinished(true);
    }
}

// ---- true or false ----

CComponentTrueFalseChoice::CComponentTrueFalseChoice()
{
    SetName("TrueFalseChoice");
    // Runs after the base constructor and so overrides its SetSpeak(false).
    SetSpeak(true);
}

void CComponentTrueFalseChoice::Start()
{
    m_appended = 0;
    CComponentParamIn* in = ParamIn(*this);
    CDialogManager* dialogs = CDialogManager::GetInstance();
    const int32_t count = in ? in->GetLineCount() : 0;
    if (in && count + 2 <= CComponentParamIn::kMaxLines) {
        DialogLineRef yes;
        DialogLineRef no;
        if (dialogs) {
            dialogs->FindFirstLine(kTrueDialog, yes);
            dialogs->FindFirstLine(kFalseDialog, no);
        }
        in->SetLineRef(count, yes);
        in->SetLineRef(count + 1, no);
        in->SetLineCount(count + 2);
        m_appended = 2;
    } else if (in) {
        KdLog::Printf("CComponentTrueFalseChoice: \"%s\" has no room for the true and false answers\n",
                      in->GetBlockName());
    }
    // Called last because the base path later reads the enlarged line count in SlideIn.
    CComponentMultipleChoice::Start();
}

void CComponentTrueFalseChoice::Stop()
{
    CComponentMultipleChoice::Stop();
    // Restores the block's own length so that the next use does not append to already appended
    // lines. When there was no room, m_appended is 0 and the count stays as it is.
    if (CComponentParamIn* in = ParamIn(*this))
        in->SetLineCount(in->GetLineCount() - m_appended);
    m_appended = 0;
}
