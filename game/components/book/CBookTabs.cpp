/*
 * Keeps a book's tab list and the row of widgets that scrolls over it, without drawing anything.
 * Add fills the list from the front, Appear then settles the current entry and the left edge of
 * the row, and Move shifts both. The widget getters work out their answers from those two indices
 * and the last one. The slot helpers at the end share none of this state.
 */
#include "game/components/book/CBookTabs.h"

#include <cstdio>
#include <cstring>

namespace {

// A longer text is cut to 127 bytes plus the closing zero; null is stored as an empty string.
void CopyText(char (&out)[128], const char* text)
{
    std::snprintf(out, sizeof(out), "%s", text ? text : "");
}

} // namespace

void CBookTabs::Clear()
{
    for (SBookTab& tab : m_tabs) {
        tab.name[0] = '\0';
        tab.text[0] = '\0';
        tab.background = -1;
        tab.locked = false;
    }
    m_last = -1;
    m_current = 0;
    m_firstVisible = 0;
    m_requested = -1;
}

bool CBookTabs::Add(const char* name, const char* text, int32_t background, bool locked)
{
    // Tested before the increment, so a refused entry leaves m_last at 15 and the array is not
    // overrun.
    if (m_last + 1 >= kTabCount)
        return false;
    SBookTab& tab = m_tabs[++m_last];
    CopyText(tab.name, name);
    CopyText(tab.text, text);
    tab.background = background;
    tab.locked = locked;
    return true;
}

int CBookTabs::Find(const char* name) const
{
    if (!name)
        return -1;
    for (int index = 0; index <= m_last; ++index) {
        if (std::strcmp(m_tabs[index].name, name) == 0)
            return index;
    }
    return -1;
}

int CBookTabs::GetVisibleCount() const
{
    return m_last + 1 < kWidgetCount ? m_last + 1 : kWidgetCount;
}

const SBookTab* CBookTabs::GetTab(int index) const
{
    return index >= 0 && index <= m_last ? &m_tabs[index] : nullptr;
}

void CBookTabs::Appear()
{
    if (m_last < 0) {
        m_current = 0;
        m_firstVisible = 0;
        return;
    }
    // Locks are not looked at here, so a locked entry can become current.
    if (m_requested >= 0 && m_requested <= m_last)
        m_current = m_requested;
    else if (m_current < 0 || m_current > m_last)
        m_current = 0;
    // The shift is how far the row starts left of the current entry so that it ends on the last
    // one. With six entries, current 4 gives 4 + 4 - 5 - 1 = 2 and the row starts at 2; current 1
    // gives -1, held to 0, and the row starts at 1.
    int shift = m_current + GetVisibleCount() - m_last - 1;
    if (shift < 0 || shift > m_last)
        shift = 0;
    m_firstVisible = m_current - shift;
}

bool CBookTabs::Move(int step)
{
    if (m_last < 0 || step == 0)
        return false;
    step = step > 0 ? 1 : -1;
    const int visible = GetVisibleCount();
    // The walk uses copies, so a failed search leaves the selection and the row as they were.
    int index = m_current;
    int first = m_firstVisible;
    // One full cycle at most: an entry reached by then is unlocked, or none is.
    for (int walked = 0; walked <= m_last; ++walked) {
        index += step;
        if (index < 0) {
            index = m_last;
            // With six entries, a step left from entry 0 lands on 5 and the row starts at 5 - 4 +
            // 1 = 2.
            first = m_last - visible + 1;
        } else if (index > m_last) {
            index = 0;
            first = 0;
        } else if (index - first < 0 || index - first > kWidgetCount - 1) {
            // The row follows the walk over locked entries too: from a row at 0, reaching entry 4
            // moves it to 1.
            first += step;
        }
        if (!m_tabs[index].locked) {
            m_current = index;
            if (first >= 0)
                m_firstVisible = first;
            return true;
        }
    }
    return false;
}

CBookTabs::EWidgetState CBookTabs::GetWidgetState(int widget) const
{
    const SBookTab* tab = GetWidgetTab(widget);
    if (!tab)
        return kWidgetHidden;
    // Tested before the lock, so a locked entry that is current shows as selected.
    if (m_firstVisible + widget == m_current)
        return kWidgetSelected;
    return tab->locked ? kWidgetLocked : kWidgetUnselected;
}

const SBookTab* CBookTabs::GetWidgetTab(int widget) const
{
    if (widget < 0 || widget >= kWidgetCount || widget > m_last)
        return nullptr;
    return GetTab(m_firstVisible + widget);
}

void CBookTabs::FormatCounter(char* out, size_t size) const
{
    if (!out || size == 0)
        return;
    if (m_last < 0)
        std::snprintf(out, size, "0/0");
    else
        std::snprintf(out, size, "%d/%d", m_current + 1, m_last + 1);
}

namespace BookStateSlots {

int ClampCount(int count)
{
    if (count < 0)
        return 0;
    return count > kSlotCount ? kSlotCount : count;
}

float CenterOffset(int count, float spacing, float width)
{
    count = ClampCount(count);
    if (count == 0)
        return 0.0f;
    // Three slots with spacing 10 and width 20 span 2 * 10 + 20 = 40, which gives -20.
    return -(float(count - 1) * spacing + width) / 2.0f;
}

} // namespace BookStateSlots
