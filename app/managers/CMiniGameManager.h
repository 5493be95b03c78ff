// The episode's mini-games (puzzles, examinations, dialogue games, cutscenes,
// quick-time events; one row each of the table "MiniGame") with the result of
// each, the player's running game score, and the scoring tables that turn a
// result into points and notes. Rows of a group keep their tries, time,
// progress and score in the record of the group's lead; the win stays per
// row. Rows are checked before use: an id absent from the table (row -1)
// reads as nothing and changes nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "app/managers/CTablePack.h"
#include "framework/core/KdSingleton.h"
#include "framework/core/KdString.h"

class KdDictionary;
class KdSerializer;
class KdTextParser;

class CMiniGameManager : public KdSingleton<CMiniGameManager> {
public:
    enum Table : int32_t {
        kMiniGame = 0,
        kScoringTry,
        kScoringTime,
        kNote,
        kScoringFinalTime,
        kFinaleNote,
        kScoringProgress,
        kGameProgress,
        kTableCount
    };
    // The reference time of a row whose cell is empty, in seconds; in
    // milliseconds it no longer fits 32 bits, so times are kept in 64.
    static constexpr int64_t kDefaultReferenceSeconds = 5940000;

    struct Result {
        bool win = false;
        int32_t tries = 0;
        int32_t chrono = 0;     // milliseconds
        float progress = -1.0f; // -1: no progress measured
        int32_t score = 0;
    };

    CMiniGameManager() = default;
    ~CMiniGameManager() override;

    static const char* GetTableName(int32_t table);

    // Loads the eight tables from "Feature" (from the pack
    // "MiniGamePack.ZAVZ" when the boot setting "AssetPacked" is on; a
    // missing table has no rows) and makes one result record per mini-game.
    void LoadTables();
    void UnloadTables();
    // Every record to its initial values, the last-lost id emptied, the game score 0.
    void Reset();
    // Section "MiniGame": object "Global" with "GameScore", then one object
    // per row named by its id with "Win", "Tries", "Chrono", "Progress", "Score".
    bool Save(KdSerializer& serializer) const;
    // Reads the section back; a row without an object is reset, a missing
    // "Score" reads 0, and a save without the section resets everything.
    void Load(KdSerializer& serializer);

    const KdTextParser* GetTable(int32_t table) const;
    int32_t GetRowCount() const;
    int32_t FindRow(const char* id) const;
    bool IsMiniGame(const char* id) const { return FindRow(id) >= 0; }
    bool IsRow(int32_t row) const { return row >= 0 && row < int32_t(m_results.size()); }
    // Cells of a row; "" outside the table.
    const char* GetId(int32_t row) const;
    const char* GetType(int32_t row) const;
    // The cell of the row in the column of that header name.
    const char* GetProperty(int32_t row, const char* columnName) const;
    bool IsFingerprint(int32_t row) const;
    bool IsNormal(int32_t row) const;
    bool IsNormalOrFingerprint(int32_t row) const { return IsNormal(row) || IsFingerprint(row); }
    // Column 8 is "1".
    bool IsCounted(int32_t row) const;
    int32_t GetMaxScore(int32_t row) const;
    // The reference time in milliseconds (the default when the cell is empty).
    int64_t GetReferenceTime(int32_t row) const;

    // The row holding the results of a row: its group's lead, or itself.
    int32_t ResolveRow(int32_t row) const;
    // Any row of the row's group has that type.
    bool IsGroupContainType(int32_t row, const char* type) const;
    // The row at which the group of a row starts: the "MgiNormal" or
    // "MgiFingerprint" row of the group with the lowest column 4 (the first
    // such row on a tie); -1 when the group has none.
    int32_t FindGroupStart(int32_t row) const;
    // The sum of Chrono over the rows whose lead is the row.
    int64_t SumGroupChrono(int32_t leadRow) const;

