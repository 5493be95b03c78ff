/*
 * Runs one dialogue line through a talking state and an optional delay state. Begin reads the line
 * from the step's input parameters and enters the talking state, which poses the speaker on the
 * stage or through the character manager and then starts the voice. Each update checks whether the
 * voice has ended, then either moves on to the delay or finishes the line by putting the speaker
 * back. m_playing stays true until the delay is over too, and End must run while the speaker's
 * fields are still set, since it clears them last.
 */
#include "game/components/talk/CTalkComponent.h"

#include <cmath>
#include <cstdio>

#include "app/config/CConfigKeys.h"
#include "app/config/CConfigManager.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/QORVSoundManager.h"
#include "game/components/core/CComponent.h"
#include "game/components/params/CComponentParamIn.h"
#include "game/components/stage/CStageComponentPlayer.h"
#include "game/components/steps/CStepComponent.h"
#include "game/scene/characters/CCharacterManager.h"

namespace {

KdSoundPlayerOne* VoicePlayer()
{
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    return sound ? sound->GetVoicePlayer() : nullptr;
}

bool IsEmpty(const char* text)
{
    return !text || !text[0];
}

} // namespace

CTalkComponent::CTalkComponent()
{
    m_talkingState.Init(this, &CTalkComponent::TalkingEnter, &CTalkComponent::TalkingUpdate,
                        &CTalkComponent::TalkingExit);
    m_delayState.Init(this, &CTalkComponent::DelayEnter, &CTalkComponent::DelayUpdate,
                      &CTalkComponent::DelayExit);
    m_delayTimer.SetCountDown(true);
}

CTalkComponent::~CTalkComponent()
{
    // Leaving the talking state silences the voice; the speaker's pose is not restored here, only
    // End does that.
    LeaveState();
}

void CTalkComponent::LoadSettings()
{
    float seconds = CConfigKeys::TalkComponentDefaultDelayDefault;
    if (const CConfigManager* config = CConfigManager::GetInstance())
        config->GetFloat(CConfigKeys::TalkComponentDefaultDelay, seconds,
                         CConfigKeys::TalkComponentDefaultDelayDefault);
    if (!std::isfinite(seconds))
        seconds = CConfigKeys::TalkComponentDefaultDelayDefault;
    // The setting is in seconds and the timer in milliseconds: 1.5 becomes 1500.
    s_defaultDelay = seconds * 1000.0f;
}

void CTalkComponent::Reset()
{
    m_playing = false;
    m_started = false;
    m_characterSlot = -1;
    m_basePose[0] = '\0';
    m_component = nullptr;
    m_characterId = nullptr;
    m_talkerMood = nullptr;
    m_listenerMood = nullptr;
    m_line = -1;
    m_speakerChanged = false;
    m_paramIn = nullptr;
}

void CTalkComponent::Begin(CComponent* component, int32_t line, bool speakerChanged)
{
    // The previous line's state is left first, while the fields still describe that line.
    LeaveState();
    m_component = component;
    CStepComponent* step = component ? component->GetStep() : nullptr;
    m_paramIn = step ? step->GetParamIn() : nullptr;
    m_characterSlot = -1;
    // For the same speaker the base pose is kept, so a run of lines returns to the pose held
    // before the first one. This holds only without an End in between, as Reset empties it.
    if (speakerChanged)
        m_basePose[0] = '\0';
    m_playing = false;
    m_started = false;
    m_characterId = nullptr;
    m_talkerMood = nullptr;
    m_listenerMood = nullptr;
    m_line = line;
    m_speakerChanged = speakerChanged;
    // Needs m_paramIn and m_line already set, because GetLineDelay reads both.
    m_delayTimer.SetDuration(GetLineDelay());
    m_delayTimer.SetCountDown(true);
    // TalkingEnter uses m_paramIn unchecked and relies on this test.
    if (m_paramIn && m_paramIn->GetLineCount() > 0)
        SetState(&m_talkingState);
}

void CTalkComponent::End()
{
    // Without a block there is nothing to undo, so a second End does nothing.
    if (!m_paramIn)
        return;
    LeaveState();
    // Has to come before Reset, which clears the component, slot, moods and base pose it works
    // from.
    StopTalking();
    Reset();
}

float CTalkComponent::GetVoiceProgress() const
{
    const KdSoundPlayerOne* voice = m_playing ? VoicePlayer() : nullptr;
    return voice ? voice->GetProgress() : 0.0f;
}

float CTalkComponent::GetLineDelay() const
{
    const float delay = m_paramIn ? m_paramIn->GetLineDelay(m_line) : -1.0f;
    // Exactly -1 means the line has no delay of its own. With a default of 500, a line with -1
    // waits 500 ms, while a line with 0 does not wait at all.
    return delay == -1.0f ? s_defaultDelay : delay;
}

bool CTalkComponent::IsOnStage() const
{
    return m_component && m_component->GetPlayerMode() == CComponent::kPlayerMiniGame;
}

