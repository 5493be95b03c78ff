/*
 * Shows the text of one message id on a HUD while holding a modal level on the parent. A message
 * comes in through the request hook or Show, which stores the id and posts the start; activation
 * then enters the show state, and Update drives the graph through waiting to hiding, which ends by
 * posting the stop. The HUD is optional: without one its animations count as over and only the
 * states run.
 */
#include "app/system/CContextSystemMessage.h"

#include <cstring>

#include "app/context/CQORVRequest.h"
#include "app/platform/CPlatformScreen.h"
#include "app/system/CSystemMessageHud.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"

CContextSystemMessage::CContextSystemMessage()
{
    SetName("ContextSystemMessage");
    m_show.Init(this, &CContextSystemMessage::ShowEnter, &CContextSystemMessage::ShowUpdate, nullptr);
    m_wait.Init(this, nullptr, &CContextSystemMessage::WaitUpdate, nullptr);
    m_hide.Init(this, &CContextSystemMessage::HideEnter, &CContextSystemMessage::HideUpdate, nullptr);
    CQORVRequestSystemMessage::SetShowMessageHook(&ShowMessageHook);
}

CContextSystemMessage::~CContextSystemMessage()
{
    // The hook is emptied first, so that no request can reach the context while it is being
    // destroyed.
    CQORVRequestSystemMessage::SetShowMessageHook(nullptr);
    DestroyHud();
}

void CContextSystemMessage::ShowMessageHook(const char* messageId)
{
    if (CContextSystemMessage* context = GetInstance())
        context->Show(messageId);
}

void CContextSystemMessage::CreateHud()
{
    // An existing HUD is kept. Create may give null, and a later call then tries again.
    if (!m_messageHud)
        m_messageHud = CSystemMessageHud::Create(kHudName, kHudSize, kHudSize);
}

void CContextSystemMessage::DestroyHud()
{
    if (!m_messageHud)
        return;
    m_messageHud->Disappear();
    delete m_messageHud;
    m_messageHud = nullptr;
}

void CContextSystemMessage::Show(const char* messageId)
{
    if (!messageId)
        messageId = "";
    size_t length = std::strlen(messageId);
    // The buffer holds 64 bytes including the terminator: an id of 63 characters fits, one of 64
    // or more is cut to 63.
    if (length >= sizeof(m_messageId)) {
        KdLog::Printf("CContextSystemMessage::Show: the message id \"%.63s...\" is cut to %d characters\n",
                      messageId, kMessageIdSize - 1);
        length = sizeof(m_messageId) - 1;
    }
    std::memcpy(m_messageId, messageId, length);
    m_messageId[length] = '\0';
    // A message already shown or queued only takes the new id.
    CContextNode* parent = GetParent();
    // The text is looked up in ShowEnter, so an id stored after that is not displayed until the
    // show state is entered again.
    if (parent && GetStackPosition() < 0 && !parent->IsStartQueued(GetChildIndex()))
        CPlatformScreen::PostOwnStart(this, kStartLayer);
}

void CContextSystemMessage::Update()
{
    CContext::Update();
    UpdateState();
    if (m_messageHud)
        m_messageHud->Update();
}

void CContextSystemMessage::Render()
{
    if (m_messageHud)
        m_messageHud->Render();
}

void CContextSystemMessage::Activate(bool flag)
{
    CContext::Activate(flag);
    CContextNode* parent = GetParent();
    if (!flag) {
        if (parent)
            parent->PopModalLevel();
        return;
    }
    if (parent)
        parent->PushModalLevel(GetStackPosition());
    SetState(&m_show);
}

void CContextSystemMessage::ShowEnter()
{
    if (!m_messageHud)
        return;
    m_messageHud->Appear();
    // A key the table lacks shows the key itself.
    const char* text = m_messageId;
    if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
        dictionaries->LookupString(kTextTable, m_messageId, text);
    m_messageHud->SetControlText(kTextControl, text);
}

void CContextSystemMessage::ShowUpdate()
{
    if (!m_messageHud || !m_messageHud->IsAppearing())
        SetState(&m_wait);
}

void CContextSystemMessage::WaitUpdate()
{
    // A finish asked for while another context is on top waits here until this one is on top.
    if (IsFinishedWanted() && IsOnTop())
        SetState(&m_hide);
}

void CContextSystemMessage::HideEnter()
{
    if (m_messageHud)
        m_messageHud->Disappear();
}

void CContextSystemMessage::HideUpdate()
{
    // The stop waits for the disappear animation and for the top position; until both hold, the
    // test is repeated at the next update.
    if ((m_messageHud && m_messageHud->IsDisappearing()) || !IsOnTop())
        return;
    CPlatformScreen::PostOwnStop(this);
}
