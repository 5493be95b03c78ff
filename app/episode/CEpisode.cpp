/*
 * Gathers the state of the running game from the managers and the installed services into one
 * buffer, and hands it back to them on load. Save counts the sections, opens the serializer over
 * the buffer, lets WriteSections fill it and returns the used size. Load opens a given buffer,
 * takes the play time and spawn point from it and leaves the rest to ReadSections. Absent managers
 * and services are skipped on reset and load. Play time lives in the timer while it runs and in
 * m_startGameTime between runs, so StartTimer and StopTimer pass it from one to the other.
 */
#include "app/episode/CEpisode.h"

#include <cctype>
#include <cstring>

#include "app/areas/CAreaGame.h"
#include "app/episode/CEpisodeServices.h"
#include "app/managers/CConclusionManager.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"
#include "framework/core/KdTimer.h"
#include "framework/core/KdTimerManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace {

// Copies at most capacity - 1 characters; true when the text fitted.
bool CopyBounded(char* destination, size_t capacity, const char* text)
{
    // Null counts as an empty text, so the copy below has something to measure.
    if (!text)
        text = "";
    size_t length = std::strlen(text);
    const bool fits = length < capacity;
    if (!fits)
        length = capacity - 1;
    // With a capacity of 128, a text of 130 characters keeps its first 127 and the terminator
    // takes the last byte.
    std::memcpy(destination, text, length);
    destination[length] = '\0';
    return fits;
}

// Indexed by CEpisodeServices::Part, so the names must stay in the order of that enum.
const char* const ServiceSectionNames[] = {"Item", "Notepad", "InfoMonitor"};

// Writes the part through the services, or its section empty without them.
bool SaveServicePart(CEpisodeServices::Part part, KdSerializer& serializer)
{
    if (CEpisodeServices* services = CEpisodeServices::Get())
        return services->SavePart(part, serializer);
    // The section is opened with room for no objects. It still counts towards the number of
    // sections that Save announced.
    return serializer.BeginSection(ServiceSectionNames[part], 0) != nullptr;
}

// Without services the part's section is left unread, which is no error for the load.
void LoadServicePart(CEpisodeServices::Part part, KdSerializer& serializer)
{
    if (CEpisodeServices* services = CEpisodeServices::Get())
        services->LoadPart(part, serializer);
}

void ResetServicePart(CEpisodeServices::Part part)
{
    if (CEpisodeServices* services = CEpisodeServices::Get())
        services->ResetPart(part);
}

} // namespace

// The machine is only borrowed: the destructor leaves it alone, so it must outlive this object.
// The serializer and the zeroed buffer are owned.
CEpisode::CEpisode(KdLSVirtualMachineQORV* machine)
    : m_machine(machine),
      // Room for every section a save writes: the fixed ones and the most
      // conclusion groups the conclusion manager accepts.
      m_serializer(new KdSerializer(kFixedSectionCount + CConclusionManager::kMaxGroups, 1024, 512, 512)),
      m_saveBuffer(new uint8_t[kSaveBufferSize]())
{
    // The timer comes from the manager if there is one. The destructor asks for the manager again
    // to choose how to free it, so the manager must be present at both moments or at neither.
    if (KdTimerManager* timers = KdTimerManager::GetInstance())
        m_timer = timers->CreateTimer();
    else
        m_timer = new KdTimer();
    // The timer counts up, so its value is the play time itself.
    m_timer->SetCountDown(false);
    m_timer->SetDuration(kTimerDuration);
}

CEpisode::~CEpisode()
{
    if (KdTimerManager* timers = KdTimerManager::GetInstance())
        timers->DestroyTimer(m_timer);
    else
        delete m_timer;
    delete m_serializer;
    delete[] m_saveBuffer;
}

void CEpisode::OnLoad()
{
    if (CEpisodeServices* services = CEpisodeServices::Get())
        services->OnGameAreaLoad();
}

