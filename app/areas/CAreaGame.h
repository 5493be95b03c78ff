// The loaded context under every screen of play ("AreaGame"): it owns the
// game's script machine, the progress record of the episode and the small
// save file "AREAGAME.SAV" that says which episodes have saved progress. Its
// load brings up the managers and raises "OnLoad"; its Play state raises
// "OnStart" and runs the play-time timer while the script opens the world
// above it; when it is on top again it closes, unloads and either stops or
// loads again. It also gives the save/load context the callbacks with which
// the game's files are created, tested, read and written.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/context/CContextLoaded.h"
#include "app/saveload/CContextSaveLoad.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"

class CEpisode;
class KdLSVirtualMachineQORV;
class KdSerializer;

class CAreaGame : public KdSingleton<CAreaGame>, public CContextLoaded {
public:
    static constexpr const char* kDefaultEpisodeName = "Episode1";
    static constexpr const char* kSaveFileName = "AREAGAME.SAV";
    static constexpr const char* kSaveCode = "GAM";
    static constexpr const char* kDefaultGameSaveName = "GAME";
    static constexpr uint32_t kSaveBufferSize = 1024;
    static constexpr uint32_t kSaveNameAreaSize = 256;
    static constexpr int32_t kEpisodeCount = 1;
    static constexpr int32_t kEpisodeNameSize = 64;
    static constexpr int32_t kNameSize = 128;
    static constexpr int32_t kScriptStringCount = 128;
    static constexpr int32_t kScriptInstanceCount = 1024;
    // The steps of the game area's load that the libraries above fill as
    // boot entries: the load runs an entry's create, the unload its destroy,
    // on the loading thread when thread loading is on. An entry nobody
    // filled is skipped (with a log line).
    static constexpr const char* kSelectorEntry = "GameAreaSelector";
    static constexpr const char* kRewardMiniGameEntry = "GameAreaRewardMiniGame";
    static constexpr const char* kExplanationEntry = "GameAreaExplanation";
    static constexpr const char* kNotepadBookEntry = "GameAreaNotepadBook";
    static constexpr const char* kConclusionBookEntry = "GameAreaConclusionBook";
    static constexpr const char* kMiniRewardEntry = "GameAreaMiniReward";
    static constexpr const char* kInfoMonitorEntry = "GameAreaInfoMonitor";
    static constexpr const char* kIndicationEntry = "GameAreaIndication";
    static constexpr const char* kComponentsEntry = "GameAreaComponents";
    static constexpr const char* kPostRenderEntry = "GameAreaPostRender";
    static constexpr const char* kStageEntry = "GameAreaStage";
    static constexpr const char* kScoreEntry = "GameAreaScore";
    static constexpr const char* kCharactersEntry = "GameAreaCharacters";
    // Makes the explanation context a child of the game area (destroy takes
    // it away again); run on the main thread, after the load and before the
    // unload.
    static constexpr const char* kExplanationChildEntry = "GameAreaExplanationChild";
    // What the next load does with the episode.
    enum StartMode : int32_t { kStartLoad = 0, kStartNew = 1 };

    struct EpisodeRecord {
        char name[kEpisodeNameSize] = {};
        // The episode's file buffer, only while a storage job runs.
        uint8_t* fileBuffer = nullptr;
        uint8_t hasSave = 0;
        void SetName(const char* text);
    };

    CAreaGame();
    ~CAreaGame() override;

    // Reads the container name ("DebugGameSaveName"), names the episode and
    // hands the game's save callbacks to the save/load context.
    void Init();
    CEpisode* GetEpisode() const { return m_episode; }
    KdLSVirtualMachineQORV* GetVirtualMachine() const { return m_virtualMachine; }
    const char* GetCurrentEpisodeName() const { return m_currentEpisodeName; }
    const char* GetGameSaveName() const { return m_gameSaveName.GetText(); }
    int32_t GetStartMode() const { return m_startMode; }
    void SetStartMode(int32_t mode) { m_startMode = mode; }
    EpisodeRecord& GetEpisodeRecord(int32_t index) { return m_episodes[index]; }

