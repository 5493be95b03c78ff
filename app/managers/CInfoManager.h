// Everything the investigation knows and what the player has found of it:
// eleven categories of items, each a tab-separated table from "Feature"
// (rows are the items, column 0 the item id) with an array of run-time flags
// per item. Scripts switch items on through "InfoManager::*"; the notepad,
// the information monitor, the tools and the episode record read it.
// Categories and rows are checked before use: an unknown category (-1) or
// an id absent from its table (row -1) reads as nothing and sets nothing.
#pragma once

#include <cstdint>

#include "app/managers/CInfoVaryingDataArray.h"
#include "app/managers/CTablePack.h"
#include "framework/core/KdSingleton.h"

class KdDictionary;
class KdSerializer;
class KdTextParser;

class CInfoManager : public KdSingleton<CInfoManager> {
public:
    enum Category : int32_t {
        kTheme = 0,
        kFact,
        kObject,
        kLocation,
        kPeople,
        kArchiveFile,
        kConclusion,
        kPhone,
        kPath,
        kObjective,
        kIndication,
        kCategoryCount
    };
    // How an item id is compared with a text: equal, contains, begins with.
    enum Match : int32_t { kMatchEqual = 0, kMatchContains = 1, kMatchBegins = 2 };

    CInfoManager() = default;
    ~CInfoManager() override;

    // Index of a category name, -1 for any other name; the name of an index, "" outside.
    static int32_t GetCategoryIndex(const char* name);
    static const char* GetCategoryName(int32_t category);

    // Loads every category table from "Feature" and its translation table
    // from "UI" (from the packs "InfoManagerPack.ZAVZ" and
    // "InfoManagerTranslationPack.ZAVZ" when the boot setting "AssetPacked"
    // is on), and makes the flag arrays for the tables' row counts (a missing
    // table has no rows). Tables already loaded are unloaded first.
    void LoadTables();
    void UnloadTables();
    // Whether every indication can be bought from the start (the game's
    // configuration "Indication_AllBuyableByDefault"); read when the tables
    // load: without it the indications have no translation table.
    void SetIndicationAllBuyableByDefault(bool flag) { m_allIndicationsBuyable = flag; }
    bool GetIndicationAllBuyableByDefault() const { return m_allIndicationsBuyable; }

    // Every item of every category back to its reset values.
    void Reset();
    // One section per category, in index order, named after it, with one
    // object per row named by the item id.
    bool Save(KdSerializer& serializer) const;
    // Reads each row from the object of its id, resetting a row whose
    // object is missing and a whole category whose section is missing.
    void Load(KdSerializer& serializer);

    // Tables and items
    const KdTextParser* GetTable(int32_t category) const;
    int32_t GetRowCount(int32_t category) const;
    int32_t FindItem(int32_t category, const char* id) const;
    // The id of a row; "" outside the table.
    const char* GetItemId(int32_t category, int32_t row) const;
    // The cell of a row; "" outside the table.
    const char* GetCell(int32_t category, int32_t row, int32_t column) const;
    // Rows of the category, or only those its counted column marks "1".
    int32_t GetCount(int32_t category, bool countedOnly) const;
    bool IsCounted(int32_t category, int32_t row) const;
    // The category's translation dictionary, null when it has none.
    KdDictionary* GetTranslationTable(int32_t category) const;
    // The flag array of a category, null outside the categories or before the tables load.
    CInfoVaryingDataArray* GetData(int32_t category) const;

    bool IsEnabled(int32_t category, int32_t row) const;
    void SetEnabled(int32_t category, int32_t row, bool flag);
    bool GetEnabledMonitorDisplayed(int32_t category, int32_t row) const;
    void SetEnabledMonitorDisplayed(int32_t category, int32_t row, bool flag);
    bool GetEnabledNotepadDisplayed(int32_t category, int32_t row) const;
    void SetEnabledNotepadDisplayed(int32_t category, int32_t row, bool flag);

    // Enabled rows whose id matches the text (an empty text matches every row).
    int32_t CountEnabledMatching(int32_t category, const char* text, int32_t match) const;
    // Rows matching that were ever enabled.
    int32_t CountEnabledOnceMatching(int32_t category, const char* text, int32_t match,
                                     bool countedOnly) const;
    // The id of the n-th enabled matching row: for facts, objects and phones
    // the one whose order number is n (0 the most recent), for the others the
    // n-th in table order; null when there is none.
    const char* GetEnabledMatching(int32_t category, const char* text, int32_t match, int32_t n) const;

