// The HUD of the conclusion's result screen ("UI/HConclusionResult"): one row
// per theme ("Theme%02d_Txt" with its back "Theme%02d_back") and, in each row,
// one slot per question ("Theme%02d_Slot%02d") whose picture tells whether the
// answer was right, wrong or not yet revealed, eliminatory questions with
// their own pictures. The rows and slots are those the scene has, counted
// from 00 while the names follow each other; a row or slot the scene lacks
// is refused by the setters.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/media/KdResourceUserInterface.h"

namespace Zaviz {
class PNode;
class PRenderNode;
class PTexture;
} // namespace Zaviz

class KdUIText;

// One theme row of the HUD: its title, its back and its question slots.
class CThemeResultData {
public:
    explicit CThemeResultData(int32_t slotCount) : m_slots(size_t(slotCount < 0 ? 0 : slotCount), nullptr) {}

    KdUIText* GetText() const { return m_text; }
    void SetText(KdUIText* text) { m_text = text; }
    Zaviz::PNode* GetBack() const { return m_back; }
    void SetBack(Zaviz::PNode* back) { m_back = back; }
    int32_t GetSlotCount() const { return int32_t(m_slots.size()); }
    // Null outside the row.
    Zaviz::PRenderNode* GetSlot(int32_t slot) const;
    void SetSlot(int32_t slot, Zaviz::PRenderNode* node);

private:
    KdUIText* m_text = nullptr;
    Zaviz::PNode* m_back = nullptr;
    std::vector<Zaviz::PRenderNode*> m_slots;
};

class CHConclusionResult : public KdResourceUserInterface {
public:
    static constexpr const char* kName = "HConclusionResult";
    // What a slot shows.
    enum SlotKind : int32_t { kSlotHidden = 0, kSlotRight = 1, kSlotWrong = 2 };
    // The pictures of the slots, as the scene's render nodes of these names
    // hold them.
    enum SlotTexture : int32_t {
        kTextureDefault,
        kTextureOut,
        kTextureWrong,
        kTextureWrongY,
        kTextureOk,
        kTextureOkY,
        kTextureCount
    };
    static const char* const kTextureNodes[kTextureCount];

    CHConclusionResult();
    ~CHConclusionResult() override;

    int32_t GetThemeCount() const { return int32_t(m_themes.size()); }
    int32_t GetSlotsPerTheme() const { return m_slotsPerTheme; }
    const CThemeResultData* GetTheme(int32_t theme) const;
    bool IsInTransition() const { return m_inTransition; }

    // Shows the row's back and sets its title; false outside the rows.
    bool SetThemeText(int32_t theme, const char* text);
    // Shows the slot with the picture of its kind; false outside the rows
    // and slots. A kind of none of the three shows no picture.
    bool SetSlot(int32_t theme, int32_t slot, int32_t kind, bool eliminatory);
    // The picture of a kind ("ThemeOut" for an eliminatory question not yet
    // revealed); null for another kind.
    Zaviz::PTexture* GetSlotTexture(int32_t kind, bool eliminatory) const;
    Zaviz::PTexture* GetTexture(int32_t texture) const;

    void OnInit() override;
    void OnRelease() override;
    void OnAppearEnter() override;
    void OnAppearExit() override { m_inTransition = false; }
    void OnDisappearEnter() override { m_inTransition = true; }
    void OnDisappearExit() override { m_inTransition = false; }

private:
    // Consecutive nodes "<prefix>NN<suffix>" from 00.
    int32_t CountNodes(const char* prefix, const char* suffix) const;
    void DeleteThemes();

    std::vector<CThemeResultData*> m_themes;
    int32_t m_slotsPerTheme = 0;
    bool m_inTransition = false;
    Zaviz::PTexture* m_textures[kTextureCount] = {};
};
