/*
 * Routes the phases' sounds to the sound manager and its music player, and does nothing while
 * either is absent.
 */
#include "game/scene/cutscene/phases/CQORVPhasePlayerHost.h"

#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/QORVSoundManager.h"

void CQORVPhasePlayerHost::PlaySFX(const char* name)
{
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->PlaySFX(name, false, false);
}

void CQORVPhasePlayerHost::PlayMusic(const char* name, bool loop)
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    KdSoundPlayerOne* music = sound ? sound->GetBGMPlayer() : nullptr;
    if (!music)
        return;
    // The loop flag is set before Play, so that the new sound starts with it.
    music->SetLoop(loop);
    music->Play(name);
}

void CQORVPhasePlayerHost::StopMusic()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    if (KdSoundPlayerOne* music = sound ? sound->GetBGMPlayer() : nullptr)
        music->StopAll();
}
