/*
 * Runs a cutscene as a graph of three states timed by the host's sequence clock. Progress plays a
 * numbered sequence and hands over to Input when the time left falls below GetLeadTime. Input
 * slows the play speed, polls the references and the timer, and once answered waits for the
 * sequence to end before going to the next Progress or to Fail. ProgressEnter resets the input's
 * settings, so a script's choice of kind or time lasts for one sequence. Load has to come before
 * Start, since it finds the last index, at which no input is asked.
 */
#include "game/scene/cutscene/phases/CQORVPhasePlayerQTE.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/animation/data/PAnimation.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdRandom.h"
#include "framework/media/KdLoader.h"
#include "framework/media/KdUserCommandManagerQORV.h"
#include "framework/media/patterns/CInputPatternManager.h"
#include "game/scene/cutscene/phases/CHQuickTimeEvent.h"
#include "game/scene/cutscene/phases/CQORVPhasePlayerHost.h"

namespace {

constexpr const char* kProgress = "Progress";

// A std::string must not be built from a null pointer, so null texts from callers become empty
// ones.
const char* OrEmpty(const char* text)
{
    return text ? text : "";
}

} // namespace

// The order must match InputKind: FindInputKind returns an index into this table, and the same
// index picks the entry of m_references.
const char* const CQORVPhasePlayerQTE::InputKindNames[kKindCount] = {"QteButton", "QteTranslation",
                                                                     "QteSensorShake"};

CQORVPhasePlayerQTE::CQORVPhasePlayerQTE(CQORVPhasePlayerHost* host)
    : CQORVPhasePlayer(host), m_kind(kDefaultKind), m_command(kDefaultCommand)
{
    m_progress.Init(this, &CQORVPhasePlayerQTE::ProgressEnter, &CQORVPhasePlayerQTE::ProgressUpdate,
                    &CQORVPhasePlayerQTE::ProgressExit);
    m_input.Init(this, &CQORVPhasePlayerQTE::InputEnter, &CQORVPhasePlayerQTE::InputUpdate,
                 &CQORVPhasePlayerQTE::InputExit);
    m_fail.Init(this, &CQORVPhasePlayerQTE::FailEnter, &CQORVPhasePlayerQTE::FailUpdate,
                &CQORVPhasePlayerQTE::FailExit);
}

CQORVPhasePlayerQTE::~CQORVPhasePlayerQTE()
{
    // In a destructor the call reaches this class's own Unload, which does nothing if the HUD is
    // already gone.
    Unload();
}

// Gaps are not noticed: a timeline with only "Progress0" and "Progress5" gives 5, and the missing
// "Progress1" comes to light in BeginPhase.
int32_t CQORVPhasePlayerQTE::FindLastProgressIndex(Zaviz::PDatabase* database)
{
    int32_t last = -1;
    if (!database)
        return last;
    for (Zaviz::PDatabaseListableIterator<Zaviz::PAnimation> walk(database); walk.isValid();
         walk.preIncrement()) {
        const char* name = walk.current()->getName();
        // The word may stand anywhere in the name, so a prefix before it does no harm; a digit has
        // to follow it directly.
        const char* found = name ? std::strstr(name, kProgress) : nullptr;
        if (!found)
            continue;
        const char* digits = found + std::strlen(kProgress);
        if (*digits < '0' || *digits > '9')
            continue;
        // The whole number is read, bounded so that a long one cannot overflow.
        int32_t index = 0;
        for (; *digits >= '0' && *digits <= '9'; ++digits) {
            // Growth stops once the number reaches 32: "Progress12345" goes 1, 12, 123 and stays
            // there, then is refused below. The value can never pass 319.
            if (index < kMaxProgressSequences)
                index = index * 10 + (*digits - '0');
        }
        if (index >= kMaxProgressSequences) {
            KdLog::Printf("CQORVPhasePlayerQTE::Load: \"%s\" is past the last of %d progress sequences; "
                          "skipped",
                          name, int(kMaxProgressSequences));
            continue;
        }
        if (index > last)
            last = index;
    }
    return last;
}

int32_t CQORVPhasePlayerQTE::FindInputKind(const char* kind)
{
    if (!kind)
        return -1;
    // The default "Button" is an alias: it is checked as a button, but it is not in
    // InputKindNames, which is how InputEnter knows to show no prompt.
    if (std::strcmp(kind, kDefaultKind) == 0)
        return kKindButton;
    for (int32_t i = 0; i < kKindCount; ++i) {
        if (std::strcmp(kind, InputKindNames[i]) == 0)
            return i;
    }
    return -1;
}

