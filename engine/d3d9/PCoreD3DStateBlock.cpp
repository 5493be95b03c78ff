/*
 * Turns the engine's settings for one shader pass into the values Direct3D 9 expects, without
 * calling the device. Coded settings go through the lookup functions of PCoreD3DPassState, while
 * flags, masks and numbers are copied or packed directly. The result is built in a local block and
 * assigned to the member in one step at the end, beside the mask of groups the pass specifies.
 */
#include "engine/d3d9/PCoreD3DStateBlock.h"

#include "engine/render/shader/PShaderGroupPass.h"

namespace Zaviz {

namespace {

using Translate = bool (*)(uint32_t, uint32_t&);

// The sign is tested before the cast, since -1 would otherwise reach the table as 4294967295. The
// output is written only after a successful lookup, so the caller's initial value acts as the
// fallback.
void translate(Translate table, int32_t code, uint32_t& value)
{
    uint32_t translated = 0;
    if (code >= 0 && table(static_cast<uint32_t>(code), translated))
        value = translated;
}

void fillFace(const PStencilFace& face, uint32_t (&slots)[PCoreD3DPassState::kStencilSlotCount])
{
    translate(PCoreD3DPassState::deviceCompareFunction, face.func,
              slots[PCoreD3DPassState::kStencilFunction]);
    translate(PCoreD3DPassState::deviceStencilOperation, face.failOp, slots[PCoreD3DPassState::kStencilFail]);
    translate(PCoreD3DPassState::deviceStencilOperation, face.zFailOp,
              slots[PCoreD3DPassState::kStencilDepthFail]);
    translate(PCoreD3DPassState::deviceStencilOperation, face.zPassOp,
              slots[PCoreD3DPassState::kStencilPass]);
}

} // namespace

void PCoreD3DStateBlock::fillFromPass(const PShaderGroupPass& pass)
{
    // Bits above the sixteenth are dropped: 0x12345 becomes 0x2345.
    dirtyMask = pass.specified & 0xFFFFu;
    // Starting from a fresh block keeps values of an earlier fill from surviving where a code has
    // no translation.
    PCoreD3DPassState block;
    block.blendEnable = pass.blendEnable;
    translate(PCoreD3DPassState::deviceBlendFactor, pass.blendSourceColor, block.sourceBlend);
    translate(PCoreD3DPassState::deviceBlendFactor, pass.blendDestColor, block.destinationBlend);
    translate(PCoreD3DPassState::deviceBlendFactor, pass.blendSourceAlpha, block.sourceAlphaBlend);
    translate(PCoreD3DPassState::deviceBlendFactor, pass.blendDestAlpha, block.destinationAlphaBlend);
    block.blendFactor = PCoreD3DPassState::packColour(pass.blendColor[0], pass.blendColor[1],
                                                      pass.blendColor[2], pass.blendColor[3]);
    translate(PCoreD3DPassState::deviceBlendOperation, pass.blendEquationColor, block.blendOperation);
    translate(PCoreD3DPassState::deviceBlendOperation, pass.blendEquationAlpha, block.alphaBlendOperation);

    block.alphaTestEnable = pass.alphaTestEnable;
    block.alphaToCoverageEnable = pass.alphaToDitherEnable;
    translate(PCoreD3DPassState::deviceCompareFunction, pass.alphaTestFunc, block.alphaFunction);
    block.alphaReference = pass.alphaTestRef;

    block.depthTestEnable = pass.depthTestEnable;
    translate(PCoreD3DPassState::deviceCompareFunction, pass.depthTestFunc, block.depthFunction);
    block.depthWriteEnable = pass.depthMaskEnable;
    translate(PCoreD3DPassState::deviceCullMode, pass.cullFaceType, block.cullMode);

    // An out-of-range mode keeps the block's default. Both flags below derive from the stored
    // mode, so they must follow this test.
    if (pass.stencilMode >= 0 &&
        pass.stencilMode <= static_cast<int32_t>(PCoreD3DPassState::kStencilTwoSided))
        block.stencilMode = static_cast<uint32_t>(pass.stencilMode);
    block.stencilEnable = block.stencilMode != PCoreD3DPassState::kStencilNone;
    block.twoSidedStencil = block.stencilMode == PCoreD3DPassState::kStencilTwoSided;
    // Direct3D 9 shares one reference and one pair of masks between both faces, and the front face
    // supplies them.
    block.stencilReference = pass.front.ref;
    block.stencilReadMask = pass.front.mask;
    block.stencilWriteMask = pass.front.stencilMask;
    fillFace(pass.front, block.frontStencil);
    fillFace(pass.back, block.backStencil);

    block.depthBiasEnable = pass.polyOffsetEnable;
    block.slopeScaledDepthBias = pass.polyOffsetFactor;
    block.depthBias = pass.polyOffsetUnits;
    block.pointSize = pass.pointSize;
    block.pointSprites = pass.pointTexCoordMask;
    translate(PCoreD3DPassState::deviceFillMode, pass.polyFillType, block.fillMode);
    // Red is bit 0 and alpha bit 3, so red and alpha alone give 1 | 8 = 9.
    block.colourWriteMask = (pass.colorMaskRed ? 1u : 0u) | (pass.colorMaskGreen ? 2u : 0u) |
                            (pass.colorMaskBlue ? 4u : 0u) | (pass.colorMaskAlpha ? 8u : 0u);
    block.normalizeNormals = pass.normalizeEnable;
    state = block;
}

} // namespace Zaviz