bool CTalkComponent::SelectStageCamera(const char* cameraProfile) const
{
    CStageComponentPlayer* stage = CStageComponentPlayer::GetInstance();
    // Having no stage also counts as changed.
    if (!stage || IsEmpty(cameraProfile))
        return true;
    stage->SetCameraSuffix(cameraProfile);
    return stage->SelectCamera();
}

// ---- talking ----

void CTalkComponent::TalkingEnter()
{
    const char* uid = m_paramIn->GetLineUid(m_line);
    m_characterId = m_paramIn->GetLineCharacterId(m_line);
    m_talkerMood = m_paramIn->GetLineTalkerMood(m_line);
    m_listenerMood = m_paramIn->GetLineListenerMood(m_line);
    const char* cameraProfile = m_paramIn->GetLineCameraProfile(m_line);

    if (IsOnStage()) {
        const bool changed = SelectStageCamera(cameraProfile);
        CStageComponentPlayer* stage = CStageComponentPlayer::GetInstance();
        if (stage && !IsEmpty(m_characterId))
            stage->SetSpeaker(m_characterId, m_talkerMood, m_listenerMood, true, !changed, uid);
    } else if (!IsEmpty(m_characterId)) {
        CCharacterManager* characters = CCharacterManager::GetInstance();
        m_characterSlot = characters ? characters->FindCharacter(m_characterId) : -1;
        // A slot of 0 or more also proves that the manager exists, since the slot is -1 without
        // one.
        if (m_characterSlot >= 0 && characters->IsCharacterShown(m_characterSlot)) {
            char stance[kPoseSize] = {};
            // Otherwise the stance stays empty and the base pose of the earlier line is used
            // again.
            if (m_speakerChanged)
                characters->SplitCurrentState(m_characterSlot, stance, sizeof stance, m_basePose,
                                              sizeof m_basePose);
            characters->SetPendingPose(m_characterSlot, stance, m_basePose);
            characters->SetMoodPose(m_characterSlot, "Talk", m_talkerMood, uid);
        }
    }

    KdSoundPlayerOne* voice = VoicePlayer();
    // If the voice does not start, both flags stay false and TalkingUpdate returns at once on
    // every frame.
    if (voice && voice->Play(uid)) {
        m_playing = true;
        m_started = true;
    }
}

void CTalkComponent::TalkingUpdate()
{
    const KdSoundPlayerOne* voice = VoicePlayer();
    // A voice player that has gone away counts as a finished voice, so the line still ends.
    if (!m_playing || (voice && voice->IsPlaying()))
        return;
    if (m_delayTimer.GetDuration() > 0.0f) {
        // m_playing is left true here, which keeps IsVoiceDone false during the delay.
        SetState(&m_delayState);
        return;
    }
    // The state is not left; the cleared flag alone makes later updates return early.
    m_playing = false;
    StopTalking();
}

void CTalkComponent::TalkingExit()
{
    if (KdSoundPlayerOne* voice = VoicePlayer())
        voice->StopAll();
}

// ---- the delay after the voice ----

void CTalkComponent::DelayEnter()
{
    m_delayTimer.Start();
}

void CTalkComponent::DelayUpdate()
{
    m_delayTimer.Update();
    if (!m_delayTimer.IsFinished())
        return;
    m_playing = false;
    StopTalking();
}

void CTalkComponent::DelayExit()
{
    m_delayTimer.Stop();
}

void CTalkComponent::StopTalking()
{
    if (IsOnStage()) {
        // A line that never started has no speaker to pose.
        CStageComponentPlayer* stage = CStageComponentPlayer::GetInstance();
        if (stage && !IsEmpty(m_characterId))
            stage->SetSpeaker(m_characterId, m_talkerMood, m_listenerMood, false, true, "");
        return;
    }
    CCharacterManager* characters = CCharacterManager::GetInstance();
    // The slot is still -1 when the speaker was not found, and then no pose is touched.
    if (characters && m_characterSlot >= 0 && characters->IsCharacterShown(m_characterSlot))
        characters->SetPose(m_characterSlot, m_basePose, "");
}

// Works from its arguments alone and changes no field, so the line begun by Begin keeps its own
// speaker and moods.
void CTalkComponent::PoseLine(CComponent* page, int32_t line)
{
    if (!page || page->GetPlayerMode() != CComponent::kPlayerMiniGame)
        return;
    CStepComponent* step = page->GetStep();
    const CComponentParamIn* in = step ? step->GetParamIn() : nullptr;
    if (!in)
        return;
    const char* uid = in->GetLineUid(line);
    const char* characterId = in->GetLineCharacterId(line);
    const bool changed = SelectStageCamera(in->GetLineCameraProfile(line));
    CStageComponentPlayer* stage = CStageComponentPlayer::GetInstance();
    if (stage && !IsEmpty(characterId))
        stage->SetSpeaker(characterId, in->GetLineTalkerMood(line), in->GetLineListenerMood(line), false,
                          !changed, uid);
}