    // Results
    bool GetWin(int32_t row) const { return IsRow(row) && m_results[row].win; }
    // The last-lost id becomes the row's id on a loss, empty on a win.
    void SetWin(int32_t row, bool flag);
    // The forced value while forced tries are set.
    int32_t GetTries(int32_t row) const;
    void SetTries(int32_t row, int32_t tries);
    void AddTry(int32_t row);
    int32_t GetChrono(int32_t row) const;
    void SetChrono(int32_t row, int32_t milliseconds);
    float GetProgress(int32_t row) const;
    void SetProgress(int32_t row, float progress);
    int32_t GetScore(int32_t row) const;
    const char* GetLastLost() const { return m_lastLost.GetText(); }

    // Scores and notes
    int32_t ComputeScore(int32_t row) const;
    // Stores the computed score, adds its change to the game score and
    // answers the new score (0 for an unknown row).
    int32_t UpdateScore(int32_t row);
    // The game score never falls below 0.
    void AddGameScore(int32_t delta);
    int32_t GetGameScore() const { return m_gameScore; }
    // The maximum score of the whole game (column 1 of "TotalGame").
    int32_t GetReferenceScore() const { return GetMaxScore(FindRow("TotalGame")); }
    // A score as the game shows it: the currency text "Score_Currency" of the
    // menu texts ("Menu") followed by the number. False when cut to fit.
    static bool FormatScore(int32_t score, char* out, uint32_t capacity);
    // The forced note when set, else the note of the share of points missed.
    const char* GetNote(int32_t row) const;
    // The whole-game note of a game score and a total time in milliseconds.
    const char* GetTotalGameNote(int32_t gameScore, int64_t totalTime) const;
    // Column 1 of the "MiniGame_GameProgress" row of the key, in hundredths;
    // -0.01 when the row is missing.
    float GetProgressWeight(const char* key) const;
    // The percentage of a penalty table for a value (-1 for an empty table)
    // and the text of a note table ("Err" for an empty table).
    int32_t LookupPercentage(int32_t table, float value) const;
    const char* LookupNote(int32_t table, float value) const;

    // Counting: rows of a type (every row for an empty type), won or all;
    // counted only keeps the rows whose column 8 is "1".
    int32_t CountWon(const char* type, bool countedOnly) const;
    int32_t CountOfType(const char* type, bool countedOnly) const;
    int32_t CountFingerprintWon() const;
    bool AreAllWonInOneTry(const char* type) const;
    bool AreAllWonInRank(const char* type, const char* note) const;

    // Cheats and tuning
    void SetForcedTries(bool flag, int32_t value);
    void SetForcedNote(bool flag, const char* note);
    // Marks as won up to count rows whose type contains the text (every row
    // for an empty text, all of them for a count of -1), sparing one id.
    void ForceWin(const char* type, int32_t count, const char* sparedId);
    // Enables the info item "Object" of the id when it exists and is disabled.
    void EnableInfoObject(const char* id) const;

    // The operations above under the names the game's players and screens use.
    int32_t FindMiniGame(const char* id) const { return FindRow(id); }
    void EnableInfoObject(int32_t row) const
    {
        if (IsRow(row))
            EnableInfoObject(GetId(row));
    }

private:
    bool IsOfType(int32_t row, const char* type) const;
    Result* Record(int32_t row);
    const Result* Record(int32_t row) const;
    // A penalty of a maximum by a percentage; none for the -1 of an empty table.
    static int32_t Penalty(int32_t maximum, int32_t percentage);

    KdDictionary* m_tables[kTableCount] = {};
    CTablePack m_pack;
    bool m_packed = false;
    std::vector<Result> m_results;
    KdStringStatic<128> m_lastLost;
    int32_t m_gameScore = 0;
    bool m_forcedTries = false;
    int32_t m_forcedTriesValue = -1;
    bool m_forcedNote = false;
    KdStringStatic<128> m_forcedNoteText;
};
