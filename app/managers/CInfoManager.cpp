/*
 * Joins fixed item tables with the changing state of each item, for a set of categories such as
 * facts, objects, phones and objectives. Both sides share the row number: an id is looked up in
 * the table once, and the row then selects the cells as well as the entry in the category's data
 * array. LoadTables must run first, since it creates those arrays with one entry per table row;
 * before that, queries find nothing and setters do nothing. Saving writes the state by item id,
 * and loading puts it back by the same id. Two cursors, one for announcements and one for done
 * objectives, walk the items whose display flag is still unset.
 */
#include "app/managers/CInfoManager.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/core/KdBootManager.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdDictionaryManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdSerializer.h"

namespace {

// What the manager needs to know of a category before its table is loaded.
struct CategoryInfo {
    // Names the table in "Feature" or in the pack and also the section of a save, so renaming it
    // cuts off existing saves.
    const char* name;
    // The column whose "1" makes an item count, -1 when every item counts.
    int32_t countedColumn;
    // The translation table in "UI", null when the category has none.
    const char* translation;
};

// Indexed directly by the category constants, so the order here has to follow them. The column
// numbers refer to the tables' own layout and must change with it.
const CategoryInfo Categories[CInfoManager::kCategoryCount] = {
    {"Theme", -1, nullptr},
    {"Fact", 1, "TFact"},
    {"Object", 3, "TObject"},
    {"Location", 3, "TLocation"},
    {"People", 2, "TPeople"},
    {"ArchiveFile", -1, "TArchiveFile"},
    {"Conclusion", -1, "TConclusion"},
    {"Phone", -1, nullptr},
    {"Path", -1, "TPath"},
    {"Objective", 2, "TObjective"},
    {"Indication", -1, "TIndication"},
};

// Exact and case-sensitive; neither text may be null.
bool Equal(const char* a, const char* b)
{
    return std::strcmp(a, b) == 0;
}

} // namespace

CInfoManager::~CInfoManager()
{
    UnloadTables();
}

int32_t CInfoManager::GetCategoryIndex(const char* name)
{
    // Null and unknown names both give -1, which the category queries below treat as an empty
    // category.
    if (!name)
        return -1;
    for (int32_t category = 0; category < kCategoryCount; ++category) {
        if (Equal(name, Categories[category].name))
            return category;
    }
    return -1;
}

const char* CInfoManager::GetCategoryName(int32_t category)
{
    return category >= 0 && category < kCategoryCount ? Categories[category].name : "";
}

// Life cycle

void CInfoManager::LoadTables()
{
    // Has to run before m_packed is read anew, because unloading uses the old value to tell who
    // owns the old tables.
    UnloadTables();
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    // Loading goes on after the message, so that each category still gets a data array.
    if (!dictionaries)
        KdLog::Printf("CInfoManager::LoadTables: no dictionary manager, every category is empty\n");
    KdBootManager::GetBool("AssetPacked", m_packed, false);
    if (m_packed && dictionaries) {
        m_pack.Open("Feature", "InfoManagerPack.ZAVZ");
        m_translationPack.Open("UI", "InfoManagerTranslationPack.ZAVZ");
    }
    for (int32_t category = 0; category < kCategoryCount; ++category) {
        const CategoryInfo& info = Categories[category];
        // The translation of the indications is loaded only while m_allIndicationsBuyable is set,
        // so that flag has to be decided before this call.
        bool hasTranslation = info.translation && (category != kIndication || m_allIndicationsBuyable);
        if (m_packed) {
            m_tables[category] = m_pack.Find(info.name);
            m_translations[category] = hasTranslation ? m_translationPack.Find(info.translation) : nullptr;
        } else if (dictionaries) {
            m_tables[category] = dictionaries->Load("Feature", info.name);
            if (hasTranslation)
                m_translations[category] = dictionaries->Load("UI", info.translation);
        }
        // Read only after the table is stored, since GetRowCount looks it up in m_tables.
        int32_t rows = GetRowCount(category);
        // The class made here is what SortData, PhoneData, ObjectData, LocationData and
        // ObjectiveData cast to without a check. A change of class in one place must be made in
        // the other.
        switch (category) {
        case kFact:
            m_data[category] = new CInfoSortVaryingDataArray(rows);
            break;
        case kObject:
            m_data[category] = new CInfoObjectVaryingDataArray(rows);
            break;
        case kLocation:
            m_data[category] = new CInfoLocationVaryingDataArray(rows);
            break;
        case kPhone:
            m_data[category] = new CInfoPhoneVaryingDataArray(rows, m_tables[category]);
            break;
        case kObjective:
            m_data[category] = new CInfoObjectiveVaryingDataArray(rows);
            break;
        default:
            m_data[category] = new CInfoDefaultVaryingDataArray(rows);
            break;
        }
        // Puts each new entry into the same starting state that Reset gives later.
        for (int32_t row = 0; row < rows; ++row)
            m_data[category]->Reset(row);
    }
    m_announceCategory = 0;
    m_announceRow = -1;
    m_doneObjectiveRow = -1;
}

