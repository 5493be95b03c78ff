/*
 * Turns table rows of set, effect, period and chance into ambience that recurs at random.
 * LoadAmbience loads the sounds of one set, PlayPart plays the rows that suit a part, and
 * AllocPlayed gives each recurring sound a record from one pool shared by the players of this
 * class. Such a record waits for its period, draws against its chance, then plays or waits again.
 * The cross-fade fades the old part out, stops its records and brings the new part in. A table has
 * to be set before a set is loaded.
 */
#include "framework/media/CSoundPlayerAmbienceSFX.h"

#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdRandom.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The table is outside data: only this many rows are looked at.
constexpr int32_t kMaxRows = 1024;

// The recurring records, handed out lowest free first so that a part always
// takes them in order after a stop-all; a record still in use is never
// handed out again, whatever order the records come back in.
CSoundPlayedAmbienceSFX* g_ambiencePool = nullptr;
bool g_ambienceInUse[CSoundPlayerAmbienceSFX::kAmbiencePoolSize] = {};
int32_t g_ambienceCount = 0;

int32_t AmbienceIndex(const KdSoundPlayed* played)
{
    if (!g_ambiencePool || !played)
        return -1;
    // Compares addresses, so a record from another pool gives -1 and FreePlayed passes it on to
    // the multiple player.
    for (int32_t i = 0; i < CSoundPlayerAmbienceSFX::kAmbiencePoolSize; ++i) {
        if (played == &g_ambiencePool[i])
            return i;
    }
    return -1;
}

void CopyName(char* to, size_t capacity, const char* from)
{
    // A null name becomes empty and a long one is cut; snprintf writes the terminator in both
    // cases.
    std::snprintf(to, capacity, "%s", from ? from : "");
}

// A decimal cell; a cell that is no finite number reads as the fallback.
float ReadNumber(const char* cell, float fallback)
{
    char* end = nullptr;
    const float value = std::strtof(cell, &end);
    // Only the start of the cell has to be a number: "12abc" reads as 12, while an empty cell
    // leaves end at its start and gives the fallback.
    return end != cell && std::isfinite(value) ? value : fallback;
}

} // namespace

// ---------------------------------------------------------------- CSoundPlayedAmbienceSFX

CSoundPlayedAmbienceSFX::CSoundPlayedAmbienceSFX()
{
    m_waitState.Init(this, &CSoundPlayedAmbienceSFX::OnWaitEnter, &CSoundPlayedAmbienceSFX::OnWaitUpdate,
                     &CSoundPlayedAmbienceSFX::OnWaitExit);
    m_timer.SetCountDown(true);
}

void CSoundPlayedAmbienceSFX::Setup(float period, float chance)
{
    // The table gives seconds and the timer counts milliseconds: a period of 2.5 becomes 2500.
    m_timer.SetDuration(period * 1000.0f);
    m_chance = chance;
}

void CSoundPlayedAmbienceSFX::Start()
{
    // Starting only begins the wait; the sound itself starts in OnWaitUpdate, through the base
    // class's Start, once a draw succeeds.
    SetState(&m_waitState);
}

void CSoundPlayedAmbienceSFX::Finish()
{
    // Goes back to waiting instead of ending, which is what makes the sound recur.
    SetState(&m_waitState);
}

void CSoundPlayedAmbienceSFX::OnWaitEnter()
{
    m_timer.Start();
}

void CSoundPlayedAmbienceSFX::OnWaitUpdate()
{
    m_timer.Update();
    if (!m_timer.IsFinished())
        return;
    // The draw is 0..99: a chance of 0 never plays, 100 always does.
    const int32_t draw = RandomInt() % 100;
    // With a chance of 30 the draws 0 to 29 play, and 30 to 99 wait for another period.
    if (float(draw) < m_chance)
        KdSoundPlayed::Start();
    else
        SetState(&m_waitState);
}

void CSoundPlayedAmbienceSFX::OnWaitExit()
{
    m_timer.Stop();
}

// ---------------------------------------------------------------- CSoundAmbienceCrossFade

