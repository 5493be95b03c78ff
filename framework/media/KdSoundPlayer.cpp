/*
 * Keeps a player's loaded sounds in named groups, shapes its volume and holds an optional shared
 * bank. CreateGroupList has to run before groups or sounds can be added, and it supplies the
 * default group with the empty name. LoadSound puts each new sound in a group's list, which owns
 * it until KdSound::Release takes it back. Removing a group, unloading a sound or deleting the
 * list stops the affected plays first, since they hold plain pointers to the sounds.
 */
#include "framework/media/KdSoundPlayer.h"

#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/media/KdSound.h"
#include "framework/media/KdSoundBank.h"

#include <cstdio>
#include <cstring>

namespace {

void CopyName(char* to, size_t capacity, const char* from)
{
    std::snprintf(to, capacity, "%s", from ? from : "");
}

bool SameName(const char* a, const char* b)
{
    // Null and empty count as the same name, so a null group name finds the default group.
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

} // namespace

KdSoundGroup::KdSoundGroup(const char* name)
{
    CopyName(m_name, sizeof m_name, name);
}

KdSoundPlayer::KdSoundPlayer()
{
    m_name[0] = '\0';
}

KdSoundPlayer::~KdSoundPlayer()
{
    // The derived players have stopped their plays by now.
    if (m_groups) {
        for (KdSoundGroup* group : *m_groups) {
            // The same clean-up as DeleteGroupList, but without its StopAll.
            ReleaseGroupSounds(*group);
            delete group;
        }
        delete m_groups;
    }
    // The shared bank closes last, because the sounds released above may have been created from
    // it.
    CloseSharedBank();
}

void KdSoundPlayer::SetName(const char* name)
{
    CopyName(m_name, sizeof m_name, name);
}

void KdSoundPlayer::SetVolume(float volume)
{
    m_volume = volume;
}

void KdSoundPlayer::SetMute(bool mute)
{
    m_mute = mute;
}

float KdSoundPlayer::GetVolume() const
{
    if (m_mute)
        return 0.0f;
    const float v = m_volume;
    const float c = m_curve;
    // A parabola through 0 at v = 0, c at v = 0.5 and 1 at v = 1. With c = 0.5 the square term
    // vanishes and the volume is linear; with c = 0.25, v = 0.5 gives 1 * 0.25 + 0 * 0.5 = 0.25.
    float shaped = (2.0f - 4.0f * c) * v * v + (4.0f * c - 1.0f) * v;
    // Steep curves leave the range between those points: c = 1 gives 1.125 at v = 0.75, cut to 1,
    // and c = 0 gives -0.125 at v = 0.25, raised to 0 below.
    if (shaped > 1.0f)
        shaped = 1.0f;
    // A curve from the balance table so large that the terms overflow gives
    // no number: silence rather than a volume the channel cannot take.
    if (!(shaped >= 0.0f))
        shaped = 0.0f;
    // The gain is applied after the clamp, so the 0 to 1 limit holds for the shaped part and not
    // for the product.
    return m_gain * shaped;
}

void KdSoundPlayer::CreateGroupList()
{
    // Calling this again drops all groups and their sounds and starts over with the default group
    // alone.
    DeleteGroupList();
    m_groups = new KdList<KdSoundGroup*>();
    m_groups->PushBack(new KdSoundGroup(""));
}

void KdSoundPlayer::DeleteGroupList()
{
    if (!m_groups)
        return;
    // Plays must end while the groups still exist: a play that loaded its sound returns it through
    // ReleaseSound, which searches the list.
    StopAll();
    for (KdSoundGroup* group : *m_groups) {
        ReleaseGroupSounds(*group);
        delete group;
    }
    delete m_groups;
    m_groups = nullptr;
}

KdSoundGroup* KdSoundPlayer::AddGroup(const char* name)
{
    // No group can be added before CreateGroupList has made the list.
    if (!m_groups)
        return nullptr;
    KdSoundGroup* group = new KdSoundGroup(name);
    m_groups->PushBack(group);
    return group;
}

void KdSoundPlayer::RemoveGroup(const char* name)
{
    KdSoundGroup* group = FindGroup(name);
    if (!group)
        return;
    // Stopped while the group is still listed, so that an ending play can find it to give its
    // sound back.
    StopPlaysOf(group->GetName(), nullptr);
    ReleaseGroupSounds(*group);
    m_groups->Remove(group);
    delete group;
}

void KdSoundPlayer::ReleaseGroupSounds(KdSoundGroup& group)
{
    for (KdSound* sound : group.GetSounds())
        KdSound::Release(sound);
    // Emptied at once, so that the list does not keep pointers to released sounds.
    group.GetSounds().Clear();
}

KdSoundGroup* KdSoundPlayer::FindGroup(const char* name) const
{
    if (!m_groups)
        return nullptr;
    for (KdSoundGroup* group : *m_groups) {
        if (SameName(group->GetName(), name))
            return group;
    }
    return nullptr;
}

KdSound* KdSoundPlayer::FindSound(const char* soundName, const char* groupName) const
{
    KdSoundGroup* group = FindGroup(groupName);
    if (!group)
        return nullptr;
    for (KdSound* sound : group->GetSounds()) {
        if (SameName(sound->GetName().GetText(), soundName))
            return sound;
    }
    return nullptr;
}

bool KdSoundPlayer::SoundExists(const char* soundName) const
{
    return KdSound::Exists(m_name, soundName, m_subFolder, m_sharedBank);
}

KdSound* KdSoundPlayer::LoadSound(const char* folder, const char* soundName, const char* groupName,
                                  bool stream)
{
    // The group is looked up before anything is created, so a sound is never made without a list
    // to own it.
    KdSoundGroup* group = FindGroup(groupName);
    if (!group) {
        KdLog::Printf("KdSoundPlayer::LoadSound: \"%s\": player \"%s\" has no group \"%s\"\n",
                      soundName ? soundName : "", m_name, groupName ? groupName : "");
        return nullptr;
    }
    KdSound* sound = KdSound::Create(folder, soundName, false, stream, m_subFolder, m_sharedBank);
    if (sound)
        group->GetSounds().PushBack(sound);
    return sound;
}

void KdSoundPlayer::ReleaseSound(const char* soundName, const char* groupName)
{
    KdSoundGroup* group = FindGroup(groupName);
    KdSound* sound = FindSound(soundName, groupName);
    if (!group || !sound)
        return;
    // Taken off the list before its release, so FindSound cannot return it afterwards. One call
    // removes one sound.
    group->GetSounds().Remove(sound);
    KdSound::Release(sound);
}

KdSound* KdSoundPlayer::GetOrLoadSound(const char* soundName, const char* groupName, bool, bool stream)
{
    // A sound already in the group is returned as it was loaded; stream matters only for a new
    // load.
    if (KdSound* sound = FindSound(soundName, groupName))
        return sound;
    if (!SoundExists(soundName))
        return nullptr;
    return LoadSound(m_name, soundName, groupName, stream);
}

void KdSoundPlayer::UnloadSound(const char* soundName, const char* groupName)
{
    const KdSound* sound = FindSound(soundName, groupName);
    if (!sound)
        return;
    StopPlaysOf(groupName, sound);
    // Looks the sound up again by name, so nothing happens if a stopped play has already released
    // it.
    ReleaseSound(soundName, groupName);
}

bool KdSoundPlayer::OpenSharedBank(const char* folder, const char* bankName)
{
    // The old bank goes first, so a failed open leaves the player with no shared bank.
    CloseSharedBank();
    char folderPath[2 * kNameSize + 8];
    // Folder "Ui" gives "Sound/Ui"; a null or empty folder gives plain "Sound".
    if (folder && *folder)
        std::snprintf(folderPath, sizeof folderPath, "Sound/%s", folder);
    else
        std::snprintf(folderPath, sizeof folderPath, "Sound");
    char fileName[2 * kNameSize + 8];
    std::snprintf(fileName, sizeof fileName, "%s.%s", bankName ? bankName : "", "fsb");
    KdFileManager* files = KdFileManager::GetInstance();
    const char* path = files ? files->FindFile(folderPath, fileName, true) : nullptr;
    if (!path || !*path) {
        KdLog::Printf("KdSoundPlayer::OpenSharedBank: no bank \"%s\" in \"%s\"\n", fileName, folderPath);
        return false;
    }
    KdSoundBank* bank = new KdSoundBank();
    // Opened as 2D and streamed. The bank becomes m_sharedBank only once it is open, so that
    // pointer is either null or a bank that opened.
    if (!bank->Open(path, false, true)) {
        delete bank;
        return false;
    }
    m_sharedBank = bank;
    return true;
}

void KdSoundPlayer::CloseSharedBank()
{
    delete m_sharedBank;
    // Null makes later SoundExists and LoadSound calls work without a shared bank.
    m_sharedBank = nullptr;
}