void CInfoManager::UnloadTables()
{
    KdDictionaryManager* dictionaries = KdDictionaryManager::GetInstance();
    for (int32_t category = 0; category < kCategoryCount; ++category) {
        // Deleted before the tables are released, because the phone array was given its table when
        // it was made.
        delete m_data[category];
        m_data[category] = nullptr;
        // Packed tables go with their packs.
        if (dictionaries && !m_packed) {
            dictionaries->Unload(m_tables[category]);
            dictionaries->Unload(m_translations[category]);
        }
        m_tables[category] = nullptr;
        m_translations[category] = nullptr;
    }
    // Closed only after the loop has cleared the pointers to tables that belong to the packs.
    m_pack.Close();
    m_translationPack.Close();
    // Cleared last, since the loop above depends on it.
    m_packed = false;
}

// Returns the items to their starting state but keeps the tables and arrays, so nothing is loaded
// again.
void CInfoManager::Reset()
{
    for (int32_t category = 0; category < kCategoryCount; ++category) {
        CInfoVaryingDataArray* data = m_data[category];
        for (int32_t row = 0; data && row < data->GetCount(); ++row)
            data->Reset(row);
    }
    m_announceCategory = 0;
    m_announceRow = -1;
    m_doneObjectiveRow = -1;
}

// Writes one section per category, even for one without rows. A refusal stops at once and leaves
// the serializer partly filled, so the caller must discard the result on false.
bool CInfoManager::Save(KdSerializer& serializer) const
{
    for (int32_t category = 0; category < kCategoryCount; ++category) {
        CInfoVaryingDataArray* data = m_data[category];
        int32_t rows = data ? data->GetCount() : 0;
        KdSerializerSection* section = serializer.BeginSection(Categories[category].name, uint32_t(rows));
        if (!section) {
            KdLog::Printf("CInfoManager::Save: the section \"%s\" was refused\n", Categories[category].name);
            return false;
        }
        for (int32_t row = 0; row < rows; ++row) {
            // Keyed by id rather than by row, so a save still fits after rows have been moved or
            // inserted in the table.
            KdSerializerObject* object = section->AddObject(GetItemId(category, row));
            if (!object) {
                KdLog::Printf("CInfoManager::Save: the item \"%s\" of \"%s\" was refused\n",
                              GetItemId(category, row), Categories[category].name);
                return false;
            }
            data->Write(row, *object);
        }
    }
    return true;
}

