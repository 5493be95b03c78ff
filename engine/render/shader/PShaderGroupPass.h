// One pass of a shader group: its vertex and fragment programs, the render
// states it sets, the state groups it specifies at all (only those are
// applied), its render targets and the pass sets it belongs to. Every
// change adds one to the group's change counter, by which a render
// interface's shader knows to rebuild its device data.
#pragma once

#include <cstdint>

#include "engine/core/diagnostics/PResult.h"
#include "engine/render/PRenderInterface.h"

namespace Zaviz {

class PLinkHandler;
class PObject;
class PParser;
class PShaderGroup;
class PShaderProgram;
class PTexture;
struct PLookupTableEntry;

struct PStencilFace {
    int32_t func = 7;
    uint32_t ref = 0xFFFFFFFF;
    uint32_t mask = 0xFFFFFFFF;
    int32_t failOp = 0;
    int32_t zFailOp = 0;
    int32_t zPassOp = 0;
    uint32_t stencilMask = 0xFFFFFFFF;
};

class PShaderGroupPass {
public:
    // State-group bits of `specified`.
    static constexpr uint32_t kBlend = 0x1;
    static constexpr uint32_t kAlphaTest = 0x2;
    static constexpr uint32_t kDepthTest = 0x4;
    static constexpr uint32_t kDepthMask = 0x8;
    static constexpr uint32_t kCullFace = 0x10;
    static constexpr uint32_t kPolygonFill = 0x20;
    static constexpr uint32_t kPolygonOffset = 0x40;
    static constexpr uint32_t kColorMask = 0x80;
    static constexpr uint32_t kStencil = 0x100;
    static constexpr uint32_t kPointSize = 0x200;
    static constexpr uint32_t kPointTexCoordMask = 0x400;
    static constexpr uint32_t kNormalize = 0x800;
    static constexpr uint32_t kLineWidth = 0x1000;
    static constexpr uint32_t kBlendColor = 0x2000;
    static constexpr uint32_t kAlphaToDither = 0x4000;
    static constexpr uint32_t kBlendEquation = 0x8000;

    // Enumerations (written by name).
    enum Compare { NEVER, LESS, LEQUAL, EQUAL, GREATER, NOTEQUAL, GEQUAL, ALWAYS };
    enum BlendFactor {
        ZERO,
        ONE,
        SRC_COLOR,
        ONE_MINUS_SRC_COLOR,
        DST_COLOR,
        ONE_MINUS_DST_COLOR,
        SRC_ALPHA,
        ONE_MINUS_SRC_ALPHA,
        DST_ALPHA,
        ONE_MINUS_DST_ALPHA,
        CONSTANT_COLOR,
        ONE_MINUS_CONSTANT_COLOR,
        CONSTANT_ALPHA,
        ONE_MINUS_CONSTANT_ALPHA,
        SRC_ALPHA_SATURATE
    };
    enum BlendEquation { ADD, SUBTRACT, REVERSE_SUBTRACT, MIN, MAX };
    enum Cull { CULL_NONE, CCW, CW };
    enum Fill { POINT, LINE, SOLID };
    enum StencilOp { KEEP, STENCIL_ZERO, REPLACE, INCR_NO_WRAP, DECR_NO_WRAP, INCR_WRAP, DECR_WRAP, INVERT };
    enum StencilMode { STENCIL_NONE, STENCILTEST, TWOSIDEDSTENCILTEST };

    static constexpr uint32_t kRenderTargetCount = 5;
    static constexpr uint32_t kDepthTargetIndex = 4;

    // Defaults, specified 0; the group pointer is kept.
    void initPassDefaults();

    // --- Setters: store, set the group's bit, bump the counter; 0 ------------
    PResult setBlend(bool enable, int32_t source, int32_t destination);
    PResult setSeparateBlend(bool enable, int32_t sourceColor, int32_t destinationColor, int32_t sourceAlpha,
                             int32_t destinationAlpha);
    PResult setBlendColor(float red, float green, float blue, float alpha);
    PResult setAlphaTest(bool enable, int32_t function, float reference);
    PResult setAlphaToDither(bool enable, int32_t level);
    PResult setBlendEquation(int32_t colour, int32_t alpha);
    PResult setDepthTest(bool enable, int32_t function);
    PResult setDepthMask(bool enable);
    PResult setCullFace(int32_t cull);
    PResult setPolygonFill(int32_t fill);
    PResult setPolygonOffset(bool enable, float factor, float units);
    PResult setColorMask(bool red, bool green, bool blue, bool alpha);
    PResult setTwoSidedStencil(bool enable, const PStencilFace& front, const PStencilFace& back);
    // The back face becomes a copy of the front.
    PResult setStencil(bool enable, const PStencilFace& face);
    PResult setPointSize(float size);
    PResult setPointTexCoordMask(uint32_t mask);
    PResult setNormalize(bool enable);
    PResult setLineWidth(float width);
    PResult setClearMask(uint32_t mask);
    // Also recomputes the group's pass mask.
    PResult setPassConfigMask(uint32_t mask);

