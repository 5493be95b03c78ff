/*
 * Keeps the run-time flags of the items of one category, indexed by table row, and moves them to
 * and from serializer objects. The base holds the displayed and enabled-once flags; one branch
 * adds a plain enabled flag, used by locations, and the other an order of enabling, used by
 * phones, objects and objectives. Reset, Read and Write each handle their own class's fields and
 * then call the parent's version, so a new field must be added to all three. In the ordered
 * branch, the enabled rows are numbered from 0 for the most recent, and -1 means disabled.
 */
#include "app/managers/CInfoVaryingDataArray.h"

#include <cstdlib>
#include <cstring>

#include "framework/core/KdSerializerObject.h"
#include "framework/core/KdTextParser.h"

namespace {

// Guards the array sizes: a count of -1 converted to size_t would ask for an enormous vector, so
// it becomes 0 and the array has no rows.
int32_t NonNegative(int32_t count)
{
    return count > 0 ? count : 0;
}

} // namespace

// Base flags

CInfoVaryingDataArray::CInfoVaryingDataArray(int32_t count)
    : m_count(NonNegative(count)), m_monitorDisplayed(size_t(m_count), 0),
      m_notepadDisplayed(size_t(m_count), 0), m_enabledOnce(size_t(m_count), 0)
{
}

// The only place in this code where the enabled-once mark is cleared; disabling an item leaves it
// set.
void CInfoVaryingDataArray::Reset(int32_t row)
{
    SetFlag(m_monitorDisplayed, row, false);
    SetFlag(m_notepadDisplayed, row, false);
    SetFlag(m_enabledOnce, row, false);
}

void CInfoVaryingDataArray::ReadFlag(const KdSerializerObject& object, const char* name, uint8_t& flag)
{
    // Goes through a bool because the flags are stored as bytes. When the object has no such value
    // the flag keeps its current state instead of turning false.
    bool value = flag != 0;
    if (object.ReadBool(name, value))
        flag = value ? 1 : 0;
}

void CInfoVaryingDataArray::Read(int32_t row, const KdSerializerObject& object)
{
    if (!IsRow(row))
        return;
    ReadFlag(object, "EnabledMonitorDisplayed", m_monitorDisplayed[row]);
    ReadFlag(object, "EnabledNotepadDisplayed", m_notepadDisplayed[row]);
    ReadFlag(object, "EnabledOnce", m_enabledOnce[row]);
}

void CInfoVaryingDataArray::Write(int32_t row, KdSerializerObject& object) const
{
    if (!IsRow(row))
        return;
    object.WriteBool("EnabledMonitorDisplayed", m_monitorDisplayed[row] != 0);
    object.WriteBool("EnabledNotepadDisplayed", m_notepadDisplayed[row] != 0);
    object.WriteBool("EnabledOnce", m_enabledOnce[row] != 0);
}

// Enabled flag

CInfoDefaultVaryingDataArray::CInfoDefaultVaryingDataArray(int32_t count)
    : CInfoVaryingDataArray(count), m_enabled(size_t(m_count), 0)
{
}

// Disabling clears only the current state. The enabled-once mark stays, so counts of items ever
// found do not drop.
void CInfoDefaultVaryingDataArray::SetEnabled(int32_t row, bool flag)
{
    SetFlag(m_enabled, row, flag);
    if (flag)
        MarkEnabledOnce(row);
}

void CInfoDefaultVaryingDataArray::Reset(int32_t row)
{
    SetFlag(m_enabled, row, false);
    CInfoVaryingDataArray::Reset(row);
}

// Restores the byte directly rather than through SetEnabled, so the enabled-once mark comes from
// the saved data and not from the act of loading.
void CInfoDefaultVaryingDataArray::Read(int32_t row, const KdSerializerObject& object)
{
    if (!IsRow(row))
        return;
    ReadFlag(object, "Enabled", m_enabled[row]);
    CInfoVaryingDataArray::Read(row, object);
}

void CInfoDefaultVaryingDataArray::Write(int32_t row, KdSerializerObject& object) const
{
    if (!IsRow(row))
        return;
    object.WriteBool("Enabled", m_enabled[row] != 0);
    CInfoVaryingDataArray::Write(row, object);
}

// Order of enabling

CInfoSortVaryingDataArray::CInfoSortVaryingDataArray(int32_t count)
    : CInfoVaryingDataArray(count), m_order(size_t(m_count), -1)
{
}