void CQORVPhasePlayerQTE::Load()
{
    // A second Load keeps the HUD and only reads the timeline and the music defaults again. A HUD
    // that failed to load is kept too, so Unload still releases and deletes it.
    if (!m_hud) {
        m_hud = new CHQuickTimeEvent();
        // A HUD whose scene cannot be had leaves the cutscene playing without it.
        if (!m_hud->Load(KdLoader::DefaultLoadOptions))
            KdLog::Printf("CQORVPhasePlayerQTE::Load: the HUD \"%s\" did not load", CHQuickTimeEvent::kName);
        m_hud->SetDisappearHookEnabled(false);
    }
    m_lastProgressIndex = FindLastProgressIndex(m_host ? m_host->GetTimelineDatabase() : nullptr);
    m_actionMusic = kDefaultActionMusic;
    m_failureMusic = kDefaultFailureMusic;
}

void CQORVPhasePlayerQTE::Unload()
{
    if (!m_hud)
        return;
    m_hud->Release();
    delete m_hud;
    m_hud = nullptr;
}

void CQORVPhasePlayerQTE::Start()
{
    m_progressIndex = 0;
    // A replay starts afresh: the last run's final sequence left failed set.
    m_failed = false;
    m_answered = false;
    m_done = false;
    for (int32_t i = 0; i < kKindCount; ++i)
        m_references[i].Set(InputKindNames[i], "", "");
    m_references[kKindSensorShake].SetTimeRequired(kShakeTimeRequired);
    SetState(&m_progress);
}

void CQORVPhasePlayerQTE::Stop()
{
    // The state is left before the references are cleared, so that an exit handler that stops them
    // still finds them set.
    LeaveState();
    for (CInputPatternRefWin32& reference : m_references)
        reference.Clear();
}

void CQORVPhasePlayerQTE::Update()
{
    // The timer and the HUD advance before the state, so that InputUpdate judges this frame's time
    // and not the last one's.
    m_inputTimer.Update();
    if (m_hud)
        m_hud->UpdateAnimations(true);
    UpdateState();
}

void CQORVPhasePlayerQTE::Render()
{
    if (m_hud)
        m_hud->Render();
}

void CQORVPhasePlayerQTE::SetPaused(bool paused)
{
    if (m_hud)
        m_hud->SetPaused(paused);
}

bool CQORVPhasePlayerQTE::SetTime(float milliseconds)
{
    // Zero is accepted; a refused time leaves the earlier one in force.
    if (!std::isfinite(milliseconds) || milliseconds < 0.0f) {
        KdLog::Printf("CQORVPhasePlayerQTE::SetTime: %g ms is no input time; refused", double(milliseconds));
        return false;
    }
    m_inputTime = milliseconds;
    return true;
}

bool CQORVPhasePlayerQTE::SetScriptTime(float time)
{
    // A script time of 0.5 gives 1.5 seconds, stored as 1500 ms. Negative or infinite values are
    // refused by SetTime.
    return SetTime(float(time * 3.0) * 1000.0f);
}

void CQORVPhasePlayerQTE::SetKind(const char* kind, const char* direction, const char* command)
{
    m_kind = OrEmpty(kind);
    m_direction = OrEmpty(direction);
    m_command = OrEmpty(command);
    // Only the exact kind "QteButton" draws a button; with the default "Button" the command would
    // stay the word "Random".
    if (m_kind != InputKindNames[kKindButton] || m_command != "Random")
        return;
    // 1, 2, 3 and 0 give the first to the fourth button.
    static constexpr int32_t kButtons[4] = {
        KdUserCommandManagerQORV::kQteButton4, KdUserCommandManagerQORV::kQteButton1,
        KdUserCommandManagerQORV::kQteButton2, KdUserCommandManagerQORV::kQteButton3};
    m_command = KdUserCommandManagerQORV::UserCommandNames[kButtons[std::abs(RandomInt()) % 4]];
}

void CQORVPhasePlayerQTE::SetMusic(const char* action, const char* failure)
{
    m_actionMusic = OrEmpty(action);
    m_failureMusic = OrEmpty(failure);
}

