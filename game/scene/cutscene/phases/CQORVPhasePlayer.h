// Phase players decide which sequences of a cutscene play, in which order,
// and what happens between them. The cutscene player owns one of each kind
// for its whole life and hands a cutscene's sequences to one of them: the
// simple player plays "Simple"; the quick-time-event player plays
// "Progress0", "Progress1", ... with a timed input near the end of each.
#pragma once

#include "framework/core/KdStateGraph.h"

class CQORVPhasePlayerHost;

class CQORVPhasePlayer {
public:
    explicit CQORVPhasePlayer(CQORVPhasePlayerHost* host) : m_host(host) {}
    virtual ~CQORVPhasePlayer() = default;
    CQORVPhasePlayer(const CQORVPhasePlayer&) = delete;
    CQORVPhasePlayer& operator=(const CQORVPhasePlayer&) = delete;

    virtual void Load() {}
    virtual void Unload() {}
    virtual void Start() {}
    virtual void Stop() {}
    virtual void Update() {}
    virtual void Render() {}
    // Plays the sequence on the host; false when the timeline lacks it.
    virtual bool PlayPhase(const char* name);
    virtual void SetPaused(bool) {}
    virtual void SetForeground(bool) {}

    // The cutscene may end once the sequence it plays ends.
    bool IsDone() const { return m_done; }
    CQORVPhasePlayerHost* GetHost() const { return m_host; }

protected:
    CQORVPhasePlayerHost* m_host;
    bool m_done = false;
};

// Plays the single sequence "Simple"; the cutscene may end with it.
class CQORVPhasePlayerSimple : public CQORVPhasePlayer, public KdStateGraph {
public:
    static constexpr const char* kSequence = "Simple";

    explicit CQORVPhasePlayerSimple(CQORVPhasePlayerHost* host);

    void Start() override { SetState(&m_simple); }
    void Stop() override { LeaveState(); }
    void Update() override { UpdateState(); }

private:
    void SimpleEnter();

    KdState m_simple;
};
