/*
 * Turns sound names into bank files and plays the sub-sound found there on an FMOD channel. Create
 * takes a sound from the manager's pool and runs Init and Load, which fetch the sub-sound from the
 * sound's own bank or a shared one; Release undoes this in reverse. Play hands the channel a
 * pointer to the sound, through which FMOD's end callback reaches OnChannelEnd and clears the
 * playing state. The control methods touch the channel only while m_playing is set.
 */
#include "framework/media/KdSound.h"

#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSoundManager.h"
#include "platform/sound/Fmod.h"

#include <cstring>

namespace {

constexpr char kExtension[] = "fsb";

FMOD_RESULT OnEnd(FMOD::Channel* channel, FMOD_CHANNEL_CALLBACKTYPE type, void*, void*)
{
    // FMOD sends other channel events through the same callback; only the end matters here.
    if (type != FMOD_CHANNEL_CALLBACKTYPE_END)
        return FMOD_OK;
    void* userData = nullptr;
    channel->getUserData(&userData);
    if (KdSound* sound = static_cast<KdSound*>(userData))
        sound->OnChannelEnd(channel);
    return FMOD_OK;
}

// A part of a sound name that becomes one folder or file name.
bool IsPathComponent(const char* text, size_t length)
{
    // The length is passed because a prefix ends inside the name, without a terminator of its own.
    // Empty text, "." and ".." do not name an entry of the folder.
    if (length == 0 || (length == 1 && text[0] == '.') || (length == 2 && text[0] == '.' && text[1] == '.'))
        return false;
    for (size_t i = 0; i < length; ++i) {
        // A separator or a drive colon would turn the one component into several.
        if (text[i] == '/' || text[i] == '\\' || text[i] == ':')
            return false;
    }
    return true;
}

FMOD::System* SoundSystem()
{
    KdSoundManager* manager = KdSoundManager::GetInstance();
    return manager ? manager->GetSystem() : nullptr;
}

} // namespace

// On false both output strings are left untouched. Only the name is checked; the folder may
// consist of several parts and is used as given.
bool KdSound::BuildPath(const char* folder, const char* name, int32_t pathMode, KdString& folderPath,
                        KdString& fileName)
{
    // A null name becomes an empty one, which each path mode then refuses.
    const char* soundName = name ? name : "";
    const char* soundFolder = folder ? folder : "";
    const char* underscore = std::strchr(soundName, '_');
    switch (pathMode) {
    case kPathFolder:
        if (!IsPathComponent(soundName, std::strlen(soundName)))
            return false;
        folderPath.Assign(soundFolder);
        fileName.Format("%s.%s", soundName, kExtension);
        return true;
    case kPathSubFolder: {
        if (!underscore)
            return false;
        // Cut at the first '_' only: "boss_hit_2" in the folder "SE" gives "Sound/SE/boss" and
        // "hit_2.fsb". "_hit" and "boss_" are refused, since one of their parts is empty.
        const size_t prefixLength = size_t(underscore - soundName);
        const char* rest = underscore + 1;
        if (!IsPathComponent(soundName, prefixLength) || !IsPathComponent(rest, std::strlen(rest)))
            return false;
        folderPath.Format("Sound/%s/%.*s", soundFolder, int(prefixLength), soundName);
        fileName.Format("%s.%s", rest, kExtension);
        return true;
    }
    case kPathPlayer:
        if (!IsPathComponent(soundName, std::strlen(soundName)))
            return false;
        folderPath.Format("Sound/%s", soundFolder);
        fileName.Format("%s.%s", soundName, kExtension);
        return true;
    }
    return false;
}

