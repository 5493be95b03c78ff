#include "game/menus/listener/CInputListener.h"

#include "framework/core/KdLog.h"
#include "framework/media/KdInputManager.h"
#include "framework/media/KdUserCommandManager.h"
#include "game/menus/explanation/CExplanation.h"

CInputListener::CInputListener()
{
    m_listen.Init(this, nullptr, &CInputListener::ListenUpdate, nullptr);
    SetName(kName);
    // It only waits for a key: the hints of the context it waits over stay
    // shown (a title's "Validate" hint says which key ends the wait).
    SetGuideContinuity(true);
}

CInputListener::~CInputListener()
{
    LeaveState();
}

void CInputListener::Activate(bool flag)
{
    CContext::Activate(flag);
    if (flag)
        SetState(&m_listen);
    else
        LeaveState();
    // The explanation of the context below keeps playing above the listener.
    if (CExplanation* explanation = CExplanation::GetInstance())
        TransferChild(explanation, flag);
}

int32_t CInputListener::ChannelOf(const char* commandName)
{
    if (!commandName || !commandName[0])
        return kNoChannel;
    KdUserCommandManager* commands = KdUserCommandManager::GetInstance();
    return commands ? commands->GetBindingByName(commandName) : 0;
}

bool CInputListener::Play(const char* commandA, const char* commandB)
{
    m_channelA = ChannelOf(commandA);
    m_channelB = ChannelOf(commandB);
    CContextNode* parent = GetParent();
    if (!parent) {
        KdLog::Printf("CInputListener::Play: the listener belongs to no context");
        return false;
    }
    return parent->PostStart(GetChildIndex(), kLayer);
}

bool CInputListener::IsChannelPressed(int32_t channel) const
{
    // An empty name (-1), an unknown one (0) and a command bound to nothing
    // are never pressed.
    if (channel <= 0 || channel == KdUserCommandManager::kUnbound)
        return false;
    KdInputManager* input = KdInputManager::GetInstance();
    return input && input->IsPressed(channel, -1);
}

void CInputListener::ListenUpdate()
{
    if (!IsOnTop())
        return;
    if (IsFinishedWanted() || IsChannelPressed(m_channelA) || IsChannelPressed(m_channelB)) {
        if (CContextNode* parent = GetParent())
            parent->PopTop();
        return;
    }
    CContextNode::Update();
}
