// The framework's state machine: a graph is idle or in one state, and each
// state is a record of three member callbacks of the graph's owner.
#pragma once

#include <type_traits>

class KdStateGraph;

class KdState {
public:
    using Callback = void (KdStateGraph::*)();

    // Fills the record with callbacks of Owner (a class derived from
    // KdStateGraph); a null callback is skipped when its turn comes.
    template <class Owner>
    void Init(Owner* owner, std::type_identity_t<void (Owner::*)()> enter,
              std::type_identity_t<void (Owner::*)()> update, std::type_identity_t<void (Owner::*)()> exit)
    {
        m_owner = owner;
        m_enter = static_cast<Callback>(enter);
        m_update = static_cast<Callback>(update);
        m_exit = static_cast<Callback>(exit);
    }

private:
    friend class KdStateGraph;
    void Call(Callback callback) const
    {
        if (callback && m_owner)
            (m_owner->*callback)();
    }

    KdStateGraph* m_owner = nullptr;
    Callback m_enter = nullptr;
    Callback m_update = nullptr;
    Callback m_exit = nullptr;
};

class KdStateGraph {
public:
    KdStateGraph() = default;
    ~KdStateGraph() = default;

    // Leaves the current state (its Exit), makes state current, then runs its
    // Enter. Setting the current state again runs its Exit and Enter.
    void SetState(KdState* state)
    {
        LeaveState();
        m_current = state;
        if (state)
            state->Call(state->m_enter);
    }
    void LeaveState()
    {
        KdState* state = m_current;
        if (!state)
            return;
        state->Call(state->m_exit);
        // An Exit that set another state leaves that state current.
        if (m_current == state)
            m_current = nullptr;
    }
    void UpdateState()
    {
        if (m_current)
            m_current->Call(m_current->m_update);
    }
    bool IsIdle() const { return m_current == nullptr; }
    const KdState* GetState() const { return m_current; }

private:
    KdState* m_current = nullptr;
};
