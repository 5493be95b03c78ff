// The progress record of the episode being played: the play-time timer, the
// spawn point a saved game resumes at, the cheat overrides, and the episode
// save buffer into which a save writes the episode's section and then every
// manager's sections in one fixed order (and from which a load reads them
// back in that order). It also computes the completion percentage.
#pragma once

#include <cstdint>

class KdLSVirtualMachineQORV;
class KdSerializer;
class KdTimer;

class CEpisode {
public:
    static constexpr uint32_t kSaveBufferSize = 51200;
    static constexpr uint32_t kNameAreaSize = 6144;
    // Sections besides the conclusion groups: the episode, 11 info
    // categories, items, mini-games, notepad, info monitor, script state.
    static constexpr uint32_t kFixedSectionCount = 17;
    static constexpr int32_t kIdSize = 128;
    static constexpr int32_t kFinalNoteSize = 64;
    static constexpr float kTimerDuration = 100000000.0f;

    // The machine whose globals the save keeps (the game area's).
    explicit CEpisode(KdLSVirtualMachineQORV* machine);
    ~CEpisode();
    CEpisode(const CEpisode&) = delete;
    CEpisode& operator=(const CEpisode&) = delete;

    // New game: every manager's state, the machines of the script globals,
    // the start game time and the spawn point. The cheat overrides stay.
    void Reset();
    void StoreSpawnPoint();
    // Fills the save buffer; the used size, or 0 (logged) when any part of
    // the write was refused: such a buffer must not be saved.
    uint32_t Save();
    // Reads a buffer back. False (logged, and the record reset) when the
    // buffer is damaged or lacks the episode's own section.
    bool Load(const uint8_t* buffer, uint32_t size);
    // The file name of the game area's current episode ("EPISODE1.SAV").
    const char* GetSaveName();

    // The play time in milliseconds, split into the outputs given.
    int32_t GetGameTotalTime(int32_t* hours, int32_t* minutes, int32_t* seconds) const;
    int32_t GetGameProgress() const;
    const char* GetFinalNote() const;
    void CheatForceFinalRank(const char* note);
    void CheatForceGameProgress(int32_t value);
    void CheatForceGameTotalTime(int32_t milliseconds);

    // The play-time timer, run by the game area while it plays.
    KdTimer* GetTimer() const { return m_timer; }
    void StartTimer();
    void UpdateTimer();
    void StopTimer();
    void SetTimerPaused(bool paused);

    float GetStartGameTime() const { return m_startGameTime; }
    const char* GetSpawnWorldId() const { return m_spawnWorldId; }
    const char* GetSpawnViewId() const { return m_spawnViewId; }
    // Copies at most 127 characters of each id; longer ones are cut and logged.
    void SetSpawnPoint(const char* worldId, const char* viewId);
    const uint8_t* GetSaveBuffer() const { return m_saveBuffer; }
    uint8_t* GetSaveBuffer() { return m_saveBuffer; }
    uint32_t GetSaveBufferSize() const { return kSaveBufferSize; }
    KdSerializer& GetSerializer() { return *m_serializer; }

    // Hooks of the game area's load (before the episode is reset or loaded)
    // and unload: the parts kept above the application load and release
    // their tables.
    void OnLoad();
    void OnUnload();

private:
    bool WriteSections();
    bool WriteEmptyInfoSections();
    void ReadSections();

    KdLSVirtualMachineQORV* m_machine;
    KdTimer* m_timer = nullptr;
    float m_startGameTime = 0.0f;
    bool m_finalNoteForced = false;
    char m_finalNote[kFinalNoteSize] = {};
    bool m_progressForced = false;
    int32_t m_progress = -1;
    bool m_totalTimeForced = false;
    int32_t m_totalTime = -1;
    char m_spawnWorldId[kIdSize] = {};
    char m_spawnViewId[kIdSize] = {};
    char m_saveName[kIdSize] = {};
    KdSerializer* m_serializer;
    uint8_t* m_saveBuffer;
};
