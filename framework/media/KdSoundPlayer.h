// A sound player: a named channel of the game's mix ("Voice", "BGM", "SFX"
// ...) that owns the sounds loaded for it in named groups, with a volume
// setting shaped by a response curve, a mute flag, a gain set by the screen
// that owns it, a default fade time and, optionally, a bank shared by all its
// sounds. The one-sound and multiple players derive from it.
#pragma once

#include <cstdint>

#include "framework/core/KdList.h"

class KdSound;
class KdSoundBank;

// A named group of the sounds loaded into a player (the default group's name
// is empty).
class KdSoundGroup {
public:
    static constexpr int32_t kNameSize = 64;

    explicit KdSoundGroup(const char* name);

    const char* GetName() const { return m_name; }
    KdList<KdSound*>& GetSounds() { return m_sounds; }

private:
    char m_name[kNameSize];
    KdList<KdSound*> m_sounds;
};

class KdSoundPlayer {
public:
    static constexpr int32_t kNameSize = 64;
    static constexpr float kDefaultVolume = 0.5f;
    static constexpr float kDefaultCurve = 0.5f;

    KdSoundPlayer();
    // Releases the sounds of every group and closes the shared bank.
    virtual ~KdSoundPlayer();
    KdSoundPlayer(const KdSoundPlayer&) = delete;
    KdSoundPlayer& operator=(const KdSoundPlayer&) = delete;

    virtual void StopAll() = 0;
    // A duration of -1 is the player's fade time.
    virtual void FadeTo(float target, bool fromZero, float duration) = 0;
    virtual void FadeTo(float target, float duration) = 0;
    // The sound loaded in the group, else loaded now when its file (or
    // shared sub-sound) exists, else null.
    virtual KdSound* GetOrLoadSound(const char* soundName, const char* groupName, bool is3D, bool stream);
    // Stops what still plays the sound, then releases it.
    virtual void UnloadSound(const char* soundName, const char* groupName);
    // Volume setting 0..1 and mute; the players re-apply their sounds' volumes.
    virtual void SetVolume(float volume);
    virtual void SetMute(bool mute);
    virtual void Update() {}

    void SetName(const char* name);
    void SetCurve(float curve) { m_curve = curve; }
    void SetGain(float gain) { m_gain = gain; }
    void SetFadeTime(float milliseconds) { m_fadeTime = milliseconds; }
    void SetSubFolder(bool subFolder) { m_subFolder = subFolder; }
    const char* GetName() const { return m_name; }
    // The player's volume: 0 when muted, else gain x the curve applied to the
    // volume setting, held to 0..1.
    float GetVolume() const;
    float GetVolumeSetting() const { return m_volume; }
    float GetCurve() const { return m_curve; }
    float GetGain() const { return m_gain; }
    float GetFadeTime() const { return m_fadeTime; }
    bool IsMuted() const { return m_mute; }
    bool HasSubFolder() const { return m_subFolder; }

    // The group list starts with the default group "".
    void CreateGroupList();
    void DeleteGroupList();
    // Appends a group (a second one of a name is never found).
    KdSoundGroup* AddGroup(const char* name);
    // Stops what plays from the group, releases its sounds and deletes it.
    void RemoveGroup(const char* name);
    KdSoundGroup* FindGroup(const char* name) const;

    KdSound* FindSound(const char* soundName, const char* groupName) const;
    bool SoundExists(const char* soundName) const;
    // Makes the sound and appends it to the group; null when the group does
    // not exist or the sound cannot be made.
    KdSound* LoadSound(const char* folder, const char* soundName, const char* groupName, bool stream);
    void ReleaseSound(const char* soundName, const char* groupName);

    // Opens "Sound/<folder>/<bank>.fsb" ("Sound/<bank>.fsb" for an empty
    // folder), 2D and streamed, as the bank every sound of the player comes
    // from; false when it is not found or cannot be opened.
    bool OpenSharedBank(const char* folder, const char* bankName);
    void CloseSharedBank();
    KdSoundBank* GetSharedBank() const { return m_sharedBank; }

protected:
    // Stops the plays of a sound of the group (of every sound of it when
    // sound is null) before the sound goes back to the pool.
    virtual void StopPlaysOf(const char* groupName, const KdSound* sound) = 0;

private:
    static void ReleaseGroupSounds(KdSoundGroup& group);

    char m_name[kNameSize];
    float m_volume = kDefaultVolume;
    float m_curve = kDefaultCurve;
    bool m_mute = false;
    bool m_subFolder = false;
    float m_gain = 1.0f;
    float m_fadeTime = 0.0f;
    KdList<KdSoundGroup*>* m_groups = nullptr;
    KdSoundBank* m_sharedBank = nullptr;
};