// A wrong answer, 0, ends the input at once, while -1 lets the timer run on. Which patterns count
// as wrong depends on the kind asked.
int32_t CQORVPhasePlayerQTE::CheckInput() const
{
    const bool button = m_references[kKindButton].IsSucceeded();
    const bool translation = m_references[kKindTranslation].IsSucceeded();
    const bool shake = m_references[kKindSensorShake].IsSucceeded();
    switch (FindInputKind(m_kind.c_str())) {
    case kKindButton: {
        // Tested before the button, so a movement or a shake spoils even a correct press made in
        // the same frame.
        if (translation || shake)
            return 0;
        if (!button)
            return -1;
        KdUserCommandManager* commands = KdUserCommandManager::GetInstance();
        const int32_t command = commands ? commands->FindCommand(m_command.c_str()) : -1;
        return m_references[kKindButton].IsSucceededWithCommand(command) ? 1 : 0;
    }
    case kKindTranslation:
        if (button || shake)
            return 0;
        // A movement in another direction is no answer.
        return translation && m_references[kKindTranslation].IsSucceededInDirection(
                                  CInputPatternManager::FindDirection(m_direction.c_str()))
                   ? 1
                   : -1;
    case kKindSensorShake:
        if (button)
            return 0;
        // A stick movement does not count as wrong here; only a button does.
        return shake ? 1 : -1;
    // With an unknown kind no input is ever right or wrong, so the timer ends it as a failure.
    default:
        return -1;
    }
}

// Input must begin early enough for the slowed input to fit into what is left of the sequence. At
// 1000 ms, about 30 frames at speeds from 0.5 down to 0.21 cover some 0.36 s, and the 20 extra
// full-speed frames bring the lead to about 1.02 s.
float CQORVPhasePlayerQTE::GetLeadTime() const
{
    const float inputSeconds = m_inputTime / 1000.0f;
    if (!m_bulletTime)
        return inputSeconds;
    // The frames of the slowed input, counted at a fixed 30 a second (the
    // measured frame time is not used): the speed falls as InputUpdate makes
    // it fall, 41 frames at most.
    float total = 0.0f;
    float elapsed = 0.0f;
    for (int32_t frame = 0; frame < kLeadFrames; ++frame) {
        total += (kBulletSpeed - kBulletStep * float(frame)) * kLeadFrame;
        elapsed += kLeadFrame;
        if (elapsed >= inputSeconds)
            break;
    }
    float lead = 20.0f * kLeadFrame + total;
    // Past the 41 counted frames the speed stays at its floor. At 3000 ms, 1.37 s are counted in
    // frames and the other 1.63 s add 0.16 s, for a lead of about 1.24 s.
    if (inputSeconds > elapsed)
        lead += (inputSeconds - elapsed) * kBulletFloor;
    return lead;
}

void CQORVPhasePlayerQTE::SetPlaySpeed(float speed)
{
    if (m_host)
        m_host->SetPlaySpeed(speed);
}

void CQORVPhasePlayerQTE::BeginPhase(const char* prefix, const char* event, const std::string& music,
                                     bool loopMusic)
{
    m_phaseName = prefix + std::to_string(m_progressIndex);
    if (m_progressIndex >= kMaxProgressSequences) {
        KdLog::Printf(
            "CQORVPhasePlayerQTE::PlayPhase: \"%s\" is past the last of %d sequences; the cutscene ends",
            m_phaseName.c_str(), int(kMaxProgressSequences));
        // The phase is not cut short: its sound, music and script event below still go out, and
        // m_done only allows the cutscene to end.
        m_done = true;
    } else if (!PlayPhase(m_phaseName.c_str())) {
        // Nothing would ever end such a cutscene: it ends here.
        KdLog::Printf(
            "CQORVPhasePlayerQTE::PlayPhase: the timeline has no sequence \"%s\"; the cutscene ends",
            m_phaseName.c_str());
        m_done = true;
    }
    if (!m_host)
        return;
    const std::string sound = std::string(OrEmpty(m_host->GetMiniGameName())) + "_" + m_phaseName;
    m_host->PlaySFX(sound.c_str());
    if (!music.empty())
        m_host->PlayMusic(music.c_str(), loopMusic);
    // Raised last, when the phase's name is set and the defaults from ProgressEnter are in place
    // for a handler to overwrite.
    m_host->RaiseScriptEvent(event, OrEmpty(m_host->GetMiniGameName()), m_phaseName.c_str());
}

void CQORVPhasePlayerQTE::ProgressEnter()
{
    m_done = false;
    m_inputTime = kDefaultInputTime;
    m_kind = kDefaultKind;
    m_direction.clear();
    m_command = kDefaultCommand;
    m_bulletTime = true;
    // The script's "OnBeginQTE" handler sets the real input and music.
    BeginPhase(kProgress, "OnBeginQTE", m_actionMusic, true);
}

