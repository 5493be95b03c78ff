// The selector's HUD, one set for the whole game, made as the game area
// loads and released as it unloads: the screen "HSelector" (the cursor, the
// magnifier's zone and frame, the lamp and the icons' root) and the screen
// "HSelectorUV" (the lamp's handle, drawn between the lamp's two passes),
// the lamp's mask texture, a 1 x 1 blank mask, the magnifier's camera and
// the render targets 7 (colour) and 8 (depth) it draws into.
#pragma once

#include "framework/media/KdResourceUserInterface.h"

namespace Zaviz {
class PCameraNode;
class PDatabase;
class PNode;
class PRenderNode;
class PShaderInstance;
class PTexture;
} // namespace Zaviz

// Rendered at 1280 by 1280 as every HUD, so that its camera shows the
// virtual screen a unit a pixel: the cursor is drawn where it picks.
class CHSelector : public KdResourceUserInterface {
public:
    CHSelector() : KdResourceUserInterface("HSelector", 0, 1280, 1280) {}
};

// Draws its own scene, through its camera at its size, on the UI manager's
// render interface, rather than through the UI manager's screen pass.
class CHSelectorUV : public KdResourceUserInterface {
public:
    static constexpr int32_t kWidth = 1280;
    static constexpr int32_t kHeight = 720;
    CHSelectorUV() : KdResourceUserInterface("HSelectorUV", 0, kWidth, kHeight) {}
    void Render() override;
};

class CSelectorHud {
public:
    static constexpr int32_t kColourTarget = 7;
    static constexpr int32_t kDepthTarget = 8;

    CSelectorHud() = default;
    ~CSelectorHud();
    CSelectorHud(const CSelectorHud&) = delete;
    CSelectorHud& operator=(const CSelectorHud&) = delete;

    // The HUD every selector uses; null while none is made.
    static CSelectorHud* Get() { return s_current; }
    static void SetCurrent(CSelectorHud* hud) { s_current = hud; }
    // Loads both screens, binds them and takes the render engine's targets
    // 7 and 8; a screen that cannot be loaded is logged and its nodes stay
    // missing. The HUD becomes the current one.
    static void Create();
    // Unbinds the current HUD, releases both screens and forgets it.
    static void Destroy();

    // Finds the nodes in the two scenes (either may be null), switches them
    // to the cursor alone, takes the lamp's mask (from "UVLampMask.ZAVZ"
    // when loaded, else from the HSelector scene), sets the magnified
    // zone's scale and offset, and makes the magnifier's camera and the
    // blank mask in the HSelector scene.
    void Bind(Zaviz::PDatabase* selector, Zaviz::PDatabase* uv, Zaviz::PTexture* colourTarget,
              Zaviz::PTexture* depthTarget);
    // Deletes the blank mask and the camera and forgets every node.
    void Unbind();

    // The shared nodes (null when the scene lacks them).
    Zaviz::PRenderNode* normalNode = nullptr;
    Zaviz::PRenderNode* magnifyZone = nullptr;
    Zaviz::PRenderNode* magnifyNode = nullptr;
    Zaviz::PRenderNode* uvLampNode = nullptr;
    Zaviz::PShaderInstance* normalShader = nullptr;
    Zaviz::PShaderInstance* magnifyZoneShader = nullptr;
    Zaviz::PShaderInstance* magnifyNodeShader = nullptr;
    Zaviz::PNode* iconRoot = nullptr;
    Zaviz::PNode* uvLampHandle = nullptr;
    Zaviz::PTexture* uvLampMask = nullptr;
    Zaviz::PTexture* blankMask = nullptr;
    Zaviz::PCameraNode* magnifyCamera = nullptr;
    Zaviz::PTexture* colourTarget = nullptr;
    Zaviz::PTexture* depthTarget = nullptr;
    CHSelector* selectorScreen = nullptr;
    CHSelectorUV* uvScreen = nullptr;

private:
    static inline CSelectorHud* s_current = nullptr;
};
