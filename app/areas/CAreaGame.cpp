#include "app/areas/CAreaGame.h"

#include "app/context/CContextManager.h"
#include "framework/core/KdBootManager.h"

CAreaGame::CAreaGame()
{
    SetName("AreaGame");
}

void CAreaGame::Init()
{
    const char* saveName = nullptr;
    KdBootManager::GetString("DebugGameSaveName", saveName, "");
}

void CAreaGame::Activate(bool flag)
{
    CContextQORV::Activate(flag);
    m_stopPosted = false;
}

void CAreaGame::Update()
{
    CContextQORV::Update();
    if (m_stopPosted || !GetParent() || GetStackPosition() < 0)
        return;
    m_stopPosted = GetParent()->PostStop(GetChildIndex());
}

void CreateAreaGame()
{
    if (!CAreaGame::GetInstance())
        new CAreaGame();
}

void DestroyAreaGame()
{
    delete CAreaGame::GetInstance();
}