CSoundAmbienceCrossFade::CSoundAmbienceCrossFade(CSoundPlayerAmbienceSFX* player) : m_player(player)
{
    m_fadeOut.Init(this, &CSoundAmbienceCrossFade::OnFadeOutEnter, &CSoundAmbienceCrossFade::OnFadeOutUpdate,
                   &CSoundAmbienceCrossFade::OnFadeOutExit);
    m_fadeIn.Init(this, &CSoundAmbienceCrossFade::OnFadeInEnter, &CSoundAmbienceCrossFade::OnFadeInUpdate,
                  &CSoundAmbienceCrossFade::OnFadeInExit);
    m_part[0] = '\0';
}

void CSoundAmbienceCrossFade::Start(const char* part, float duration)
{
    // A copy, so that a later SetWantedPart does not change the part this fade is heading for.
    CopyName(m_part, sizeof m_part, part);
    // Covers both halves: a duration of 4 spends 2 on fading out and 2 on fading in.
    m_duration = duration;
    SetState(&m_fadeOut);
}

void CSoundAmbienceCrossFade::OnFadeOutEnter()
{
    // Waiting records have no sound and ignore the fade. The multiple
    // player's own fade: the player's would cancel this cross-fade.
    m_player->KdSoundPlayerMultiple::FadeTo(0.0f, false, m_duration / 2.0f);
}

void CSoundAmbienceCrossFade::OnFadeOutUpdate()
{
    if (!m_player->IsFading())
        SetState(&m_fadeIn);
}

void CSoundAmbienceCrossFade::OnFadeOutExit()
{
    // StopRecords and not StopAll, which would cancel the very cross-fade that calls it. It also
    // empties the playing part, so it has to run before PlayPart sets the new one.
    m_player->StopRecords();
}

void CSoundAmbienceCrossFade::OnFadeInEnter()
{
    m_player->PlayPart(m_part);
    // The new records still wait, so they start at full volume when their
    // chance comes; a record that already plays comes in from silence.
    m_player->KdSoundPlayerMultiple::FadeTo(1.0f, true, m_duration / 2.0f);
}

void CSoundAmbienceCrossFade::OnFadeInUpdate()
{
    if (!m_player->IsFading())
        LeaveState();
}

void CSoundAmbienceCrossFade::OnFadeInExit()
{
    m_part[0] = '\0';
}

// ---------------------------------------------------------------- CSoundPlayerAmbienceSFX

CSoundPlayerAmbienceSFX::CSoundPlayerAmbienceSFX() : m_crossFade(this)
{
    m_loadedSet[0] = m_wantedPart[0] = m_playingPart[0] = '\0';
}

CSoundPlayerAmbienceSFX::~CSoundPlayerAmbienceSFX()
{
    m_crossFade.Cancel();
    // The records go back to their own pools here: the multiple player's
    // destructor would hand ambience records to the shared pool.
    if (g_ambiencePool)
        StopRecords();
    UnloadTable();
}

void CSoundPlayerAmbienceSFX::CreateAmbiencePool()
{
    DeleteAmbiencePool();
    g_ambiencePool = new CSoundPlayedAmbienceSFX[kAmbiencePoolSize];
}

void CSoundPlayerAmbienceSFX::DeleteAmbiencePool()
{
    delete[] g_ambiencePool;
    // The other methods go by this null: AllocPlayed refuses recurring sounds, AmbienceIndex finds
    // no record and a player's destructor leaves out StopRecords.
    g_ambiencePool = nullptr;
    for (bool& inUse : g_ambienceInUse)
        inUse = false;
    g_ambienceCount = 0;
}

int32_t CSoundPlayerAmbienceSFX::GetAmbiencePoolCount()
{
    return g_ambienceCount;
}

CSoundPlayedAmbienceSFX* CSoundPlayerAmbienceSFX::GetAmbienceRecord(int32_t index)
{
    return g_ambiencePool && index >= 0 && index < kAmbiencePoolSize ? &g_ambiencePool[index] : nullptr;
}

