// One ready copy of a hint template of the guide HUD: the template's node
// subtree copied with shader instances of its own, its "Icon", "Gesture",
// "Selection" and "Text" nodes, and a text control of its own. The HUD
// makes six per slot layout at load and lends them to the on-screen hints.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"
#include "framework/core/KdAllocationPool.h"
#include "game/menus/guide/IGuideHud.h"

class KdUIText;

namespace Zaviz {
class PNode;
} // namespace Zaviz

// A hint template of the HUD's scene, measured once at load.
struct GuideSlotTemplate {
    Zaviz::PNode* node = nullptr;
    KdUIText* text = nullptr;
    int32_t slotLayout = -1;
    // Width in x, height in z, from the origin (upper left) to "BottomRight".
    Vector3 size = Vector3::constructSplat(0.0f);
};

class CGuideSlotUIInst : public IGuideHudSlot, public KdAllocationPoolElement<CGuideSlotUIInst> {
public:
    CGuideSlotUIInst() = default;
    ~CGuideSlotUIInst() override;
    CGuideSlotUIInst(const CGuideSlotUIInst&) = delete;
    CGuideSlotUIInst& operator=(const CGuideSlotUIInst&) = delete;

    // Copies the template's subtree into its database and finds the copy's
    // parts; false (logged) when the template has no node or the copy
    // cannot be made. The copy starts disabled.
    bool Init(const GuideSlotTemplate* slotTemplate);
    // Pictures cleared, text control deleted; the copy stays in the scene.
    void Release();

    void SetVisible(bool visible) override;
    void SetText(const char* text) override;
    void SetIconTexture(Zaviz::PTexture* texture) override;
    void SetGestureTexture(Zaviz::PTexture* texture) override;
    void SetIconVisible(bool visible) override;
    void SetGestureVisible(bool visible) override;
    void SetSelectionVisible(bool visible) override;
    Vector3 GetSize() const override;
    void SetPosition(const Vector3& position) override;
    void AttachTo(IGuideHudAnchor* anchor) override;
    void Detach() override;
    // The text keeps its colour and takes alpha x 255; every shader of the
    // copy gets "fAlpha".
    void SetAlpha(float alpha) override;

    const GuideSlotTemplate* GetTemplate() const { return m_template; }
    Zaviz::PNode* GetRoot() const { return m_root; }
    KdUIText* GetTextControl() const { return m_text; }
    Zaviz::PNode* GetIconNode() const { return m_icon; }
    Zaviz::PNode* GetGestureNode() const { return m_gesture; }
    Zaviz::PNode* GetSelectionNode() const { return m_selection; }

private:
    const GuideSlotTemplate* m_template = nullptr;
    Zaviz::PNode* m_root = nullptr;
    KdUIText* m_text = nullptr;
    Zaviz::PNode* m_icon = nullptr;
    Zaviz::PNode* m_gesture = nullptr;
    Zaviz::PNode* m_selection = nullptr;
};
