/*
 * Runs the game itself as a context: loads its tables, scripts and episode, plays, saves, and
 * takes everything down again. Activate enters the load state; OnLoad does the bulk, OnLoaded
 * finishes on the main thread and enters play. Closing runs UnloadEnter, OnUnload and OnUnloaded,
 * which either stops the area or loads it anew. Save jobs run beside this as pairs: a Begin
 * callback hands buffers to the save manager, and its End callback acts on the result or frees
 * them. The two meet in m_startMode: LoadEnd sets kStartLoad, and the next OnLoad restores the
 * episode instead of resetting it.
 */
#include "app/areas/CAreaGame.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "app/application/CQORVApplication.h"
#include "app/application/CQORVBootObjects.h"
#include "app/context/CContextManager.h"
#include "app/context/CContextUserState.h"
#include "app/context/CQORVContextManager.h"
#include "app/episode/CEpisode.h"
#include "app/managers/CConclusionManager.h"
#include "app/managers/CDialogManager.h"
#include "app/managers/CInfoManager.h"
#include "app/managers/CMiniGameManager.h"
#include "app/platform/KdPresenceManager.h"
#include "app/platform/KdSessionManager.h"
#include "app/platform/KdTrophyManager.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSaveManager.h"
#include "framework/core/KdSerializer.h"
#include "framework/media/CSoundPlayerAmbienceSFX.h"
#include "framework/media/KdSoundPlayerOne.h"
#include "framework/media/QORVSoundManager.h"
#include "framework/script/KdLSVirtualMachineQORV.h"

namespace {

// The game area's load steps done in place, as the boot table's observer
// sees them.
constexpr const char* kResetDataStep = "ResetData";
constexpr const char* kContentListStep = "ContentList";
constexpr const char* kDialogTablesStep = "DialogTables";
constexpr const char* kEpisodePartsStep = "EpisodeParts";
constexpr const char* kInfoTablesStep = "InfoTables";
constexpr const char* kScriptPackStep = "ScriptPackGame";
constexpr const char* kConclusionStep = "ConclusionLoad";
constexpr const char* kMiniGameTablesStep = "MiniGameTables";
constexpr const char* kEpisodeLoadStep = "EpisodeLoad";
constexpr const char* kEpisodeResetStep = "EpisodeReset";
constexpr const char* kScriptsActiveStep = "GameScriptsActive";
constexpr const char* kOnLoadStep = "OnLoadEvent";
constexpr const char* kTrophyStep = "TrophyGameLoad";
constexpr const char* kSessionStep = "Session";
constexpr const char* kAmbienceStep = "AmbienceTable";
constexpr const char* kVoicePackStep = "VoicePack";
// The voice bank of packed assets.
constexpr const char* kVoicePackFolder = "Sound";
constexpr const char* kVoicePackName = "VoicePack";

// Asked afresh at each call. The voice bank that OnLoaded opens is closed in UnloadEnter under the
// same question, so the boot value has to stay the same in between.
bool IsAssetPacked()
{
    bool packed = false;
    KdBootManager::GetBool("AssetPacked", packed, false);
    return packed;
}

// The position of a name here is also its index in s_shortcutSetUps, so both tables must keep the
// same length and order.
const char* const ShortcutContexts[] = {"WorldInteraction",    "MiniGameInteraction",
                                        "QORVCutscenePlayer",  "ComponentPlayerMiniGame",
                                        "ComponentPlayerBook", "RewardFinal"};

// The position of the name among the shortcut contexts, -1 when none.
int32_t FindShortcutContext(const char* name)
{
    for (int32_t i = 0; i < int32_t(sizeof ShortcutContexts / sizeof ShortcutContexts[0]); ++i) {
        if (std::strcmp(ShortcutContexts[i], name) == 0)
            return i;
    }
    return -1;
}

// Index 3 gives "EpisodeStatusData3". These are the field names inside the status file, shared by
// writing and reading. A status is tied to a record's position, not its episode name, so
// reordering the records would give old statuses to other episodes.
void FormatStatusName(char* out, size_t size, int32_t index)
{
    std::snprintf(out, size, "EpisodeStatusData%d", int(index));
}

} // namespace

void CAreaGame::EpisodeRecord::SetName(const char* text)
{
    std::snprintf(name, sizeof name, "%s", text ? text : "");
}

