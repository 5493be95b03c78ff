// The run-time flags the info manager keeps per item of one category: the
// base keeps the announcement and notepad flags, each subclass adds what its
// category needs (an enabled flag, an order of enabling, a phone's busy line,
// an object's analysis, a location's visit and lock, an objective's status).
// Rows outside the array are ignored by setters and read as the reset value.
#pragma once

#include <cstdint>
#include <vector>

class KdSerializerObject;
class KdTextParser;

class CInfoVaryingDataArray {
public:
    explicit CInfoVaryingDataArray(int32_t count);
    virtual ~CInfoVaryingDataArray() = default;
    CInfoVaryingDataArray(const CInfoVaryingDataArray&) = delete;
    CInfoVaryingDataArray& operator=(const CInfoVaryingDataArray&) = delete;

    virtual void SetEnabled(int32_t row, bool flag) = 0;
    virtual bool IsEnabled(int32_t row) const = 0;
    // Every field of the row back to its reset value.
    virtual void Reset(int32_t row);
    // Fields are read and written by name, the class's own first, then its
    // base's down to the three base flags; a missing field keeps its value.
    virtual void Read(int32_t row, const KdSerializerObject& object);
    virtual void Write(int32_t row, KdSerializerObject& object) const;
    // The most recently enabled row, -1 when the category keeps no order or none is enabled.
    virtual int32_t MostRecent() const { return -1; }

    int32_t GetCount() const { return m_count; }
    bool IsRow(int32_t row) const { return row >= 0 && row < m_count; }

    bool GetEnabledMonitorDisplayed(int32_t row) const { return Flag(m_monitorDisplayed, row); }
    void SetEnabledMonitorDisplayed(int32_t row, bool flag) { SetFlag(m_monitorDisplayed, row, flag); }
    bool GetEnabledNotepadDisplayed(int32_t row) const { return Flag(m_notepadDisplayed, row); }
    void SetEnabledNotepadDisplayed(int32_t row, bool flag) { SetFlag(m_notepadDisplayed, row, flag); }
    // Set once the row was ever enabled.
    bool GetEnabledOnce(int32_t row) const { return Flag(m_enabledOnce, row); }

protected:
    bool Flag(const std::vector<uint8_t>& flags, int32_t row) const { return IsRow(row) && flags[row] != 0; }
    void SetFlag(std::vector<uint8_t>& flags, int32_t row, bool flag)
    {
        if (IsRow(row))
            flags[row] = flag ? 1 : 0;
    }
    static void ReadFlag(const KdSerializerObject& object, const char* name, uint8_t& flag);
    void MarkEnabledOnce(int32_t row) { SetFlag(m_enabledOnce, row, true); }

    int32_t m_count;

private:
    std::vector<uint8_t> m_monitorDisplayed;
    std::vector<uint8_t> m_notepadDisplayed;
    std::vector<uint8_t> m_enabledOnce;
};

// A plain enabled flag.
class CInfoDefaultVaryingDataArray : public CInfoVaryingDataArray {
public:
    explicit CInfoDefaultVaryingDataArray(int32_t count);

    void SetEnabled(int32_t row, bool flag) override;
    bool IsEnabled(int32_t row) const override { return Flag(m_enabled, row); }
    void Reset(int32_t row) override;
    void Read(int32_t row, const KdSerializerObject& object) override;
    void Write(int32_t row, KdSerializerObject& object) const override;

private:
    std::vector<uint8_t> m_enabled;
};

// The order of enabling: the enabled rows carry 0 (most recent) to n-1
// (oldest) without gaps, a disabled row -1.
class CInfoSortVaryingDataArray : public CInfoVaryingDataArray {
public:
    explicit CInfoSortVaryingDataArray(int32_t count);

    void SetEnabled(int32_t row, bool flag) override;
    bool IsEnabled(int32_t row) const override { return GetOrder(row) >= 0; }
    void Reset(int32_t row) override;
    void Read(int32_t row, const KdSerializerObject& object) override;
    void Write(int32_t row, KdSerializerObject& object) const override;
    int32_t MostRecent() const override;