// Goes by the rows of the loaded tables, not by the contents of the save: an item missing from the
// save is reset, and a saved item that is no longer in the table is ignored. The tables must
// already be loaded, because a category without an array is skipped.
void CInfoManager::Load(KdSerializer& serializer)
{
    for (int32_t category = 0; category < kCategoryCount; ++category) {
        CInfoVaryingDataArray* data = m_data[category];
        if (!data)
            continue;
        // A save without the category (an older or damaged one) resets it.
        KdSerializerSection* section = serializer.FindSection(Categories[category].name);
        for (int32_t row = 0; row < data->GetCount(); ++row) {
            KdSerializerObject* object = section ? section->FindObject(GetItemId(category, row)) : nullptr;
            if (object)
                data->Read(row, *object);
            else
                data->Reset(row);
        }
    }
    // The display flags may have changed with the save, so both cursors start over.
    m_announceCategory = 0;
    m_announceRow = -1;
    m_doneObjectiveRow = -1;
}

// Tables and items

const KdTextParser* CInfoManager::GetTable(int32_t category) const
{
    return IsCategory(category) ? m_tables[category] : nullptr;
}

int32_t CInfoManager::GetRowCount(int32_t category) const
{
    const KdTextParser* table = GetTable(category);
    return table ? table->GetRowCount() : 0;
}

int32_t CInfoManager::FindItem(int32_t category, const char* id) const
{
    const KdTextParser* table = GetTable(category);
    // Searches column 0, the same column GetItemId reads. A null id, an unloaded table and an
    // unknown category give -1.
    return table && id ? table->FindRow(id, 0) : -1;
}

const char* CInfoManager::GetItemId(int32_t category, int32_t row) const
{
    return GetCell(category, row, 0);
}

const char* CInfoManager::GetCell(int32_t category, int32_t row, int32_t column) const
{
    const KdTextParser* table = GetTable(category);
    // The row is passed on unchecked. Callers such as GetIndicationLocation hand in -1 for an
    // unknown id and expect an empty cell.
    return table ? table->GetCell(row, column) : "";
}

bool CInfoManager::IsCounted(int32_t category, int32_t row) const
{
    // Needed for categories whose items all count, where a row outside the table would otherwise
    // count too.
    if (!IsCategory(category) || row < 0 || row >= GetRowCount(category))
        return false;
    int32_t column = Categories[category].countedColumn;
    // For an object, column 3 must hold exactly "1"; a theme has column -1 and counts without
    // looking at a cell.
    return column < 0 || Equal(GetCell(category, row, column), "1");
}

int32_t CInfoManager::GetCount(int32_t category, bool countedOnly) const
{
    int32_t rows = GetRowCount(category);
    if (!countedOnly)
        return rows;
    int32_t count = 0;
    for (int32_t row = 0; row < rows; ++row)
        count += IsCounted(category, row) ? 1 : 0;
    return count;
}

KdDictionary* CInfoManager::GetTranslationTable(int32_t category) const
{
    return IsCategory(category) ? m_translations[category] : nullptr;
}

CInfoVaryingDataArray* CInfoManager::GetData(int32_t category) const
{
    return IsCategory(category) ? m_data[category] : nullptr;
}

CInfoSortVaryingDataArray* CInfoManager::SortData(int32_t category) const
{
    // Limited to the categories whose arrays LoadTables makes from the sortable class or one cast
    // to it. Any other category gives null, so callers must check or know the category.
    switch (category) {
    case kFact:
    case kObject:
    case kPhone:
    case kObjective:
        return static_cast<CInfoSortVaryingDataArray*>(m_data[category]);
    default:
        return nullptr;
    }
}

CInfoPhoneVaryingDataArray* CInfoManager::PhoneData() const
{
    // Null until LoadTables has run, which is why the callers test the result.
    return static_cast<CInfoPhoneVaryingDataArray*>(m_data[kPhone]);
}

CInfoObjectVaryingDataArray* CInfoManager::ObjectData() const
{
    return static_cast<CInfoObjectVaryingDataArray*>(m_data[kObject]);
}

CInfoLocationVaryingDataArray* CInfoManager::LocationData() const
{
    return static_cast<CInfoLocationVaryingDataArray*>(m_data[kLocation]);
}

CInfoObjectiveVaryingDataArray* CInfoManager::ObjectiveData() const
{
    return static_cast<CInfoObjectiveVaryingDataArray*>(m_data[kObjective]);
}

