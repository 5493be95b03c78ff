// The game's sound singleton: the seven players of the game's mix, kept for
// the whole run, the balance table "SoundBalance" that trims players and
// single sounds, the sound-effect groups ("Common" and one per screen), the
// user's volumes saved with the options, the mute while the window is
// inactive, the frame's sound update, the natives of the script class
// "SoundManager" and the event "OnSoundFinished" for the mini-game screen's
// effects.
#pragma once

#include <cstdint>

#include "framework/media/KdSoundManager.h"

class CSoundPlayerAmbienceSFX;
class KdDictionary;
class KdLSVirtualMachineQORV;
class KdSerializer;
class KdSoundPlayer;
class KdSoundPlayerMultiple;
class KdSoundPlayerOne;
class KdSoundPlayed;
class QORVSoundManagerHost;
class QORVSoundMiniGameScreen;

class QORVSoundManager : public KdSoundManager {
public:
    // The players of the game's mix.
    enum QORVSoundPlayerSlot : int32_t {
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
    static constexpr const char* kCommonGroup = "Common";

    // Creates the seven players, each at volume 0.5 and fade time 1000 ms.
    QORVSoundManager();
    // Deletes the players, then what Start made that Release did not undo.
    ~QORVSoundManager() override;

    // The live game sound manager, or null (also when the sound singleton is
    // another manager).
    static QORVSoundManager* GetInstance()
    {
        return dynamic_cast<QORVSoundManager*>(KdSoundManager::GetInstance());
    }
    // The application's side and the mini-game screen; null leaves the
    // window active, the stack empty and no effect raising the event.
    static void SetHost(QORVSoundManagerHost* host) { s_host = host; }
    static QORVSoundManagerHost* GetHost() { return s_host; }
    static void SetMiniGameScreen(QORVSoundMiniGameScreen* screen) { s_miniGame = screen; }
    static QORVSoundMiniGameScreen* GetMiniGameScreen() { return s_miniGame; }

    // The played-sound pools, the sound system with its pool of 64 sounds and
    // the players' group lists; every player but the SFX one is paused.
    virtual void Start();
    // Unloads the balance table, stops the players and deletes their group
    // lists, releases the sound system and deletes the pools.
    void Release() override;
    // Stops every player, 0 to 6.
    void StopAll() override;
    // Raises "OnSoundFinished" ("SFX", the sound) for an effect of the
    // mini-game screen's group while that screen is not finishing.
    void OnSoundFinished(int32_t flag, KdSoundPlayed* played) override;
    // The balance table's value of (player, sound), else the base rule.
    float GetBalance(const char* playerName, const char* soundName) override;
    bool IsStarted() const { return m_started; }

    // The table "SoundBalance" of the folder "Feature"; the players' curves
    // come from its player rows (0.5, linear, without one).
    void LoadBalance();
    // Uses a table made elsewhere, which the caller keeps alive while it is
    // set; the curves are set again.
    void SetBalanceTable(KdDictionary* table);
    void UnloadBalance();

    // Once a frame: every player's mute (the script's or the inactive
    // window's), the sound system, then the players.
    void Update();

    // The group "Common" with the menu's effects, while the application's
    // context is loaded.
    void LoadCommonSFX();
    void UnloadCommonSFX();
    // The ambience effects' table, while the game area is loaded.
    void LoadAmbienceTable();
    void UnloadAmbienceTable();

    // Effects of the SFX player, in the group "Common" or the screen's.
    const char* GetSFXGroup(bool common) const;
    // The first context of the active stack, from the top, that has a group
    // of the SFX player; null when none has.
    const char* GetContextSFXGroup() const;
    bool HasSFXGroup(const char* name) const;
    // Each does nothing (null, false) when the group is not there.
    KdSound* LoadSFX(const char* name, bool common);
    void UnloadSFX(const char* name, bool common);
    KdSoundPlayed* PlaySFX(const char* name, bool loop, bool common);
    void StopSFX(const char* name, bool common);
    void StopPlayedSFX(KdSoundPlayed* played);
    bool IsSFXStopped(const char* name, bool common) const;
    KdSoundPlayed* PlayAmbienceSFX(const char* name, bool loop);

    // The user's volumes: "SoundManagerSection" of the options. Saving is
    // false when the serializer refused a write. Loading applies BGM to
    // players 1 and 5, Voice to 0 and 4, Ambience to 2 and 3 and SFX to 6; an
    // absent section, object or field, or a value outside 0..1, keeps the
    // current volume.
    bool SaveVolumes(KdSerializer& serializer) const;
    void LoadVolumes(KdSerializer& serializer);
    // Every player back to 0.5.
    void ResetVolumes();
    static float GetDefaultVolume() { return kDefaultVolume; }

    // The script's mute of a player; the window's inactive mute adds to it
    // and never clears it.
    void SetScriptMute(int32_t slot, bool mute);
    bool IsScriptMuted(int32_t slot) const;

    // Binds the 15 natives "SoundManager::..." on the machine.
    static void RegisterNatives(KdLSVirtualMachineQORV* vm);
    // Fills the "SoundManager" entry of the game machine's registrar table.
    static void InstallRegistrar();

    KdSoundPlayer* GetPlayer(int32_t slot) const;
    KdSoundPlayerOne* GetVoicePlayer() const;
    KdSoundPlayerOne* GetBGMPlayer() const;
    KdSoundPlayerOne* GetAmbiencePlayer() const;
    CSoundPlayerAmbienceSFX* GetAmbienceSFXPlayer() const;
    KdSoundPlayerOne* GetGlobalPlayer() const;
    KdSoundPlayerOne* GetSecondBGMPlayer() const;
    KdSoundPlayerMultiple* GetSFXPlayer() const;
    KdDictionary* GetBalanceTable() const { return m_balance; }

private:
    void ApplyCurves();

    KdSoundPlayer* m_players[kSlotCount] = {};
    bool m_scriptMutes[kSlotCount] = {};
    KdDictionary* m_balance = nullptr;
    bool m_ownsBalance = false;
    bool m_started = false;

    static inline QORVSoundManagerHost* s_host = nullptr;
    static inline QORVSoundMiniGameScreen* s_miniGame = nullptr;
};