KdSound* KdSound::Create(const char* folder, const char* name, bool is3D, bool stream, bool subFolder,
                         KdSoundBank* sharedBank)
{
    KdSoundManager* manager = KdSoundManager::GetInstance();
    KdAllocationPool<KdSound>* pool = manager ? manager->GetSoundPool() : nullptr;
    if (!pool) {
        KdLog::Printf("KdSound::Create: \"%s\": no sound pool\n", name ? name : "");
        return nullptr;
    }
    // A name without '_' has no sub-folder: it is looked up in the player's
    // own folder.
    const bool hasPrefix = name && std::strchr(name, '_');
    const int32_t pathMode = subFolder && hasPrefix ? kPathSubFolder : kPathPlayer;
    KdStringCopy folderPath;
    KdStringCopy fileName;
    // Built here only to test the name before a pool element is taken; Init builds the path again.
    // With a shared bank the name selects a sub-sound, so the path rules do not apply.
    if (!sharedBank && !BuildPath(folder, name, pathMode, folderPath, fileName)) {
        KdLog::Printf("KdSound::Create: \"%s\" cannot name a sound file\n", name ? name : "");
        return nullptr;
    }
    KdSound* sound = pool->Allocate();
    if (!sound)
        return nullptr;
    // Cleared before Init because Load does not touch m_channel and would leave an old one in
    // place.
    sound->m_bankInUse = nullptr;
    sound->m_fmodSound = nullptr;
    sound->m_channel = nullptr;
    // The result is dropped on purpose: a sound without a bank is still returned, and Play then
    // does nothing.
    sound->Init(folder, name, is3D, stream, pathMode, sharedBank);
    return sound;
}

bool KdSound::Init(const char* folder, const char* name, bool is3D, bool stream, int32_t pathMode,
                   KdSoundBank* sharedBank)
{
    m_name.Assign(name ? name : "");
    if (sharedBank)
        return Load(nullptr, is3D, stream, sharedBank);
    KdStringCopy folderPath;
    KdStringCopy fileName;
    KdFileManager* files = KdFileManager::GetInstance();
    KdStringCopy fullPath;
    if (BuildPath(folder, name, pathMode, folderPath, fileName) && files) {
        const char* found = files->FindFile(folderPath.GetText(), fileName.GetText(), true);
        fullPath.Assign(found ? found : "");
    }
    if (fullPath.IsEmpty())
        KdLog::Printf("KdSound::Init: \"%s\": no bank \"%s\" in \"%s\"\n", m_name.GetText(),
                      fileName.GetText(), folderPath.GetText());
    // Called even with an empty path, because Load also closes the sound's own bank and resets the
    // playing state.
    return Load(fullPath.GetText(), is3D, stream, nullptr);
}

bool KdSound::Load(const char* path, bool is3D, bool stream, KdSoundBank* sharedBank)
{
    if (sharedBank) {
        m_bankInUse = sharedBank;
        m_fmodSound = sharedBank->GetSubSound(m_name.GetText());
    } else {
        // A path the search did not find is not opened: the sound is silent.
        if (path && *path)
            m_ownBank.Open(path, is3D, stream);
        else
            m_ownBank.Close();
        // This address doubles as the ownership mark: Release closes the bank only when
        // m_bankInUse points to m_ownBank.
        m_bankInUse = &m_ownBank;
        m_fmodSound = m_ownBank.GetFirstSubSound();
    }
    m_paused = false;
    m_playing = false;
    m_loop = false;
    m_volume = 1.0f;
    // Zero stays in place when there is no sub-sound to ask for its default.
    m_defaultFrequency = 0.0f;
    if (m_fmodSound)
        m_fmodSound->getDefaults(&m_defaultFrequency, nullptr, nullptr, nullptr);
    return m_fmodSound != nullptr;
}

void KdSound::Release(KdSound* sound)
{
    if (!sound)
        return;
    // A channel still playing would point back at a pooled sound.
    sound->Stop();
    if (sound->m_bankInUse == &sound->m_ownBank)
        sound->m_ownBank.Close();
    sound->m_bankInUse = nullptr;
    sound->m_fmodSound = nullptr;
    sound->m_channel = nullptr;
    sound->m_name.Assign("");
    KdSoundManager* manager = KdSoundManager::GetInstance();
    // Giving the sound back comes last, since another Create may then take it; the caller's
    // pointer must not be used any more.
    if (KdAllocationPool<KdSound>* pool = manager ? manager->GetSoundPool() : nullptr)
        pool->Free(sound);
}

