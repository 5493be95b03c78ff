/*
 * Holds the sound and dialog settings while a menu edits them. BeginAppear reads the live settings
 * into a current and an initial array; scripts then change the current one by property name, and
 * the initial one serves to detect or undo changes. Volumes are kept as whole tenths and become
 * the players' 0..1 only when written. ApplyProperties puts all the settings into effect, while
 * the SFX player is also written by the sample volume and at the end of the menu's disappearance.
 */
#include "game/menus/option/CMenuInteractionOption.h"

#include <cmath>
#include <cstring>

#include "framework/core/KdLog.h"
#include "framework/media/KdSoundPlayer.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "game/components/dialog/CComponentDialog.h"
#include "game/scene/scene/CScene.h"

namespace {

// FindProperty returns the position in this table as the property's index, so the order must match
// the indices of the value arrays. The volumes have to stay ahead of kAutoNextDialog, which is
// also the size of the slot tables and the end of the volume loops.
constexpr const char* kPropertyNames[CMenuInteractionOption::kPropertyCount] = {"BGM", "SFX", "Voice",
                                                                                "Ambience", "AutoNextDialog"};

// The player a volume property is read from.
constexpr int32_t kReadSlots[CMenuInteractionOption::kAutoNextDialog] = {
    QORVSoundManager::kSlotBgm, QORVSoundManager::kSlotSfx, QORVSoundManager::kSlotVoice,
    QORVSoundManager::kSlotAmbience};
// The second player a volume property is applied to; -1 for none.
constexpr int32_t kSecondSlots[CMenuInteractionOption::kAutoNextDialog] = {
    QORVSoundManager::kSlotSecondBgm, -1, QORVSoundManager::kSlotGlobal, QORVSoundManager::kSlotAmbienceSfx};

// A negative slot gives null just as a missing sound manager does, so callers can pass the -1 of
// kSecondSlots and need only one check.
KdSoundPlayer* Player(int32_t slot)
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound && slot >= 0 ? sound->GetPlayer(slot) : nullptr;
}

// A volume in tenths as the player's 0..1; a script's value past either end
// is held to it.
float Tenths(int32_t value)
{
    return float(value < 0 ? 0 : value > 10 ? 10 : value) / 10.0f;
}

} // namespace

CMenuInteractionOption::CMenuInteractionOption() : CMenuInteraction(kName)
{
    SetMenuName(kMenuName);
}

CMenuInteractionOption::~CMenuInteractionOption()
{
    LeaveStateQuietly();
}

bool CMenuInteractionOption::Play()
{
    SetMenuName(kMenuName);
    CContextNode* parent = GetParent();
    return parent && parent->PostStart(GetChildIndex(), kLayer);
}

bool CMenuInteractionOption::LoadScene()
{
    if (KdLSMachineHost* host = KdLSVirtualMachineQORV::GetHost())
        SetScriptMachine(host->GetApplicationMachine());
    // Fills only the current values; the initial ones stay as they were until ReadProperties
    // overwrites both when the menu appears.
    RestoreDefaultValues();
    return CSceneInteraction::LoadScene(CScene::kKindUserInterface, kMenuName, true);
}

void CMenuInteractionOption::Activate(bool on)
{
    CMenuInteraction::Activate(on);
    CContextNode* parent = GetParent();
    if (on) {
        // Remembers whether the push succeeded, so that turning off pops a level only if this menu
        // pushed one and does not remove another context's.
        m_modalPushed = parent && parent->PushModalLevel(GetStackPosition());
        return;
    }
    if (m_modalPushed && parent)
        parent->PopModalLevel();
    m_modalPushed = false;
}

void CMenuInteractionOption::BeginAppear()
{
    ReadProperties();
    if (KdSoundPlayer* sfx = Player(QORVSoundManager::kSlotSfx)) {
        // The curve is saved before it is forced to 1, since EndDisappear puts this value back.
        m_savedSfxBalance = sfx->GetCurve();
        sfx->SetCurve(1.0f);
    }
    CMenuInteraction::BeginAppear();
}

void CMenuInteractionOption::EndDisappear()
{
    if (KdSoundPlayer* sfx = Player(QORVSoundManager::kSlotSfx)) {
        sfx->SetCurve(m_savedSfxBalance);
        // Replaces whatever volume SetSampleVolumeReference left on the player. The current value
        // is used even if ApplyProperties was not called, so an edit to be dropped has to be
        // undone with RestoreInitialValues before this point.
        sfx->SetVolume(Tenths(m_current[kSFX]));
    }
    CMenuInteraction::EndDisappear();
}

// ---- the properties ----

