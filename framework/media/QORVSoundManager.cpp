/*
 * Owns the game's sound players, one per slot, and applies volumes, mutes, balance curves and
 * effect groups to them. The constructor makes the players, and Start adds the pools, the sound
 * system and the group lists, without which no effect can be loaded. Update then runs once a frame
 * and passes the mutes on before it updates the players. The effect calls first choose a group,
 * the common one or that of the active context, and then hand the work to the SFX player. Release
 * undoes Start but keeps the players, which live until the destructor.
 */
#include "framework/media/QORVSoundManager.h"

#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"
#include "framework/media/CSoundPlayerAmbienceSFX.h"
#include "framework/media/KdSound.h"
#include "framework/media/KdSoundPlayed.h"
#include "framework/media/KdSoundPlayerMultiple.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/QORVSoundManagerHost.h"
#include "framework/script/KdLSMachineHost.h"
#include "framework/script/KdLSVirtualMachineQORV.h"
#include "platform/sound/Fmod.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// SaveVolumes and LoadVolumes find each other's data by this name and by the object and field
// names in kSaved, so changing one leaves existing saves unread.
constexpr char kSection[] = "SoundManagerSection";
constexpr float kFadeTime = 1000.0f;
// The balance table is outside data: only this many rows are looked at.
constexpr int32_t kMaxBalanceRows = 1024;
// A context stack deeper than this is not searched for effect groups.
constexpr int32_t kMaxStackDepth = 64;

// The seven players: folder, loop flag (one-sound players) and sub-folder flag.
struct PlayerSetup {
    // Also becomes the player's name. Two slots are called "BGM" and two "Ambience", so each pair
    // shares its row in the balance table.
    const char* folder;
    bool loop;
    bool subFolder;
};
// Indexed by slot, so the rows must stay in the order of the slot constants.
constexpr PlayerSetup kPlayers[QORVSoundManager::kSlotCount] = {
    {"Voice", false, true},  {"BGM", true, false}, {"Ambience", true, true}, {"Ambience", false, true},
    {"Global", false, true}, {"BGM", true, false}, {"SFX", false, true},
};

// The saved objects in their order, with their field and the players whose
// volume they hold (the first is the one written).
struct SavedVolume {
    const char* object;
    const char* field;
    int32_t slot;
    int32_t secondSlot; // -1: none
};
constexpr SavedVolume kSaved[] = {
    {"VoicePlayer", "VoicePlayerVolume", QORVSoundManager::kSlotVoice, QORVSoundManager::kSlotGlobal},
    {"BGMPlayer", "BGMPlayerVolume", QORVSoundManager::kSlotBgm, QORVSoundManager::kSlotSecondBgm},
    {"SFXPlayer", "SFXPlayerVolume", QORVSoundManager::kSlotSfx, -1},
    {"AmbiencePlayer", "AmbiencePlayerVolume", QORVSoundManager::kSlotAmbience,
     QORVSoundManager::kSlotAmbienceSfx},
};
// The order in which loaded volumes are applied: BGM, Voice, Ambience, SFX.
constexpr int32_t kLoadOrder[] = {1, 0, 3, 2};

// The saved volume of an object; false when it is absent or no volume.
bool ReadVolume(KdSerializerSection* section, const SavedVolume& saved, float& volume)
{
    KdSerializerObject* object = section ? section->FindObject(saved.object) : nullptr;
    float read = 0.0f;
    // The range test is written in the positive and then negated so that NaN fails it too. A value
    // such as 1.5 is rejected, not clamped, and the caller's volume stays untouched.
    if (!object || !object->ReadFloat(saved.field, read) || !(read >= 0.0f && read <= 1.0f))
        return false;
    volume = read;
    return true;
}

bool SameName(const char* a, const char* b)
{
    // Null counts as the empty string, so two null names are equal.
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

} // namespace

