// The tabs of a book: a list of up to sixteen entries of which a row of up to
// four is visible, the current entry, the entry to select the next time the
// book appears, and the moves between unlocked entries with wrap. The book's
// HUD element draws what this holds; the logic lives here so that it runs
// without a scene.
#pragma once

#include <cstddef>
#include <cstdint>

struct SBookTab {
    char name[128];
    char text[128];
    // Index in the book's background table, -1 for none.
    int32_t background;
    bool locked;
};

class CBookTabs {
public:
    static constexpr int kTabCount = 16;
    static constexpr int kWidgetCount = 4;

    // What a tab widget shows.
    enum EWidgetState { kWidgetHidden = 0, kWidgetSelected = 1, kWidgetUnselected = 2, kWidgetLocked = 3 };

    CBookTabs() { Clear(); }

    // Every entry emptied; no entry selected, none requested.
    void Clear();
    // Appends an entry; a full book refuses it (false) and keeps its sixteen.
    bool Add(const char* name, const char* text, int32_t background, bool locked);
    // The first entry with that name, -1 when none.
    int Find(const char* name) const;

    // The entry to select at the next Appear; one outside the entries is
    // ignored when the book appears.
    void SetRequested(int index) { m_requested = index; }
    int GetRequested() const { return m_requested; }

    // The book appears: the requested entry becomes current, shown in the
    // leftmost widget unless the list ends before the row is full. Without a
    // valid request the current entry stays (held to the entries).
    void Appear();
    // One step left (negative) or right (positive) to the next unlocked
    // entry, wrapping at both ends and scrolling the row. When no entry can be
    // reached in one full cycle (every entry locked, an empty book) nothing
    // changes; answers whether the current entry is an unlocked one after it.
    bool Move(int step);

    int GetCurrent() const { return m_current; }
    int GetFirstVisible() const { return m_firstVisible; }
    // The index of the last entry, -1 when the book is empty.
    int GetLast() const { return m_last; }
    int GetCount() const { return m_last + 1; }
    // Widgets shown: the number of entries, at most four.
    int GetVisibleCount() const;
    // Entry 0 .. GetLast(); null outside.
    const SBookTab* GetTab(int index) const;

    // The state and the entry of widget 0 .. 3 (null for a hidden widget).
    EWidgetState GetWidgetState(int widget) const;
    const SBookTab* GetWidgetTab(int widget) const;
    // The counter "current/count" ("0/0" for an empty book).
    void FormatCounter(char* out, size_t size) const;

private:
    SBookTab m_tabs[kTabCount];
    int m_current = 0;
    int m_requested = -1;
    int m_last = -1;
    int m_firstVisible = 0;
};

// The row of state slots under the book's pages.
namespace BookStateSlots {
constexpr int kSlotCount = 12;
// The slots laid out for a count: held to 0 .. 12.
int ClampCount(int count);
// The x of the row's handle that centres a row of count slots of width w and
// spacing s: -((count - 1) * s + w) / 2; 0 for no slot.
float CenterOffset(int count, float spacing, float width);
} // namespace BookStateSlots
