/*
 * Starts and stops itself by posted requests and, given a parent, holds a modal level on it:
 * Activate(true) pushes the level and Activate(false) pops it.
 */
#include "app/system/CContextSystem.h"

#include "app/platform/CPlatformScreen.h"

CContextSystem::CContextSystem()
{
    SetName("ContextSystem");
}

void CContextSystem::Start()
{
    CPlatformScreen::PostOwnStart(this, kStartLayer);
}

void CContextSystem::Update()
{
    CContext::Update();
    if (IsFinishedWanted())
        CPlatformScreen::PostOwnStop(this);
}

void CContextSystem::Activate(bool flag)
{
    CContext::Activate(flag);
    CContextNode* parent = GetParent();
    if (!parent)
        return;
    if (flag)
        parent->PushModalLevel(GetStackPosition());
    else
        parent->PopModalLevel();
}
