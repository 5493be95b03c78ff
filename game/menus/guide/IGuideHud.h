// What the on-screen button guide asks of the screen it draws on: hint
// copies and anchor nodes taken from and given back to fixed pools, the
// textures a hint shows, and the screen's own load, update and drawing.
// CHGuide is the real screen; tests put a recording one in its place.
#pragma once

#include <cstdint>

#include "engine/core/math/Vector3.h"

namespace Zaviz {
class PNode;
class PTexture;
} // namespace Zaviz

// A node that one group of hints hangs from, a copy of an anchor template.
class IGuideHudAnchor {
public:
    virtual ~IGuideHudAnchor() = default;
    // The node the hints are attached under; null on a screen without scene.
    virtual Zaviz::PNode* GetNode() = 0;
};

// A ready copy of a slot template: one hint on screen.
class IGuideHudSlot {
public:
    virtual ~IGuideHudSlot() = default;
    virtual void SetVisible(bool visible) = 0;
    virtual void SetText(const char* text) = 0;
    // Null clears the texture.
    virtual void SetIconTexture(Zaviz::PTexture* texture) = 0;
    virtual void SetGestureTexture(Zaviz::PTexture* texture) = 0;
    virtual void SetIconVisible(bool visible) = 0;
    virtual void SetGestureVisible(bool visible) = 0;
    virtual void SetSelectionVisible(bool visible) = 0;
    // The template's width (x) and height (z), both positive.
    virtual Vector3 GetSize() const = 0;
    // Relative to the anchor it hangs from; x to the right, z up.
    virtual void SetPosition(const Vector3& position) = 0;
    virtual void AttachTo(IGuideHudAnchor* anchor) = 0;
    virtual void Detach() = 0;
    // 0 transparent .. 1 opaque, text and pictures alike.
    virtual void SetAlpha(float alpha) = 0;
};

class IGuideHud {
public:
    virtual ~IGuideHud() = default;

    // False when the screen's scene cannot be loaded; the guide then shows
    // nothing, but runs.
    virtual bool LoadHud() = 0;
    virtual void UnloadHud() = 0;
    // Once a frame, after the guide's own update.
    virtual void UpdateHud() = 0;
    virtual void RenderHud() = 0;
    virtual void SetHudVisible(bool visible) = 0;

    // A free copy of the slot layout's template, visible at alpha 1; null
    // when all copies of that layout are on screen (the caller logs it).
    virtual IGuideHudSlot* TakeSlotInstance(int32_t slotLayout) = 0;
    virtual void ReleaseSlotInstance(IGuideHudSlot* slot) = 0;
    // A free anchor node placed where the anchor's template is; null when
    // all of them are taken (the caller logs it).
    virtual IGuideHudAnchor* TakeAnchorInstance(int32_t anchor) = 0;
    virtual void ReleaseAnchorInstance(IGuideHudAnchor* anchor) = 0;
    virtual void SetAnchorPosition(IGuideHudAnchor* anchor, const Vector3& position) = 0;
    // Where the anchor's template places it.
    virtual Vector3 GetAnchorTemplatePosition(IGuideHudAnchor* anchor) = 0;

    // The gesture's picture for the command's input; iconReplaced says
    // whether the picture already shows the input, so that the icon is not
    // drawn beside it.
    virtual Zaviz::PTexture* GetGestureTexture(int32_t gesture, int32_t command, bool& iconReplaced) = 0;
    virtual Zaviz::PTexture* GetCommandIconTexture(int32_t command) = 0;
};