CAreaGame::CAreaGame()
{
    SetName("AreaGame");
    // The load callbacks get no object of their own; this pointer comes back to them as the void
    // argument that they cast.
    SetCallbackArgument(this);
    SetLoadCallbacks(&CAreaGame::OnLoad, &CAreaGame::OnUnload);
    SetLoadScreenOption(true);
    SetFinaliseRenderData(false);
    // The game area loads through its own copy of Load, so that the loaded
    // context's idle test does not count that load as busy.
    m_gameLoadState.Init(static_cast<CContextLoaded*>(this), &CContextLoaded::LoadEnter,
                         &CContextLoaded::LoadUpdate, &CContextLoaded::LoadExit);
    m_playState.Init(this, &CAreaGame::PlayEnter, &CAreaGame::PlayUpdate, &CAreaGame::PlayExit);
    m_serializer = new KdSerializer(32, 1024, 0, 256);
    m_saveBuffer = new uint8_t[kSaveBufferSize]();
    bool tracking = false;
    KdBootManager::GetBool("Scenario_ConstructionTrackingEnabled", tracking, false);
    m_virtualMachine = new KdLSVirtualMachineQORV(kScriptStringCount, kScriptInstanceCount, tracking);
    // The episode holds on to the virtual machine it is given, so the machine is made first and
    // the destructor deletes the episode first.
    m_episode = new CEpisode(m_virtualMachine);
    m_gameSaveName = kDefaultGameSaveName;
}

CAreaGame::~CAreaGame()
{
    // The state is left and the loading thread waited for before anything is deleted: PlayExit
    // still stops the episode's timer, and OnLoad and OnUnload use the episode and the virtual
    // machine.
    LeaveState();
    WaitForLoadingThread();
    FreeEpisodeBuffers(true);
    delete m_episode;
    delete m_virtualMachine;
    delete m_serializer;
    delete[] m_saveBuffer;
}

void CAreaGame::Init()
{
    const char* saveName = nullptr;
    KdBootManager::GetString("DebugGameSaveName", saveName, kDefaultGameSaveName);
    // An unset or empty name and "0" fall back to the default quietly; an unsuitable name falls
    // back with a log line.
    if (!saveName || !saveName[0] || std::strcmp(saveName, "0") == 0) {
        saveName = kDefaultGameSaveName;
    } else if (!KdSaveManager::IsPlainName(saveName) || std::strlen(saveName) >= size_t(kNameSize)) {
        // The name becomes a folder under the save root: it must stay one.
        KdLog::Printf(
            "CAreaGame::Init: DebugGameSaveName \"%.64s\" is not a plain folder name; \"%s\" is used",
            saveName, kDefaultGameSaveName);
        saveName = kDefaultGameSaveName;
    }
    m_gameSaveName = saveName;
    // SaveBegin looks up its record by m_currentEpisodeName, so both names come from the same
    // text. Without a match it would return before adding a file.
    m_episodes[0].SetName(kDefaultEpisodeName);
    std::snprintf(m_currentEpisodeName, sizeof m_currentEpisodeName, "%s", m_episodes[0].name);
    // The callbacks are handed over only if the save and load context already exists, so it must
    // be created before this call.
    if (CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance())
        saveLoad->SetGameCallbacks(GetGameCallbacks());
}

// ---- requests of the script ----

void CAreaGame::Exit()
{
    // PlayUpdate closes the area once nothing stands above it, so the contexts above are told to
    // finish as well.
    if (CQORVContextManager* manager = CQORVContextManager::GetInstance()) {
        manager->SetFinishedWantedAboveGameArea(true);
        manager->SetExitWantedAboveGameArea(true);
        manager->SetCloseWantedAboveGameArea(true);
        manager->SetTransitionFlagAboveGameArea(false);
    }
    // OnUnloaded tests this wish; without it the area would load again after closing.
    SetFinishedWanted(true);
}

// Changes memory only: the status file keeps its contents until the next save or new game. The
// start mode makes OnLoad reset the episode.
void CAreaGame::ResetData()
{
    for (EpisodeRecord& record : m_episodes)
        record.hasSave = 0;
    m_startMode = kStartNew;
}

void CAreaGame::PlayShortcut()
{
    const char* name = nullptr;
    if (!KdBootManager::GetString("Shortcut_AreaGame_Context", name) || !name) {
        KdLog::Printf("CAreaGame::PlayShortcut: Shortcut_AreaGame_Context is not set; nothing starts");
        return;
    }
    // Checked before the search because the position found here also selects the set-up function.
    const int32_t known = FindShortcutContext(name);
    if (known < 0) {
        KdLog::Printf("CAreaGame::PlayShortcut: \"%.64s\" is none of the shortcut contexts; nothing starts",
                      name);
        return;
    }
    CContextNode* parent = GetParent();
    // The contexts searched are the area's siblings. The highest child index is itself a valid
    // slot, and slots may be empty. Without a parent the loop is skipped and the log line at the
    // end reports it.
    for (int32_t slot = 0; parent && slot <= parent->GetHighestChild(); ++slot) {
        CContext* context = parent->GetChild(slot);
        if (!context || std::strcmp(context->GetName(), name) != 0)
            continue;
        // Runs before the start is posted, so what it prepares is in place when the context
        // starts.
        if (s_shortcutSetUps[known])
            s_shortcutSetUps[known]();
        context->SetTransitionFlag(0, false);
        context->SetTransitionFlag(1, false);
        parent->PostStart(slot, 0);
        return;
    }
    KdLog::Printf("CAreaGame::PlayShortcut: no context \"%s\" beside the game area; nothing starts", name);
}

