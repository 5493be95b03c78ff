/*
 * Puts two optional fades around the loaded context's life, handing screen and sound over from the
 * context below and back again. Flag 0 places TransitionIn before the load: it fades the screen
 * and the lower players down, then pauses those players. Flag 1 places TransitionOut after the
 * unload, where the lower players are restarted and the screen fades in. The context ends by
 * posting its stop to the parent, directly from OnUnloaded or once the last fade is over.
 */
#include "app/context/CContextLoadedTransition.h"

#include <initializer_list>

#include "app/context/CContextSoundPlayer.h"
#include "app/screens/CFade.h"

namespace {

constexpr float kBlack[3] = {0.0f, 0.0f, 0.0f};

} // namespace

CContextLoadedTransition::CContextLoadedTransition()
{
    m_transitionInState.Init(this, &CContextLoadedTransition::TransitionInEnter,
                             &CContextLoadedTransition::TransitionInUpdate,
                             &CContextLoadedTransition::TransitionInExit);
    m_transitionOutState.Init(this, &CContextLoadedTransition::TransitionOutEnter,
                              &CContextLoadedTransition::TransitionOutUpdate,
                              &CContextLoadedTransition::TransitionOutExit);
}

bool CContextLoadedTransition::IsIdle() const
{
    const KdState* state = GetLoadedState();
    return CContextLoaded::IsIdle() && state != &m_transitionInState && state != &m_transitionOutState;
}

void CContextLoadedTransition::EnterFirstState()
{
    // Without the flag the load starts at once, and the screen and the lower players are not faded
    // down by this class.
    if (GetTransitionFlag(0))
        EnterTransitionInState();
    else
        EnterLoadState();
}

CContextQORV* CContextLoadedTransition::FindBelowWithPlayers() const
{
    return dynamic_cast<CContextQORV*>(FindContextBelowAccepting(ContextRequestKind_SoundPlayer));
}

const char* CContextLoadedTransition::GetWantedBGMBelow() const
{
    auto* below = dynamic_cast<CContextLoaded*>(FindContextBelowAccepting(ContextRequestKind_SoundPlayer));
    return below ? below->GetWantedBGM() : "";
}

void CContextLoadedTransition::LoadEnter()
{
    // Done before the base handler, which may already start loading on another thread.
    if (m_unbindBelowWhileLoading)
        CContextLoadedServices::Get().UnbindSceneOf(
            FindContextBelowAccepting(ContextRequestKind_SceneInteraction));
    CContextLoaded::LoadEnter();
}

void CContextLoadedTransition::OnUnloaded()
{
    // Undoes the unbinding of LoadEnter under the same option. The option must keep its value
    // between the two, or a scene would stay unbound or be restored without having been released.
    if (m_unbindBelowWhileLoading)
        CContextLoadedServices::Get().RebindSceneOf(
            FindContextBelowAccepting(ContextRequestKind_SceneInteraction));
    if (GetTransitionFlag(1)) {
        EnterTransitionOutState();
        return;
    }
    if (CContextNode* parent = GetParent())
        parent->PostStop(GetChildIndex());
}

void CContextLoadedTransition::TransitionInEnter()
{
    SetState(kStateInactive);
    if (CFade* fade = CFade::GetInstance()) {
        fade->PrepareFadeOut(kFadeDuration, kBlack);
        fade->Start();
    }
    if (CContextQORV* below = FindBelowWithPlayers()) {
        for (CContextSoundPlayer* player :
             {below->GetAmbiencePlayer(), below->GetAmbienceSfxPlayer(), below->GetBgmPlayer()}) {
            if (player && !player->IsPaused())
                player->FadeVolumeTo(0.0f, true, -1.0f);
        }
    }
}

void CContextLoadedTransition::TransitionInUpdate()
{
    CFade* fade = CFade::GetInstance();
    if ((fade && fade->IsFading()) || !ArePlayersDone() || HasActiveChildren() || IsGuideBusy())
        return;
    // The context directly below must not be held under a modal level of its
    // parent while it still has children of its own.
    CContext* below = GetContextBelow();
    // With the lower context at position 1 and a modal level of 2, the load waits while that
    // context has active children; with a modal level of 1 it goes ahead.
    if (below && below->HasActiveChildren() && below->GetStackPosition() < GetParent()->GetModalLevel())
        return;
    EnterLoadState();
}

void CContextLoadedTransition::TransitionInExit()
{
    if (CContextQORV* below = FindBelowWithPlayers()) {
        for (CContextSoundPlayer* player :
             {below->GetAmbiencePlayer(), below->GetAmbienceSfxPlayer(), below->GetBgmPlayer()}) {
            // Paused on leaving the state rather than on entering it, which would cut off the fade
            // to silence.
            if (player)
                player->SetPaused(true);
        }
    }
}

void CContextLoadedTransition::TransitionOutEnter()
{
    SetState(kStateInactive);
    if (CFade* fade = CFade::GetInstance()) {
        fade->PrepareFadeIn(false, kFadeDuration, kBlack);
        fade->Start();
    }
    CContextQORV* below = FindBelowWithPlayers();
    if (below) {
        // The last argument stops a player that has no wanted sound, so one shared with this
        // context does not go on playing this context's sound.
        RestartPlayer(below->GetAmbiencePlayer(), below->GetSoundVolume(), true, true);
        RestartPlayer(below->GetAmbienceSfxPlayer(), below->GetSoundVolume(), true, true);
        if (CContextSoundPlayer* bgm = below->GetBgmPlayer()) {
            // A shared music player may still want this context's track. RestartPlayer plays
            // whatever is wanted, so the lower context's choice has to be put back first.
            bgm->SetWantedSound(GetWantedBGMBelow());
            RestartPlayer(bgm, below->GetSoundVolume(), false, true);
        }
    }
    struct Pair {
        CContextSoundPlayer* own;
        CContextSoundPlayer* below;
    };
    const Pair pairs[] = {
        {GetAmbiencePlayer(), below ? below->GetAmbiencePlayer() : nullptr},
        {GetAmbienceSfxPlayer(), below ? below->GetAmbienceSfxPlayer() : nullptr},
        {GetBgmPlayer(), below ? below->GetBgmPlayer() : nullptr},
    };
    for (const Pair& pair : pairs) {
        // A player shared with the context below has just been restarted for it and must keep
        // playing. With no context below, the other side is null and each player that is set gets
        // stopped.
        if (pair.own && pair.own != pair.below)
            pair.own->Stop();
    }
}

void CContextLoadedTransition::TransitionOutUpdate()
{
    CFade* fade = CFade::GetInstance();
    if ((fade && fade->IsFading()) || !ArePlayersDone())
        return;
    // The stop waits for the fade in, so this context stays in place until the screen is clear and
    // its players have settled.
    if (CContextNode* parent = GetParent())
        parent->PostStop(GetChildIndex());
    if (fade)
        fade->Stop();
}