void CEpisode::OnUnload()
{
    if (CEpisodeServices* services = CEpisodeServices::Get())
        services->OnGameAreaUnload();
}

// ---- new game ----

void CEpisode::Reset()
{
    // Resets run in the order in which the sections are saved. Load also comes here when it
    // rejects a buffer, so this must work without any save data.
    ResetServicePart(CEpisodeServices::kItems);
    if (CInfoManager* info = CInfoManager::GetInstance())
        info->Reset();
    if (CMiniGameManager* miniGames = CMiniGameManager::GetInstance())
        miniGames->Reset();
    if (CConclusionManager* conclusion = CConclusionManager::GetInstance())
        conclusion->Reset();
    ResetServicePart(CEpisodeServices::kNotepad);
    ResetServicePart(CEpisodeServices::kInfoMonitor);
    if (m_machine)
        m_machine->ResetAllMachines(false);
    // The timer and the start time are cleared together, because StartTimer would otherwise put
    // the old play time back.
    m_startGameTime = 0.0f;
    m_timer->SetValue(0.0f);
    // A new game has no place to go back to: a spawn point left by a game
    // saved or loaded before would send it there.
    m_spawnWorldId[0] = m_spawnViewId[0] = '\0';
}

void CEpisode::SetSpawnPoint(const char* worldId, const char* viewId)
{
    if (!CopyBounded(m_spawnWorldId, sizeof m_spawnWorldId, worldId))
        KdLog::Printf("CEpisode::SetSpawnPoint: the world id is cut to %d characters", kIdSize - 1);
    if (!CopyBounded(m_spawnViewId, sizeof m_spawnViewId, viewId))
        KdLog::Printf("CEpisode::SetSpawnPoint: the view id is cut to %d characters", kIdSize - 1);
}

void CEpisode::StoreSpawnPoint()
{
    // Without services the spawn point set earlier stays, so a place read by Load is written again
    // by the next save.
    CEpisodeServices* services = CEpisodeServices::Get();
    if (services)
        SetSpawnPoint(services->GetCurrentWorldId(), services->GetCurrentViewId());
}

// ---- save and load ----

uint32_t CEpisode::Save()
{
    // The group count varies from game to game, and without a conclusion manager it is 0. With 3
    // groups, 17 + 3 = 20 sections are announced.
    int32_t groups = 0;
    if (const CConclusionManager* conclusion = CConclusionManager::GetInstance())
        groups = conclusion->GetGroupCount();
    const uint32_t sectionCount = uint32_t(uint16_t(kFixedSectionCount + uint32_t(groups)));
    // Cleared first, so that no bytes of a longer earlier save remain behind a shorter one.
    std::memset(m_saveBuffer, 0, kSaveBufferSize);
    if (!m_serializer->BeginWrite(m_saveBuffer, kSaveBufferSize, sectionCount, kNameAreaSize)) {
        KdLog::Printf("CEpisode::Save: the episode buffer cannot take %u sections", sectionCount);
        return 0;
    }
    // The result is kept rather than returned at once: EndWrite stands first in the test below, so
    // the write is closed even after a section was refused.
    const bool written = WriteSections();
    // EndWrite also answers false for any write refused on the way.
    if (!m_serializer->EndWrite() || !written) {
        KdLog::Printf("CEpisode::Save: the episode does not fit its save buffer; nothing is saved");
        // A half-written episode is wiped, so the buffer holds nothing that could pass for a save.
        std::memset(m_saveBuffer, 0, kSaveBufferSize);
        return 0;
    }
    // The used size is read from bytes 4 to 7 of the finished buffer. Copying the bytes avoids any
    // demand on the buffer's alignment.
    uint32_t used = 0;
    std::memcpy(&used, m_saveBuffer + 4, sizeof used);
    return used;
}

