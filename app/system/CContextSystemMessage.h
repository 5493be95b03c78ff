// A one-line platform message over a frozen game: started at the top layer,
// it holds a modal level at its own stack position and runs Show (the HUD
// "HSystemMessage" appears with the text found under the message id in the
// user interface's text table), Wait (until it is asked to finish) and Hide
// (the HUD disappears, then the context stops itself).
#pragma once

#include <cstdint>

#include "app/context/CContext.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"

class CSystemMessageHud;

class CContextSystemMessage : public CContext,
                              public KdSingleton<CContextSystemMessage>,
                              public KdStateGraph {
public:
    static constexpr int32_t kStartLayer = 8;
    static constexpr int32_t kMessageIdSize = 64;
    static constexpr int32_t kHudSize = 1280;
    static constexpr const char* kHudName = "HSystemMessage";
    static constexpr const char* kTextControl = "Message_Text";
    // The user interface's text table.
    static constexpr const char* kTextTable = "Menu";

    // Fills the controller-connection request's hook with Show.
    CContextSystemMessage();
    // Destroys the HUD and empties the request's hook.
    ~CContextSystemMessage() override;

    // Made by the boot job, destroyed at its unload.
    void CreateHud();
    void DestroyHud();

    // Copies the id (cut to 63 characters, logged) and posts the start.
    void Show(const char* messageId);

    // Its children, the state graph, then the HUD.
    void Update() override;
    void Render() override;
    bool IsLoading() const override { return m_busy != 0; }
    // true pushes the modal level at its position and enters Show; false
    // pops the level.
    void Activate(bool flag) override;
    CContextRole GetContextRole() const override { return CContextRole_SystemMessage; }

    // The context's state word and the graph's state, told apart by argument.
    using CContext::SetState;
    using KdStateGraph::SetState;

    const char* GetMessageId() const { return m_messageId; }
    CSystemMessageHud* GetHud() const { return m_messageHud; }
    bool IsShowing() const { return KdStateGraph::GetState() == &m_show; }
    bool IsWaiting() const { return KdStateGraph::GetState() == &m_wait; }
    bool IsHiding() const { return KdStateGraph::GetState() == &m_hide; }

private:
    static void ShowMessageHook(const char* messageId);

    void ShowEnter();
    void ShowUpdate();
    void WaitUpdate();
    void HideEnter();
    void HideUpdate();

    CSystemMessageHud* m_messageHud = nullptr;
    char m_messageId[kMessageIdSize] = {};
    uint8_t m_busy = 0;
    KdState m_show;
    KdState m_wait;
    KdState m_hide;
};
