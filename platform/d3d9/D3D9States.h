// Render states, sampler states and their values, primitive types and the
// vertex-declaration element of the memory-backed device. Values that the
// render interface sends as numbers keep the published numbering.
#pragma once

#include <cstdint>

// Values are sparse and end at 209, so a table indexed by state needs kD3D9RenderStateLimit slots,
// gaps included. A state added above BlendOpAlpha must raise that limit too.
enum class D3D9RenderState : uint32_t {
    ZEnable = 7,
    FillMode = 8,
    ShadeMode = 9,
    ZWriteEnable = 14,
    AlphaTestEnable = 15,
    LastPixel = 16,
    SrcBlend = 19,
    DestBlend = 20,
    CullMode = 22,
    ZFunc = 23,
    AlphaRef = 24,
    AlphaFunc = 25,
    DitherEnable = 26,
    AlphaBlendEnable = 27,
    FogEnable = 28,
    SpecularEnable = 29,
    StencilEnable = 52,
    StencilFail = 53,
    StencilZFail = 54,
    StencilPass = 55,
    StencilFunc = 56,
    StencilRef = 57,
    StencilMask = 58,
    StencilWriteMask = 59,
    TextureFactor = 60,
    Lighting = 137,
    NormalizeNormals = 143,
    PointSize = 154, // float bits
    PointSpriteEnable = 156,
    ColorWriteEnable = 168,
    BlendOp = 171,
    ScissorTestEnable = 174,
    SlopeScaleDepthBias = 175, // float bits
    AdaptiveTessX = 180,       // vendor hacks ride on these four
    AdaptiveTessY = 181,
    AdaptiveTessZ = 182,
    AdaptiveTessW = 183,
    TwoSidedStencilMode = 185,
    CcwStencilFail = 186,
    CcwStencilZFail = 187,
    CcwStencilPass = 188,
    CcwStencilFunc = 189,
    BlendFactor = 193,
    DepthBias = 195, // float bits
    SeparateAlphaBlendEnable = 206,
    SrcBlendAlpha = 207,
    DestBlendAlpha = 208,
    BlendOpAlpha = 209,
};
// One past the highest render state value.
constexpr uint32_t kD3D9RenderStateLimit = 210;

enum class D3D9SamplerState : uint32_t {
    AddressU = 1,
    AddressV = 2,
    AddressW = 3,
    BorderColor = 4,
    MagFilter = 5,
    MinFilter = 6,
    MipFilter = 7,
    // The value is the bit pattern of a float, not an integer, so it has to be reinterpreted
    // rather than converted.
    MipMapLodBias = 8,
    MaxMipLevel = 9,
    MaxAnisotropy = 10,
    SrgbTexture = 11,
};
// One past SrgbTexture (11). States start at 1, so slot 0 of a table of this size has no state.
constexpr uint32_t kD3D9SamplerStateLimit = 12;

// Value minus 1 is a bit mask of less (1), equal (2) and greater (4): LessEqual gives 4 - 1 = 3 =
// 1 | 2, and NotEqual gives 6 - 1 = 5 = 1 | 4.
enum class D3D9Cmp : uint32_t {
    Never = 1,
    Less = 2,
    Equal = 3,
    LessEqual = 4,
    Greater = 5,
    NotEqual = 6,
    GreaterEqual = 7,
    Always = 8,
};

// From SrcColor to InvDestColor an odd value is a plain factor and the next even one its inverse.
// The blend factor pair turns this round (14 plain, 15 inverse), so parity alone does not tell
// them apart.
enum class D3D9Blend : uint32_t {
    Zero = 1,
    One = 2,
    SrcColor = 3,
    InvSrcColor = 4,
    SrcAlpha = 5,
    InvSrcAlpha = 6,
    DestAlpha = 7,
    InvDestAlpha = 8,
    DestColor = 9,
    InvDestColor = 10,
    SrcAlphaSat = 11,
    BlendFactor = 14,
    InvBlendFactor = 15,
};

enum class D3D9BlendOp : uint32_t {
    Add = 1,
    Subtract = 2,
    RevSubtract = 3,
    Min = 4,
    Max = 5,
};

