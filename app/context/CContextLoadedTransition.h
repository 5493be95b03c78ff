// A loaded context that opens over another one: it may begin by fading out
// the sounds of the context beneath (transition flag 0) and end by bringing
// them back (transition flag 1).
#pragma once

#include "app/context/CContextLoaded.h"

class CContextLoadedTransition : public CContextLoaded {
public:
    CContextLoadedTransition();
    ~CContextLoadedTransition() override = default;

    bool IsIdle() const override;
    void OnUnloaded() override;
    void LoadEnter() override;

    virtual void TransitionInEnter();
    virtual void TransitionInUpdate();
    virtual void TransitionInExit();
    virtual void TransitionOutEnter();
    virtual void TransitionOutUpdate();
    virtual void TransitionOutExit() {}

    // Concrete contexts call this from their activation: the transition-in
    // when flag 0 is set, else the load at once.
    void EnterFirstState();
    void EnterTransitionInState() { SetState(&m_transitionInState); }
    void EnterTransitionOutState() { SetState(&m_transitionOutState); }
    const KdState* GetTransitionInState() const { return &m_transitionInState; }
    const KdState* GetTransitionOutState() const { return &m_transitionOutState; }

    // The wanted background music of the nearest context below that has players; "" when none.
    const char* GetWantedBGMBelow() const;
    void SetUnbindBelowWhileLoading(bool flag) { m_unbindBelowWhileLoading = flag; }

private:
    CContextQORV* FindBelowWithPlayers() const;

    KdState m_transitionInState;
    KdState m_transitionOutState;
    uint8_t m_unbindBelowWhileLoading = 0;
};
