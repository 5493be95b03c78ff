/*
 * Keeps the result of each mini-game and turns it into points and notes through the scoring
 * tables. LoadTables() comes first, because it sizes the records to the rows of "MiniGame";
 * without them every row counts as unknown. Setters store tries, time and progress in the record
 * of the group's lead, while the win goes to the row itself. UpdateScore() then computes the
 * points from those values and moves the running game score by the difference, so results must be
 * set before it, and GetNote(), which reads the stored score, belongs after it.
 */
#include "app/managers/CMiniGameManager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/managers/CInfoManager.h"
#include "framework/core/KdBootManager.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"

namespace {

// The order must follow the Table enum, since LoadTables() stores the table named at an index
// under that same index.
const char* const TableNames[CMiniGameManager::kTableCount] = {
    "MiniGame",
    "MiniGame_ScoringTry",
    "MiniGame_ScoringTime",
    "MiniGame_Note",
    "MiniGame_ScoringFinalTime",
    "MiniGame_FinaleNote",
    "MiniGame_ScoringProgress",
    "MiniGame_GameProgress",
};

// Columns of "MiniGame".
constexpr int32_t kColumnMaxScore = 1;
constexpr int32_t kColumnReferenceTime = 2;
// Holds the id of the group's lead row and is empty for a row that stands alone. Columns count
// from 0, where column 0 is the row's own id.
constexpr int32_t kColumnLead = 3;
constexpr int32_t kColumnOrder = 4;
constexpr int32_t kColumnType = 5;
constexpr int32_t kColumnCounted = 8;

// Compares whole texts, case included. strcmp takes no null, so callers replace or test optional
// arguments first.
bool Equal(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

// floor(value), held inside the range of an int32.
int32_t FloorToInt(double value)
{
    double floored = std::floor(value);
    // The negated test also catches NaN, for which every comparison is false; casting NaN or an
    // out-of-range double to int32_t is undefined.
    if (!(floored > -2147483648.0))
        return INT32_MIN;
    if (floored > 2147483647.0)
        return INT32_MAX;
    return int32_t(floored);
}

} // namespace

CMiniGameManager::~CMiniGameManager()
{
    UnloadTables();
}

const char* CMiniGameManager::GetTableName(int32_t table)
{
    return table >= 0 && table < kTableCount ? TableNames[table] : "";
}

// Life cycle

void CMiniGameManager::LoadTables()
{
    // Has to run before "AssetPacked" is read again: m_packed must still tell how the tables now
    // held were loaded, so that they are released the same way.
    UnloadTables();
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    if (!dictionaries)
        KdLog::Printf("CMiniGameManager::LoadTables: no dictionary manager, there is no mini-game\n");
    KdBootManager::GetBool("AssetPacked", m_packed, false);
    if (m_packed && dictionaries)
        m_pack.Open("Feature", "MiniGamePack.ZAVZ");
    for (int32_t table = 0; table < kTableCount && dictionaries; ++table)
        m_tables[table] =
            m_packed ? m_pack.Find(TableNames[table]) : dictionaries->Load("Feature", TableNames[table]);
    // Comes after the loading because the row count is read from the "MiniGame" table. Without
    // that table there are no records and IsRow() refuses every row.
    m_results.assign(size_t(GetRowCount()), Result());
}

void CMiniGameManager::UnloadTables()
{
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    for (int32_t table = 0; table < kTableCount; ++table) {
        // Packed tables go with their pack.
        if (dictionaries && !m_packed)
            dictionaries->Unload(m_tables[table]);
        m_tables[table] = nullptr;
    }
    m_pack.Close();
    m_packed = false;
    // Dropping the records together with the tables keeps IsRow() true only while "MiniGame" is
    // loaded, which ResolveRow() relies on.
    m_results.clear();
}

void CMiniGameManager::Reset()
{
    for (Result& result : m_results)
        result = Result();
    m_lastLost = "";
    m_gameScore = 0;
}

bool CMiniGameManager::Save(KdSerializer& serializer) const
{
    uint32_t rows = uint32_t(m_results.size());
    // One object for each row plus one for "Global".
    KdSerializerSection* section = serializer.BeginSection("MiniGame", rows + 1);
    KdSerializerObject* global = section ? section->AddObject("Global") : nullptr;
    if (!global) {
        KdLog::Printf("CMiniGameManager::Save: the section \"MiniGame\" was refused\n");
        return false;
    }
    global->WriteInt("GameScore", m_gameScore);
    for (uint32_t row = 0; row < rows; ++row) {
        KdSerializerObject* object = section->AddObject(GetId(int32_t(row)));
        if (!object) {
            KdLog::Printf("CMiniGameManager::Save: the mini-game \"%s\" was refused\n", GetId(int32_t(row)));
            return false;
        }
        const Result& result = m_results[row];
        object->WriteBool("Win", result.win);
        object->WriteInt("Tries", result.tries);
        object->WriteInt("Chrono", result.chrono);
        object->WriteFloat("Progress", result.progress);
        object->WriteInt("Score", result.score);
    }
    return true;
}

void CMiniGameManager::Load(KdSerializer& serializer)
{
    KdSerializerSection* section = serializer.FindSection("MiniGame");
    if (!section) {
        Reset();
        return;
    }
    KdSerializerObject* global = section->FindObject("Global");
    if (global)
        global->ReadInt("GameScore", m_gameScore);
    // Restores the rule AddGameScore() keeps, that the game score is never negative, whatever
    // number the save holds.
    if (m_gameScore < 0)
        m_gameScore = 0;
    // The last-lost id is not part of the save, so an id from the session before the load must not
    // remain.
    m_lastLost = "";
    for (size_t row = 0; row < m_results.size(); ++row) {
        Result& result = m_results[row];
        KdSerializerObject* object = section->FindObject(GetId(int32_t(row)));
        if (!object) {
            result = Result();
            continue;
        }
        object->ReadBool("Win", result.win);
        object->ReadInt("Tries", result.tries);
        object->ReadInt("Chrono", result.chrono);
        object->ReadFloat("Progress", result.progress);
        if (!object->ReadInt("Score", result.score))
            result.score = 0;
    }
}

// Rows and cells

const KdTextParser* CMiniGameManager::GetTable(int32_t table) const
{
    return table >= 0 && table < kTableCount ? m_tables[table] : nullptr;
}

int32_t CMiniGameManager::GetRowCount() const
{
    return m_tables[kMiniGame] ? m_tables[kMiniGame]->GetRowCount() : 0;
}

int32_t CMiniGameManager::FindRow(const char* id) const
{
    return m_tables[kMiniGame] && id ? m_tables[kMiniGame]->FindRow(id, 0) : -1;
}

const char* CMiniGameManager::GetId(int32_t row) const
{
    return m_tables[kMiniGame] ? m_tables[kMiniGame]->GetCell(row, 0) : "";
}

const char* CMiniGameManager::GetType(int32_t row) const
{
    return m_tables[kMiniGame] ? m_tables[kMiniGame]->GetCell(row, kColumnType) : "";
}

const char* CMiniGameManager::GetProperty(int32_t row, const char* columnName) const
{
    const KdTextParser* table = m_tables[kMiniGame];
    if (!table || !columnName)
        return "";
    return table->GetCell(row, table->FindColumn(columnName));
}

bool CMiniGameManager::IsFingerprint(int32_t row) const
{
    return Equal(GetType(row), "MgiFingerprint");
}

bool CMiniGameManager::IsNormal(int32_t row) const
{
    return Equal(GetType(row), "MgiNormal");
}

bool CMiniGameManager::IsCounted(int32_t row) const
{
    return m_tables[kMiniGame] && Equal(m_tables[kMiniGame]->GetCell(row, kColumnCounted), "1");
}

int32_t CMiniGameManager::GetMaxScore(int32_t row) const
{
    return m_tables[kMiniGame] ? std::atoi(m_tables[kMiniGame]->GetCell(row, kColumnMaxScore)) : 0;
}

int64_t CMiniGameManager::GetReferenceTime(int32_t row) const
{
    const char* cell = m_tables[kMiniGame] ? m_tables[kMiniGame]->GetCell(row, kColumnReferenceTime) : "";
    // An empty cell gives 5940000 s, or 5940000000 ms. That is more than any int32_t chrono, so
    // such a row never loses points for time. A cell "90" gives 90000 ms.
    int64_t seconds = *cell ? std::atoll(cell) : kDefaultReferenceSeconds;
    return seconds * 1000;
}

bool CMiniGameManager::IsOfType(int32_t row, const char* type) const
{
    // A null or empty type matches every row; any other must equal the whole type, unlike the
    // partial match in ForceWin().
    return !type || !*type || Equal(GetType(row), type);
}

// Groups

int32_t CMiniGameManager::ResolveRow(int32_t row) const
{
    if (!IsRow(row))
        return -1;
    // Needs no test of the table: IsRow() is true only when records exist, and they are made from
    // this table's rows.
    const char* lead = m_tables[kMiniGame]->GetCell(row, kColumnLead);
    if (!*lead)
        return row;
    int32_t leadRow = FindRow(lead);
    // Follows a single step, so the lead's own lead cell is not looked at. A lead id that is not
    // in the table leaves the row as its own lead.
    return leadRow >= 0 ? leadRow : row;
}

bool CMiniGameManager::IsGroupContainType(int32_t row, const char* type) const
{
    int32_t lead = ResolveRow(row);
    if (lead < 0)
        return false;
    for (int32_t other = 0; other < GetRowCount(); ++other) {
        if (ResolveRow(other) == lead && Equal(GetType(other), type ? type : ""))
            return true;
    }
    return false;
}

int32_t CMiniGameManager::FindGroupStart(int32_t row) const
{
    int32_t lead = ResolveRow(row);
    int32_t best = -1;
    int32_t bestOrder = 0;
    for (int32_t other = 0; lead >= 0 && other < GetRowCount(); ++other) {
        if (ResolveRow(other) != lead || !IsNormalOrFingerprint(other))
            continue;
        int32_t order = std::atoi(m_tables[kMiniGame]->GetCell(other, kColumnOrder));
        // The first candidate is taken whatever its order, so the initial bestOrder is never
        // compared. The strict comparison keeps the earlier row on a tie: orders 3, 1, 1 give the
        // second row.
        if (best < 0 || order < bestOrder) {
            best = other;
            bestOrder = order;
        }
    }
    return best;
}

int64_t CMiniGameManager::SumGroupChrono(int32_t leadRow) const
{
    int64_t sum = 0;
    for (int32_t row = 0; IsRow(leadRow) && row < GetRowCount(); ++row) {
        // Reads the row's own record and not GetChrono(), which would resolve to the lead and add
        // the lead's time once per member.
        if (ResolveRow(row) == leadRow)
            sum += m_results[row].chrono;
    }
    return sum;
}

// Results

CMiniGameManager::Result* CMiniGameManager::Record(int32_t row)
{
    // The pointer goes into m_results, so it must not be kept across LoadTables() or
    // UnloadTables().
    int32_t lead = ResolveRow(row);
    return lead >= 0 ? &m_results[lead] : nullptr;
}

const CMiniGameManager::Result* CMiniGameManager::Record(int32_t row) const
{
    int32_t lead = ResolveRow(row);
    return lead >= 0 ? &m_results[lead] : nullptr;
}

void CMiniGameManager::SetWin(int32_t row, bool flag)
{
    if (!IsRow(row))
        return;
    // Written to the row itself and not through Record(), so the rows of one group can be won
    // separately.
    m_results[row].win = flag;
    m_lastLost = flag ? "" : GetId(row);
}

int32_t CMiniGameManager::GetTries(int32_t row) const
{
    // Tested before the row, so an unknown row gets the forced value too. ComputeScore() reads
    // tries through here, so forcing them also changes the points.
    if (m_forcedTries)
        return m_forcedTriesValue;
    const Result* result = Record(row);
    return result ? result->tries : 0;
}

void CMiniGameManager::SetTries(int32_t row, int32_t tries)
{
    if (Result* result = Record(row))
        result->tries = tries;
}

void CMiniGameManager::AddTry(int32_t row)
{
    if (IsRow(row))
        SetTries(row, GetTries(row) + 1);
}

int32_t CMiniGameManager::GetChrono(int32_t row) const
{
    const Result* result = Record(row);
    return result ? result->chrono : 0;
}

void CMiniGameManager::SetChrono(int32_t row, int32_t milliseconds)
{
    if (Result* result = Record(row))
        result->chrono = milliseconds;
}

float CMiniGameManager::GetProgress(int32_t row) const
{
    const Result* result = Record(row);
    return result ? result->progress : -1.0f;
}

void CMiniGameManager::SetProgress(int32_t row, float progress)
{
    if (Result* result = Record(row))
        result->progress = progress;
}

int32_t CMiniGameManager::GetScore(int32_t row) const
{
    const Result* result = Record(row);
    return result ? result->score : 0;
}

// Scores and notes

int32_t CMiniGameManager::LookupPercentage(int32_t table, float value) const
{
    const KdTextParser* scoring = GetTable(table);
    int32_t rows = scoring ? scoring->GetRowCount() : 0;
    if (rows == 0)
        return -1;
    int32_t wanted = FloorToInt(std::floor(value));
    int32_t row = 0;
    // Stops at the first row whose column 0 reaches the value, so the rows must be in ascending
    // order. With limits 0, 10 and 50, a value of 12.7 becomes 12 and takes the row of 50; 80 also
    // takes it, because the last row catches all larger values.
    while (row < rows - 1 && std::atoi(scoring->GetCell(row, 0)) < wanted)
        ++row;
    return std::atoi(scoring->GetCell(row, 1));
}

const char* CMiniGameManager::LookupNote(int32_t table, float value) const
{
    const KdTextParser* notes = GetTable(table);
    int32_t rows = notes ? notes->GetRowCount() : 0;
    if (rows == 0)
        return "Err";
    int32_t wanted = FloorToInt(std::floor(value));
    int32_t row = 0;
    // The same walk as in LookupPercentage(), answering the text in column 1.
    while (row < rows - 1 && std::atoi(notes->GetCell(row, 0)) < wanted)
        ++row;
    return notes->GetCell(row, 1);
}

int32_t CMiniGameManager::Penalty(int32_t maximum, int32_t percentage)
{
    // An empty scoring table answers -1: it takes nothing rather than giving points.
    if (percentage < 0)
        return 0;
    // Rounded down in the player's favour: 10 percent of 333 takes 33 points. The product is
    // formed in double, so a large maximum cannot overflow.
    return FloorToInt(double(maximum) * percentage / 100.0);
}

// A row that is not won scores 0. Otherwise three penalties are taken from the maximum, each a
// percentage of that full maximum and not of what is left. With a maximum of 1000, a reference of
// 60000 ms and a chrono of 75000 ms, the time table is asked for 25; if the tables answer 10 for
// time and 5 for tries and no progress was measured, the score is 1000 - 100 - 50 = 850.
int32_t CMiniGameManager::ComputeScore(int32_t row) const
{
    if (!GetWin(row))
        return 0;
    int64_t maximum = GetMaxScore(row);
    int64_t reference = GetReferenceTime(row);
    int64_t over = int64_t(GetChrono(row)) - reference;
    if (over < 0)
        over = 0;
    // A reference of 0 means no time penalty base, and the test avoids dividing by it.
    double timeShare = reference == 0 ? 0.0 : double(over) / double(reference) * 100.0;
    int64_t penalty = Penalty(int32_t(maximum), LookupPercentage(kScoringTime, float(timeShare)));
    penalty += Penalty(int32_t(maximum), LookupPercentage(kScoringTry, float(GetTries(row))));
    float progress = GetProgress(row);
    // -1 marks progress that was never measured, and such a row gets no progress penalty. The
    // exact comparison works because -1 has an exact float form.
    if (progress != -1.0f)
        penalty +=
            Penalty(int32_t(maximum), LookupPercentage(kScoringProgress, std::floor(progress * 100.0f)));
    int64_t score = maximum - penalty;
    return score < 0 ? 0 : int32_t(score);
}

int32_t CMiniGameManager::UpdateScore(int32_t row)
{
    Result* result = Record(row);
    if (!result)
        return 0;
    int32_t score = ComputeScore(row);
    // Taken before the stored score is overwritten. Going from 300 to 850 adds 550 to the game
    // score, a repeated call adds 0, and a worse replay takes points away again.
    int64_t change = int64_t(score) - result->score;
    result->score = score;
    AddGameScore(int32_t(change < INT32_MIN ? INT32_MIN : change > INT32_MAX ? INT32_MAX : change));
    return score;
}

bool CMiniGameManager::FormatScore(int32_t score, char* out, uint32_t capacity)
{
    if (!out || capacity == 0)
        return false;
    // A missing table or key gives the key itself, as every text lookup does.
    const char* currency = "Score_Currency";
    if (KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance())
        dictionaries->LookupString("Menu", "Score_Currency", currency);
    int written = std::snprintf(out, capacity, "%s%d", currency, score);
    // snprintf answers the length the whole text needs, without the terminator. Five characters in
    // a buffer of 5 therefore count as cut, since only four of them fit.
    return written >= 0 && uint32_t(written) < capacity;
}

void CMiniGameManager::AddGameScore(int32_t delta)
{
    // Added in 64 bits so that the sum cannot overflow before it is held between 0 and INT32_MAX;
    // 200 with a change of -300 gives 0.
    int64_t score = int64_t(m_gameScore) + delta;
    m_gameScore = score < 0 ? 0 : score > INT32_MAX ? INT32_MAX : int32_t(score);
}

const char* CMiniGameManager::GetNote(int32_t row) const
{
    if (m_forcedNote)
        return m_forcedNoteText.GetText();
    int32_t maximum = GetMaxScore(row);
    // A mini-game worth nothing misses nothing: it has the best note.
    double missed = maximum == 0 ? 0.0 : double(maximum - GetScore(row)) / maximum * 100.0;
    return LookupNote(kNote, float(std::floor(missed)));
}

const char* CMiniGameManager::GetTotalGameNote(int32_t gameScore, int64_t totalTime) const
{
    int32_t total = FindRow("TotalGame");
    int64_t maximum = total >= 0 ? GetMaxScore(total) : 0;
    int64_t reference = total >= 0 ? GetReferenceTime(total) : 0;
    int64_t over = totalTime - reference;
    if (over < 0)
        over = 0;
    double timeShare = reference == 0 ? 0.0 : double(over) / double(reference) * 100.0;
    // The time penalty is a share of the whole game's maximum and is taken from the game score.
    // With a maximum of 10000, a score of 8000 and 5 percent for time, 7500 is kept and the note
    // is looked up for 25.
    int64_t penalty = Penalty(int32_t(maximum), LookupPercentage(kScoringFinalTime, float(timeShare)));
    int64_t kept = int64_t(gameScore) - penalty;
    if (kept < 0)
        kept = 0;
    // Without a maximum there is nothing to miss.
    double missed = maximum == 0 ? 0.0 : double(maximum - kept) / double(maximum) * 100.0;
    return LookupNote(kFinaleNote, float(missed));
}

float CMiniGameManager::GetProgressWeight(const char* key) const
{
    const KdTextParser* weights = m_tables[kGameProgress];
    double weight = 0.0;
    if (!weights || !key || !weights->LookupFloat(key, weight))
        return -0.01f;
    // The table holds percentages: a 5 becomes 0.05.
    return float(weight / 100.0);
}

// Counting

int32_t CMiniGameManager::CountWon(const char* type, bool countedOnly) const
{
    int32_t count = 0;
    for (int32_t row = 0; row < GetRowCount(); ++row) {
        // Wins are read per row, so each won row of a group counts, not the group once.
        if (IsOfType(row, type) && (!countedOnly || IsCounted(row)) && GetWin(row))
            ++count;
    }
    return count;
}

int32_t CMiniGameManager::CountOfType(const char* type, bool countedOnly) const
{
    if (!type || !*type)
        return GetRowCount();
    int32_t count = 0;
    for (int32_t row = 0; row < GetRowCount(); ++row) {
        if (IsOfType(row, type) && (!countedOnly || IsCounted(row)))
            ++count;
    }
    return count;
}

int32_t CMiniGameManager::CountFingerprintWon() const
{
    return CountWon("MgiFingerprint", false);
}

bool CMiniGameManager::AreAllWonInOneTry(const char* type) const
{
    int32_t count = 0;
    for (int32_t row = 0; row < GetRowCount(); ++row) {
        if (IsOfType(row, type) && GetWin(row) && GetTries(row) == 1)
            ++count;
    }
    return count == CountOfType(type, true);
}

bool CMiniGameManager::AreAllWonInRank(const char* type, const char* note) const
{
    int32_t count = 0;
    for (int32_t row = 0; row < GetRowCount(); ++row) {
        // The type is tested on the row, but win and note are those of its lead, where the group's
        // score is stored.
        int32_t lead = ResolveRow(row);
        if (IsOfType(row, type) && GetWin(lead) && Equal(GetNote(lead), note ? note : ""))
            ++count;
    }
    return count == CountOfType(type, true);
}

// Cheats and tuning

void CMiniGameManager::SetForcedTries(bool flag, int32_t value)
{
    m_forcedTries = flag;
    m_forcedTriesValue = value;
}

void CMiniGameManager::SetForcedNote(bool flag, const char* note)
{
    m_forcedNote = flag;
    // The text is stored even when the flag is off; GetNote() uses it only while the flag is on.
    m_forcedNoteText = note ? note : "";
}

void CMiniGameManager::ForceWin(const char* type, int32_t count, const char* sparedId)
{
    const char* text = type ? type : "";
    int32_t marked = 0;
    for (int32_t row = 0; row < GetRowCount(); ++row) {
        // A negative count never stops the loop. Rows that were already won use up the count as
        // well.
        if (count >= 0 && marked >= count)
            break;
        // A part of the type is enough: "Mgi" matches both "MgiNormal" and "MgiFingerprint".
        if (*text && !std::strstr(GetType(row), text))
            continue;
        // The spared row keeps its result and does not use up the count.
        if (sparedId && Equal(GetId(row), sparedId))
            continue;
        SetWin(row, true);
        ++marked;
    }
}

void CMiniGameManager::EnableInfoObject(const char* id) const
{
    CInfoManager* info = CInfoManager::GetInstance();
    if (!info)
        return;
    int32_t row = info->FindItem(CInfoManager::kObject, id);
    // An unknown id gives a negative row and changes nothing, and an item already enabled is not
    // enabled a second time.
    if (row >= 0 && !info->IsEnabled(CInfoManager::kObject, row))
        info->SetEnabled(CInfoManager::kObject, row, true);
}