    // Render targets: the texture is linked through the handler with the
    // owner as link owner; face and mip are stored only when that succeeds.
    // 3 for a colour index above 3.
    PResult setColorTarget(PObject* owner, uint32_t index, PTexture* texture, uint32_t face, uint32_t mip,
                           PLinkHandler* handler);
    PResult clearColorTarget(uint32_t index);
    PResult getColorTarget(uint32_t index, PRenderTargetReference* target) const;
    PResult setDepthTarget(PObject* owner, PTexture* texture, uint32_t face, uint32_t mip,
                           PLinkHandler* handler);
    PResult clearDepthTarget();
    PResult getDepthTarget(PRenderTargetReference* target) const;
    PResult setVertexProgram(PObject* owner, PShaderProgram* program, PLinkHandler* handler);
    PResult setFragmentProgram(PObject* owner, PShaderProgram* program, PLinkHandler* handler);

    // Clear one state group's bit (values stay) and bump the counter.
    void clearSpecified(uint32_t bits);
    void clearBlend() { clearSpecified(kBlend); }
    void clearBlendColor() { clearSpecified(kBlendColor); }
    void clearAlphaTest() { clearSpecified(kAlphaTest); }
    void clearAlphaToDither() { clearSpecified(kAlphaToDither); }
    void clearBlendEquation() { clearSpecified(kBlendEquation); }
    void clearDepthTest() { clearSpecified(kDepthTest); }
    void clearDepthMask() { clearSpecified(kDepthMask); }
    void clearCullFace() { clearSpecified(kCullFace); }
    void clearPolygonFill() { clearSpecified(kPolygonFill); }
    void clearPolygonOffset() { clearSpecified(kPolygonOffset); }
    void clearColorMask() { clearSpecified(kColorMask); }
    void clearTwoSidedStencil() { clearSpecified(kStencil); }
    void clearStencil() { clearSpecified(kStencil); }
    void clearPointSize() { clearSpecified(kPointSize); }
    void clearPointTexCoordMask() { clearSpecified(kPointTexCoordMask); }
    void clearNormalize() { clearSpecified(kNormalize); }
    void clearLineWidth() { clearSpecified(kLineWidth); }

    // Copies programs, states and targets onto the destination through the
    // handler, with the destination's group as owner.
    PResult copyPassStates(PShaderGroupPass* destination, PLinkHandler* handler) const;
    PResult releasePassLinks(PObject* owner);
    // SHADERGROUPPASS, with the group as link owner.
    PResult loadPass(PParser* parser);
    PResult savePass(PParser* parser) const;

    static PClassDescriptor* passClass();
    // The enumeration tables, for reading and writing by name.
    static const PLookupTableEntry* compareNames();
    static const PLookupTableEntry* blendFactorNames();
    static const PLookupTableEntry* blendEquationNames();
    static const PLookupTableEntry* cullNames();
    static const PLookupTableEntry* fillNames();
    static const PLookupTableEntry* stencilOpNames();
    static const PLookupTableEntry* stencilModeNames();

    uint32_t passConfigMask = 1;
    uint32_t specified = 0;
    PShaderGroup* group = nullptr;
    PShaderProgram* vertexProgram = nullptr;
    PShaderProgram* fragmentProgram = nullptr;
    bool blendEnable = false;
    int32_t blendSourceColor = SRC_ALPHA;
    int32_t blendDestColor = ONE_MINUS_SRC_ALPHA;
    int32_t blendSourceAlpha = SRC_ALPHA;
    int32_t blendDestAlpha = ONE_MINUS_SRC_ALPHA;
    float blendColor[4] = {0, 0, 0, 0};
    int32_t blendEquationColor = ADD;
    int32_t blendEquationAlpha = ADD;
    bool alphaTestEnable = false;
    int32_t alphaTestFunc = ALWAYS;
    float alphaTestRef = 0;
    bool alphaToDitherEnable = false;
    int32_t alphaToDitherLevel = 1;
    bool depthTestEnable = false;
    int32_t depthTestFunc = LESS;
    bool depthMaskEnable = true;
    int32_t cullFaceType = CULL_NONE;
    int32_t polyFillType = SOLID;
    bool polyOffsetEnable = false;
    float polyOffsetFactor = 0;
    float polyOffsetUnits = 0;
    bool colorMaskRed = true;
    bool colorMaskGreen = true;
    bool colorMaskBlue = true;
    bool colorMaskAlpha = true;
    int32_t stencilMode = STENCIL_NONE;
    PStencilFace front;
    PStencilFace back;
    float pointSize = 1;
    uint32_t pointTexCoordMask = 0;
    PRenderTargetReference renderTargets[kRenderTargetCount];
    uint32_t renderTargetMask = 0;
    uint32_t clearMask = 0;
    bool normalizeEnable = false;
    float lineWidth = 1;

private:
    void changed();
    PResult setTarget(PObject* owner, uint32_t index, PTexture* texture, uint32_t face, uint32_t mip,
                      PLinkHandler* handler);
};

} // namespace Zaviz