// Keeps one set-up function for each shortcut context: a second call replaces the first, and null
// removes it.
void CAreaGame::SetShortcutSetUp(const char* contextName, ShortcutSetUp setUp)
{
    // A name added to the table without raising kShortcutContextCount stops the build here, before
    // an index could run past s_shortcutSetUps.
    static_assert(sizeof ShortcutContexts / sizeof ShortcutContexts[0] == kShortcutContextCount);
    const int32_t index = contextName ? FindShortcutContext(contextName) : -1;
    if (index < 0) {
        KdLog::Printf("CAreaGame::SetShortcutSetUp: \"%.64s\" is none of the shortcut contexts\n",
                      contextName ? contextName : "");
        return;
    }
    s_shortcutSetUps[index] = setUp;
}

void CAreaGame::RaiseGameEvent(const char* eventName)
{
    if (!m_virtualMachine)
        return;
    // The scripts get the area's name and an empty string as parameters. They are set before the
    // event is raised, and the trigger continues only when RaiseEvent reports success.
    m_virtualMachine->SetTriggerParamCount(2);
    m_virtualMachine->SetTriggerParamString(0, GetName());
    m_virtualMachine->SetTriggerParamString(1, "");
    if (m_virtualMachine->RaiseEvent(eventName))
        m_virtualMachine->ContinueTrigger(true);
}

void CAreaGame::OnStart()
{
    if (!m_virtualMachine)
        return;
    // RaiseGameEvent leaves the count at 2 after the load event, so it is put back to 0 for this
    // event without parameters.
    m_virtualMachine->SetTriggerParamCount(0);
    if (m_virtualMachine->RaiseEvent("OnStart"))
        m_virtualMachine->ContinueTrigger(true);
}

// OnLoad switches the scripts on before it raises its event, and OnUnload switches them off after
// raising its own, so both events meet active scripts.
void CAreaGame::SetGameScriptsActive(bool flag)
{
    if (!m_virtualMachine)
        return;
    m_virtualMachine->SetGlobalActiveWithPlatform("aeaGame", flag);
    m_virtualMachine->SetGlobalActiveWithPlatform("aeaGameCommon", flag);
}

// ---- the game's files ----

bool CAreaGame::MakeEpisodeSaveName(const char* episodeName, char* out, size_t capacity)
{
    if (!out || capacity == 0)
        return false;
    // The name in capitals, then ".SAV", as much as fits: the result is
    // always ended and false when cut short.
    const char* name = episodeName ? episodeName : "";
    // "Ep1" becomes "EP1.SAV", which needs a capacity of 8. With a capacity of 6 the result is
    // "EP1.S" and the return is false.
    size_t at = 0;
    // One place is kept for the end mark. The cast is needed because toupper accepts no negative
    // character values.
    for (; *name && at + 1 < capacity; ++name)
        out[at++] = char(std::toupper(static_cast<unsigned char>(*name)));
    const char* suffix = ".SAV";
    // The suffix is added only after the whole name, so a shortened name is never followed by part
    // of ".SAV".
    if (*name == '\0')
        for (; *suffix && at + 1 < capacity; ++suffix)
            out[at++] = *suffix;
    out[at] = '\0';
    return *name == '\0' && *suffix == '\0';
}

CAreaGame::EpisodeRecord* CAreaGame::FindEpisode(const char* name)
{
    for (EpisodeRecord& record : m_episodes) {
        if (name && std::strcmp(record.name, name) == 0)
            return &record;
    }
    return nullptr;
}

// Capitals cannot be turned back into the original name, so the file name of each record is built
// and compared. Names that differ only in case would share a file, and the first record would win.
CAreaGame::EpisodeRecord* CAreaGame::FindEpisodeBySaveName(const char* fileName)
{
    char saveName[kEpisodeNameSize + 8];
    for (EpisodeRecord& record : m_episodes) {
        MakeEpisodeSaveName(record.name, saveName, sizeof saveName);
        if (fileName && std::strcmp(saveName, fileName) == 0)
            return &record;
    }
    return nullptr;
}

void CAreaGame::ResetEpisodeStatus()
{
    for (EpisodeRecord& record : m_episodes)
        record.hasSave = 0;
}

