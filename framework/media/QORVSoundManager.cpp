#include "framework/media/QORVSoundManager.h"

#include "framework/core/KdSerializer.h"
#include "platform/sound/Fmod.h"

namespace {

constexpr char kSection[] = "SoundManagerSection";

// The saved objects in their order, with their field and the player whose
// volume is written.
struct SavedVolume {
    const char* object;
    const char* field;
    int32_t slot;
};
constexpr SavedVolume kSaved[] = {
    {"VoicePlayer", "VoicePlayerVolume", QORVSoundManager::kSlotVoice},
    {"BGMPlayer", "BGMPlayerVolume", QORVSoundManager::kSlotBgm},
    {"SFXPlayer", "SFXPlayerVolume", QORVSoundManager::kSlotSfx},
    {"AmbiencePlayer", "AmbiencePlayerVolume", QORVSoundManager::kSlotAmbience},
};

// The volume of a saved object, the default when it is absent or unusable.
float ReadVolume(KdSerializerSection* section, const SavedVolume& saved)
{
    float volume = QORVSoundManager::kDefaultVolume;
    KdSerializerObject* object = section ? section->FindObject(saved.object) : nullptr;
    float read = 0.0f;
    if (object && object->ReadFloat(saved.field, read) && read >= 0.0f && read <= 1.0f)
        volume = read;
    return volume;
}

} // namespace

QORVSoundManager::QORVSoundManager()
{
    FMOD_Debug_SetLevel(12);
    ApplyDefaultVolumes();
}

void QORVSoundManager::Start()
{
    if (!m_started)
        m_started = Init(kSoundPoolSize);
}

void QORVSoundManager::Stop()
{
    StopAll();
    CloseSystem();
    m_started = false;
}

void QORVSoundManager::Update()
{
    KdSoundManager::Update();
}

void QORVSoundManager::Shutdown()
{
    Release();
    m_started = false;
}

float QORVSoundManager::GetPlayerVolume(int32_t slot) const
{
    return slot >= 0 && slot < kSlotCount ? m_volumes[slot] : 0.0f;
}

void QORVSoundManager::SetPlayerVolume(int32_t slot, float volume)
{
    if (slot >= 0 && slot < kSlotCount)
        m_volumes[slot] = volume;
}

void QORVSoundManager::ApplyDefaultVolumes()
{
    for (float& volume : m_volumes)
        volume = kDefaultVolume;
}

bool QORVSoundManager::SaveOptions(KdSerializer& serializer) const
{
    KdSerializerSection* section = serializer.BeginSection(kSection, sizeof kSaved / sizeof kSaved[0]);
    if (!section)
        return false;
    for (const SavedVolume& saved : kSaved) {
        KdSerializerObject* object = section->AddObject(saved.object);
        if (!object || !object->WriteFloat(saved.field, m_volumes[saved.slot]))
            return false;
    }
    return true;
}

void QORVSoundManager::LoadOptions(KdSerializer& serializer)
{
    KdSerializerSection* section = serializer.FindSection(kSection);
    const float voice = ReadVolume(section, kSaved[0]);
    const float bgm = ReadVolume(section, kSaved[1]);
    const float sfx = ReadVolume(section, kSaved[2]);
    const float ambience = ReadVolume(section, kSaved[3]);
    m_volumes[kSlotVoice] = voice;
    m_volumes[kSlotGlobal] = voice;
    m_volumes[kSlotBgm] = bgm;
    m_volumes[kSlotSecondBgm] = bgm;
    m_volumes[kSlotAmbience] = ambience;
    m_volumes[kSlotAmbienceSfx] = ambience;
    m_volumes[kSlotSfx] = sfx;
}