bool CInfoManager::IsEnabled(int32_t category, int32_t row) const
{
    CInfoVaryingDataArray* data = GetData(category);
    return data && data->IsEnabled(row);
}

void CInfoManager::SetEnabled(int32_t category, int32_t row, bool flag)
{
    if (CInfoVaryingDataArray* data = GetData(category))
        data->SetEnabled(row, flag);
}

bool CInfoManager::GetEnabledMonitorDisplayed(int32_t category, int32_t row) const
{
    CInfoVaryingDataArray* data = GetData(category);
    return data && data->GetEnabledMonitorDisplayed(row);
}

void CInfoManager::SetEnabledMonitorDisplayed(int32_t category, int32_t row, bool flag)
{
    if (CInfoVaryingDataArray* data = GetData(category))
        data->SetEnabledMonitorDisplayed(row, flag);
}

bool CInfoManager::GetEnabledNotepadDisplayed(int32_t category, int32_t row) const
{
    CInfoVaryingDataArray* data = GetData(category);
    return data && data->GetEnabledNotepadDisplayed(row);
}

void CInfoManager::SetEnabledNotepadDisplayed(int32_t category, int32_t row, bool flag)
{
    if (CInfoVaryingDataArray* data = GetData(category))
        data->SetEnabledNotepadDisplayed(row, flag);
}

// Matching

bool CInfoManager::Matches(const char* id, const char* text, int32_t match)
{
    // An empty filter accepts each id, and it does so before the match kind is looked at.
    if (!text || !*text)
        return true;
    // With the id "Hotel_Key", the text "Key" matches only as contained, while "Hotel" matches as
    // contained and as the beginning. An unknown kind matches nothing.
    switch (match) {
    case kMatchEqual:
        return Equal(id, text);
    case kMatchContains:
        return std::strstr(id, text) != nullptr;
    case kMatchBegins:
        return std::strncmp(id, text, std::strlen(text)) == 0;
    default:
        return false;
    }
}

int32_t CInfoManager::CountEnabledMatching(int32_t category, const char* text, int32_t match) const
{
    int32_t count = 0;
    for (int32_t row = 0; row < GetRowCount(category); ++row) {
        if (IsEnabled(category, row) && Matches(GetItemId(category, row), text, match))
            ++count;
    }
    return count;
}

int32_t CInfoManager::CountEnabledOnceMatching(int32_t category, const char* text, int32_t match,
                                               bool countedOnly) const
{
    CInfoVaryingDataArray* data = GetData(category);
    int32_t count = 0;
    for (int32_t row = 0; data && row < GetRowCount(category); ++row) {
        if (countedOnly && !IsCounted(category, row))
            continue;
        // Tests the once flag instead of the current enabled state, so this count can differ from
        // that of CountEnabledMatching.
        if (data->GetEnabledOnce(row) && Matches(GetItemId(category, row), text, match))
            ++count;
    }
    return count;
}

const char* CInfoManager::GetEnabledMatching(int32_t category, const char* text, int32_t match,
                                             int32_t n) const
{
    if (n < 0)
        return nullptr;
    // For these categories n is compared with the item's stored order; for the others it is the
    // position among the matching rows, counted from 0 in table order.
    bool byOrder = category == kFact || category == kObject || category == kPhone;
    int32_t seen = 0;
    for (int32_t row = 0; row < GetRowCount(category); ++row) {
        if (!IsEnabled(category, row) || !Matches(GetItemId(category, row), text, match))
            continue;
        // Stored orders are not renumbered for the filter: if the matching facts have the orders 4
        // and 7, n = 4 finds the first and n = 0 finds nothing. The array exists here, because
        // IsEnabled has already returned true for the row.
        if (byOrder ? SortData(category)->GetOrder(row) == n : seen++ == n)
            return GetItemId(category, row);
    }
    return nullptr;
}

// Objects, people, locations

