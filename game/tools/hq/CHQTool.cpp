/*
 * Runs the states shared by the HQ tools. Opening updates the component until it is ready, Waiting
 * holds until the player is on top and in its run state and then calls the tool's Finish, which
 * starts the work, and Closing updates the component until it is idle and stops the tool. The
 * working states belong to the derived tools, which come back through EnterClosingState.
 */
#include "game/tools/hq/CHQTool.h"

#include "game/components/core/CComponent.h"
#include "game/components/manager/CComponentManager.h"
#include "game/tools/hq/CHQToolPlayer.h"

CHQTool::CHQTool(const char* name, int32_t componentIndex) : m_name(name)
{
    m_openingState.Init(this, nullptr, &CHQTool::OpeningUpdate, nullptr);
    m_waitingState.Init(this, &CHQTool::WaitingEnter, &CHQTool::WaitingUpdate, nullptr);
    m_closingState.Init(this, &CHQTool::ClosingEnter, &CHQTool::ClosingUpdate, nullptr);
    if (CComponentManager* manager = CComponentManager::GetInstance())
        m_component = manager->GetComponent(componentIndex);
}

bool CHQTool::IsPlayerOnTop()
{
    const CHQToolPlayer* player = CHQToolPlayer::GetInstance();
    return player && player->IsOnTop();
}

void CHQTool::Start()
{
    CHQToolPlayer* player = CHQToolPlayer::GetInstance();
    if (m_component) {
        m_component->SetOwner(player, player ? player->GetGuideLayout() : nullptr);
        m_component->Start();
    }
    // A request left from the previous use would otherwise send Waiting straight to Closing.
    m_finishRequested = false;
    EnterOpeningState();
}

void CHQTool::Render()
{
    if (m_component && m_component->IsRunning())
        m_component->Render();
}

void CHQTool::Pause(bool flag)
{
    if (m_component)
        m_component->Pause(flag);
}

void CHQTool::SetForeground(bool flag)
{
    if (m_component)
        m_component->SetForeground(flag);
}

bool CHQTool::CanCancel() const
{
    return m_component && m_component->CanCancel();
}

void CHQTool::OpeningUpdate()
{
    // With nothing to open there is nothing to wait for.
    if (!m_component) {
        EnterWaitingState();
        return;
    }
    m_component->Update();
    if (m_component->IsReady())
        EnterWaitingState();
}

void CHQTool::WaitingEnter()
{
    if (m_component)
        m_component->SetAdvance(true);
}

void CHQTool::WaitingUpdate()
{
    if (!IsPlayerOnTop())
        return;
    // Tested before the run state, so a tool asked to finish early closes without entering its
    // working state.
    if (m_finishRequested) {
        EnterClosingState();
        return;
    }
    const CHQToolPlayer* player = CHQToolPlayer::GetInstance();
    if (player && player->IsInRunState())
        Finish();
}

void CHQTool::ClosingEnter()
{
    if (m_component)
        m_component->RequestClose(true);
}

void CHQTool::ClosingUpdate()
{
    // Without a component the first update already ends the closing.
    if (m_component) {
        m_component->Update();
        if (!m_component->IsIdle())
            return;
    }
    Stop();
}