// Returns the number of bytes used, or 0 on failure, which the callers take as a reason to give up
// the job.
uint32_t CAreaGame::WriteAreaGameData()
{
    // The whole buffer goes into the file, not just the used part, so the remains of an earlier
    // write are wiped first.
    std::memset(m_saveBuffer, 0, m_saveBufferSize);
    bool written = m_serializer->BeginWrite(m_saveBuffer, m_saveBufferSize, 1, kSaveNameAreaSize);
    KdSerializerSection* section = written ? m_serializer->BeginSection(GetName(), 1) : nullptr;
    KdSerializerObject* object = section ? section->AddObject("") : nullptr;
    written = object != nullptr;
    char field[32];
    // The first field that does not fit ends the loop, and written carries the failure to the
    // check below.
    for (int32_t index = 0; written && index < kEpisodeCount; ++index) {
        FormatStatusName(field, sizeof field, index);
        written = object->WriteBool(field, m_episodes[index].hasSave != 0);
    }
    // EndWrite stands first in the condition so that it runs even after an earlier step has
    // failed.
    if (!m_serializer->EndWrite() || !written) {
        KdLog::Printf("CAreaGame::WriteAreaGameData: the statuses do not fit \"%s\"", kSaveFileName);
        return 0;
    }
    // The used size is taken from the four bytes at offset 4 of the written buffer, so this must
    // follow any change to the serializer's layout.
    uint32_t used = 0;
    std::memcpy(&used, m_saveBuffer + 4, sizeof used);
    return used;
}

// Reads m_saveBuffer, which a load job has filled. The section is looked up by the context's name,
// so renaming the area would make existing files count as damaged.
bool CAreaGame::ReadAreaGameData()
{
    KdSerializerSection* section = m_serializer->BeginRead(m_saveBuffer, m_saveBufferSize) >= 0
                                       ? m_serializer->FindSection(GetName())
                                       : nullptr;
    KdSerializerObject* object = section ? section->GetObject(0) : nullptr;
    if (!object) {
        KdLog::Printf("CAreaGame::ReadAreaGameData: \"%s\" is damaged; every episode starts anew",
                      kSaveFileName);
        ResetEpisodeStatus();
        return false;
    }
    char field[32];
    for (int32_t index = 0; index < kEpisodeCount; ++index) {
        FormatStatusName(field, sizeof field, index);
        // Declared inside the loop so that the answer for one episode cannot carry over to the
        // next.
        bool hasSave = false;
        object->ReadBool(field, hasSave);
        m_episodes[index].hasSave = hasSave ? 1 : 0;
    }
    return true;
}

// Fails only when there is no save manager. Callers pass flagA as true for jobs that write, a new
// game or a save, and false for the load and exist jobs.
bool CAreaGame::PrepareContainer(bool flagA)
{
    KdSaveManager* saves = KdSaveManager::GetInstance();
    if (!saves)
        return false;
    saves->SetContainerTag(kSaveCode);
    saves->SetContainerName(m_gameSaveName.GetText());
    saves->SetSubtitle(GetSaveSubtitle());
    saves->SetFlagA(flagA);
    saves->SetFlagB(true);
    return true;
}

// The buffers are lent to the save manager for the length of the job and must not move or be freed
// until the matching End callback. withEpisodes adds a file for each episode record before the
// status file.
bool CAreaGame::AddSaveFiles(bool withEpisodes, bool flagA)
{
    if (!PrepareContainer(flagA))
        return false;
    KdSaveManager* saves = KdSaveManager::GetInstance();
    bool added = true;
    if (withEpisodes) {
        // The episode object's buffer size is used for each record, so LoadEnd can copy any of
        // them whole into the episode's own buffer.
        const uint32_t size = m_episode->GetSaveBufferSize();
        char saveName[kEpisodeNameSize + 8];
        for (EpisodeRecord& record : m_episodes) {
            // Frees what an unfinished job may have left. The new buffer is zeroed, so a new game
            // writes blank episode files.
            delete[] record.fileBuffer;
            record.fileBuffer = new uint8_t[size]();
            MakeEpisodeSaveName(record.name, saveName, sizeof saveName);
            // AddFile stands left of the &&, so the remaining files are still added after one has
            // failed.
            added = saves->AddFile(saveName, record.fileBuffer, size, true, false) && added;
        }
    }
    return saves->AddFile(kSaveFileName, m_saveBuffer, m_saveBufferSize, true, false) && added;
}

void CAreaGame::FreeEpisodeBuffers(bool flag)
{
    if (!flag)
        return;
    for (EpisodeRecord& record : m_episodes) {
        delete[] record.fileBuffer;
        // Cleared so that a second call, or the next AddSaveFiles, does not delete the same buffer
        // again.
        record.fileBuffer = nullptr;
    }
}