void CSoundPlayerAmbienceSFX::LoadTable()
{
    UnloadTable();
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!dictionaries) {
        KdLog::Printf("CSoundPlayerAmbienceSFX::LoadTable: no dictionary manager\n");
        return;
    }
    m_table = dictionaries->Load("Feature", "AmbienceSFX");
    // Marks a table that has to go back to the dictionary manager. SetTable leaves this false, so
    // a table handed in from outside is not unloaded here.
    m_ownsTable = true;
}

void CSoundPlayerAmbienceSFX::UnloadTable()
{
    // The set's effects are found through the table: they go first.
    UnloadAmbience();
    if (m_ownsTable) {
        if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
            dictionaries->Unload(m_table);
    }
    m_table = nullptr;
    m_ownsTable = false;
}

void CSoundPlayerAmbienceSFX::SetTable(KdDictionary* table)
{
    // This drops the loaded set as well, so LoadAmbience has to be called again for the new table.
    UnloadTable();
    m_table = table;
}

bool CSoundPlayerAmbienceSFX::ReadRow(int32_t row, Row& out) const
{
    // The sound name joins set and effect: "Cave" and "Drip_Night" give "Cave_Drip_Night". A name
    // too long for the buffer fails the row, as a cut one could name a different sound. The caller
    // makes sure that there is a table.
    out.set = m_table->GetCell(row, 0);
    out.effect = m_table->GetCell(row, 1);
    const int written = std::snprintf(out.sound, sizeof out.sound, "%s_%s", out.set, out.effect);
    if (written < 0 || size_t(written) >= sizeof out.sound)
        return false;
    // A period that is no number never starts by itself.
    out.period = ReadNumber(m_table->GetCell(row, 2), -1.0f);
    out.chance = ReadNumber(m_table->GetCell(row, 3), 0.0f);
    return true;
}

void CSoundPlayerAmbienceSFX::LoadAmbience(const char* setName)
{
    // Has to come before the new name is stored, because the old set's rows are found by
    // m_loadedSet.
    UnloadAmbience();
    CopyName(m_loadedSet, sizeof m_loadedSet, setName);
    if (!m_table || !m_loadedSet[0])
        return;
    Row row;
    for (int32_t i = 0; i < m_table->GetRowCount() && i < kMaxRows; ++i) {
        // Rows with a negative period are loaded too; PlayPart passes over them, but they can
        // still be played by name.
        if (std::strcmp(m_table->GetCell(i, 0), m_loadedSet) == 0 && ReadRow(i, row))
            GetOrLoadSound(row.sound, "", false, true);
    }
}

void CSoundPlayerAmbienceSFX::UnloadAmbience()
{
    if (m_table && m_loadedSet[0]) {
        Row row;
        // Takes the same rows by the same tests as LoadAmbience, so each load request is matched
        // by one unload, even when two rows name the same sound.
        for (int32_t i = 0; i < m_table->GetRowCount() && i < kMaxRows; ++i) {
            if (std::strcmp(m_table->GetCell(i, 0), m_loadedSet) == 0 && ReadRow(i, row))
                UnloadSound(row.sound, "");
        }
    }
    m_loadedSet[0] = '\0';
}

void CSoundPlayerAmbienceSFX::SetWantedPart(const char* part)
{
    CopyName(m_wantedPart, sizeof m_wantedPart, part);
}

void CSoundPlayerAmbienceSFX::PlayWantedPart()
{
    // When the wanted part is already the playing one, its records are kept and only a pause is
    // lifted.
    if (std::strcmp(m_wantedPart, m_playingPart) != 0)
        PlayPart(m_wantedPart);
    else
        PauseAll(false);
}

void CSoundPlayerAmbienceSFX::PlayPart(const char* part)
{
    // The part may be the cross-fade's own text or the wanted part.
    char wanted[kNameSize];
    CopyName(wanted, sizeof wanted, part);
    // No earlier records are stopped here; the cross-fade does that itself before it calls this
    // method.
    CopyName(m_playingPart, sizeof m_playingPart, wanted);
    if (m_table && m_loadedSet[0]) {
        Row row;
        for (int32_t i = 0; i < m_table->GetRowCount() && i < kMaxRows; ++i) {
            if (std::strcmp(m_table->GetCell(i, 0), m_loadedSet) != 0 || !ReadRow(i, row) ||
                row.period < 0.0f)
                continue;
            // An effect without an underscore suits every part; any other must contain the part's
            // name. For the part "Night", "Wind" and "Owl_Night" play and "Frog_Day" does not. An
            // empty part suits all effects, since strstr finds an empty text anywhere.
            if (!std::strchr(row.effect, '_') || std::strstr(row.effect, wanted))
                Play(row.sound, false, "");
        }
    }
    if (IsPaused())
        PauseAll(false);
}

