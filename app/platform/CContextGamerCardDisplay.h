// Shows a player's gamer card through the user manager while the game
// waits: Show until the platform says the card is done, then Error (a
// pop-up) when the platform reported one. Tells the script "OnNextContext"
// when it goes.
#pragma once

#include <cstdint>

#include "app/context/CContextQORV.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdStateGraph.h"

class CContextGamerCardDisplay : public KdSingleton<CContextGamerCardDisplay>,
                                 public CContextQORV,
                                 public KdStateGraph {
public:
    static constexpr int32_t kStartLayer = 0;

    CContextGamerCardDisplay();
    ~CContextGamerCardDisplay() override = default;

    // Stores the player id (two halves) and posts the context's start.
    void Show(int32_t idLow, int32_t idHigh);

    void Update() override;
    // true enters Show; false leaves the state and raises "OnNextContext"
    // with the empty text.
    void Activate(bool flag) override;
    void SetForeground(bool flag) override;

    // The context's state word and the graph's state, told apart by argument.
    using CContext::SetState;
    using KdStateGraph::SetState;

    bool IsShowing() const { return KdStateGraph::GetState() == &m_show; }
    bool IsShowingError() const { return KdStateGraph::GetState() == &m_error; }
    int32_t GetIdLow() const { return m_idLow; }
    int32_t GetIdHigh() const { return m_idHigh; }

private:
    void ShowEnter();
    void ShowUpdate();
    void ShowExit();
    void ErrorEnter();
    void ErrorUpdate();

    KdState m_show;
    KdState m_error;
    int32_t m_idLow = 0;
    int32_t m_idHigh = 0;
};