int32_t CInfoManager::CountColumn(int32_t category, int32_t column, const char* text, bool countedOnly,
                                  bool enabledOnly) const
{
    // Shared by the object, fingerprint and people counts below. A row must pass each requested
    // test, and the cell must equal the text exactly.
    int32_t count = 0;
    for (int32_t row = 0; row < GetRowCount(category); ++row) {
        if (countedOnly && !IsCounted(category, row))
            continue;
        if (enabledOnly && !IsEnabled(category, row))
            continue;
        if (Equal(GetCell(category, row, column), text))
            ++count;
    }
    return count;
}

int32_t CInfoManager::CountObjects(bool countedOnly) const
{
    // Column 2 holds the kind of the item, so rows marked "MiniGame" are left out.
    return CountColumn(kObject, 2, "Object", countedOnly, false);
}

int32_t CInfoManager::CountObjectsFound(bool countedOnly) const
{
    return CountColumn(kObject, 2, "Object", countedOnly, true);
}

int32_t CInfoManager::CountFingerprints(bool countedOnly) const
{
    // Uses column 1 regardless of the kind in column 2, so one row can count both as an object and
    // as a fingerprint.
    return CountColumn(kObject, 1, "1", countedOnly, false);
}

int32_t CInfoManager::CountFingerprintsFound(bool countedOnly) const
{
    return CountColumn(kObject, 1, "1", countedOnly, true);
}

int32_t CInfoManager::CountPeople(bool countedOnly) const
{
    return CountColumn(kPeople, 1, "1", countedOnly, false);
}

int32_t CInfoManager::CountPeopleFound(bool countedOnly) const
{
    return CountColumn(kPeople, 1, "1", countedOnly, true);
}

int32_t CInfoManager::CountVisitedLocations(bool countedOnly) const
{
    CInfoLocationVaryingDataArray* data = LocationData();
    int32_t count = 0;
    for (int32_t row = 0; data && row < GetRowCount(kLocation); ++row) {
        // Goes by the visited flag and not by the enabled one, unlike the "Found" counts above.
        if ((!countedOnly || IsCounted(kLocation, row)) && data->GetVisited(row))
            ++count;
    }
    return count;
}

bool CInfoManager::GetLocationCoordinates(const char* id, int32_t& x, int32_t& y) const
{
    int32_t row = FindItem(kLocation, id);
    // For an unknown id, x and y keep the values the caller gave them.
    if (row < 0)
        return false;
    x = std::atoi(GetCell(kLocation, row, 1));
    y = std::atoi(GetCell(kLocation, row, 2));
    // With fewer than three columns the result is false although x and y have been written, so the
    // result must be checked before they are used. The table cannot be null here, because a row
    // was found in it.
    return GetTable(kLocation)->GetColumnCount() > 2;
}

bool CInfoManager::GetLocationVisited(const char* id) const
{
    CInfoLocationVaryingDataArray* data = LocationData();
    // An unknown id reaches the data array as row -1, so the array class has to cope with that
    // value. The other getters and setters by id rely on the same.
    return data && data->GetVisited(FindItem(kLocation, id));
}

void CInfoManager::SetLocationVisited(const char* id, bool flag)
{
    if (CInfoLocationVaryingDataArray* data = LocationData())
        data->SetVisited(FindItem(kLocation, id), flag);
}

bool CInfoManager::GetLocationLocked(const char* id) const
{
    CInfoLocationVaryingDataArray* data = LocationData();
    return data && data->GetLocked(FindItem(kLocation, id));
}

void CInfoManager::SetLocationLocked(const char* id, bool flag)
{
    if (CInfoLocationVaryingDataArray* data = LocationData())
        data->SetLocked(FindItem(kLocation, id), flag);
}

bool CInfoManager::IsMiniGameObject(const char* id) const
{
    int32_t row = FindItem(kObject, id);
    return row >= 0 && Equal(GetCell(kObject, row, 2), "MiniGame");
}