const char* CAreaGame::GetSaveSubtitle() const
{
    // Without a dictionary manager the key itself serves as the subtitle.
    const char* text = "HSaveLoad_GameSubtitle";
    if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
        dictionaries->LookupString("Menu", "HSaveLoad_GameSubtitle", text);
    return text ? text : "";
}

// ---- save callbacks ----

CContextSaveLoad::GameCallbacks CAreaGame::GetGameCallbacks()
{
    CContextSaveLoad::GameCallbacks callbacks;
    callbacks.newGameBegin = &CAreaGame::NewGameBegin;
    callbacks.newGameEnd = &CAreaGame::NewGameEnd;
    callbacks.saveBegin = &CAreaGame::SaveBegin;
    callbacks.saveEnd = &CAreaGame::SaveEnd;
    callbacks.loadBegin = &CAreaGame::LoadBegin;
    callbacks.loadEnd = &CAreaGame::LoadEnd;
    callbacks.existBegin = &CAreaGame::ExistBegin;
    callbacks.existEnd = &CAreaGame::ExistEnd;
    return callbacks;
}

void CAreaGame::NewGameBegin()
{
    CAreaGame* game = GetInstance();
    KdSaveManager* saves = KdSaveManager::GetInstance();
    if (!game || !saves)
        return;
    // The statuses are cleared before they are written, so the new status file says that no
    // episode has a save.
    game->ResetEpisodeStatus();
    if (!game->WriteAreaGameData())
        return;
    game->AddSaveFiles(true, true);
    char details[256] = {};
    if (CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance())
        saveLoad->FormatSaveDetails(details, sizeof details, 0, 0, 0, nullptr);
    saves->SetDetails(details);
}

void CAreaGame::NewGameEnd()
{
    if (CAreaGame* game = GetInstance()) {
        game->FreeEpisodeBuffers(true);
        // Set whether or not the job succeeded, so the next load resets the episode.
        game->m_startMode = kStartNew;
    }
}

// Adds the same files as a load. ExistEnd throws the buffers away without looking at their
// contents.
void CAreaGame::ExistBegin()
{
    if (CAreaGame* game = GetInstance())
        game->AddSaveFiles(true, false);
}

void CAreaGame::ExistEnd()
{
    if (CAreaGame* game = GetInstance())
        game->FreeEpisodeBuffers(true);
}

void CAreaGame::LoadBegin()
{
    if (CAreaGame* game = GetInstance())
        game->AddSaveFiles(true, false);
}

void CAreaGame::LoadEnd()
{
    CAreaGame* game = GetInstance();
    if (!game)
        return;
    KdSaveManager* saves = KdSaveManager::GetInstance();
    // A failed job leaves the start mode and the statuses as they were.
    if (saves && saves->GetResult()) {
        // A new start is assumed first. A damaged status file or an episode file that was not read
        // therefore leads to a fresh episode, not to a half-restored one.
        game->m_startMode = kStartNew;
        if (game->ReadAreaGameData()) {
            KdSaveFileEntry* file = saves->FindFile(game->m_episode->GetSaveName());
            EpisodeRecord* record = game->FindEpisodeBySaveName(game->m_episode->GetSaveName());
            // The file must have been read and the status file must also announce a save: the
            // blank episode file of a new game exists but has hasSave 0.
            if (file && file->done && record && record->hasSave && record->fileBuffer) {
                const uint32_t size = game->m_episode->GetSaveBufferSize();
                // Copied because the record's buffer is freed below, while OnLoad reads the
                // episode's buffer later.
                std::memcpy(game->m_episode->GetSaveBuffer(), record->fileBuffer, size);
                game->m_startMode = kStartLoad;
            }
        }
    }
    game->FreeEpisodeBuffers(true);
}

