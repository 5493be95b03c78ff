// The book drawn around the pages of the book players, in the variants
// "Notepad" and "HQ" ("UI/HBook/HBook-<variant>.ZAVZ"): up to sixteen tabs of
// which a row of four widgets ("Tab%02d" with its text "Tab%02d_Txt") is
// visible, the current one, a counter "TabCounter", a background picture per
// tab from a table its user sets, and a row of up to twelve state slots
// ("StateSlot%02d" on the handle "HBook_StateSlotHandle", with the marker
// "StateSlotCurrent") that shows which steps were played. The tab and slot
// pictures ("UI/HBook/<name>.ZAVZ") are held in the component manager's
// texture loader while the scene is bound. Each appearance selects the
// requested tab. A scene without some of the nodes still runs: what it lacks
// is not drawn.
#pragma once

#include <cstdint>
#include <string>

#include "framework/media/KdResourceUserInterface.h"
#include "game/components/book/CBookTabs.h"

namespace Zaviz {
class PNode;
class PRenderNode;
class PTexture;
} // namespace Zaviz

class KdUIText;

class CHBook : public KdResourceUserInterface {
public:
    // The book's pictures, in the order of their names.
    enum ETexture {
        kTabSelected,
        kTabUnselected,
        kTabLocked,
        kSlotNotPlayed,
        kSlotAlreadyPlayed,
        kSlotAlreadyPlayedElimin,
        kTextureCount
    };
    // What a state slot shows.
    enum ESlotKind { kSlotNone = 0, kSlotToPlay = 1, kSlotPlayed = 2 };
    static constexpr const char* kFolder = "UI/HBook";
    static const char* const kTextureNames[kTextureCount];

    explicit CHBook(const char* variant);
    ~CHBook() override;

    // "UI/HBook/HBook-<variant>.ZAVZ".
    bool Load(KdLoadOptions options) override;
    const char* GetVariant() const { return m_variant.c_str(); }

    // The sixteen tabs emptied, none requested, no background table.
    void ClearTabs();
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
    // where no tab can be reached stays as it is (false). The caller refreshes.
    bool MoveTab(int step) { return m_tabs.Move(step); }
    const CBookTabs& GetTabs() const { return m_tabs; }
    // The pictures a tab's background index picks from; the user keeps the
    // table alive while it is set.
    void SetBackgroundTable(Zaviz::PTexture* const* table) { m_backgrounds = table; }
    void SetBackgroundCount(int32_t count) { m_backgroundCount = count < 0 ? 0 : count; }

    // Shows the tabs of the visible row, the current tab's background and
    // the counter.
    void RefreshTabs();
    // Modes 0 and 2 hide the slots and the marker, the others show the
    // marker; the active area shows in every mode.
    void ShowStateSlots(int32_t mode);
    // Shows count slots centred on the handle, each played or to play (and
    // special), with the marker under the current one. Past twelve slots
    // the row holds twelve (logged).
    void LayoutStateSlots(int32_t count, const bool* played, const bool* special, int32_t current);
    void SetResponsePanelEnabled(bool enabled);
    // While its appear or disappear phase runs; the book players wait for it.
    bool IsInTransition() const { return m_inTransition; }

    // Widget 0 .. 3: 1 selected, 2 unselected, 3 locked, 0 no picture.
    void SetTabState(int32_t widget, int32_t state);
    void SetTabText(int32_t widget, const char* text);
    void ShowTab(int32_t widget, bool shown);
    // Slot 0 .. 11: kind 1 to play (special with the flag), 2 played
    // (eliminated with the flag), others no picture.
    void SetSlotState(int32_t slot, int32_t kind, bool flag);
    void ShowSlot(int32_t slot, bool shown);
    // The marker under the slot: the slot's local translation and (0, -10, 0).
    void PlaceCurrentMarker(int32_t slot);

    Zaviz::PTexture* GetTexture(ETexture texture) const;
    Zaviz::PTexture* GetSpecialSlotTexture() const { return m_specialTexture; }
    Zaviz::PRenderNode* GetTabNode(int32_t widget) const;
    KdUIText* GetTabText(int32_t widget) const;
    Zaviz::PRenderNode* GetSlotNode(int32_t slot) const;
    Zaviz::PRenderNode* GetBackgroundNode() const { return m_background; }
    Zaviz::PRenderNode* GetCurrentMarker() const { return m_currentMarker; }
    KdUIText* GetCounter() const { return m_counter; }

    void OnInit() override;
    void OnRelease() override;
    void OnAppear() override;
    void OnAppearEnter() override;
    void OnAppearExit() override { m_inTransition = false; }
    void OnDisappearEnter() override { m_inTransition = true; }
    void OnDisappearExit() override;

private:
    struct TabWidget {
        Zaviz::PRenderNode* node = nullptr;
        KdUIText* text = nullptr;
    };

    void ReleaseTextures();

    bool m_inTransition = false;
    std::string m_variant;
    CBookTabs m_tabs;
    TabWidget m_widgets[CBookTabs::kWidgetCount];
    Zaviz::PTexture* const* m_backgrounds = nullptr;
    int32_t m_backgroundCount = 0;
    Zaviz::PRenderNode* m_background = nullptr;
    Zaviz::PTexture* m_initialBackground = nullptr;
    Zaviz::PRenderNode* m_slots[BookStateSlots::kSlotCount] = {};
    Zaviz::PNode* m_responsePanel = nullptr;
    Zaviz::PRenderNode* m_activeArea = nullptr;
    Zaviz::PTexture* m_textures[kTextureCount] = {};
    Zaviz::PTexture* m_specialTexture = nullptr;
    Zaviz::PRenderNode* m_currentMarker = nullptr;
    KdUIText* m_counter = nullptr;
};