// Keeps the orders of the enabled rows distinct and without gaps, from 0 up. With A at 1 and B at
// 0, enabling C gives A 2, B 1, C 0; disabling B then gives A 1 and C 0.
void CInfoSortVaryingDataArray::SetEnabled(int32_t row, bool flag)
{
    if (!IsRow(row))
        return;
    int32_t order = m_order[row];
    if (flag) {
        MarkEnabledOnce(row);
        // A row that is already enabled keeps its place; enabling it again does not make it the
        // most recent.
        if (order >= 0)
            return;
        // The newcomer is the most recent: every enabled row ages by one.
        for (int32_t& other : m_order) {
            if (other >= 0)
                ++other;
        }
        // Written after the loop, otherwise the newcomer would be aged to 1 along with the others.
        m_order[row] = 0;
        return;
    }
    // Cleared before the gap is closed. Disabled rows hold -1, which is never greater than a valid
    // order, so the loop below passes over them.
    m_order[row] = -1;
    if (order < 0)
        return;
    // Close the gap the row leaves.
    for (int32_t& other : m_order) {
        if (other > order)
            --other;
    }
}

// Clears this row alone and does not renumber the others, unlike SetEnabled with false.
void CInfoSortVaryingDataArray::Reset(int32_t row)
{
    if (IsRow(row))
        m_order[row] = -1;
    CInfoVaryingDataArray::Reset(row);
}

void CInfoSortVaryingDataArray::Read(int32_t row, const KdSerializerObject& object)
{
    if (!IsRow(row))
        return;
    int32_t order = m_order[row];
    // The order is stored as it was saved, since calling SetEnabled would renumber the rows
    // already loaded. Any negative value is brought back to -1, the one mark for disabled.
    if (object.ReadInt("Enabled", order))
        m_order[row] = order < 0 ? -1 : order;
    CInfoVaryingDataArray::Read(row, object);
}

void CInfoSortVaryingDataArray::Write(int32_t row, KdSerializerObject& object) const
{
    if (!IsRow(row))
        return;
    // The key "Enabled" holds an order number here, while the plain enabled arrays write a bool
    // under the same name.
    object.WriteInt("Enabled", m_order[row]);
    CInfoVaryingDataArray::Write(row, object);
}

int32_t CInfoSortVaryingDataArray::MostRecent() const
{
    return FindOrder(0);
}

int32_t CInfoSortVaryingDataArray::FindOrder(int32_t order) const
{
    // Without this test a search for -1 would return the first disabled row as if it had been
    // found.
    if (order < 0)
        return -1;
    for (int32_t row = 0; row < m_count; ++row) {
        if (m_order[row] == order)
            return row;
    }
    return -1;
}

// Phones

CInfoPhoneVaryingDataArray::CInfoPhoneVaryingDataArray(int32_t count, const KdTextParser* table)
    : CInfoSortVaryingDataArray(count), m_table(table), m_busy(size_t(m_count), 0)
{
}

// The constructor leaves every phone free, so the table's initial state only takes effect through
// this call. The cell is read again at each reset, which means the table has to outlive the array.
void CInfoPhoneVaryingDataArray::Reset(int32_t row)
{
    // A phone starts busy when its row says so (column 2, non-zero).
    SetBusy(row, m_table && std::atoi(m_table->GetCell(row, 2)) != 0);
    CInfoSortVaryingDataArray::Reset(row);
}

void CInfoPhoneVaryingDataArray::Read(int32_t row, const KdSerializerObject& object)
{
    if (!IsRow(row))
        return;
    ReadFlag(object, "Busy", m_busy[row]);
    CInfoSortVaryingDataArray::Read(row, object);
}

void CInfoPhoneVaryingDataArray::Write(int32_t row, KdSerializerObject& object) const
{
    if (!IsRow(row))
        return;
    object.WriteBool("Busy", m_busy[row] != 0);
    CInfoSortVaryingDataArray::Write(row, object);
}

// Objects

CInfoObjectVaryingDataArray::CInfoObjectVaryingDataArray(int32_t count)
    : CInfoSortVaryingDataArray(count), m_analyzed(size_t(m_count), 0)
{
}

void CInfoObjectVaryingDataArray::Reset(int32_t row)
{
    SetAnalyzed(row, false);
    CInfoSortVaryingDataArray::Reset(row);
}

void CInfoObjectVaryingDataArray::Read(int32_t row, const KdSerializerObject& object)
{
    if (!IsRow(row))
        return;
    ReadFlag(object, "IsAnalyzed", m_analyzed[row]);
    CInfoSortVaryingDataArray::Read(row, object);
}