QORVSoundManager::QORVSoundManager()
{
    FMOD_Debug_SetLevel(12);
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        KdSoundPlayer* player = nullptr;
        // The class chosen here for each slot is what the unchecked casts in Start and in the
        // typed getters rely on. Change both together.
        if (slot == kSlotAmbienceSfx) {
            player = new CSoundPlayerAmbienceSFX();
        } else if (slot == kSlotSfx) {
            player = new KdSoundPlayerMultiple();
        } else {
            auto* one = new KdSoundPlayerOne();
            one->SetLoop(kPlayers[slot].loop);
            player = one;
        }
        player->SetName(kPlayers[slot].folder);
        player->SetVolume(kDefaultVolume);
        player->SetFadeTime(kFadeTime);
        player->SetSubFolder(kPlayers[slot].subFolder);
        m_players[slot] = player;
    }
}

QORVSoundManager::~QORVSoundManager()
{
    UnloadBalance();
    // The players give their records and sounds back while the pools exist.
    for (KdSoundPlayer*& player : m_players) {
        delete player;
        player = nullptr;
    }
    // Release clears m_started after deleting the pools, so they are not deleted a second time
    // here.
    if (m_started) {
        KdSoundPlayerMultiple::DeletePlayedPool();
        CSoundPlayerAmbienceSFX::DeleteAmbiencePool();
    }
}

void QORVSoundManager::Start()
{
    if (m_started)
        return;
    KdSoundPlayerMultiple::CreatePlayedPool();
    CSoundPlayerAmbienceSFX::CreateAmbiencePool();
    // Set before Init and kept when Init fails: it records that the pools exist, so that Release
    // or the destructor frees them. A second Start returns early and cannot create them again.
    m_started = true;
    if (!Init(kSoundPoolSize))
        KdLog::Printf("QORVSoundManager::Start: the sound system did not start; the game plays no sound\n");
    for (KdSoundPlayer* player : m_players)
        player->CreateGroupList();
    // These are the slots that hold a KdSoundPlayerOne, as the cast needs. With the ambience
    // effects paused below, only the SFX player is left unpaused.
    for (int32_t slot : {kSlotVoice, kSlotBgm, kSlotAmbience, kSlotGlobal, kSlotSecondBgm})
        static_cast<KdSoundPlayerOne*>(m_players[slot])->SetPaused(true);
    GetAmbienceSFXPlayer()->PauseAll(true);
}

void QORVSoundManager::Release()
{
    UnloadBalance();
    GetAmbienceSFXPlayer()->UnloadTable();
    // Stopping first: the records borrow the groups' sounds.
    for (KdSoundPlayer* player : m_players) {
        if (player) {
            player->StopAll();
            player->DeleteGroupList();
        }
    }
    // The base class is released after the players have been stopped and their groups deleted, so
    // no player still holds groups when it goes.
    KdSoundManager::Release();
    if (m_started) {
        KdSoundPlayerMultiple::DeletePlayedPool();
        CSoundPlayerAmbienceSFX::DeleteAmbiencePool();
    }
    // Lets Start run again on the same players, with new pools and group lists.
    m_started = false;
}

void QORVSoundManager::StopAll()
{
    for (KdSoundPlayer* player : m_players) {
        if (player)
            player->StopAll();
    }
}

// Passes the end of an effect on to the game script, but only for flag 0, for the SFX player, and
// for a sound whose group bears the name of the running mini game's context. Once that mini game
// is wanted to finish, nothing more is sent. Without a script machine the call does nothing.
void QORVSoundManager::OnSoundFinished(int32_t flag, KdSoundPlayed* played)
{
    if (flag != 0 || !played || played->GetPlayer() != m_players[kSlotSfx] || !s_miniGame)
        return;
    if (!SameName(played->GetCurrentGroupName(), s_miniGame->GetMiniGameContextName()) ||
        s_miniGame->IsMiniGameFinishWanted())
        return;
    KdLSMachineHost* host = KdLSVirtualMachineQORV::GetHost();
    KdLSVirtualMachineQORV* vm = host ? host->GetGameMachine() : nullptr;
    if (!vm)
        return;
    // The parameters must be in place before RaiseEvent, which is given only the event name: 0 is
    // the player, 1 the sound.
    vm->SetTriggerParamCount(2);
    vm->SetTriggerParamString(0, m_players[kSlotSfx]->GetName());
    vm->SetTriggerParamString(1, played->GetCurrentSoundName());
    if (vm->RaiseEvent("OnSoundFinished"))
        vm->ContinueTrigger(true);
}

