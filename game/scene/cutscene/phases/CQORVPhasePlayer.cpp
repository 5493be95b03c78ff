/*
 * Passes a phase to the host as a sequence, and runs a one-state graph for the single-sequence
 * player.
 */
#include "game/scene/cutscene/phases/CQORVPhasePlayer.h"

#include "game/scene/cutscene/phases/CQORVPhasePlayerHost.h"

bool CQORVPhasePlayer::PlayPhase(const char* name)
{
    return m_host && m_host->PlaySequence(name);
}

CQORVPhasePlayerSimple::CQORVPhasePlayerSimple(CQORVPhasePlayerHost* host) : CQORVPhasePlayer(host)
{
    m_simple.Init(this, &CQORVPhasePlayerSimple::SimpleEnter, nullptr, nullptr);
}

void CQORVPhasePlayerSimple::SimpleEnter()
{
    // Set whatever PlayPhase returns, so a missing sequence cannot hold up the end.
    m_done = true;
    PlayPhase(kSequence);
}
