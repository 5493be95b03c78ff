/*
 * Runs the platform's gamer card as a context with two states. Show stores the player id and posts
 * the start; activation then enters the show state, which opens the card and polls it on each
 * update. A clean finish posts the context's stop, while an error first leads to a pop-up.
 * Deactivation leaves the current state and then informs the script.
 */
#include "app/platform/CContextGamerCardDisplay.h"

#include "app/platform/CPlatformScreen.h"
#include "app/platform/CPopupServices.h"
#include "app/platform/KdUserManager.h"
#include "framework/core/KdLog.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

CContextGamerCardDisplay::CContextGamerCardDisplay()
{
    SetName("GamerCardDisplay");
    m_show.Init(this, &CContextGamerCardDisplay::ShowEnter, &CContextGamerCardDisplay::ShowUpdate,
                &CContextGamerCardDisplay::ShowExit);
    m_error.Init(this, &CContextGamerCardDisplay::ErrorEnter, &CContextGamerCardDisplay::ErrorUpdate,
                 nullptr);
}

void CContextGamerCardDisplay::Show(int32_t idLow, int32_t idHigh)
{
    // The id is stored before the start is posted, because ShowEnter reads it on activation.
    m_idLow = idLow;
    m_idHigh = idHigh;
    CPlatformScreen::PostOwnStart(this, kStartLayer);
}

void CContextGamerCardDisplay::Update()
{
    CContextQORV::Update();
    UpdateState();
}

void CContextGamerCardDisplay::Activate(bool flag)
{
    if (flag) {
        CContextQORV::Activate(true);
        CPlatformScreen::MakeEventContext(this);
        SetState(&m_show);
        return;
    }
    // The state is left first, so a card still open is closed by ShowExit before the script hears
    // that the context has gone.
    LeaveState();
    CContextQORV::Activate(false);
    KdLSVirtualMachineQORV::RaiseOnNextContext(this, "");
}

void CContextGamerCardDisplay::SetForeground(bool flag)
{
    CContextQORV::SetForeground(flag);
    // Claims the events again, since another context may have taken them while this one was in the
    // background.
    if (flag)
        CPlatformScreen::MakeEventContext(this);
}

void CContextGamerCardDisplay::ShowEnter()
{
    if (KdUserManager* users = KdUserManager::GetInstance())
        users->ShowGamerCard(users->GetActiveUser(), m_idLow, m_idHigh);
}

void CContextGamerCardDisplay::ShowUpdate()
{
    KdUserManager* users = KdUserManager::GetInstance();
    // Without a user manager nothing could ever report the card as done, so the code falls through
    // to the stop instead of waiting forever.
    if (users) {
        users->UpdateGamerCard();
        if (!users->IsGamerCardDone())
            return;
        if (users->HasGamerCardError()) {
            SetState(&m_error);
            return;
        }
    }
    CPlatformScreen::PostOwnStop(this);
}

void CContextGamerCardDisplay::ShowExit()
{
    if (KdUserManager* users = KdUserManager::GetInstance())
        users->CloseGamerCard();
}

void CContextGamerCardDisplay::ErrorEnter()
{
    KdUserManager* users = KdUserManager::GetInstance();
    const char* text = users ? users->GetGamerCardErrorText() : nullptr;
    // A platform may report an error without a text: nothing to show then.
    if (!text) {
        KdLog::Printf("CContextGamerCardDisplay::ErrorEnter: the gamer card failed without an error text\n");
        return;
    }
    if (CPopupServices* popup = CPopupServices::Get())
        popup->Play(CPopupServices::kModeOk, text, text);
}

void CContextGamerCardDisplay::ErrorUpdate()
{
    // While the pop-up lies above, this context is not on top and waits. If no pop-up was shown,
    // nothing from here covers it, so the stop can follow at the next update.
    if (IsOnTop())
        CPlatformScreen::PostOwnStop(this);
}
