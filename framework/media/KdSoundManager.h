// The framework's sound singleton: owns the sound system (40 channels), the
// fixed pool "KdSound" of loadable sounds and the 3D listeners, and advances
// the sound system once a frame. The game's manager derives from it.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdList.h"
#include "framework/core/KdSingleton.h"

namespace FMOD {
class System;
}
namespace Zaviz {
class PNode;
}
class KdSound;
class KdSoundPlayed;

// A 3D listener placed by a node's world matrix.
class KdSoundListener {
public:
    int32_t m_index = 0; // the sound system's listener number
    Zaviz::PNode* m_node = nullptr;
};

class KdSoundManager : public KdSingleton<KdSoundManager> {
public:
    static constexpr int32_t kChannelCount = 40;

    KdSoundManager() = default;
    // Releases what Init made when Release was not called.
    ~KdSoundManager() override;

    // Creates the sound system and the sound pool of the given size; false
    // (and nothing made) when the sound system cannot start.
    virtual bool Init(int32_t poolSize);
    // Deletes the sound pool (closing the sounds' own banks) and the listener
    // list, then closes the sound system. Safe when not initialised.
    virtual void Release();
    virtual void StopAll() = 0;
    // Called when a played sound that does not loop has ended (flag 0).
    virtual void OnSoundFinished(int32_t flag, KdSoundPlayed* played);
    // The balance factor of a player's sound: 1.0 for a named sound, 0.5 for
    // the player's own row (empty sound name).
    virtual float GetBalance(const char* playerName, const char* soundName);

    // Closes and releases the sound system; safe to reach twice (the
    // application's exit calls it after Release has run).
    void CloseSystem();
    // Once a frame: places the listeners, then advances the sound system by
    // the frame clock's step (unscaled: sound runs at real time), which also
    // delivers the end notifications of the channels that ended.
    void Update();

    KdSoundListener* AddListener(Zaviz::PNode* node);
    void RemoveListener(KdSoundListener* listener);

    FMOD::System* GetSystem() const { return m_system; }
    KdAllocationPool<KdSound>* GetSoundPool() const { return m_soundPool; }
    int32_t GetListenerCount() const { return m_listenerCount; }

private:
    void UpdateListener(const KdSoundListener& listener);

    KdList<KdSoundListener*>* m_listeners = nullptr;
    int32_t m_listenerCount = 0;
    FMOD::System* m_system = nullptr;
    KdAllocationPool<KdSound>* m_soundPool = nullptr;
};
