/*
 * Opens the trophy manager's display on activation, polls it in each update and posts its own stop
 * once the display is done; deactivation closes it and then raises the script event. Without a
 * trophy manager the first update already posts the stop.
 */
#include "app/platform/CContextTrophyDisplay.h"

#include "app/context/CQORVContextManager.h"
#include "app/platform/CPlatformScreen.h"
#include "app/platform/KdTrophyManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

CContextTrophyDisplay::CContextTrophyDisplay()
{
    SetName("TrophyDisplay");
}

void CContextTrophyDisplay::Play(bool now)
{
    CQORVContextManager* manager = CQORVContextManager::GetInstance();
    const int32_t after = (!now && manager) ? manager->GetContextAboveCurrentArea() : -1;
    // A negative value stands for a start at once. PostStartAfter finds this context by its child
    // index on the manager, so that path is taken only when the manager is the parent.
    if (after < 0 || GetParent() != manager) {
        CPlatformScreen::PostOwnStart(this, kStartLayer);
        return;
    }
    manager->PostStartAfter(GetChildIndex(), after, kStartLayer);
}

void CContextTrophyDisplay::Update()
{
    CContextQORV::Update();
    KdTrophyManager* trophies = KdTrophyManager::GetInstance();
    if (trophies)
        trophies->UpdateDisplay();
    if (!trophies || trophies->IsDisplayDone())
        CPlatformScreen::PostOwnStop(this);
}

void CContextTrophyDisplay::Activate(bool flag)
{
    KdTrophyManager* trophies = KdTrophyManager::GetInstance();
    if (flag) {
        CContextQORV::Activate(true);
        CPlatformScreen::MakeEventContext(this);
        if (trophies)
            trophies->OpenDisplay();
        return;
    }
    if (trophies)
        trophies->CloseDisplay();
    CContextQORV::Activate(false);
    KdLSVirtualMachineQORV::RaiseOnNextContext(this, "");
}

void CContextTrophyDisplay::SetForeground(bool flag)
{
    CContextQORV::SetForeground(flag);
    if (flag)
        CPlatformScreen::MakeEventContext(this);
}
