/*
 * Lends the context its sound players while it is active: activation records each player's present
 * owner and names this context instead, and deactivation puts the recorded owner back.
 */
#include "app/context/CContextQORV.h"

#include <initializer_list>

#include "app/context/CContextSoundPlayer.h"

namespace {

void TakePlayer(CContextSoundPlayer* player, CContext*& savedOwner, CContext* context)
{
    if (!player)
        return;
    // The old owner is read before it is overwritten. Activations and deactivations must
    // alternate, because a second take in a row would record this context as its own predecessor.
    savedOwner = player->GetOwner();
    player->SetOwner(context);
}

void GiveBackPlayer(CContextSoundPlayer* player, CContext*& savedOwner)
{
    if (!player)
        return;
    player->SetOwner(savedOwner);
    savedOwner = nullptr;
}

} // namespace

void CContextQORV::Activate(bool flag)
{
    CContextGuided::Activate(flag);
    if (flag) {
        TakePlayer(m_ambiencePlayer, m_savedAmbienceOwner, this);
        TakePlayer(m_bgmPlayer, m_savedBgmOwner, this);
        TakePlayer(m_ambienceSfxPlayer, m_savedAmbienceSfxOwner, this);
    } else {
        GiveBackPlayer(m_ambiencePlayer, m_savedAmbienceOwner);
        GiveBackPlayer(m_bgmPlayer, m_savedBgmOwner);
        GiveBackPlayer(m_ambienceSfxPlayer, m_savedAmbienceSfxOwner);
    }
}

bool CContextQORV::AcceptsRequest(int32_t kind) const
{
    if (kind == ContextRequestKind_Game)
        return true;
    // A context without players, such as one never given any, leaves sound requests to others.
    if (kind == ContextRequestKind_SoundPlayer)
        return HasAnyPlayer();
    return CContextGuided::AcceptsRequest(kind);
}

void CContextQORV::SetSoundsPaused(bool paused)
{
    for (CContextSoundPlayer* player : {m_ambiencePlayer, m_ambienceSfxPlayer, m_bgmPlayer}) {
        if (player)
            player->PauseForOwner(this, paused);
    }
}
