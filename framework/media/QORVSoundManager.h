// Stands in for the game's sound manager until its own class lands: the
// application creates, starts, updates and stops it. It runs the framework's
// sound manager (the sound system is started, advanced each frame and closed)
// but has no players yet, so it plays nothing. It keeps the volumes of the
// seven players, which the options save and load.
#pragma once

#include <cstdint>

#include "framework/media/KdSoundManager.h"

class KdSerializer;

class QORVSoundManager : public KdSoundManager {
public:
    // The players of the game's mix.
    enum Slot : int32_t {
        kSlotVoice = 0,
        kSlotBgm = 1,
        kSlotAmbience = 2,
        kSlotAmbienceSfx = 3,
        kSlotGlobal = 4,
        kSlotSecondBgm = 5,
        kSlotSfx = 6,
        kSlotCount = 7
    };
    static constexpr float kDefaultVolume = 0.5f;
    // Sounds the game keeps loaded at most.
    static constexpr int32_t kSoundPoolSize = 64;

    QORVSoundManager();
    ~QORVSoundManager() override = default;

    // The live game sound manager, or null (also when the sound singleton is
    // another manager).
    static QORVSoundManager* GetInstance()
    {
        return dynamic_cast<QORVSoundManager*>(KdSoundManager::GetInstance());
    }

    // Starts the sound system with the sound pool.
    void Start();
    // The program's exit: stops every sound and closes the sound system.
    void Stop();
    // Once a frame: advances the sound system.
    void Update();
    // Releases the sound system and the pool.
    void Shutdown();
    void StopAll() override {}
    bool IsStarted() const { return m_started; }

    // Volumes 0.0 to 1.0; a slot outside the mix reads 0 and is not set.
    float GetPlayerVolume(int32_t slot) const;
    void SetPlayerVolume(int32_t slot, float volume);
    void ApplyDefaultVolumes();

    // Writes the section "SoundManagerSection" of the options; false when
    // the serializer refused it.
    bool SaveOptions(KdSerializer& serializer) const;
    // Reads that section back: BGM goes to both music players, Voice to the
    // voice and global players, Ambience to both ambience players. A missing
    // section, object or field, or a value outside 0..1, keeps the default
    // volume, so that a save of another version never silences the game.
    void LoadOptions(KdSerializer& serializer);

private:
    float m_volumes[kSlotCount];
    bool m_started = false;
};