    // Objects, fingerprints, people and locations found
    int32_t CountObjects(bool countedOnly) const;
    int32_t CountObjectsFound(bool countedOnly) const;
    int32_t CountFingerprints(bool countedOnly) const;
    int32_t CountFingerprintsFound(bool countedOnly) const;
    int32_t CountPeople(bool countedOnly) const;
    int32_t CountPeopleFound(bool countedOnly) const;
    int32_t CountVisitedLocations(bool countedOnly) const;
    bool GetLocationCoordinates(const char* id, int32_t& x, int32_t& y) const;
    bool GetLocationVisited(const char* id) const;
    void SetLocationVisited(const char* id, bool flag);
    bool GetLocationLocked(const char* id) const;
    void SetLocationLocked(const char* id, bool flag);
    bool IsMiniGameObject(const char* id) const;
    bool IsAnalysable(const char* id) const;
    bool GetAnalyzed(const char* id) const;
    void SetAnalyzed(const char* id, bool flag);

    // Objectives
    int32_t GetObjectiveStatus(int32_t row) const;
    // "Close", "Open" or "Done"; "" for an unknown id.
    const char* GetObjectiveStatusName(const char* id) const;
    void SetObjectiveStatus(int32_t row, int32_t status);
    void SetObjectiveStatus(const char* id, const char* statusName);
    int32_t CountObjectivesOfStatus(int32_t status, bool countedOnly) const;
    bool GetObjectiveBought(const char* id) const;
    void SetObjectiveBought(const char* id, bool flag);
    int32_t CountBoughtObjectives(bool countedOnly) const;
    // Column 1 read as an integer.
    int32_t GetObjectiveValue(int32_t row) const;
    bool IsObjectiveApplicable(int32_t row) const;
    bool GetDoneMonitorDisplayed(int32_t row) const;
    void SetDoneMonitorDisplayed(int32_t row, bool flag);

    // Indications
    // The location of an indication (column 1); "" for an unknown id.
    const char* GetIndicationLocation(const char* id) const;
    // Column 2 read as an integer; 0 for an unknown id.
    int32_t GetIndicationCost(const char* id) const;
    // Column 3 is empty or "Full".
    bool IsIndicationApplicable(int32_t row) const;
    int32_t CountApplicableIndications(const char* location) const;
    // Not enabled, and bought in table order within its location (or every
    // indication is buyable by default).
    bool IsIndicationBuyable(int32_t row) const;

    // Phones
    bool GetPhoneBusy(const char* id) const;
    void SetPhoneBusy(const char* id, bool flag);
    // The id of the phone whose column 1 is the number; "" when none.
    const char* GetPhoneByNumber(const char* number) const;

    // Conclusions and paths
    const char* GetConclusionText(const char* id) const;
    const char* GetPathCell(const char* id, int32_t column) const;
    bool IsPathEnabledTo(const char* destination) const;
    // Column 6 (first) or 7 of the path row as four comma-separated numbers
    // (r, g, b, a); all zero when the row is absent.
    void GetPathColor(float color[4], const char* id, bool first) const;

    // The announcement iteration: items of any category, in category then
    // row order, that are enabled and not yet EnabledMonitorDisplayed.
    bool FirstAnnouncement();
    bool NextAnnouncement();
    void GetAnnouncement(int32_t& category, int32_t& row) const
    {
        category = m_announceCategory;
        row = m_announceRow;
    }
    // Done objectives not yet DoneMonitorDisplayed; the row, -1 at the end.
    int32_t FirstDoneObjective();
    int32_t NextDoneObjective();

    // Enabled themes whose column 2 names the character, and the id of the i-th of them ("" when none).
    int32_t GetThemeCount(const char* character) const;
    const char* GetThemeId(const char* character, int32_t i) const;