bool CInfoManager::IsAnalysable(const char* id) const
{
    int32_t row = FindItem(kObject, id);
    // Column 4 says whether the object can be analysed at all; whether it has been is kept apart,
    // in the data array.
    return row >= 0 && Equal(GetCell(kObject, row, 4), "1");
}

bool CInfoManager::GetAnalyzed(const char* id) const
{
    CInfoObjectVaryingDataArray* data = ObjectData();
    return data && data->GetAnalyzed(FindItem(kObject, id));
}

void CInfoManager::SetAnalyzed(const char* id, bool flag)
{
    if (CInfoObjectVaryingDataArray* data = ObjectData())
        data->SetAnalyzed(FindItem(kObject, id), flag);
}

// Objectives

int32_t CInfoManager::GetObjectiveStatus(int32_t row) const
{
    CInfoObjectiveVaryingDataArray* data = ObjectiveData();
    // Without data an objective counts as closed.
    return data ? data->GetStatus(row) : CInfoObjectiveVaryingDataArray::kClose;
}

const char* CInfoManager::GetObjectiveStatusName(const char* id) const
{
    int32_t row = FindItem(kObjective, id);
    // An unknown id gives an empty name here, so it can be told from an objective that is really
    // closed.
    return row < 0 ? "" : CInfoObjectiveVaryingDataArray::GetStatusName(GetObjectiveStatus(row));
}

void CInfoManager::SetObjectiveStatus(int32_t row, int32_t status)
{
    if (CInfoObjectiveVaryingDataArray* data = ObjectiveData())
        data->SetStatus(row, status);
}

void CInfoManager::SetObjectiveStatus(const char* id, const char* statusName)
{
    // Both names are turned into numbers and passed on without a check, so an unknown id arrives
    // as row -1.
    SetObjectiveStatus(FindItem(kObjective, id), CInfoObjectiveVaryingDataArray::GetStatusByName(statusName));
}

int32_t CInfoManager::CountObjectivesOfStatus(int32_t status, bool countedOnly) const
{
    int32_t count = 0;
    for (int32_t row = 0; row < GetRowCount(kObjective); ++row) {
        // The status must be equal, so each objective falls under one status only and the counts
        // of different statuses never overlap.
        if ((!countedOnly || IsCounted(kObjective, row)) && GetObjectiveStatus(row) == status)
            ++count;
    }
    return count;
}

bool CInfoManager::GetObjectiveBought(const char* id) const
{
    CInfoObjectiveVaryingDataArray* data = ObjectiveData();
    return data && data->GetBought(FindItem(kObjective, id));
}

void CInfoManager::SetObjectiveBought(const char* id, bool flag)
{
    if (CInfoObjectiveVaryingDataArray* data = ObjectiveData())
        data->SetBought(FindItem(kObjective, id), flag);
}

int32_t CInfoManager::CountBoughtObjectives(bool countedOnly) const
{
    CInfoObjectiveVaryingDataArray* data = ObjectiveData();
    int32_t count = 0;
    for (int32_t row = 0; data && row < GetRowCount(kObjective); ++row) {
        if ((!countedOnly || IsCounted(kObjective, row)) && data->GetBought(row))
            ++count;
    }
    return count;
}

int32_t CInfoManager::GetObjectiveValue(int32_t row) const
{
    // atoi gives 0 for an empty cell or one that does not begin with a number.
    return std::atoi(GetCell(kObjective, row, 1));
}

bool CInfoManager::IsObjectiveApplicable(int32_t row) const
{
    // Needed because an empty scope means applicable: the empty cell of a row outside the table
    // would otherwise pass.
    if (row < 0 || row >= GetRowCount(kObjective))
        return false;
    const char* scope = GetCell(kObjective, row, 3);
    return !*scope || Equal(scope, "Full");
}

bool CInfoManager::GetDoneMonitorDisplayed(int32_t row) const
{
    CInfoObjectiveVaryingDataArray* data = ObjectiveData();
    return data && data->GetDoneMonitorDisplayed(row);
}

