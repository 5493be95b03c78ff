/*
 * Adds a question line and an optional countdown to a book page. Start borrows both HUDs from the
 * component manager's groups by the step's layout letter and keeps their root objects, so that the
 * page's slide animations play on them and the slide waits for them as well. The countdown begins
 * when the slide-in state ends, and Stop lets go of the HUDs before the page itself stops.
 * Updating, drawing and pausing of these extras take place only while the component runs.
 */
#include "game/components/book/CComponentBookPageQuestion.h"

#include <cstring>

#include "framework/core/KdLog.h"
#include "framework/media/KdAnimatedObject.h"
#include "game/components/hud/CHQuestion.h"
#include "game/components/hud/CHTimer.h"
#include "game/components/manager/CComponentManager.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/steps/CStepComponent.h"

namespace {

void Play(KdAnimatedObject* object, const char* name)
{
    if (Zaviz::PAnimation* animation = object ? object->FindAnimation(name) : nullptr)
        object->PlayAnimation(animation, false, false);
}

bool Finished(const KdAnimatedObject* object)
{
    return !object || object->IsAnimationFinished();
}

// The length of text that fits in size - 1 bytes without splitting a UTF-8
// character: a cut never lands on a continuation byte.
size_t FittingLength(const char* text, size_t size)
{
    // The size must be at least 1, since size - 1 is used as an index; GetQuestionText turns 0
    // away first.
    size_t length = std::strlen(text);
    if (length < size)
        return length;
    length = size - 1;
    // With size 4 and the bytes 61 62 C3 A9, length starts at 3 on the continuation byte A9 and
    // steps back to 2, so only the two whole characters are kept.
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
        --length;
    return length;
}

} // namespace

void CComponentBookPageQuestion::Start()
{
    const CComponentParamIn* input = GetStep() ? GetStep()->GetParamIn() : nullptr;
    const char* letter = input ? input->GetLayout() : "";
    CComponentManager* manager = CComponentManager::GetInstance();

    // A countdown of an earlier run never reaches into this one.
    m_questionTimer.Stop();
    m_questionHud = nullptr;
    m_questionObject = nullptr;
    // Cleared above, the HUD pointer stays null when the question HUD is switched off or the
    // manager has no group, and the page then runs without a question line.
    if (m_questionHudUsed && manager && manager->GetQuestionGroup()) {
        manager->GetQuestionGroup()->SelectVariant(letter);
        // Unlike the timer below, the group's current variant is taken whether or not the letter
        // was found.
        m_questionHud = manager->GetQuestionGroup()->GetCurrent();
    }
    if (m_questionHud) {
        m_questionHud->Appear();
        char text[kQuestionTextSize];
        GetQuestionText(text, sizeof text);
        m_questionHud->SetText(text);
        m_questionObject = m_questionHud->FindAnimatedObject("PointRoot");
    }

    // Only a variant of the letter's own shows the countdown: the group's
    // current one may belong to another page's letter, or to none.
    m_timerHud = nullptr;
    m_timerObject = nullptr;
    if (HasCountdown() && manager && manager->GetTimerGroup() &&
        manager->GetTimerGroup()->SelectVariant(letter))
        m_timerHud = manager->GetTimerGroup()->GetCurrent();
    if (m_timerHud) {
        m_timerHud->Appear();
        m_timerHud->PoseAt(0.0f);
        // HasCountdown has already proved that there is a step input, so input is not null here.
        m_timerHud->SetDuration(input->GetDuration());
        m_timerObject = m_timerHud->GetPointRoot();
    }
    // The base comes last, so both root objects are in place before a kind enters its slide-in.
    CComponentBookPage::Start();
}

void CComponentBookPageQuestion::Stop()
{
    if (m_questionHud)
        m_questionHud->Disappear();
    // The HUDs belong to the manager's groups, so they are forgotten here and not deleted; the
    // null checks elsewhere then skip them.
    m_questionHud = nullptr;
    m_questionObject = nullptr;
    m_questionTimer.Stop();
    if (m_timerHud)
        m_timerHud->Disappear();
    m_timerHud = nullptr;
    m_timerObject = nullptr;
    CComponentBookPage::Stop();
}

void CComponentBookPageQuestion::Pause(bool paused)
{
    if (IsRunning()) {
        if (m_questionHud)
            m_questionHud->SetPaused(paused);
        if (m_timerHud)
            m_timerHud->SetPaused(paused);
    }
    CComponentBookPage::Pause(paused);
}

void CComponentBookPageQuestion::Update()
{
    if (IsRunning()) {
        if (m_questionHud)
            m_questionHud->UpdateAnimations(true);
        // This part runs before the base update, whose state step may end the slide-out and call
        // Stop, clearing the HUD pointers.
        m_questionTimer.Update();
        if (m_timerHud)
            m_timerHud->UpdateAnimations(true);
    }
    CComponentBookPage::Update();
}

void CComponentBookPageQuestion::Render()
{
    // The page is drawn first so that the question and the timer lie over it.
    CComponentBookPage::Render();
    if (!IsRunning())
        return;
    if (m_questionHud)
        m_questionHud->Render();
    if (m_timerHud)
        m_timerHud->Render();
}

void CComponentBookPageQuestion::PlayPageAnimation(const char* name)
{
    Play(m_questionObject, name);
    Play(m_timerObject, name);
    CComponentBookPage::PlayPageAnimation(name);
}

bool CComponentBookPageQuestion::ArePageAnimationsFinished() const
{
    // The slowest of the page, question and timer animations decides when the slide is over.
    return Finished(m_questionObject) && Finished(m_timerObject) &&
           CComponentBookPage::ArePageAnimationsFinished();
}

void CComponentBookPageQuestion::EndSlideIn()
{
    StartCountdown();
    CComponentBookPage::EndSlideIn();
}

void CComponentBookPageQuestion::GetQuestionText(char* buffer, size_t size) const
{
    if (!buffer || size == 0)
        return;
    const CComponentParamIn* input = GetStep() ? GetStep()->GetParamIn() : nullptr;
    const char* text = input ? input->GetLineText(0) : "";
    if (!text)
        text = "";
    const size_t length = FittingLength(text, size);
    // A byte other than zero at the cut means that text was left out.
    if (text[length] != '\0')
        KdLog::Printf(
            "CComponentBookPageQuestion::GetQuestionText: the question of \"%s\" is cut to %zu bytes\n",
            GetName(), length);
    std::memcpy(buffer, text, length);
    buffer[length] = '\0';
}

bool CComponentBookPageQuestion::HasCountdown() const
{
    const CComponentParamIn* input = GetStep() ? GetStep()->GetParamIn() : nullptr;
    // Exactly -1 means no countdown; a duration of 0 still counts as one.
    return input && input->GetDuration() != -1.0f;
}

void CComponentBookPageQuestion::StartCountdown()
{
    if (!HasCountdown())
        return;
    // The clip and the countdown start in the same call so that they run together; without a timer
    // HUD the countdown runs unseen.
    if (m_timerHud)
        m_timerHud->StartCountdown();
    m_questionTimer.Start(this, GetStep()->GetParamIn()->GetDuration());
}