    int32_t GetOrder(int32_t row) const { return IsRow(row) ? m_order[row] : -1; }
    // The row that carries the order number, -1 when none does.
    int32_t FindOrder(int32_t order) const;

private:
    std::vector<int32_t> m_order;
};

// A phone's busy line; a reset takes it from the phone row's column 2.
class CInfoPhoneVaryingDataArray : public CInfoSortVaryingDataArray {
public:
    CInfoPhoneVaryingDataArray(int32_t count, const KdTextParser* table);

    void Reset(int32_t row) override;
    void Read(int32_t row, const KdSerializerObject& object) override;
    void Write(int32_t row, KdSerializerObject& object) const override;

    bool GetBusy(int32_t row) const { return Flag(m_busy, row); }
    void SetBusy(int32_t row, bool flag) { SetFlag(m_busy, row, flag); }

private:
    const KdTextParser* m_table;
    std::vector<uint8_t> m_busy;
};

class CInfoObjectVaryingDataArray : public CInfoSortVaryingDataArray {
public:
    explicit CInfoObjectVaryingDataArray(int32_t count);

    void Reset(int32_t row) override;
    void Read(int32_t row, const KdSerializerObject& object) override;
    void Write(int32_t row, KdSerializerObject& object) const override;

    bool GetAnalyzed(int32_t row) const { return Flag(m_analyzed, row); }
    void SetAnalyzed(int32_t row, bool flag) { SetFlag(m_analyzed, row, flag); }

private:
    std::vector<uint8_t> m_analyzed;
};

class CInfoLocationVaryingDataArray : public CInfoDefaultVaryingDataArray {
public:
    explicit CInfoLocationVaryingDataArray(int32_t count);

    void Reset(int32_t row) override;
    void Read(int32_t row, const KdSerializerObject& object) override;
    void Write(int32_t row, KdSerializerObject& object) const override;

    bool GetVisited(int32_t row) const { return Flag(m_visited, row); }
    void SetVisited(int32_t row, bool flag) { SetFlag(m_visited, row, flag); }
    bool GetLocked(int32_t row) const { return Flag(m_locked, row); }
    void SetLocked(int32_t row, bool flag) { SetFlag(m_locked, row, flag); }

private:
    std::vector<uint8_t> m_visited;
    std::vector<uint8_t> m_locked;
};

class CInfoObjectiveVaryingDataArray : public CInfoSortVaryingDataArray {
public:
    enum Status : int32_t { kClose = 0, kOpen = 1, kDone = 2, kUnknown = 3 };

    explicit CInfoObjectiveVaryingDataArray(int32_t count);

    void Reset(int32_t row) override;
    void Read(int32_t row, const KdSerializerObject& object) override;
    void Write(int32_t row, KdSerializerObject& object) const override;

    int32_t GetStatus(int32_t row) const { return IsRow(row) ? m_status[row] : kClose; }
    // Opening a closed objective enables it; marking it done clears
    // DoneMonitorDisplayed so that the monitor announces it.
    void SetStatus(int32_t row, int32_t status);
    bool GetBought(int32_t row) const { return Flag(m_bought, row); }
    void SetBought(int32_t row, bool flag) { SetFlag(m_bought, row, flag); }
    bool GetDoneMonitorDisplayed(int32_t row) const { return Flag(m_doneMonitorDisplayed, row); }
    void SetDoneMonitorDisplayed(int32_t row, bool flag) { SetFlag(m_doneMonitorDisplayed, row, flag); }

    // "Close", "Open", "Done"; "" for any other value.
    static const char* GetStatusName(int32_t status);
    // The status of a name; kUnknown for any other name.
    static int32_t GetStatusByName(const char* name);

private:
    std::vector<int32_t> m_status;
    std::vector<uint8_t> m_bought;
    std::vector<uint8_t> m_doneMonitorDisplayed;
};
