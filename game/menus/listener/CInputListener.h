// The input listener ("InputListener"): the game waits until the player
// presses one of two user commands. While it is the top context nothing
// below it updates, except the explanation screen, which it borrows from
// the context below so that the explanation goes on over the frozen game;
// a press of either command, or its finishing, pops it.
#pragma once

#include <cstdint>

#include "app/context/CContext.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"

class CInputListener : public KdSingleton<CInputListener>, public CContext, public KdStateGraph {
public:
    static constexpr const char* kName = "InputListener";
    // The channel of an empty command name: never pressed.
    static constexpr int32_t kNoChannel = -1;
    static constexpr int32_t kLayer = 2;

    // A child of the context manager.
    CInputListener();
    ~CInputListener() override;
    // The context's state word and the graph's state share their names.
    using CContext::GetState;
    using CContext::SetState;
    using KdStateGraph::SetState;

    void Update() override { UpdateState(); }
    void Activate(bool flag) override;

    // Each channel that of the named command (0 when no command has the
    // name, -1 for an empty name); the start queued at layer 2.
    bool Play(const char* commandA, const char* commandB);
    // The channel of a command name as Play takes it.
    static int32_t ChannelOf(const char* commandName);
    int32_t GetChannelA() const { return m_channelA; }
    int32_t GetChannelB() const { return m_channelB; }
    bool IsListening() const { return KdStateGraph::GetState() == &m_listen; }

private:
    void ListenUpdate();
    bool IsChannelPressed(int32_t channel) const;

    KdState m_listen;
    int32_t m_channelA = kNoChannel;
    int32_t m_channelB = kNoChannel;
};