// The sections written here must match the count announced by Save: the episode, 11 categories,
// items, mini-games, notepad, info monitor and script state make 17, and the conclusion groups
// come on top. A new section needs kFixedSectionCount raised as well.
bool CEpisode::WriteSections()
{
    KdSerializerSection* section = m_serializer->BeginSection("Episode", 1);
    KdSerializerObject* global = section ? section->AddObject("Global") : nullptr;
    if (!global)
        return false;
    // The timer is read rather than m_startGameTime, which does not advance while the timer runs.
    if (!global->WriteFloat("StartGameTime", m_timer->GetValue()))
        return false;
    // Refreshed just before the ids are written, so the save names the current place.
    StoreSpawnPoint();
    if (!global->WriteString("SpawnWorldId", m_spawnWorldId) ||
        !global->WriteString("SpawnViewId", m_spawnViewId))
        return false;

    const CInfoManager* info = CInfoManager::GetInstance();
    if (info ? !info->Save(*m_serializer) : !WriteEmptyInfoSections())
        return false;
    if (!SaveServicePart(CEpisodeServices::kItems, *m_serializer))
        return false;
    const CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    if (miniGames ? !miniGames->Save(*m_serializer) : !m_serializer->BeginSection("MiniGame", 0))
        return false;
    // No empty section is written without this manager, since Save counted no groups in that case.
    if (const CConclusionManager* conclusion = CConclusionManager::GetInstance()) {
        if (!conclusion->Save(*m_serializer))
            return false;
    }
    if (!SaveServicePart(CEpisodeServices::kNotepad, *m_serializer) ||
        !SaveServicePart(CEpisodeServices::kInfoMonitor, *m_serializer))
        return false;
    if (m_machine)
        return m_machine->SaveScriptState(*m_serializer);
    return m_serializer->BeginSection("KdLSVirtualMachine", 0) != nullptr;
}

bool CEpisode::WriteEmptyInfoSections()
{
    // Writes one empty section for each category, the same number that the fixed count reserves
    // for the info manager.
    for (int32_t category = 0; category < CInfoManager::kCategoryCount; ++category) {
        if (!m_serializer->BeginSection(CInfoManager::GetCategoryName(category), 0))
            return false;
    }
    return true;
}

bool CEpisode::Load(const uint8_t* buffer, uint32_t size)
{
    // A null buffer is caught before the serializer sees it. A negative answer from BeginRead
    // means failure, and the reset keeps the game from going on with mixed state.
    if (!buffer || m_serializer->BeginRead(buffer, size) < 0) {
        KdLog::Printf("CEpisode::Load: the episode save is damaged; a new game starts");
        Reset();
        return false;
    }
    KdSerializerSection* section = m_serializer->FindSection("Episode");
    KdSerializerObject* global = section ? section->FindObject("Global") : nullptr;
    if (!global) {
        KdLog::Printf("CEpisode::Load: the episode save has no section \"Episode\"; a new game starts");
        Reset();
        return false;
    }
    // The test below is written as a negated range so that a NaN, which fails both comparisons,
    // also becomes 0.
    float startGameTime = 0.0f;
    global->ReadFloat("StartGameTime", startGameTime);
    // A stored time outside the timer's range is no play time.
    if (!(startGameTime >= 0.0f && startGameTime <= kTimerDuration))
        startGameTime = 0.0f;
    m_startGameTime = startGameTime;
    m_timer->SetValue(startGameTime);
    // Emptied first, so that ids of the game played before cannot survive a read that stores
    // nothing.
    m_spawnWorldId[0] = m_spawnViewId[0] = '\0';
    global->ReadString("SpawnWorldId", m_spawnWorldId, sizeof m_spawnWorldId);
    global->ReadString("SpawnViewId", m_spawnViewId, sizeof m_spawnViewId);
    // The managers report nothing back, so from here on Load succeeds whatever their sections
    // hold.
    ReadSections();
    return true;
}