enum class D3D9Fill : uint32_t {
    Point = 1,
    Wireframe = 2,
    Solid = 3,
};

// Names the winding that is dropped, not the one that is kept: CW removes clockwise triangles.
enum class D3D9Cull : uint32_t {
    None = 1,
    CW = 2,
    CCW = 3,
};

// The Sat forms stop at the ends of the stencil range, while Incr and Decr wrap round.
enum class D3D9StencilOp : uint32_t {
    Keep = 1,
    Zero = 2,
    Replace = 3,
    IncrSat = 4,
    DecrSat = 5,
    Invert = 6,
    Incr = 7,
    Decr = 8,
};

enum class D3D9TextureAddress : uint32_t {
    Wrap = 1,
    Mirror = 2,
    Clamp = 3,
    Border = 4,
    MirrorOnce = 5,
};

// The kind decides how many vertices n primitives take: 3n for a triangle list but n + 2 for a
// strip or fan, so 10 triangles need 30 or 12.
enum class D3D9PrimitiveType : uint32_t {
    PointList = 1,
    LineList = 2,
    LineStrip = 3,
    TriangleList = 4,
    TriangleStrip = 5,
    TriangleFan = 6,
};

// Flags of SetStreamSourceFreq.
namespace D3D9StreamSource {
// Combined with the instance count in the low bits: 0x40000064 on the geometry stream draws 100
// instances.
constexpr uint32_t IndexedData = 0x40000000;
// Combined with the step rate in the low bits: 0x80000001 moves the stream on once per instance.
constexpr uint32_t InstanceData = 0x80000000;
} // namespace D3D9StreamSource

// One byte wide, as are the method and usage enums, because D3D9VertexElement stores all three in
// its 8 bytes.
enum class D3D9DeclType : uint8_t {
    Float1 = 0,
    Float2 = 1,
    Float3 = 2,
    Float4 = 3,
    Color = 4,
    UByte4 = 5,
    Short2 = 6,
    Short4 = 7,
    UByte4N = 8,
    Short2N = 9,
    Short4N = 10,
    UShort2N = 11,
    UShort4N = 12,
    UDec3 = 13,
    Dec3N = 14,
    Float16_2 = 15,
    Float16_4 = 16,
    Unused = 17,
};
// Bytes of one element of a declaration type (0 for Unused).
uint32_t D3D9DeclTypeSize(D3D9DeclType type);

enum class D3D9DeclMethod : uint8_t {
    Default = 0,
};

enum class D3D9DeclUsage : uint8_t {
    Position = 0,
    BlendWeight = 1,
    BlendIndices = 2,
    Normal = 3,
    PSize = 4,
    TexCoord = 5,
    Tangent = 6,
    Binormal = 7,
    TessFactor = 8,
    PositionT = 9,
    Color = 10,
    Fog = 11,
    Depth = 12,
    Sample = 13,
};
// One past Sample (13), so it must grow with the enum.
constexpr uint32_t kD3D9DeclUsageCount = 14;

// One element of a vertex declaration; an array of them ends with
// kD3D9DeclEnd.
struct D3D9VertexElement {
    // The field order and widths are the layout: 2 + 2 + 1 + 1 + 1 + 1 = 8 bytes without padding.
    uint16_t stream = 0;
    uint16_t offset = 0;
    D3D9DeclType type = D3D9DeclType::Float1;
    D3D9DeclMethod method = D3D9DeclMethod::Default;
    D3D9DeclUsage usage = D3D9DeclUsage::Position;
    uint8_t usageIndex = 0;
};
static_assert(sizeof(D3D9VertexElement) == 8, "a vertex element is 8 bytes");

// Stream 0xFF with type Unused marks the end. An array carries no length of its own, so a walk
// over one relies on meeting this element.
constexpr D3D9VertexElement kD3D9DeclEnd = {
    0xFF, 0, D3D9DeclType::Unused, D3D9DeclMethod::Default, D3D9DeclUsage::Position, 0};

// Looks at the stream and type alone; the other fields of an end mark may hold anything.
inline bool D3D9IsDeclEnd(const D3D9VertexElement& element)
{
    return element.stream == 0xFF && element.type == D3D9DeclType::Unused;
}