void CAreaGame::SaveBegin()
{
    CAreaGame* game = GetInstance();
    KdSaveManager* saves = KdSaveManager::GetInstance();
    if (!game || !saves)
        return;
    EpisodeRecord* record = game->FindEpisode(game->m_currentEpisodeName);
    if (!record)
        return;
    // Kept so that a failed job can put it back. A failed first save returns from 1 to 0; a failed
    // later save stays at 1, as the old file still stands.
    game->m_hasSaveBeforeSave = record->hasSave;
    record->hasSave = 1;
    // The episode is written before the status file that announces it, each
    // replacing its old file whole. A buffer that cannot be built leaves the
    // job without files, and such a job fails instead of reporting a save.
    const uint32_t used = game->m_episode->Save();
    if (!used || !game->WriteAreaGameData()) {
        record->hasSave = game->m_hasSaveBeforeSave;
        // The status just set is taken back and the job is left empty, so SaveEnd has nothing more
        // to undo than the same value.
        saves->ClearFiles();
        KdLog::Printf("CAreaGame::SaveBegin: the episode cannot be saved");
        return;
    }
    game->PrepareContainer(true);
    saves->AddFile(game->m_episode->GetSaveName(), game->m_episode->GetSaveBuffer(),
                   game->m_episode->GetSaveBufferSize(), true, false);
    saves->AddFile(kSaveFileName, game->m_saveBuffer, game->m_saveBufferSize, true, false);

    int32_t hours = 0;
    int32_t minutes = 0;
    int32_t seconds = 0;
    game->m_episode->GetGameTotalTime(&hours, &minutes, &seconds);
    const char* worldTitle = nullptr;
    char titleKey[CEpisode::kIdSize + 8];
    std::snprintf(titleKey, sizeof titleKey, "%s_Title", game->m_episode->GetSpawnWorldId());
    const CInfoManager* info = CInfoManager::GetInstance();
    const KdDictionary* titles = info ? info->GetTranslationTable(CInfoManager::kLocation) : nullptr;
    // An empty world id would look up "_Title", so it is skipped and the title stays null.
    if (titles && game->m_episode->GetSpawnWorldId()[0])
        titles->LookupString(titleKey, worldTitle);
    char details[256] = {};
    if (CContextSaveLoad* saveLoad = CContextSaveLoad::GetInstance())
        saveLoad->FormatSaveDetails(details, sizeof details, game->m_episode->GetGameProgress(), hours,
                                    minutes, worldTitle);
    saves->SetDetails(details);
}

void CAreaGame::SaveEnd()
{
    CAreaGame* game = GetInstance();
    KdSaveManager* saves = KdSaveManager::GetInstance();
    // After a successful job the status 1 set by SaveBegin stands.
    if (!game || !saves || saves->GetResult())
        return;
    // Nothing new reached the disk: the status is what the files still say.
    if (EpisodeRecord* record = game->FindEpisode(game->m_currentEpisodeName))
        record->hasSave = game->m_hasSaveBeforeSave;
}

// ---- the context ----

void CAreaGame::Activate(bool flag)
{
    if (!flag) {
        // The state is left before the base class deactivates, so PlayExit can still stop the
        // timer.
        LeaveState();
        CContextLoaded::Activate(false);
        return;
    }
    CQORVApplication* application = CQORVApplication::GetInstance();
    SetHideLoadScreenAfterLoad(application && application->IsShortcut());
    CContextLoaded::Activate(true);
    if (KdPresenceManager* presence = KdPresenceManager::GetInstance())
        presence->SetActiveUserPresence("InGame");
    // Must come before the load state, because OnLoad already raises a script event.
    m_virtualMachine->SetEventContext(this);
    SetState(&m_gameLoadState);
}

void CAreaGame::SetForeground(bool flag)
{
    CContextLoaded::SetForeground(flag);
    // Another context may have made itself the event context while it covered the game; coming
    // back to the front takes that role back.
    if (flag && m_virtualMachine->GetEventContext() != this)
        m_virtualMachine->SetEventContext(this);
}

void CAreaGame::Suspend(bool flag)
{
    // Remembered as well as passed on, because PlayEnter starts the timer and must then apply a
    // pause that came earlier.
    m_suspended = flag;
    m_episode->SetTimerPaused(flag);
}

void CAreaGame::Update()
{
    UpdateState();
    CContextLoaded::Update();
}

// While nothing stands above it the area does not count as idle, even during play.
bool CAreaGame::IsIdle() const
{
    // The game area's own load runs through GameLoad, which the loaded
    // context does not count as busy.
    return CContextLoaded::IsIdle() && !IsOnTop();
}

void CAreaGame::OnLoaded()
{
    // The sound manager's pools and the context tree are the main thread's:
    // their part of the load runs here, once the loading thread is done.
    if (QORVSoundManager* sound = QORVSoundManager::GetInstance()) {
        MarkStep(true, kAmbienceStep);
        sound->LoadAmbienceTable();
        if (IsAssetPacked()) {
            MarkStep(true, kVoicePackStep);
            if (!sound->GetVoicePlayer()->OpenSharedBank(kVoicePackFolder, kVoicePackName))
                KdLog::Printf("CAreaGame::OnLoaded: the voice bank \"%s\" cannot be opened", kVoicePackName);
        }
    }
    RunStep(true, kExplanationChildEntry);
    // Comes last: PlayEnter raises the start event, and the sounds and the explanation child are
    // then in place.
    SetState(&m_playState);
}

