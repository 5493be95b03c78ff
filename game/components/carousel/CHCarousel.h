// The carousel's HUD element: an element of the component manager's group
// "HCarousel" (one per layout letter). Five item pictures "Item0".."Item4"
// turn on the animated object "Turn"; "GhostLeft" and "GhostRight" show the
// pictures just outside the window; "ObjetName_Text" names the middle item
// and "MinigameName_Text" is the title. The selection frames, analysed marks,
// slot pictures and button serve the carousels derived for the headquarters.
#pragma once

#include <cstdint>

#include "framework/media/KdResourceUserInterface.h"

class KdAnimatedObject;
class KdUIText;

namespace Zaviz {
class PAnimation;
class PNode;
class PRenderNode;
class PTexture;
} // namespace Zaviz

class CHCarousel : public KdResourceUserInterface {
public:
    static constexpr int32_t kItemCount = 5;
    // PlayAnimation's kinds.
    enum Animation : int32_t {
        kTurnLeft = 0,
        kTurnRight = 2,
        kLeftAppear = 3,
        kLeftDisappear = 4,
        kLeftNormal = 5,
        kRightAppear = 6,
        kRightDisappear = 7,
        kRightNormal = 8
    };

    explicit CHCarousel(const char* name) : KdResourceUserInterface(name, 0, 1280, 1280) {}

    // 0: selection frames (with their sub-trees) and halo off, title hidden;
    // 1: the same with the title shown; 2: frames on, halo off, title shown.
    // Every mode hides the analysed marks.
    void SetMode(int32_t mode);
    int32_t GetMode() const { return m_mode; }
    // Plays the kind's clip once, without blending; other kinds do nothing.
    void PlayAnimation(int32_t kind);
    void PoseTurnAtStart();
    // True without a turn object.
    bool IsTurnFinished() const;
    bool IsSelectionPlaying() const;

    // Slots outside 0..4 are ignored; a null texture shows no picture.
    void SetItemPicture(int32_t slot, Zaviz::PTexture* texture);
    void ShowItem(int32_t slot, bool show);
    void SetGhostPicture(bool right, Zaviz::PTexture* texture);
    void ShowGhost(bool right, bool show);
    // 0 the left slot picture, 1 the right one.
    void SetSlotPicture(int32_t side, Zaviz::PTexture* texture);
    void ShowSlot(int32_t side, bool show);
    // Dimmed: "colEmissive" (0.5, 0.5, 0.5, 0.5) and "fAlpha" 0.75; else
    // (1, 1, 1, 1) and 1.
    void SetItemDimmed(int32_t slot, bool dimmed);
    void SetGhostDimmed(bool right, bool dimmed);
    void ShowButton(bool show);
    void ShowItemMark(int32_t slot, bool show);
    void ShowGhostMark(bool right, bool show);
    void SetTitle(const char* text);
    void SetItemName(const char* text);
    // The item name in orange when set, white when clear.
    void SetValidated(bool validated);
    bool IsValidated() const { return m_validated; }

    // What the tests and the derived carousels read back.
    Zaviz::PRenderNode* GetItemNode(int32_t slot) const;
    Zaviz::PRenderNode* GetGhostNode(bool right) const { return m_ghosts[right ? 1 : 0]; }
    Zaviz::PTexture* GetItemPicture(int32_t slot) const;
    Zaviz::PTexture* GetGhostPicture(bool right) const;
    bool IsItemShown(int32_t slot) const;
    bool IsGhostShown(bool right) const;
    KdUIText* GetItemNameText() const { return m_itemName; }
    KdUIText* GetTitleText() const { return m_title; }
    KdAnimatedObject* GetTurnObject() const { return m_turn; }

    void OnInit() override;
    void OnRelease() override;
    void OnAppearEnter() override;
    void OnDisappearExit() override;

private:
    void Forget();

    KdAnimatedObject* m_turn = nullptr;
    KdAnimatedObject* m_selectionObjects[2] = {};
    Zaviz::PRenderNode* m_items[kItemCount] = {};
    Zaviz::PRenderNode* m_itemMarks[kItemCount] = {};
    Zaviz::PRenderNode* m_ghosts[2] = {};
    Zaviz::PRenderNode* m_ghostMarks[2] = {};
    Zaviz::PNode* m_selectionFrames[2] = {};
    Zaviz::PRenderNode* m_halo = nullptr;
    Zaviz::PRenderNode* m_slots[2] = {};
    Zaviz::PRenderNode* m_button = nullptr;
    KdUIText* m_itemName = nullptr;
    KdUIText* m_title = nullptr;
    Zaviz::PNode* m_titleNode = nullptr;
    int32_t m_mode = 0;
    bool m_validated = false;
};
