/*
 * Registers itself as the sound manager's mini-game screen while alive, and on destruction
 * withdraws only its own registration.
 */
#include "game/exploration/CMiniGameInteraction.h"

#include "framework/media/QORVSoundManager.h"

CMiniGameInteraction::CMiniGameInteraction()
{
    QORVSoundManager::SetMiniGameScreen(this);
}

CMiniGameInteraction::~CMiniGameInteraction()
{
    if (QORVSoundManager::GetMiniGameScreen() == this)
        QORVSoundManager::SetMiniGameScreen(nullptr);
}
