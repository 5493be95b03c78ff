// The book drawn around the pages of the book players, in the variants
// "Notepad" and "HQ": up to sixteen tabs of which a row of four is visible,
// the current one, and a counter. The book's users fill its tabs, request the
// one to open on and move between them; each appearance selects the requested
// tab. Until the book draws its tabs it loads no scene: Load answers true and
// the element shows nothing.
#pragma once

#include <cstdint>
#include <string>

#include "framework/media/KdResourceUserInterface.h"
#include "game/components/book/CBookTabs.h"

class CHBook : public KdResourceUserInterface {
public:
    explicit CHBook(const char* variant)
        : KdResourceUserInterface((std::string("HBook-") + (variant ? variant : "")).c_str(), 0, 1280, 1280),
          m_variant(variant ? variant : "")
    {
    }
    bool Load(KdLoadOptions) override { return true; }
    const char* GetVariant() const { return m_variant.c_str(); }

    // The sixteen tabs emptied, none requested.
    void ClearTabs() { m_tabs.Clear(); }
    // Appends a tab; a full book refuses it with a log line (false).
    bool AddTab(const char* name, const char* text, int32_t background, bool locked);
    int FindTab(const char* name) const { return m_tabs.Find(name); }
    // The tab to open on at the next appearance; one outside the tabs is
    // ignored then.
    void SetRequestedTab(int index) { m_tabs.SetRequested(index); }
    int GetCurrentTab() const { return m_tabs.GetCurrent(); }
    int GetFirstVisibleTab() const { return m_tabs.GetFirstVisible(); }
    int GetLastTab() const { return m_tabs.GetLast(); }
    // One tab left (negative) or right (positive), past locked tabs; a book
    // where no tab can be reached stays as it is (false).
    bool MoveTab(int step) { return m_tabs.Move(step); }
    const CBookTabs& GetTabs() const { return m_tabs; }

    // Shows the tabs of the visible row, the current tab's background and
    // the counter.
    void RefreshTabs();
    // While its appear or disappear phase runs; the book players wait for it.
    bool IsInTransition() const { return m_inTransition; }

    void OnAppear() override { m_tabs.Appear(); }
    void OnAppearEnter() override { m_inTransition = true; }
    void OnAppearExit() override { m_inTransition = false; }
    void OnDisappearEnter() override { m_inTransition = true; }
    void OnDisappearExit() override { m_inTransition = false; }

private:
    bool m_inTransition = false;
    std::string m_variant;
    CBookTabs m_tabs;
};