void CInfoObjectVaryingDataArray::Write(int32_t row, KdSerializerObject& object) const
{
    if (!IsRow(row))
        return;
    object.WriteBool("IsAnalyzed", m_analyzed[row] != 0);
    CInfoSortVaryingDataArray::Write(row, object);
}

// Locations

CInfoLocationVaryingDataArray::CInfoLocationVaryingDataArray(int32_t count)
    : CInfoDefaultVaryingDataArray(count), m_visited(size_t(m_count), 0), m_locked(size_t(m_count), 0)
{
}

// Locations use the plain enabled flag, so they have no order to restore and come back not
// visited, not locked and disabled.
void CInfoLocationVaryingDataArray::Reset(int32_t row)
{
    SetVisited(row, false);
    SetLocked(row, false);
    CInfoDefaultVaryingDataArray::Reset(row);
}

void CInfoLocationVaryingDataArray::Read(int32_t row, const KdSerializerObject& object)
{
    if (!IsRow(row))
        return;
    ReadFlag(object, "IsVisited", m_visited[row]);
    ReadFlag(object, "IsLocked", m_locked[row]);
    CInfoDefaultVaryingDataArray::Read(row, object);
}

void CInfoLocationVaryingDataArray::Write(int32_t row, KdSerializerObject& object) const
{
    if (!IsRow(row))
        return;
    object.WriteBool("IsVisited", m_visited[row] != 0);
    object.WriteBool("IsLocked", m_locked[row] != 0);
    CInfoDefaultVaryingDataArray::Write(row, object);
}

// Objectives

CInfoObjectiveVaryingDataArray::CInfoObjectiveVaryingDataArray(int32_t count)
    : CInfoSortVaryingDataArray(count), m_status(size_t(m_count), kClose), m_bought(size_t(m_count), 0),
      m_doneMonitorDisplayed(size_t(m_count), 0)
{
}

// The status is written directly instead of through SetStatus, so no transition rule runs during a
// reset.
void CInfoObjectiveVaryingDataArray::Reset(int32_t row)
{
    if (IsRow(row))
        m_status[row] = kClose;
    SetBought(row, false);
    SetDoneMonitorDisplayed(row, false);
    CInfoSortVaryingDataArray::Reset(row);
}

void CInfoObjectiveVaryingDataArray::Read(int32_t row, const KdSerializerObject& object)
{
    if (!IsRow(row))
        return;
    // Bypasses SetStatus as well: loading an open objective must not enable the row and shift the
    // orders of the others.
    object.ReadInt("Status", m_status[row]);
    ReadFlag(object, "Bought", m_bought[row]);
    ReadFlag(object, "DoneMonitorDisplayed", m_doneMonitorDisplayed[row]);
    CInfoSortVaryingDataArray::Read(row, object);
}

void CInfoObjectiveVaryingDataArray::Write(int32_t row, KdSerializerObject& object) const
{
    if (!IsRow(row))
        return;
    object.WriteInt("Status", m_status[row]);
    object.WriteBool("Bought", m_bought[row] != 0);
    object.WriteBool("DoneMonitorDisplayed", m_doneMonitorDisplayed[row] != 0);
    CInfoSortVaryingDataArray::Write(row, object);
}

// Opening a closed objective also enables it as the most recent one. Going from Done back to Open,
// or from Close straight to Done, does not touch the enabling.
void CInfoObjectiveVaryingDataArray::SetStatus(int32_t row, int32_t status)
{
    if (!IsRow(row))
        return;
    // Compares with the old status, so it has to run before the new one is stored at the end.
    if (status == kOpen && m_status[row] == kClose)
        SetEnabled(row, true);
    // Makes the objective due for the done announcement again, even if it was already Done and had
    // been shown.
    if (status == kDone)
        SetDoneMonitorDisplayed(row, false);
    m_status[row] = status;
}

const char* CInfoObjectiveVaryingDataArray::GetStatusName(int32_t status)
{
    switch (status) {
    case kClose:
        return "Close";
    case kOpen:
        return "Open";
    case kDone:
        return "Done";
    default:
        return "";
    }
}

// Inverse of GetStatusName, using it so that the names exist in one place. It relies on the
// statuses from kClose to kDone being consecutive; the comparison is case-sensitive, and a null or
// unmatched name gives kUnknown.
int32_t CInfoObjectiveVaryingDataArray::GetStatusByName(const char* name)
{
    for (int32_t status = kClose; status <= kDone; ++status) {
        if (name && std::strcmp(name, GetStatusName(status)) == 0)
            return status;
    }
    return kUnknown;
}