    // The operations above under the names the game's screens, tools and players use.
    static int32_t FindCategory(const char* name) { return GetCategoryIndex(name); }
    int32_t CountEnabled(int32_t category, const char* filter, int32_t match) const
    {
        return CountEnabledMatching(category, filter, match);
    }
    const char* GetEnabledItemId(int32_t category, const char* filter, int32_t match, int32_t n) const
    {
        return GetEnabledMatching(category, filter, match, n);
    }
    // The row enabled last (order 0), -1 when none or the category keeps no order.
    int32_t GetLastEnabled(int32_t category) const
    {
        CInfoVaryingDataArray* data = GetData(category);
        return data ? data->MostRecent() : -1;
    }
    int32_t CountEnabledOnce(int32_t category, bool countedOnly = false) const
    {
        return CountEnabledOnceMatching(category, "", kMatchEqual, countedOnly);
    }
    bool IsNotepadDisplayed(int32_t category, int32_t row) const
    {
        return GetEnabledNotepadDisplayed(category, row);
    }
    void SetNotepadDisplayed(int32_t category, int32_t row, bool flag)
    {
        SetEnabledNotepadDisplayed(category, row, flag);
    }
    bool IsMonitorDisplayed(int32_t category, int32_t row) const
    {
        return GetEnabledMonitorDisplayed(category, row);
    }
    void SetMonitorDisplayed(int32_t category, int32_t row, bool flag)
    {
        SetEnabledMonitorDisplayed(category, row, flag);
    }
    bool IsDoneMonitorDisplayed(int32_t row) const { return GetDoneMonitorDisplayed(row); }
    bool IsHintBought(int32_t row) const { return GetObjectiveBought(GetItemId(kObjective, row)); }
    void SetHintBought(int32_t row, bool flag) { SetObjectiveBought(GetItemId(kObjective, row), flag); }
    int32_t GetHintCost(int32_t row) const { return GetObjectiveValue(row); }
    int32_t CountObjectivesWithStatus(int32_t status, bool countedOnly = false) const
    {
        return CountObjectivesOfStatus(status, countedOnly);
    }
    int32_t CountObjectivesBought(bool countedOnly = false) const
    {
        return CountBoughtObjectives(countedOnly);
    }
    bool IsAnalyzed(const char* id) const { return GetAnalyzed(id); }
    void SetObjectAnalyzed(const char* id, bool flag) { SetAnalyzed(id, flag); }
    bool IsObjectAnalysable(const char* id) const { return IsAnalysable(id); }
    bool IsLocationVisited(const char* id) const { return GetLocationVisited(id); }
    bool IsLocationLocked(const char* id) const { return GetLocationLocked(id); }
    bool GetLocationMapPosition(const char* id, int32_t& x, int32_t& y) const
    {
        return GetLocationCoordinates(id, x, y);
    }
    const char* GetPathColumn(const char* id, int32_t column) const { return GetPathCell(id, column); }
    const char* GetConclusionPicture(const char* id) const { return GetConclusionText(id); }
    bool IsAllBuyableByDefault() const { return m_allIndicationsBuyable; }
    bool IsIndicationAvailable(int32_t row) const { return IsIndicationApplicable(row); }
    int32_t GetIndicationPrice(const char* id) const { return GetIndicationCost(id); }
    int32_t CountIndicationsFor(const char* location) const { return CountApplicableIndications(location); }

private:
    // The typed flag arrays of the categories that have them, null otherwise.
    CInfoSortVaryingDataArray* SortData(int32_t category) const;
    CInfoPhoneVaryingDataArray* PhoneData() const;
    CInfoObjectVaryingDataArray* ObjectData() const;
    CInfoLocationVaryingDataArray* LocationData() const;
    CInfoObjectiveVaryingDataArray* ObjectiveData() const;
    bool IsCategory(int32_t category) const { return category >= 0 && category < kCategoryCount; }
    static bool Matches(const char* id, const char* text, int32_t match);
    // Rows of the category whose column holds the text, of those the enabled ones.
    int32_t CountColumn(int32_t category, int32_t column, const char* text, bool countedOnly,
                        bool enabledOnly) const;
    // Advances the announcement position from (category, row) exclusive.
    bool SeekAnnouncement(int32_t category, int32_t row);
    int32_t SeekDoneObjective(int32_t row);

    KdDictionary* m_tables[kCategoryCount] = {};
    KdDictionary* m_translations[kCategoryCount] = {};
    CInfoVaryingDataArray* m_data[kCategoryCount] = {};
    // The packs the tables come from when the assets are packed.
    CTablePack m_pack;
    CTablePack m_translationPack;
    bool m_packed = false;
    bool m_allIndicationsBuyable = false;
    int32_t m_announceCategory = 0;
    int32_t m_announceRow = -1;
    int32_t m_doneObjectiveRow = -1;
};