    // Asks every context above the game area and the area itself to finish.
    void Exit();
    // Forgets every episode's progress: the next load starts anew.
    void ResetData();
    // Starts the context named by "Shortcut_AreaGame_Context" at layer 0,
    // after the set-up its owner installed; an unknown or absent one is
    // logged and nothing starts.
    void PlayShortcut();
    // The set-up of a shortcut context before its start, by the context's
    // name; a name of none of the shortcut contexts is refused (logged).
    using ShortcutSetUp = void (*)();
    static void SetShortcutSetUp(const char* contextName, ShortcutSetUp setUp);
    // Raises "OnStart" and runs a matched handler at once.
    void OnStart();
    void SetGameScriptsActive(bool flag);

    // ---- the game's files ----
    static const char* GetSaveFileName() { return kSaveFileName; }
    // The upper-cased episode name followed by ".SAV"; false when cut to fit.
    static bool MakeEpisodeSaveName(const char* episodeName, char* out, size_t capacity);
    EpisodeRecord* FindEpisode(const char* name);
    EpisodeRecord* FindEpisodeBySaveName(const char* fileName);
    void ResetEpisodeStatus();
    // The used size of "AREAGAME.SAV", 0 (logged) when the write was refused.
    uint32_t WriteAreaGameData();
    // Reads the statuses back. A buffer that fails its checks or lacks the
    // section leaves every episode without a save (false, logged).
    bool ReadAreaGameData();
    // Sets up the save manager's job with "AREAGAME.SAV" and, withEpisodes,
    // a zeroed buffer per episode. The episode files come first so that a
    // job writing them stops before "AREAGAME.SAV" when one of them fails.
    bool AddSaveFiles(bool withEpisodes, bool flagA);
    void FreeEpisodeBuffers(bool flag);
    const char* GetSaveSubtitle() const;
    uint8_t* GetSaveBuffer() { return m_saveBuffer; }
    static CContextSaveLoad::GameCallbacks GetGameCallbacks();

    // ---- the context ----
    void Activate(bool flag) override;
    void SetForeground(bool flag) override;
    // Pauses or resumes the play time; children are not frozen.
    void Suspend(bool flag) override;
    void Update() override;
    bool IsIdle() const override;
    CContextRole GetContextRole() const override { return CContextRole_AreaGame; }
    KdLSEventContextKind GetEventContextKind() const override { return KdLSEventContextKind_AreaGame; }
    // The sounds' and the context tree's part of the load, on the main thread.
    void OnLoaded() override;
    // The sounds' and the context tree's part of the unload, on the main
    // thread, before the unload callback.
    void UnloadEnter() override;
    void OnUnloaded() override;
    bool IsPlaying() const { return GetLoadedState() == &m_playState; }

private:
    static void OnLoad(void* argument);
    static void OnUnload(void* argument);
    // One step of the load (create) or the unload: a boot entry run when
    // filled, logged either way.
    static void RunStep(bool create, const char* name);
    // A step done in place, logged and shown to the boot table's observer.
    static void MarkStep(bool create, const char* name);
    // The container, its tag, subtitle and flags of the next job.
    bool PrepareContainer(bool flagA);
    // Raises the event with ("AreaGame", "") and runs a matched handler at once.
    void RaiseGameEvent(const char* eventName);

    static void NewGameBegin();
    static void NewGameEnd();
    static void ExistBegin();
    static void ExistEnd();
    static void LoadBegin();
    static void LoadEnd();
    static void SaveBegin();
    static void SaveEnd();

    void PlayEnter();
    void PlayUpdate();
    void PlayExit();

    KdState m_gameLoadState;
    KdState m_playState;
    char m_currentEpisodeName[kNameSize] = {};
    CEpisode* m_episode = nullptr;
    KdSerializer* m_serializer = nullptr;
    uint8_t* m_saveBuffer = nullptr;
    uint32_t m_saveBufferSize = kSaveBufferSize;
    KdLSVirtualMachineQORV* m_virtualMachine = nullptr;
    int32_t m_startMode = kStartNew;
    EpisodeRecord m_episodes[kEpisodeCount];
    KdStringStatic<kNameSize> m_gameSaveName;
    // The status the current episode had before a save marked it, put back
    // when the save fails.
    uint8_t m_hasSaveBeforeSave = 0;
    // Whether the last load found the script pack "Game"; written by the
    // loading thread.
    std::atomic<bool> m_scriptLoaded{false};
    bool m_suspended = false;

    static constexpr int32_t kShortcutContextCount = 6;
    static inline ShortcutSetUp s_shortcutSetUps[kShortcutContextCount] = {};
};

void CreateAreaGame();
void DestroyAreaGame();