void CInfoManager::SetDoneMonitorDisplayed(int32_t row, bool flag)
{
    if (CInfoObjectiveVaryingDataArray* data = ObjectiveData())
        data->SetDoneMonitorDisplayed(row, flag);
}

// Indications

const char* CInfoManager::GetIndicationLocation(const char* id) const
{
    return GetCell(kIndication, FindItem(kIndication, id), 1);
}

int32_t CInfoManager::GetIndicationCost(const char* id) const
{
    // An unknown id and an empty cost both give 0, so 0 does not prove that the indication exists.
    return std::atoi(GetCell(kIndication, FindItem(kIndication, id), 2));
}

bool CInfoManager::IsIndicationApplicable(int32_t row) const
{
    // Keeps a row outside the table from passing as one with an empty scope.
    if (row < 0 || row >= GetRowCount(kIndication))
        return false;
    const char* scope = GetCell(kIndication, row, 3);
    return !*scope || Equal(scope, "Full");
}

int32_t CInfoManager::CountApplicableIndications(const char* location) const
{
    int32_t count = 0;
    // A null location gives 0. The scope is tested as well, so this can be less than the number of
    // rows for the location.
    for (int32_t row = 0; location && row < GetRowCount(kIndication); ++row) {
        if (Equal(GetCell(kIndication, row, 1), location) && IsIndicationApplicable(row))
            ++count;
    }
    return count;
}

// An indication that is already enabled cannot be bought again. Otherwise it is open when it is
// the first of its location or when the row before it is enabled. With the locations A, A, B, B
// and nothing enabled, rows 0 and 2 can be bought; row 1 follows once row 0 is enabled.
bool CInfoManager::IsIndicationBuyable(int32_t row) const
{
    if (row < 0 || row >= GetRowCount(kIndication) || IsEnabled(kIndication, row))
        return false;
    // Row 0 has no row before it and must be settled here, before the comparison below reads row -
    // 1.
    if (m_allIndicationsBuyable || row == 0)
        return true;
    // Indications of one location are bought in table order.
    return !Equal(GetCell(kIndication, row - 1, 1), GetCell(kIndication, row, 1)) ||
           IsEnabled(kIndication, row - 1);
}

// Phones

bool CInfoManager::GetPhoneBusy(const char* id) const
{
    CInfoPhoneVaryingDataArray* data = PhoneData();
    return data && data->GetBusy(FindItem(kPhone, id));
}

void CInfoManager::SetPhoneBusy(const char* id, bool flag)
{
    if (CInfoPhoneVaryingDataArray* data = PhoneData())
        data->SetBusy(FindItem(kPhone, id), flag);
}

const char* CInfoManager::GetPhoneByNumber(const char* number) const
{
    const KdTextParser* table = GetTable(kPhone);
    // The number is in column 1 and is compared as text, so it has to be written as in the table.
    int32_t row = table && number ? table->FindRow(number, 1) : -1;
    return row < 0 ? "" : GetItemId(kPhone, row);
}

// Conclusions and paths

const char* CInfoManager::GetConclusionText(const char* id) const
{
    int32_t row = FindItem(kConclusion, id);
    // Null means an unknown id, while an existing conclusion with an empty cell gives "". Callers
    // must test for null before using the text.
    return row < 0 ? nullptr : GetCell(kConclusion, row, 1);
}

const char* CInfoManager::GetPathCell(const char* id, int32_t column) const
{
    int32_t row = FindItem(kPath, id);
    return row < 0 ? nullptr : GetCell(kPath, row, column);
}

bool CInfoManager::IsPathEnabledTo(const char* destination) const
{
    for (int32_t row = 0; destination && row < GetRowCount(kPath); ++row) {
        // Column 1 holds the destination. One enabled path is enough, so the search stops at the
        // first.
        if (IsEnabled(kPath, row) && Equal(GetCell(kPath, row, 1), destination))
            return true;
    }
    return false;
}