// Looks for a row with the player in column 0 and the sound in column 1, and reads the value from
// column 2. An empty sound name finds the player's own row, which ApplyCurves uses. Without a
// usable row the base class gives the balance.
float QORVSoundManager::GetBalance(const char* playerName, const char* soundName)
{
    const char* player = playerName ? playerName : "";
    const char* sound = soundName ? soundName : "";
    if (m_balance) {
        for (int32_t row = 0; row < m_balance->GetRowCount() && row < kMaxBalanceRows; ++row) {
            if (std::strcmp(m_balance->GetCell(row, 0), player) != 0 ||
                std::strcmp(m_balance->GetCell(row, 1), sound) != 0)
                continue;
            // A value that is no finite, non-negative number would silence or
            // corrupt the channel: the row is as good as missing.
            const char* cell = m_balance->GetCell(row, 2);
            char* end = nullptr;
            const float value = std::strtof(cell, &end);
            // With "abc" strtof leaves end at the start of the cell, and "-1" fails the sign test;
            // both fall through to the base class. "0.3" is returned as it is.
            if (end != cell && std::isfinite(value) && value >= 0.0f)
                return value;
            // The first matching row decides: a later duplicate is not tried, even when this value
            // cannot be used.
            break;
        }
    }
    return KdSoundManager::GetBalance(player, sound);
}

void QORVSoundManager::LoadBalance()
{
    UnloadBalance();
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!dictionaries) {
        KdLog::Printf(
            "QORVSoundManager::LoadBalance: no dictionary manager; the players keep linear curves\n");
        return;
    }
    m_balance = dictionaries->Load("Feature", "SoundBalance");
    // Marks the table as one that UnloadBalance must give back to the dictionary manager.
    m_ownsBalance = true;
    ApplyCurves();
}

// The table is only borrowed, so the caller must keep it alive until it is replaced or unloaded.
// With null, GetBalance goes straight to the base class.
void QORVSoundManager::SetBalanceTable(KdDictionary* table)
{
    UnloadBalance();
    m_balance = table;
    ApplyCurves();
}

void QORVSoundManager::UnloadBalance()
{
    if (m_ownsBalance) {
        if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
            dictionaries->Unload(m_balance);
    }
    // Both members are reset, so a repeated call does nothing and a borrowed table is merely
    // forgotten.
    m_balance = nullptr;
    m_ownsBalance = false;
}

void QORVSoundManager::ApplyCurves()
{
    // Each player's curve is the balance of its own row, 0.5 without one.
    for (KdSoundPlayer* player : m_players)
        player->SetCurve(GetBalance(player->GetName(), ""));
}

void QORVSoundManager::Update()
{
    if (!m_started)
        return;
    const bool inactive = s_host && s_host->IsWindowInactive();
    // The script's mutes are kept apart from the window's state and combined anew each frame. A
    // slot muted by script stays mute when the window becomes active again, while the others are
    // heard.
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
        m_players[slot]->SetMute(m_scriptMutes[slot] || inactive);
    KdSoundManager::Update();
    for (KdSoundPlayer* player : m_players)
        player->Update();
}

void QORVSoundManager::LoadCommonSFX()
{
    KdSoundPlayerMultiple* sfx = GetSFXPlayer();
    // A group that is already there is reused, so the call may be repeated.
    if (!sfx->FindGroup(kCommonGroup) && !sfx->AddGroup(kCommonGroup)) {
        KdLog::Printf("QORVSoundManager::LoadCommonSFX: the sound manager is not started\n");
        return;
    }
    // An effect that is not found is only logged; the rest are still loaded.
    for (const char* name : {"Menu_Change", "Menu_Validate", "MiniGameInteraction_Default_Change"}) {
        if (!sfx->GetOrLoadSound(name, kCommonGroup, false, true))
            KdLog::Printf("QORVSoundManager::LoadCommonSFX: the effect \"%s\" is not found\n", name);
    }
}

