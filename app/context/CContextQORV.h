// A game context: a guided context that owns the background-music, ambience
// and ambience sound-effect players while it is active, with the volume
// factor at which a loaded context restarts them.
#pragma once

#include "app/context/CContextGuided.h"

class CContextSoundPlayer;

class CContextQORV : public CContextGuided {
public:
    CContextQORV() = default;
    ~CContextQORV() override = default;

    // Takes ownership of its players on activation and gives them back to
    // their previous owners on deactivation.
    void Activate(bool flag) override;
    bool AcceptsRequest(int32_t kind) const override;

    // Pauses or resumes each of its players that it owns (ambience, ambience
    // SFX, background music); a player another context owns is left alone.
    void SetSoundsPaused(bool paused);
    void SetSoundVolume(float volume) { m_soundVolume = volume; }
    float GetSoundVolume() const { return m_soundVolume; }

    CContextSoundPlayer* GetBgmPlayer() const { return m_bgmPlayer; }
    CContextSoundPlayer* GetAmbiencePlayer() const { return m_ambiencePlayer; }
    CContextSoundPlayer* GetAmbienceSfxPlayer() const { return m_ambienceSfxPlayer; }
    void SetPlayers(CContextSoundPlayer* bgm, CContextSoundPlayer* ambience, CContextSoundPlayer* ambienceSfx)
    {
        m_bgmPlayer = bgm;
        m_ambiencePlayer = ambience;
        m_ambienceSfxPlayer = ambienceSfx;
    }
    bool HasAnyPlayer() const { return m_bgmPlayer || m_ambiencePlayer || m_ambienceSfxPlayer; }

    void* GetCallbackArgument() const { return m_callbackArgument; }
    void SetCallbackArgument(void* argument) { m_callbackArgument = argument; }

private:
    CContextSoundPlayer* m_bgmPlayer = nullptr;
    CContextSoundPlayer* m_ambiencePlayer = nullptr;
    CContextSoundPlayer* m_ambienceSfxPlayer = nullptr;
    void* m_callbackArgument = nullptr;
    CContext* m_savedBgmOwner = nullptr;
    CContext* m_savedAmbienceOwner = nullptr;
    CContext* m_savedAmbienceSfxOwner = nullptr;
    float m_soundVolume = 1.0f;
};