void CInfoManager::GetPathColor(float color[4], const char* id, bool first) const
{
    // Cleared first, so an unknown path leaves a defined colour of four zeros.
    color[0] = color[1] = color[2] = color[3] = 0.0f;
    const char* text = GetPathCell(id, first ? 6 : 7);
    if (!text)
        return;
    // Missing components stay zero.
    float parsed[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The spaces in the format accept any amount of white space around the commas, including none.
    // Reading stops at the first part that does not fit: "0.5, 1" gives 0.5, 1, 0, 0.
    std::sscanf(text, "%f , %f , %f , %f", &parsed[0], &parsed[1], &parsed[2], &parsed[3]);
    for (int32_t i = 0; i < 4; ++i)
        color[i] = parsed[i];
}

// Themes by character

int32_t CInfoManager::GetThemeCount(const char* character) const
{
    int32_t count = 0;
    for (int32_t row = 0; character && row < GetRowCount(kTheme); ++row) {
        // Column 2 names the character. The same test is used in GetThemeId, so the valid indexes
        // there run from 0 to this count less one.
        if (IsEnabled(kTheme, row) && Equal(GetCell(kTheme, row, 2), character))
            ++count;
    }
    return count;
}

const char* CInfoManager::GetThemeId(const char* character, int32_t i) const
{
    int32_t seen = 0;
    for (int32_t row = 0; character && i >= 0 && row < GetRowCount(kTheme); ++row) {
        // The counter stands last in the condition, so it advances only for enabled themes of this
        // character; i = 1 gives the second of them.
        if (IsEnabled(kTheme, row) && Equal(GetCell(kTheme, row, 2), character) && seen++ == i)
            return GetItemId(kTheme, row);
    }
    return "";
}

// Announcements

bool CInfoManager::SeekAnnouncement(int32_t category, int32_t row)
{
    // The search begins after the given row, and only a change of category sets the row back to
    // -1. From category 2, row 5, it tests row 6 onwards and then category 3 from row 0.
    for (; category < kCategoryCount; ++category, row = -1) {
        for (int32_t next = row + 1; next < GetRowCount(category); ++next) {
            if (IsEnabled(category, next) && !GetEnabledMonitorDisplayed(category, next)) {
                m_announceCategory = category;
                m_announceRow = next;
                return true;
            }
        }
    }
    // Parks the cursor past the last category, so NextAnnouncement keeps giving false until
    // FirstAnnouncement starts over.
    m_announceCategory = kCategoryCount;
    m_announceRow = -1;
    return false;
}

bool CInfoManager::FirstAnnouncement()
{
    return SeekAnnouncement(0, -1);
}

bool CInfoManager::NextAnnouncement()
{
    if (m_announceCategory < 0 || m_announceCategory >= kCategoryCount)
        return false;
    // Moves on without marking the item as displayed. The caller sets that flag, or the item is
    // found again by the next FirstAnnouncement.
    return SeekAnnouncement(m_announceCategory, m_announceRow);
}

int32_t CInfoManager::SeekDoneObjective(int32_t row)
{
    for (int32_t next = row + 1; next < GetRowCount(kObjective); ++next) {
        // Only objectives that are done and whose done display flag is unset are reported; this
        // flag is separate from the one the announcements use.
        if (GetObjectiveStatus(next) == CInfoObjectiveVaryingDataArray::kDone &&
            !GetDoneMonitorDisplayed(next)) {
            m_doneObjectiveRow = next;
            return next;
        }
    }
    // Parked at the row count, so a further NextDoneObjective starts beyond the table and gives -1
    // again.
    m_doneObjectiveRow = GetRowCount(kObjective);
    return -1;
}

int32_t CInfoManager::FirstDoneObjective()
{
    return SeekDoneObjective(-1);
}

int32_t CInfoManager::NextDoneObjective()
{
    // After a load or a reset the stored row is -1, so the first call finds the same objective as
    // FirstDoneObjective.
    return SeekDoneObjective(m_doneObjectiveRow);
}
