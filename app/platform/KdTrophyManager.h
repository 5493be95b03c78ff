// Trophies: the game's list of trophies and one frozen flag per trophy (a
// frozen trophy's unlock waits until the user state unlocks the frozen
// ones), unlocks and unlock tests passed on to the platform, and the
// platform's trophy screen. The manager owns its data set.
#pragma once

#include <cstdint>

#include "framework/core/KdSingleton.h"

class KdTrophyManagerStaticDataSet;

class KdTrophyManager : public KdSingleton<KdTrophyManager> {
public:
    // Takes ownership of the data set.
    explicit KdTrophyManager(KdTrophyManagerStaticDataSet* dataSet);
    // Frees the frozen flags and the data set.
    ~KdTrophyManager() override;
    KdTrophyManager(const KdTrophyManager&) = delete;
    KdTrophyManager& operator=(const KdTrophyManager&) = delete;

    // The data set loads its table; one cleared frozen flag per trophy.
    virtual void Init();
    // Frees the frozen flags and unloads the table.
    virtual void Shutdown();
    virtual void OnGameLoad() = 0;
    // Clears every frozen flag.
    virtual void ResetFrozen();
    virtual void StartLoading() = 0;
    virtual void UpdateLoading() = 0;
    virtual bool IsLoaded() = 0;
    virtual void OnApplicationUnload() = 0;
    virtual void Update() = 0;
    virtual void OpenDisplay() = 0;
    virtual void UpdateDisplay() = 0;
    virtual void CloseDisplay() = 0;
    virtual bool IsDisplayDone() = 0;
    // PlatformUnlock's answer.
    virtual int32_t UnlockTrophy(int32_t id);
    virtual bool IsTrophyUnlocked(int32_t id);
    // Every trophy whose frozen flag is set: the flag is cleared and the
    // trophy unlocked.
    virtual void UnlockFrozen();
    virtual int32_t PlatformUnlock(int32_t id) = 0;
    virtual bool PlatformIsUnlocked(int32_t id) = 0;

    // Nothing for an id the table lacks (or before Init).
    void SetTrophyFrozen(int32_t id, bool flag);
    // False for an id the table lacks.
    bool GetTrophyFrozen(int32_t id) const;

    KdTrophyManagerStaticDataSet* GetDataSet() const { return m_dataSet; }

private:
    void FreeFrozen();

    KdTrophyManagerStaticDataSet* m_dataSet;
    uint8_t* m_frozen = nullptr;
    int32_t m_frozenCount = 0;
};
