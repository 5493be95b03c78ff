#include "framework/media/QORVSoundManager.h"

void QORVSoundManager::Start()
{
    m_started = true;
}

void QORVSoundManager::Stop()
{
    m_started = false;
}

void QORVSoundManager::Update()
{
}

void QORVSoundManager::Shutdown()
{
    m_started = false;
}