void CAreaGame::UnloadEnter()
{
    // The main thread's part of the unload, before the unload callback.
    QORVSoundManager* sound = QORVSoundManager::GetInstance();
    if (sound && IsAssetPacked()) {
        MarkStep(false, kVoicePackStep);
        // The voices are stopped before the bank they play from is closed.
        sound->GetVoicePlayer()->StopAll();
        sound->GetVoicePlayer()->CloseSharedBank();
    }
    MarkStep(false, kSessionStep);
    if (KdSessionManager* sessions = KdSessionManager::GetInstance())
        sessions->End();
    MarkStep(false, kTrophyStep);
    if (KdTrophyManager* trophies = KdTrophyManager::GetInstance())
        trophies->ResetFrozen();
    if (sound) {
        MarkStep(false, kAmbienceStep);
        // The players are silenced before the ambience table is unloaded, in case they still use
        // its sounds.
        sound->GetAmbiencePlayer()->StopAll();
        sound->GetBGMPlayer()->StopAll();
        sound->GetAmbienceSFXPlayer()->StopAll();
        sound->UnloadAmbienceTable();
    }
    RunStep(false, kExplanationChildEntry);
    // The base call leads on to OnUnload, possibly on the loading thread, so the main thread's
    // steps must be finished by now.
    CContextLoaded::UnloadEnter();
}

void CAreaGame::OnUnloaded()
{
    // Without its script nothing ever opens above the game area: loading it
    // again would only loop, so it ends and the flow goes back to the menu.
    const bool withoutScript = !m_scriptLoaded.load();
    if (withoutScript)
        KdLog::Printf("CAreaGame::OnUnloaded: the game has no script; the game area ends");
    if (IsFinishedWanted() || withoutScript) {
        if (CContextNode* parent = GetParent())
            parent->PostStop(GetChildIndex());
        return;
    }
    // With no end wanted the area loads again, and m_startMode decides between the saved and a
    // fresh episode. This is how a game loaded during play takes effect.
    SetState(&m_gameLoadState);
}

void CAreaGame::PlayEnter()
{
    OnStart();
    m_episode->StartTimer();
    // Play may begin while a modal level already stands above the area.
    m_episode->SetTimerPaused(m_suspended);
}

void CAreaGame::PlayUpdate()
{
    m_episode->UpdateTimer();
    // Play lasts as long as something stands above the area. Once it is on top again it closes,
    // and OnUnloaded chooses what follows.
    if (IsOnTop())
        EnterCloseState();
}

void CAreaGame::PlayExit()
{
    m_episode->StopTimer();
}

// ---- load and unload ----

void CAreaGame::RunStep(bool create, const char* name)
{
    if (CQORVBootObjects::Run(create, name))
        KdLog::Printf("CAreaGame: %s \"%s\"", create ? "load" : "unload", name);
    else
        KdLog::Printf("CAreaGame: %s \"%s\": nothing is installed", create ? "load" : "unload", name);
}

// Only reports a step to the observer and the log; the work itself is done by the caller right
// after.
void CAreaGame::MarkStep(bool create, const char* name)
{
    CQORVBootObjects::Notify(create, name);
    KdLog::Printf("CAreaGame: %s \"%s\"", create ? "load" : "unload", name);
}

