// The options screen ("MenuInteractionOption", screen "HOption"): four
// sound volumes and the dialogue option that lets lines follow one another
// without a key press, held as integers the screen's script edits (volumes
// in tenths, 0..10; "AutoNextDialog" 1 on, 0 off), applied to the sound
// players and the dialogue option, restored to the defaults or to the
// values the screen opened with. Saving them belongs to the game flow.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"
#include "game/menus/interaction/CMenuInteraction.h"

class CMenuInteractionOption : public KdSingleton<CMenuInteractionOption>, public CMenuInteraction {
public:
    static constexpr const char* kName = "MenuInteractionOption";
    static constexpr const char* kMenuName = "HOption";
    static constexpr int32_t kLayer = 7;
    enum Property : int32_t { kBGM, kSFX, kVoice, kAmbience, kAutoNextDialog, kPropertyCount };

    CMenuInteractionOption();
    ~CMenuInteractionOption() override;

    KdLSEventContextKind GetEventContextKind() const override
    {
        return KdLSEventContextKind_MenuInteractionOption;
    }

    // The start posted at layer 7.
    bool Play();
    // The scene interaction's own load stays reachable beside it.
    using CSceneInteraction::LoadScene;
    // The scene "UI/HOption" loaded with the application's machine; the
    // defaults restored.
    bool LoadScene();

    // A modal level at its own position while it is active.
    void Activate(bool on) override;
    // Reads the properties and lifts the SFX player's balance to 1.0, so
    // that samples play at the volume being chosen.
    void BeginAppear() override;
    // The balance restored, the SFX volume set from the current "SFX".
    void EndDisappear() override;

    // Each volume is its player's x 10, rounded; both arrays take them.
    void ReadProperties();
    // Every player behind a property gets the current value / 10.
    void ApplyProperties();
    // Volumes 5 (the default 0.5), "AutoNextDialog" from the configuration;
    // only the current values change.
    void RestoreDefaultValues();
    void RestoreInitialValues();
    bool IsChangeDetected() const;
    // A name outside the table reads 0 and its write is ignored (logged).
    int32_t GetPropertyByName(const char* name) const;
    void SetPropertyByName(const char* name, int32_t value);
    // The SFX player's volume = value / 10 (the name is not used).
    void SetSampleVolumeReference(const char* name, int32_t value);
    void PlaySoundSample(const char* name);
    void StopSoundSample(const char* name);

    // -1 for a name outside the table.
    static int32_t FindProperty(const char* name);
    int32_t GetInitialValue(int32_t property) const;
    int32_t GetCurrentValue(int32_t property) const;
    float GetSavedSfxBalance() const { return m_savedSfxBalance; }

private:
    int32_t m_initial[kPropertyCount] = {};
    int32_t m_current[kPropertyCount] = {};
    float m_savedSfxBalance = 0.0f;
    bool m_modalPushed = false;
};
