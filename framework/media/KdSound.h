// One loadable, playable sound: the first sub-sound of a bank file of its
// own, or a named sub-sound of a bank shared by its player. It plays on at
// most one channel at a time. Sounds come from the manager's pool "KdSound".
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdString.h"
#include "framework/media/KdSoundBank.h"

namespace FMOD {
class Channel;
class ChannelGroup;
class Sound;
} // namespace FMOD

class KdSound : public KdAllocationPoolElement<KdSound> {
public:
    // How a sound name becomes a bank path (BuildPath).
    enum PathMode : int32_t {
        kPathFolder = 0,    // <folder>/<name>.fsb
        kPathSubFolder = 1, // Sound/<folder>/<name up to its first '_'>/<rest>.fsb
        kPathPlayer = 2,    // Sound/<folder>/<name>.fsb
    };

    KdSound() = default;
    virtual ~KdSound() = default;

    // Takes a sound from the pool and initialises it in path mode 1 when the
    // sub-folder flag is set and the name holds a '_', else in path mode 2.
    // Null when the pool is missing or exhausted, or the name cannot be a
    // file name. A sound whose bank could not be opened is made but silent.
    static KdSound* Create(const char* folder, const char* name, bool is3D, bool stream, bool subFolder,
                           KdSoundBank* sharedBank);
    // Stops the sound, closes its own bank (a shared bank stays open) and
    // gives it back to the pool; null is accepted.
    static void Release(KdSound* sound);
    // Whether the sound can be made: the shared bank holds the sub-sound, or
    // the file manager finds the bank file (without reporting).
    static bool Exists(const char* folder, const char* name, bool subFolder, KdSoundBank* sharedBank);
    // The folder path and file name of a sound; false when a part of the name
    // would not be a single path component.
    static bool BuildPath(const char* folder, const char* name, int32_t pathMode, KdString& folderPath,
                          KdString& fileName);

    bool Init(const char* folder, const char* name, bool is3D, bool stream, int32_t pathMode,
              KdSoundBank* sharedBank);
    bool Load(const char* path, bool is3D, bool stream, KdSoundBank* sharedBank);

    // Plays from the start, looping or once; a sound already playing is
    // stopped first. When no channel can be had (no bank, every channel
    // busy) the sound stays stopped.
    void Play(bool loop, FMOD::ChannelGroup* group = nullptr);
    void Stop();
    // Only while playing.
    void SetPaused(bool paused);
    // Stored, and set on the channel while playing.
    void SetVolume(float volume);
    // The pitch: factor x the sound's default frequency, while playing.
    void SetFrequencyFactor(float factor);
    // Position over length, 0 when not playing or of no length.
    float GetProgress() const;
    bool IsStopped() const { return !m_playing; }
    bool IsPaused() const { return m_paused; }
    bool IsLooping() const { return m_loop; }
    float GetVolume() const { return m_volume; }
    float GetDefaultFrequency() const { return m_defaultFrequency; }
    const KdString& GetName() const { return m_name; }
    FMOD::Sound* GetFmodSound() const { return m_fmodSound; }
    FMOD::Channel* GetChannel() const { return m_channel; }
    KdSoundBank* GetBankInUse() const { return m_bankInUse; }

    // The end of the channel the sound plays on (delivered by the sound
    // system's update): a sound that does not loop is then stopped.
    void OnChannelEnd(FMOD::Channel* channel);

private:
    bool m_loop = false;
    bool m_playing = false;
    bool m_paused = false;
    float m_volume = 1.0f;
    float m_defaultFrequency = 0.0f;
    KdStringCopy m_name;
    KdSoundBank m_ownBank;
    KdSoundBank* m_bankInUse = nullptr;
    FMOD::Sound* m_fmodSound = nullptr;
    FMOD::Channel* m_channel = nullptr;
};