// Keeps the order of WriteSections. A change to one of the two has to be made in the other.
void CEpisode::ReadSections()
{
    if (CInfoManager* info = CInfoManager::GetInstance())
        info->Load(*m_serializer);
    LoadServicePart(CEpisodeServices::kItems, *m_serializer);
    if (CMiniGameManager* miniGames = CMiniGameManager::GetInstance())
        miniGames->Load(*m_serializer);
    if (CConclusionManager* conclusion = CConclusionManager::GetInstance())
        conclusion->Load(*m_serializer);
    LoadServicePart(CEpisodeServices::kNotepad, *m_serializer);
    LoadServicePart(CEpisodeServices::kInfoMonitor, *m_serializer);
    if (m_machine)
        m_machine->LoadScriptState(*m_serializer);
}

// The returned text is a member of this object and is overwritten by the next call.
const char* CEpisode::GetSaveName()
{
    const CAreaGame* game = CAreaGame::GetInstance();
    const char* name = game ? game->GetCurrentEpisodeName() : CAreaGame::kDefaultEpisodeName;
    CAreaGame::MakeEpisodeSaveName(name, m_saveName, sizeof m_saveName);
    return m_saveName;
}

// ---- play time and progress ----

int32_t CEpisode::GetGameTotalTime(int32_t* hours, int32_t* minutes, int32_t* seconds) const
{
    // A forced play time is split as the timer's would be: the save details
    // show the time the milliseconds say.
    const int32_t time = m_totalTimeForced ? m_totalTime : int32_t(m_timer->GetValue());
    // The remainder is taken off before dividing: 3725500 ms give 3725 s, then 62 min, and so 1
    // hour, 2 minutes and 5 seconds. Hours are not wrapped into days.
    const int32_t totalSeconds = (time - time % 1000) / 1000;
    const int32_t totalMinutes = (totalSeconds - totalSeconds % 60) / 60;
    if (hours)
        *hours = (totalMinutes - totalMinutes % 60) / 60;
    if (minutes)
        *minutes = totalMinutes % 60;
    if (seconds)
        *seconds = totalSeconds % 60;
    return time;
}

int32_t CEpisode::GetGameProgress() const
{
    // A forced value is returned as given, without the limits applied at the end.
    if (m_progressForced)
        return m_progress;
    const CInfoManager* info = CInfoManager::GetInstance();
    const CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    const CConclusionManager* conclusion = CConclusionManager::GetInstance();
    struct Category {
        const char* key;
        int32_t done;
        int32_t total;
    };
    auto won = [&](const char* type) { return miniGames ? miniGames->CountWon(type, true) : 0; };
    auto ofType = [&](const char* type) { return miniGames ? miniGames->CountOfType(type, true) : 0; };
    int32_t conclusionTotal = 0;
    int32_t conclusionWon = 0;
    if (conclusion)
        conclusion->GetStepCounts(conclusionTotal, conclusionWon);
    using Status = int32_t;
    // Status numbers passed to CountObjectivesOfStatus. The objective total is the sum of all
    // three.
    const Status close = 0, open = 1, done = 2;
    const Category categories[] = {
        {"People", info ? info->CountPeopleFound(true) : 0, info ? info->CountPeople(true) : 0},
        {"Location", info ? info->CountVisitedLocations(true) : 0,
         info ? info->GetCount(CInfoManager::kLocation, true) : 0},
        {"Object", info ? info->CountObjectsFound(true) : 0, info ? info->CountObjects(true) : 0},
        {"Fingerprint", info ? info->CountFingerprintsFound(true) : 0,
         info ? info->CountFingerprints(true) : 0},
        {"MgiNormal", won("MgiNormal"), ofType("MgiNormal")},
        {"MgdExamination", won("MgdExamination"), ofType("MgdExamination")},
        {"MgdDialog", won("MgdDialog"), ofType("MgdDialog")},
        {"Fact",
         info ? info->CountEnabledOnceMatching(CInfoManager::kFact, "", CInfoManager::kMatchEqual, true) : 0,
         info ? info->GetCount(CInfoManager::kFact, true) : 0},
        {"Cutscene", won("Cutscene"), ofType("Cutscene")},
        {"Qte", won("Qte"), ofType("Qte")},
        {"Objective", info ? info->CountObjectivesOfStatus(done, true) : 0,
         info ? info->CountObjectivesOfStatus(close, true) + info->CountObjectivesOfStatus(open, true) +
                    info->CountObjectivesOfStatus(done, true)
              : 0},
        {"Conclusion", conclusionWon, conclusionTotal},
    };
    float sum = 0.0f;
    int32_t remainder = 0;
    for (const Category& category : categories) {
        // Without the mini-game manager the weight is negative, so the sum falls below 0 and the
        // result is held at 0.
        const float weight = miniGames ? miniGames->GetProgressWeight(category.key) : -0.01f;
        // A category with nothing in it is complete: it neither divides by
        // zero nor keeps the game below 100.
        const float ratio = category.total > 0 ? float(category.done) / float(category.total) : 1.0f;
        // The weights are fractions of the whole: a weight of 0.1 with 3 of 4 items done adds
        // 0.075, or 7.5 percent.
        sum += weight * ratio;
        // Open items are counted whatever the weight of their category, so even one with weight 0
        // can hold back the 100.
        if (category.total > category.done)
            remainder += category.total - category.done;
    }
    float percent = 100.0f * sum;
    if (percent > 100.0f)
        percent = 100.0f;
    // Weights summed as floats can end just short of 1, and 99.99 would be cut to 99 on return.
    // This step must come before the next one, which lowers a 100 with items still open to 99.
    if (percent > 99.9f)
        percent = 100.0f;
    if (remainder > 0 && percent == 100.0f)
        percent = 99.0f;
    if (percent < 0.0f)
        percent = 0.0f;
    // The fraction is cut, not rounded: 42.8 gives 42.
    return int32_t(percent);
}