int32_t CMenuInteractionOption::FindProperty(const char* name)
{
    // A null name ends the loop at once and gives -1. The comparison is case-sensitive: "SFX" is
    // found, "sfx" is not.
    for (int32_t property = 0; name && property < kPropertyCount; ++property) {
        if (std::strcmp(name, kPropertyNames[property]) == 0)
            return property;
    }
    return -1;
}

int32_t CMenuInteractionOption::GetInitialValue(int32_t property) const
{
    return property >= 0 && property < kPropertyCount ? m_initial[property] : 0;
}

int32_t CMenuInteractionOption::GetCurrentValue(int32_t property) const
{
    return property >= 0 && property < kPropertyCount ? m_current[property] : 0;
}

void CMenuInteractionOption::ReadProperties()
{
    for (int32_t property = 0; property < kAutoNextDialog; ++property) {
        KdSoundPlayer* player = Player(kReadSlots[property]);
        const float volume = player ? player->GetVolumeSetting() : 0.0f;
        // Rounds to the nearest tenth, halves upwards: a volume of 0.75 gives 7.5, is kept as 8
        // and would be applied as 0.8. A missing player reads as 0.
        m_current[property] = int32_t(std::lround(volume * 10.0f));
    }
    m_current[kAutoNextDialog] = CComponentDialog::GetAutoNextDialog() ? 1 : 0;
    // Copying after all values are read makes IsChangeDetected false until a script writes a
    // different value.
    for (int32_t property = 0; property < kPropertyCount; ++property)
        m_initial[property] = m_current[property];
}

void CMenuInteractionOption::ApplyProperties()
{
    for (int32_t property = 0; property < kAutoNextDialog; ++property) {
        const float volume = Tenths(m_current[property]);
        // The second player takes the value read from the first, so the pair ends at the same
        // volume even if they differed before. The initial values are not updated here, so
        // IsChangeDetected still compares with what was last read.
        for (int32_t slot : {kReadSlots[property], kSecondSlots[property]}) {
            if (KdSoundPlayer* player = Player(slot))
                player->SetVolume(volume);
        }
    }
    // Only exactly 1 turns it on; a script's 2 or -1 turns it off.
    CComponentDialog::SetAutoNextDialog(m_current[kAutoNextDialog] == 1);
}

void CMenuInteractionOption::RestoreDefaultValues()
{
    // One default serves all four volumes. The players keep their present volumes until the values
    // are applied.
    const int32_t volume = int32_t(std::lround(QORVSoundManager::GetDefaultVolume() * 10.0f));
    for (int32_t property = 0; property < kAutoNextDialog; ++property)
        m_current[property] = volume;
    m_current[kAutoNextDialog] = CComponentDialog::GetDefaultAutoNext() ? 1 : 0;
}

void CMenuInteractionOption::RestoreInitialValues()
{
    for (int32_t property = 0; property < kPropertyCount; ++property)
        m_current[property] = m_initial[property];
}

bool CMenuInteractionOption::IsChangeDetected() const
{
    for (int32_t property = 0; property < kPropertyCount; ++property) {
        // Compares the stored numbers, not the resulting volumes: 12 against an initial 10 counts
        // as a change although both are applied as 1.0.
        if (m_current[property] != m_initial[property])
            return true;
    }
    return false;
}

int32_t CMenuInteractionOption::GetPropertyByName(const char* name) const
{
    const int32_t property = FindProperty(name);
    if (property < 0) {
        KdLog::Printf("CMenuInteractionOption::GetPropertyByName: no property \"%s\"; it reads 0",
                      name ? name : "");
        // The same answer as a property that is really 0; only the log line tells them apart.
        return 0;
    }
    return m_current[property];
}

void CMenuInteractionOption::SetPropertyByName(const char* name, int32_t value)
{
    const int32_t property = FindProperty(name);
    if (property < 0) {
        KdLog::Printf("CMenuInteractionOption::SetPropertyByName: no property \"%s\"; the write is ignored",
                      name ? name : "");
        return;
    }
    // Stored as given, without limits: 15 reads back as 15, and Tenths holds it to 10, thus 1.0,
    // when it is applied. No player changes here.
    m_current[property] = value;
}

// ---- samples ----

void CMenuInteractionOption::SetSampleVolumeReference(const char*, int32_t value)
{
    // Sets the SFX player at once, whatever the name, and leaves the stored properties alone, so a
    // volume can be heard before it is applied.
    if (KdSoundPlayer* sfx = Player(QORVSoundManager::kSlotSfx))
        sfx->SetVolume(Tenths(value));
}

void CMenuInteractionOption::PlaySoundSample(const char* name)
{
    // No handle is kept, so StopSoundSample has to be given the same name to end the sample.
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->PlaySFX(name, true, false);
}

void CMenuInteractionOption::StopSoundSample(const char* name)
{
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance())
        sound->StopSFX(name, false);
}
