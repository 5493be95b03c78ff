/*
 * Prepares one pop-up at a time: a request fills the message, id and answer slots, then asks the
 * parent node to start the pop-up. The slots are read back by index, and the choice stays until it
 * is set again or the next accepted request empties it. Both service calls end in the
 * five-argument Play, so they share its checks. While active the pop-up holds a modal level, with
 * a flag that keeps push and pop paired.
 */
#include "game/menus/popup/CMenuInteractionPopup.h"

#include <cstring>

#include "framework/core/KdLog.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/scene/scene/CScene.h"

namespace {

constexpr const char* kModeNames[] = {"Ok", "YesNo", "Question"};

} // namespace

CMenuInteractionPopup::CMenuInteractionPopup() : CMenuInteraction(kName)
{
    SetMenuName(kMenuName);
    CPopupServices::Install(this);
}

CMenuInteractionPopup::~CMenuInteractionPopup()
{
    // Another object may have been installed since; its registration is left alone.
    if (CPopupServices::Get() == this)
        CPopupServices::Install(nullptr);
    LeaveStateQuietly();
}

int32_t CMenuInteractionPopup::ModeOfName(const char* name)
{
    // "Question" also gives kModeOk here, as do null and unknown names; a question is asked for by
    // its number.
    return name && std::strcmp(name, "YesNo") == 0 ? kModeYesNo : kModeOk;
}

const char* CMenuInteractionPopup::GetModeName(int32_t mode)
{
    return mode >= 0 && mode <= kModeQuestion ? kModeNames[mode] : "";
}

bool CMenuInteractionPopup::Play(int32_t mode, const char* messageId, const char* id,
                                 const char* const* answers, int32_t answerCount)
{
    // Checked before a field is touched, so a rejected list leaves the earlier request intact. The
    // other modes ignore the count.
    if (mode == kModeQuestion && (answerCount < 0 || answerCount > kMaxAnswers)) {
        KdLog::Printf("CMenuInteractionPopup::Play: %d answers for \"%s\"; the pop-up holds at most %d",
                      int(answerCount), id ? id : "", int(kMaxAnswers));
        return false;
    }
    m_mode = mode;
    m_messageId = messageId ? messageId : "";
    m_id = id ? id : "";
    m_choice = "";
    // All the slots are emptied, so two answers after four leave no old text in the last two.
    for (Answer& answer : m_answers) {
        answer.id = "";
        answer.textId = "";
    }
    m_answerCount = 0;
    if (mode == kModeYesNo) {
        m_answers[0].id = "Yes";
        m_answers[0].textId = "IPopUp_Yes";
        m_answers[1].id = "No";
        m_answers[1].textId = "IPopUp_No";
        m_answerCount = 2;
    } else if (mode == kModeQuestion) {
        for (int32_t index = 0; index < answerCount; ++index) {
            // A null entry, or a null list with a positive count, becomes an empty answer that
            // still counts.
            const char* text = answers && answers[index] ? answers[index] : "";
            m_answers[index].id = text;
            m_answers[index].textId = text;
        }
        m_answerCount = answerCount;
    }
    // The fields are already filled here: a refused start returns false with the new request in
    // place.
    CContextNode* parent = GetParent();
    return parent && parent->PostStart(GetChildIndex(), kLayer);
}

void CMenuInteractionPopup::Play(int32_t mode, const char* messageId, const char* popupId)
{
    // Five arguments select the overload that returns bool; the service interface returns nothing,
    // so a refusal is dropped here.
    Play(mode, messageId, popupId, nullptr, 0);
}

void CMenuInteractionPopup::PlayQuestion(int32_t mode, const char* messageId, const char* popupId,
                                         const char* const* answers, int32_t answerCount, const char*)
{
    Play(mode, messageId, popupId, answers, answerCount);
}

const char* CMenuInteractionPopup::GetElementId(int32_t index) const
{
    return index >= 0 && index < m_answerCount ? m_answers[index].id.GetText() : "";
}

const char* CMenuInteractionPopup::GetElementTextId(int32_t index) const
{
    return index >= 0 && index < m_answerCount ? m_answers[index].textId.GetText() : "";
}

bool CMenuInteractionPopup::LoadScene()
{
    if (KdLSMachineHost* host = KdLSVirtualMachineQORV::GetHost())
        SetScriptMachine(host->GetApplicationMachine());
    return CSceneInteraction::LoadScene(CScene::kKindUserInterface, kMenuName, true);
}

void CMenuInteractionPopup::Activate(bool on)
{
    CMenuInteraction::Activate(on);
    CContextNode* parent = GetParent();
    if (on) {
        // Everything below stops updating while the pop-up shows.
        m_modalPushed = parent && parent->PushModalLevel(GetStackPosition());
        return;
    }
    // Pops only a level this pop-up pushed; after a refused push there is none of its own to
    // remove.
    if (m_modalPushed && parent)
        parent->PopModalLevel();
    m_modalPushed = false;
}

void CMenuInteractionPopup::BeginDisappear()
{
    KdLSVirtualMachineQORV* game = s_gameMachine ? s_gameMachine() : nullptr;
    // Remembered so that the global is switched off after the base call only if it was switched on
    // before it.
    const bool callback = game && game->HasGlobal(kCallbackGlobal);
    if (callback)
        game->SetGlobalActive(kCallbackGlobal, true);
    CMenuInteraction::BeginDisappear();
    if (callback)
        game->SetGlobalActive(kCallbackGlobal, false);
}