void QORVSoundManager::UnloadCommonSFX()
{
    KdSoundPlayerMultiple* sfx = GetSFXPlayer();
    for (const char* name : {"MiniGameInteraction_Default_Change", "Menu_Validate", "Menu_Change"})
        sfx->UnloadSound(name, kCommonGroup);
    // The group goes last, because UnloadSound still needs it to find the sounds.
    sfx->RemoveGroup(kCommonGroup);
}

void QORVSoundManager::LoadAmbienceTable()
{
    GetAmbienceSFXPlayer()->LoadTable();
}

void QORVSoundManager::UnloadAmbienceTable()
{
    GetAmbienceSFXPlayer()->UnloadTable();
}

// The common group always has a name, but the context's may be null, so callers test the result
// before using it.
const char* QORVSoundManager::GetSFXGroup(bool common) const
{
    return common ? kCommonGroup : GetContextSFXGroup();
}

// Walks the context stack from depth 0 and takes the first name for which the SFX player has a
// group. If depth 0 has no group and depth 1 has one, the effect goes to the group of depth 1.
// Null means that no context on the stack has one.
const char* QORVSoundManager::GetContextSFXGroup() const
{
    if (!s_host)
        return nullptr;
    for (int32_t depth = 0; depth < kMaxStackDepth; ++depth) {
        const char* name = s_host->GetActiveContextName(depth);
        if (!name)
            break;
        // The default group has the empty name; no screen is named so.
        if (!*name)
            continue;
        if (const KdSoundGroup* group = GetSFXPlayer()->FindGroup(name))
            return group->GetName();
    }
    return nullptr;
}

bool QORVSoundManager::HasSFXGroup(const char* name) const
{
    return name && GetSFXPlayer()->FindGroup(name);
}

KdSound* QORVSoundManager::LoadSFX(const char* name, bool common)
{
    const char* group = GetSFXGroup(common);
    // Null can mean that no group was chosen as well as that the sound was not loaded.
    return group ? GetSFXPlayer()->GetOrLoadSound(name, group, false, false) : nullptr;
}

void QORVSoundManager::UnloadSFX(const char* name, bool common)
{
    if (const char* group = GetSFXGroup(common))
        GetSFXPlayer()->UnloadSound(name, group);
}

KdSoundPlayed* QORVSoundManager::PlaySFX(const char* name, bool loop, bool common)
{
    const char* group = GetSFXGroup(common);
    return group ? GetSFXPlayer()->Play(name, loop, group) : nullptr;
}

void QORVSoundManager::StopSFX(const char* name, bool common)
{
    if (const char* group = GetSFXGroup(common))
        GetSFXPlayer()->Stop(name, group);
}

void QORVSoundManager::StopPlayedSFX(KdSoundPlayed* played)
{
    // Stops by sound and group name like StopSFX, but takes the group from the record. This still
    // finds the right group when the active context has changed since the sound began.
    if (played)
        GetSFXPlayer()->Stop(played->GetCurrentSoundName(), played->GetCurrentGroupName());
}

bool QORVSoundManager::IsSFXStopped(const char* name, bool common) const
{
    const char* group = GetSFXGroup(common);
    const KdSound* sound = group ? GetSFXPlayer()->FindSound(name, group) : nullptr;
    // False also when the sound or its group does not exist, so false does not prove that the
    // sound is playing.
    return sound && sound->IsStopped();
}

KdSoundPlayed* QORVSoundManager::PlayAmbienceSFX(const char* name, bool loop)
{
    return GetAmbienceSFXPlayer()->Play(name, loop, "");
}