void CQORVPhasePlayerQTE::ProgressUpdate()
{
    // The last sequence asks for no input; the cutscene may end with it.
    if (m_progressIndex == m_lastProgressIndex) {
        // No input was failed here: together with m_done the flag keeps the check below from
        // entering Input. Start and InputEnter clear it again.
        m_failed = true;
        m_done = true;
    }
    const float lead = GetLeadTime();
    // A sequence the timeline lacks has ended the cutscene already.
    if (m_failed || m_done || !m_host)
        return;
    // In a 10 s sequence with the default input, whose lead is about 1.02 s, Input begins just
    // after 8.98 s. The lead is worked out anew each frame, so a time set by the script while the
    // sequence plays still counts.
    if (m_host->GetSequenceTime() > m_host->GetSequenceLength() - lead)
        SetState(&m_input);
}

void CQORVPhasePlayerQTE::ProgressExit()
{
    if (!m_actionMusic.empty() && m_host)
        m_host->StopMusic();
}

void CQORVPhasePlayerQTE::InputEnter()
{
    m_failed = false;
    // Appear comes before the prompt and the timer, because the HUD's OnAppear hides them and
    // clears its feedback.
    if (m_hud)
        m_hud->Appear();
    m_inputTimer.SetDuration(m_inputTime);
    m_inputTimer.Start();
    for (CInputPatternRefWin32& reference : m_references)
        reference.Start();
    // The default kind "Button" asks for a button but has no prompt of its own.
    const int32_t kind = FindInputKind(m_kind.c_str());
    // The range test comes first, since an unknown kind gives -1, which must not index the tables.
    if (m_hud && kind >= 0 && m_kind == InputKindNames[kind])
        m_hud->ShowPrompt(m_references[kind], m_direction.c_str(), m_command.c_str());
    if (m_hud)
        m_hud->StartTimer(m_inputTime);
    m_answered = false;
    if (m_bulletTime)
        SetPlaySpeed(kBulletSpeed);
    if (m_host)
        m_host->PlaySFX("QTE_GameplayStart");
}

void CQORVPhasePlayerQTE::InputUpdate()
{
    if (!m_host)
        return;
    const float speed = m_host->GetPlaySpeed();
    if (m_answered) {
        // An early answer does not cut the sequence: the state changes only when it ends, and the
        // speed is back at 1 before the next phase begins.
        if (!m_host->IsSequencePlaying()) {
            if (m_bulletTime)
                SetPlaySpeed(1.0f);
            SetState(m_failed ? &m_fail : &m_progress);
            return;
        }
        // From a speed of 0.3 this climbs for about 20 frames to 0.5, then goes straight to 1.
        if (m_bulletTime)
            SetPlaySpeed(speed < kBulletSpeed ? speed + kBulletStep : 1.0f);
        return;
    }
    if (m_bulletTime && speed > kBulletFloor)
        SetPlaySpeed(speed - kBulletStep);
    // Without focus neither an input nor a timeout is judged, though the slowdown above has
    // already been applied.
    if (!m_host->HasFocus())
        return;
    for (CInputPatternRefWin32& reference : m_references)
        reference.Update();
    const int32_t answer = CheckInput();
    if (answer == 1)
        Answer(true);
    else if (answer == 0 || m_inputTimer.IsFinished())
        Answer(false);
}

void CQORVPhasePlayerQTE::Answer(bool correct)
{
    m_failed = !correct;
    m_answered = true;
    // The index moves on only after a correct answer, so at index 2 success leads to "Progress3"
    // and failure to "Fail2".
    if (correct)
        ++m_progressIndex;
    if (m_hud) {
        if (correct)
            m_hud->ShowSuccess();
        else
            m_hud->ShowFailure();
    }
    // The host is not tested here: InputUpdate, the only caller, returns early without one.
    m_host->PlaySFX(correct ? "QTE_Good" : "QTE_Bad");
}

void CQORVPhasePlayerQTE::InputExit()
{
    if (m_hud)
        m_hud->Disappear();
    for (CInputPatternRefWin32& reference : m_references)
        reference.Stop();
    m_inputTimer.Stop();
}

void CQORVPhasePlayerQTE::FailEnter()
{
    BeginPhase("Fail", "OnFailQTE", m_failureMusic, false);
}

// Repeats both settings each frame, which changes nothing after the first; the "Fail" sequence can
// still play to its end, as m_done only permits the ending.
void CQORVPhasePlayerQTE::FailUpdate()
{
    m_done = true;
    if (m_host)
        m_host->SetReplayWanted(true);
}

void CQORVPhasePlayerQTE::FailExit()
{
    if (!m_failureMusic.empty() && m_host)
        m_host->StopMusic();
}