// Runs on the loading thread when thread loading is on. The steps that need
// the main thread (sounds, the context tree) follow in OnLoaded.
void CAreaGame::OnLoad(void* argument)
{
    auto* game = static_cast<CAreaGame*>(argument);
    for (const char* entry : {kSelectorEntry, kRewardMiniGameEntry, kExplanationEntry, kNotepadBookEntry,
                              kConclusionBookEntry, kMiniRewardEntry, kInfoMonitorEntry, kIndicationEntry})
        RunStep(true, entry);
    // A shortcut run starts anew, unless the player loaded a saved game.
    CQORVApplication* application = CQORVApplication::GetInstance();
    if (application && application->IsShortcut() && game->m_startMode != kStartLoad) {
        MarkStep(true, kResetDataStep);
        game->ResetData();
    }
    KdFileManager* files = KdFileManager::GetInstance();
    // Done before the tables load, so their files are searched with this list. An episode "Ep1"
    // with contents "Full" gives "Ep1-Full".
    if (application && files && !application->IsAssetMerged()) {
        MarkStep(true, kContentListStep);
        KdStringCopy contents;
        contents.Format("%s-%s", game->m_currentEpisodeName, application->GetAssetContents());
        files->SetSearchList(KdFileManager::kContents, contents.GetText());
    }
    RunStep(true, kComponentsEntry);
    MarkStep(true, kDialogTablesStep);
    if (CDialogManager* dialogs = CDialogManager::GetInstance())
        dialogs->LoadTables(IsAssetPacked());
    // The episode's parts: the item group "ItemGame" and the tables of the
    // parts the layers above keep in the episode.
    MarkStep(true, kEpisodePartsStep);
    game->m_episode->OnLoad();
    MarkStep(true, kInfoTablesStep);
    if (CInfoManager* info = CInfoManager::GetInstance())
        info->LoadTables();
    MarkStep(true, kScriptPackStep);
    // OnUnloaded reads this result on the main thread and ends the area when the pack is missing.
    game->m_scriptLoaded.store(game->m_virtualMachine->LoadPack("Game"));
    if (!game->m_scriptLoaded.load())
        KdLog::Printf("CAreaGame::OnLoad: the script pack \"Game\" is not loaded");
    MarkStep(true, kConclusionStep);
    if (CConclusionManager* conclusion = CConclusionManager::GetInstance())
        conclusion->OnLoad(game->m_virtualMachine, game);
    MarkStep(true, kMiniGameTablesStep);
    if (CMiniGameManager* miniGames = CMiniGameManager::GetInstance())
        miniGames->LoadTables();
    for (const char* entry : {kPostRenderEntry, kStageEntry, kScoreEntry})
        RunStep(true, entry);
    // Comes after the parts, tables and scripts, which the episode's values build on. The buffer
    // is the one LoadEnd filled.
    if (game->m_startMode == kStartLoad) {
        MarkStep(true, kEpisodeLoadStep);
        game->m_episode->Load(game->m_episode->GetSaveBuffer(), game->m_episode->GetSaveBufferSize());
    } else {
        MarkStep(true, kEpisodeResetStep);
        game->m_episode->Reset();
    }
    RunStep(true, kCharactersEntry);
    MarkStep(true, kScriptsActiveStep);
    game->SetGameScriptsActive(true);
    MarkStep(true, kOnLoadStep);
    game->RaiseGameEvent("OnLoad");
    // Drops a wish for an automatic save that arose during the load, the event above included.
    SetAutoSaveWanted(false);
    MarkStep(true, kTrophyStep);
    if (KdTrophyManager* trophies = KdTrophyManager::GetInstance())
        trophies->OnGameLoad();
    MarkStep(true, kSessionStep);
    if (KdSessionManager* sessions = KdSessionManager::GetInstance())
        sessions->Start();
    // Stays last: it reports the load as over, and OnLoaded may then run on the main thread.
    game->SetLoading(false);
}

// Runs on the loading thread when thread loading is on, after UnloadEnter's
// steps on the main thread.
void CAreaGame::OnUnload(void* argument)
{
    auto* game = static_cast<CAreaGame*>(argument);
    MarkStep(false, kOnLoadStep);
    // Raised while the scripts are still active and their pack is loaded; both are taken away
    // further down.
    game->RaiseGameEvent("OnUnload");
    MarkStep(false, kScriptsActiveStep);
    game->SetGameScriptsActive(false);
    RunStep(false, kCharactersEntry);
    for (const char* entry : {kScoreEntry, kStageEntry, kPostRenderEntry})
        RunStep(false, entry);
    MarkStep(false, kConclusionStep);
    if (CConclusionManager* conclusion = CConclusionManager::GetInstance())
        conclusion->OnUnload();
    MarkStep(false, kScriptPackStep);
    // The conclusion manager was given this machine in OnLoad, so it lets go before the pack is
    // unloaded.
    game->m_virtualMachine->Unload();
    MarkStep(false, kInfoTablesStep);
    if (CInfoManager* info = CInfoManager::GetInstance())
        info->UnloadTables();
    MarkStep(false, kEpisodePartsStep);
    game->m_episode->OnUnload();
    MarkStep(false, kDialogTablesStep);
    if (CDialogManager* dialogs = CDialogManager::GetInstance())
        dialogs->UnloadTables();
    MarkStep(false, kMiniGameTablesStep);
    if (CMiniGameManager* miniGames = CMiniGameManager::GetInstance())
        miniGames->UnloadTables();
    RunStep(false, kComponentsEntry);
    // The game may have saved during play, so the remembered answer to whether a save exists is
    // marked as out of date.
    if (CContextUserState* userState = CContextUserState::GetInstance())
        userState->SetGameSaveExistDirty(true);
    // The exact reverse of the order in OnLoad, so that a later entry goes before those it may
    // rest on.
    for (const char* entry : {kIndicationEntry, kInfoMonitorEntry, kMiniRewardEntry, kConclusionBookEntry,
                              kNotepadBookEntry, kExplanationEntry, kRewardMiniGameEntry, kSelectorEntry})
        RunStep(false, entry);
    game->SetLoading(false);
}

// The pointer is not kept here: the object is reached through GetInstance, and a second call
// creates nothing. Init is a separate call.
void CreateAreaGame()
{
    if (!CAreaGame::GetInstance())
        new CAreaGame();
}

// Deleting null does nothing, so this may be called without a game area.
void DestroyAreaGame()
{
    delete CAreaGame::GetInstance();
}
