// The list of the game's trophies: one row per trophy, found by its id.
// The game's set reads the table "Trophy" of the folder "Feature", the
// trophy id in column 0.
#pragma once

#include <cstdint>

class KdDictionary;

class KdTrophyManagerStaticDataSet {
public:
    virtual ~KdTrophyManagerStaticDataSet() = default;

    virtual bool Load() = 0;
    virtual void Unload() = 0;
    virtual int32_t GetCount() const = 0;
    // The first row whose id is the id, or -1.
    virtual int32_t FindTrophy(int32_t id) const;
    // The id of the row; -1 outside the table.
    virtual int32_t GetTrophyId(int32_t row) const = 0;
};

class KdTrophyManagerStaticDataSetQORV : public KdTrophyManagerStaticDataSet {
public:
    static constexpr const char* kFolder = "Feature";
    static constexpr const char* kTable = "Trophy";

    KdTrophyManagerStaticDataSetQORV() = default;
    // Unloads the table when it is still loaded.
    ~KdTrophyManagerStaticDataSetQORV() override;

    // False when there is no dictionary manager; a missing file gives an
    // empty table.
    bool Load() override;
    void Unload() override;
    int32_t GetCount() const override;
    int32_t GetTrophyId(int32_t row) const override;

private:
    KdDictionary* m_table = nullptr;
};