bool QORVSoundManager::SaveVolumes(KdSerializer& serializer) const
{
    KdSerializerSection* section = serializer.BeginSection(kSection, sizeof kSaved / sizeof kSaved[0]);
    if (!section)
        return false;
    for (const SavedVolume& saved : kSaved) {
        KdSerializerObject* object = section->AddObject(saved.object);
        // Only the first slot of a pair is written. With Voice at 0.8 and Global at 0.5, 0.8 is
        // saved and both get it on loading. The first failure ends the save and leaves the section
        // incomplete.
        if (!object || !object->WriteFloat(saved.field, m_players[saved.slot]->GetVolumeSetting()))
            return false;
    }
    return true;
}

void QORVSoundManager::LoadVolumes(KdSerializer& serializer)
{
    KdSerializerSection* section = serializer.FindSection(kSection);
    if (!section)
        return;
    // The numbers index kSaved. A missing or invalid entry is skipped, so its players keep the
    // volume they have.
    for (int32_t index : kLoadOrder) {
        const SavedVolume& saved = kSaved[index];
        float volume = 0.0f;
        if (!ReadVolume(section, saved, volume))
            continue;
        m_players[saved.slot]->SetVolume(volume);
        if (saved.secondSlot >= 0)
            m_players[saved.secondSlot]->SetVolume(volume);
    }
}

void QORVSoundManager::ResetVolumes()
{
    for (KdSoundPlayer* player : m_players)
        player->SetVolume(GetDefaultVolume());
}

void QORVSoundManager::SetScriptMute(int32_t slot, bool mute)
{
    if (slot < 0 || slot >= kSlotCount)
        return;
    m_scriptMutes[slot] = mute;
    // Applied at once instead of waiting for Update, and with the same rule: lifting a script mute
    // while the window is inactive leaves the player silent.
    const bool inactive = s_host && s_host->IsWindowInactive();
    m_players[slot]->SetMute(mute || inactive);
}

bool QORVSoundManager::IsScriptMuted(int32_t slot) const
{
    // Tells only what the script asked for; a player silenced by the inactive window alone is not
    // reported. A slot out of range counts as not muted.
    return slot >= 0 && slot < kSlotCount && m_scriptMutes[slot];
}

KdSoundPlayer* QORVSoundManager::GetPlayer(int32_t slot) const
{
    // A slot out of range gives null, unlike the typed getters below, whose slots are fixed.
    return slot >= 0 && slot < kSlotCount ? m_players[slot] : nullptr;
}

KdSoundPlayerOne* QORVSoundManager::GetVoicePlayer() const
{
    return static_cast<KdSoundPlayerOne*>(m_players[kSlotVoice]);
}

KdSoundPlayerOne* QORVSoundManager::GetBGMPlayer() const
{
    return static_cast<KdSoundPlayerOne*>(m_players[kSlotBgm]);
}

KdSoundPlayerOne* QORVSoundManager::GetAmbiencePlayer() const
{
    return static_cast<KdSoundPlayerOne*>(m_players[kSlotAmbience]);
}

CSoundPlayerAmbienceSFX* QORVSoundManager::GetAmbienceSFXPlayer() const
{
    return static_cast<CSoundPlayerAmbienceSFX*>(m_players[kSlotAmbienceSfx]);
}

KdSoundPlayerOne* QORVSoundManager::GetGlobalPlayer() const
{
    return static_cast<KdSoundPlayerOne*>(m_players[kSlotGlobal]);
}

KdSoundPlayerOne* QORVSoundManager::GetSecondBGMPlayer() const
{
    return static_cast<KdSoundPlayerOne*>(m_players[kSlotSecondBgm]);
}

KdSoundPlayerMultiple* QORVSoundManager::GetSFXPlayer() const
{
    // Valid because the constructor puts a KdSoundPlayerMultiple in this slot; the effect calls
    // above all go through here.
    return static_cast<KdSoundPlayerMultiple*>(m_players[kSlotSfx]);
}
