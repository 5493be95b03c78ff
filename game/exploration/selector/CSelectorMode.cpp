/*
 * Plays the sounds that go with the selector's tools, through a sink that can be replaced. Start
 * gives the machine its selector and enters On; after that each Update runs one step of the
 * current state, and the steps lead from On to Loop to Off and back. Only On reads the tool into
 * m_mode. Loop can therefore notice a change by comparing, and Off can still name the tool that
 * was put down.
 */
#include "game/exploration/selector/CSelectorMode.h"

#include "framework/media/QORVSoundManager.h"
#include "game/exploration/selector/CSelector.h"

namespace {

constexpr int32_t kModeCount = 4;
constexpr int32_t kPhaseCount = 3;
// Indexed by tool, then by phase. A silent entry is "" and not null, because TakeSound reads its
// first character.
const char* const kToolSounds[kModeCount][kPhaseCount] = {
    {"", "", ""},
    {"", "", ""},
    {"Selector_Magnify", "", ""},
    {"Selector_UVOn", "Selector_UVLoop", "Selector_UVOff"},
};

CSelectorSounds s_defaultSounds;
CSelectorSounds* s_sounds = nullptr;

} // namespace

void CSelectorSounds::Play(const char* name, bool loop)
{
    if (QORVSoundManager* sounds = QORVSoundManager::GetInstance())
        sounds->PlaySFX(name, loop, false);
}

void CSelectorSounds::Stop(const char* name)
{
    if (QORVSoundManager* sounds = QORVSoundManager::GetInstance())
        sounds->StopSFX(name, false);
}

CSelectorSounds& CSelectorSounds::Get()
{
    return s_sounds ? *s_sounds : s_defaultSounds;
}

void CSelectorSounds::Set(CSelectorSounds* sounds)
{
    // The pointer is only borrowed: the object must outlive its use here, and null brings the
    // default sounds back.
    s_sounds = sounds;
}

CSelectorMode::CSelectorMode()
{
    m_onState.Init(this, &CSelectorMode::OnEnter, &CSelectorMode::OnUpdate, &CSelectorMode::Nothing);
    m_loopState.Init(this, &CSelectorMode::LoopEnter, &CSelectorMode::LoopUpdate, &CSelectorMode::LoopExit);
    m_offState.Init(this, &CSelectorMode::OffEnter, &CSelectorMode::OffUpdate, &CSelectorMode::Nothing);
}

const char* CSelectorMode::GetToolSound(int32_t mode, int32_t phase)
{
    if (mode < 0 || mode >= kModeCount || phase < 0 || phase >= kPhaseCount)
        return "";
    return kToolSounds[mode][phase];
}

void CSelectorMode::Start(CSelector* selector)
{
    m_selector = selector;
    m_soundName = nullptr;
    m_hasSound = false;
    SetState(&m_onState);
}

void CSelectorMode::Stop()
{
    // Leaving Loop runs LoopExit, which stops a looping sound.
    LeaveState();
}

void CSelectorMode::Update()
{
    UpdateState();
}

int32_t CSelectorMode::SelectorTool() const
{
    return m_selector ? m_selector->GetTool() : int32_t(CSelector::kToolNone);
}

void CSelectorMode::TakeSound(int32_t phase)
{
    m_soundName = GetToolSound(m_mode, phase);
    m_hasSound = *m_soundName != '\0';
}

// The start sound plays once and to its end: On hands over to Loop at once
// and leaves the sound alone.
void CSelectorMode::OnEnter()
{
    m_mode = SelectorTool();
    TakeSound(kPhaseStart);
    if (m_hasSound)
        CSelectorSounds::Get().Play(m_soundName, false);
}

void CSelectorMode::OnUpdate()
{
    SetState(&m_loopState);
}

void CSelectorMode::LoopEnter()
{
    TakeSound(kPhaseLoop);
    if (m_hasSound)
        CSelectorSounds::Get().Play(m_soundName, true);
}

void CSelectorMode::LoopUpdate()
{
    if (SelectorTool() != m_mode)
        SetState(&m_offState);
}

void CSelectorMode::LoopExit()
{
    // m_soundName still names the loop here, since the next TakeSound comes only when another
    // state is entered.
    if (m_hasSound)
        CSelectorSounds::Get().Stop(m_soundName);
}

// The stop sound of the tool put down (mode is still that tool's).
void CSelectorMode::OffEnter()
{
    TakeSound(kPhaseStop);
    if (m_hasSound)
        CSelectorSounds::Get().Play(m_soundName, false);
}

void CSelectorMode::OffUpdate()
{
    SetState(&m_onState);
}