bool KdSound::Exists(const char* folder, const char* name, bool subFolder, KdSoundBank* sharedBank)
{
    if (sharedBank)
        return sharedBank->GetSubSound(name) != nullptr;
    const bool hasPrefix = name && std::strchr(name, '_');
    KdStringCopy folderPath;
    KdStringCopy fileName;
    // Must choose the path mode just as Create does, or the answer would be about a different
    // file.
    if (!BuildPath(folder, name, subFolder && hasPrefix ? kPathSubFolder : kPathPlayer, folderPath, fileName))
        return false;
    KdFileManager* files = KdFileManager::GetInstance();
    return files && files->FindFile(folderPath.GetText(), fileName.GetText(), false) != nullptr;
}

void KdSound::Play(bool loop, FMOD::ChannelGroup* group)
{
    // Remembered because m_playing is cleared below, before the volume step needs to know whether
    // this is a restart.
    const bool wasPlaying = m_playing;
    if (m_playing && m_channel)
        m_channel->stop();
    m_channel = nullptr;
    // The state is set before the check that follows, so a play that fails leaves the sound
    // stopped and not paused.
    m_loop = loop;
    m_paused = false;
    m_playing = false;
    FMOD::System* system = SoundSystem();
    if (!m_fmodSound || !m_bankInUse || !system)
        return;
    // Has to come before playSound, as the channel takes its loop mode from the sound when it
    // starts. The bank's own mode is kept and only the loop flag is added.
    m_fmodSound->setMode(m_bankInUse->GetMode() | (loop ? FMOD_LOOP_NORMAL : FMOD_LOOP_OFF));
    const FMOD_RESULT result = system->playSound(FMOD_CHANNEL_FREE, m_fmodSound, false, &m_channel);
    if (result != FMOD_OK || !m_channel) {
        KdLog::Printf("KdSound::Play: \"%s\": %s\n", m_name.GetText(), FMOD_ErrorString(result));
        m_channel = nullptr;
        return;
    }
    m_channel->setCallback(OnEnd);
    m_channel->setUserData(this);
    if (group)
        m_channel->setChannelGroup(group);
    // A first play keeps the channel's default volume: the players set the
    // volume right after.
    if (wasPlaying)
        m_channel->setVolume(m_volume);
    // Set last, once there is a channel: the control methods rely on this flag.
    m_playing = true;
}

void KdSound::Stop()
{
    if (!m_playing)
        return;
    if (m_channel)
        m_channel->stop();
    // With the channel forgotten, an end callback that still arrives for it no longer matches in
    // OnChannelEnd and is ignored.
    m_channel = nullptr;
    m_paused = false;
    m_playing = false;
}

void KdSound::SetPaused(bool paused)
{
    // Ignored while stopped, so a stopped sound never reads as paused. A paused sound still counts
    // as playing, and IsStopped is false for it.
    if (!m_playing)
        return;
    if (m_channel)
        m_channel->setPaused(paused);
    m_paused = paused;
}

// A volume set while stopped is only stored; Play puts it on the channel just when it restarts a
// playing sound.
void KdSound::SetVolume(float volume)
{
    m_volume = volume;
    if (m_playing && m_channel)
        m_channel->setVolume(volume);
}

void KdSound::SetFrequencyFactor(float factor)
{
    // Factor 2 on a default of 44100 Hz gives 88200 Hz, one octave up. The factor is not stored,
    // so the next Play starts at the default again.
    if (m_playing && m_channel)
        m_channel->setFrequency(factor * m_defaultFrequency);
}

float KdSound::GetProgress() const
{
    if (!m_playing || !m_channel || !m_fmodSound)
        return 0.0f;
    uint32_t length = 0;
    uint32_t position = 0;
    m_fmodSound->getLength(&length, FMOD_TIMEUNIT_MS);
    m_channel->getPosition(&position, FMOD_TIMEUNIT_MS);
    // Both values are in milliseconds: 500 of 2000 gives 0.25. The conversion comes before the
    // division, which would otherwise yield 0 until the end.
    return length ? float(position) / float(length) : 0.0f;
}

// The channel is compared because the end of one that was already given up, by Stop or a new Play,
// must not stop the current one. The channel has ended by itself, so it is only forgotten, not
// stopped.
void KdSound::OnChannelEnd(FMOD::Channel* channel)
{
    // A looping sound stays marked playing, as the channel would go on.
    if (channel != m_channel || m_loop)
        return;
    m_playing = false;
    m_paused = false;
    m_channel = nullptr;
}