const char* CEpisode::GetFinalNote() const
{
    if (m_finalNoteForced)
        return m_finalNote;
    const CMiniGameManager* miniGames = CMiniGameManager::GetInstance();
    if (!miniGames)
        return "";
    // The time may itself be forced, so CheatForceGameTotalTime also influences a note that is not
    // forced.
    return miniGames->GetTotalGameNote(miniGames->GetGameScore(),
                                       GetGameTotalTime(nullptr, nullptr, nullptr));
}

void CEpisode::CheatForceFinalRank(const char* note)
{
    // Nothing in this class clears the flag again, so the override lasts as long as the object.
    m_finalNoteForced = true;
    if (!CopyBounded(m_finalNote, sizeof m_finalNote, note))
        KdLog::Printf("CEpisode::CheatForceFinalRank: the note is cut to %d characters", kFinalNoteSize - 1);
}

void CEpisode::CheatForceGameProgress(int32_t value)
{
    // The value is stored unchecked, and GetGameProgress returns it even outside 0 to 100.
    m_progressForced = true;
    m_progress = value;
}

void CEpisode::CheatForceGameTotalTime(int32_t milliseconds)
{
    // Only the reported time changes. The timer keeps its own value, and that is the one a save
    // stores.
    m_totalTimeForced = true;
    m_totalTime = milliseconds;
}

// ---- the play-time timer ----

void CEpisode::StartTimer()
{
    // The value is set after Start, so the stored play time is what counts, whatever Start leaves
    // in the timer.
    m_timer->Start();
    m_timer->SetValue(m_startGameTime);
}

void CEpisode::UpdateTimer()
{
    m_timer->Update();
}

void CEpisode::StopTimer()
{
    // A timer that is already stopped must not overwrite the play time kept in m_startGameTime.
    if (!m_timer->IsRunning())
        return;
    // Stopping resets the value; the play time so far is kept as the start.
    const float value = m_timer->GetValue();
    m_timer->Stop();
    m_timer->SetValue(value);
    m_startGameTime = value;
}

void CEpisode::SetTimerPaused(bool paused)
{
    m_timer->SetPaused(paused);
}