void CSoundPlayerAmbienceSFX::CrossFadeTo(const char* part, float duration)
{
    CancelCrossFade();
    // Storing the part here as well lets a PlayWantedPart after the cross-fade find it playing
    // already, instead of starting it twice.
    SetWantedPart(part);
    m_crossFade.Start(m_wantedPart, duration);
}

void CSoundPlayerAmbienceSFX::CancelCrossFade()
{
    m_crossFade.Cancel();
}

void CSoundPlayerAmbienceSFX::PauseAll(bool paused)
{
    PauseGroup("", paused);
}

bool CSoundPlayerAmbienceSFX::IsPaused() const
{
    return IsGroupPaused("");
}

bool CSoundPlayerAmbienceSFX::IsFading() const
{
    return IsGroupFading("");
}

void CSoundPlayerAmbienceSFX::SetFadeVolumeAll(float volume)
{
    SetGroupFadeVolume("", volume);
}

KdSoundPlayed* CSoundPlayerAmbienceSFX::AllocPlayed(const char* soundName)
{
    const char* name = soundName ? soundName : "";
    if (m_table) {
        Row row;
        for (int32_t i = 0; i < m_table->GetRowCount() && i < kMaxRows; ++i) {
            // The whole table is searched, not just the loaded set, and the first row with this
            // sound name decides.
            if (!ReadRow(i, row) || std::strcmp(row.sound, name) != 0)
                continue;
            // A negative period means a sound that does not recur: it leaves the loop and gets an
            // ordinary record from the multiple player.
            if (row.period < 0.0f)
                break;
            for (int32_t index = 0; g_ambiencePool && index < kAmbiencePoolSize; ++index) {
                if (g_ambienceInUse[index])
                    continue;
                g_ambienceInUse[index] = true;
                ++g_ambienceCount;
                g_ambiencePool[index].Reset();
                g_ambiencePool[index].Setup(row.period, row.chance);
                return &g_ambiencePool[index];
            }
            // Refused: the multiple player's Play says so.
            return nullptr;
        }
    }
    return KdSoundPlayerMultiple::AllocPlayed(name);
}

void CSoundPlayerAmbienceSFX::FreePlayed(KdSoundPlayed* played)
{
    const int32_t index = AmbienceIndex(played);
    if (index < 0) {
        KdSoundPlayerMultiple::FreePlayed(played);
        return;
    }
    played->StopNow();
    played->Reset();
    // The flag guards the count, so freeing a record twice lowers it only once.
    if (g_ambienceInUse[index]) {
        g_ambienceInUse[index] = false;
        --g_ambienceCount;
    }
}

void CSoundPlayerAmbienceSFX::StopRecords()
{
    KdSoundPlayerMultiple::StopAll();
    // Forgetting the part makes the next PlayWantedPart start a named part anew, where it would
    // otherwise only lift a pause.
    m_playingPart[0] = '\0';
}

void CSoundPlayerAmbienceSFX::StopAll()
{
    // Cancelled first, or the cross-fade would go on to play its new part after everything was
    // stopped.
    CancelCrossFade();
    StopRecords();
}

void CSoundPlayerAmbienceSFX::FadeTo(float target, bool fromZero, float duration)
{
    CancelCrossFade();
    KdSoundPlayerMultiple::FadeTo(target, fromZero, duration);
}

void CSoundPlayerAmbienceSFX::FadeTo(float target, float duration)
{
    FadeTo(target, false, duration);
}

void CSoundPlayerAmbienceSFX::Update()
{
    // The cross-fade advances only through this call; without it the fade-out state would never
    // hand over to the new part.
    m_crossFade.UpdateState();
    KdSoundPlayerMultiple::Update();
}
