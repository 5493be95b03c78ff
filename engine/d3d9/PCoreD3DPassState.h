// A block of Direct3D render states: what a shader pass sets, what the
// immediate setters leave as the default for passes to return to, and what
// the device was last sent. Also the tables that turn the engine's render
// state codes into Direct3D values.
#pragma once

#include <cstdint>

namespace Zaviz {

struct PCoreD3DPassState {
    // Stencil function and operations of one face, in this order.
    enum StencilSlot : uint32_t {
        kStencilFunction,
        kStencilFail,
        kStencilDepthFail,
        kStencilPass,
        kStencilSlotCount
    };
    // Stencil modes.
    static constexpr uint32_t kStencilNone = 0;
    static constexpr uint32_t kStencilOneSided = 1;
    static constexpr uint32_t kStencilTwoSided = 2;

    uint32_t alphaFunction = 8; // ALWAYS
    float alphaReference = 0.0f;
    uint32_t sourceBlend = 2;      // ONE
    uint32_t destinationBlend = 1; // ZERO
    uint32_t sourceAlphaBlend = 2;
    uint32_t destinationAlphaBlend = 1;
    uint32_t blendFactor = 0;    // ARGB
    uint32_t blendOperation = 1; // ADD
    uint32_t alphaBlendOperation = 1;
    uint32_t depthFunction = 4; // LESSEQUAL
    uint32_t cullMode = 1;      // NONE
    uint32_t stencilMode = kStencilNone;
    uint32_t frontStencil[kStencilSlotCount] = {8, 1, 1, 1}; // ALWAYS, KEEP, KEEP, KEEP
    uint32_t backStencil[kStencilSlotCount] = {8, 1, 1, 1};
    uint32_t stencilReference = 0;
    uint32_t stencilReadMask = 0xFFFFFFFFu;
    uint32_t stencilWriteMask = 0xFFFFFFFFu;
    float slopeScaledDepthBias = 0.0f;
    float depthBias = 0.0f;
    float pointSize = 1.0f;
    uint32_t pointSprites = 0;
    uint32_t fillMode = 3; // SOLID
    // Red 1, green 2, blue 4, alpha 8.
    uint32_t colourWriteMask = 15;
    bool alphaTestEnable = false;
    bool alphaToCoverageEnable = false;
    bool blendEnable = false;
    bool depthTestEnable = true;
    bool depthWriteEnable = true;
    bool stencilEnable = false;
    bool twoSidedStencil = false;
    bool depthBiasEnable = false;
    bool normalizeNormals = false;
    bool scissorTestEnable = false;
    bool separateAlphaBlend = false;
    bool depthBoundsEnable = false;
    float depthBoundsMaximum = 1.0f;
    float depthBoundsMinimum = 0.0f;

    // Engine code -> Direct3D value; false for a code past the table and
    // for the blend factors the device has no form of (the constant colour
    // and constant alpha ones).
    static bool deviceCompareFunction(uint32_t code, uint32_t& value);
    static bool deviceBlendFactor(uint32_t code, uint32_t& value);
    static bool deviceBlendOperation(uint32_t code, uint32_t& value);
    static bool deviceFillMode(uint32_t code, uint32_t& value);
    // Engine "CCW" culls what Direct3D calls clockwise, and the other way.
    static bool deviceCullMode(uint32_t code, uint32_t& value);
    static bool deviceStencilOperation(uint32_t code, uint32_t& value);

    // A colour of 0..1 components as a Direct3D ARGB word, each component
    // truncated to a byte and clamped.
    static uint32_t packColour(float red, float green, float blue, float alpha);
    // The alpha test reference as the device's byte: the reference x 255,
    // truncated, 0 to 255.
    static uint32_t alphaReferenceByte(float reference);
};

} // namespace Zaviz
