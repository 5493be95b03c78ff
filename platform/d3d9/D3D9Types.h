// Small value types shared by the memory-backed Direct3D-9-like device:
// result codes, pixel formats, pools, usages, rectangles, boxes, locks,
// display modes, capabilities and the presentation parameters. Values that
// callers compare with published constants (FOURCC formats, usage and lock
// bits, capability bits) keep those numbers.
#pragma once

#include <cstdint>

// Negative values are failures, as with the platform's HRESULTs.
enum class D3D9Result : int32_t {
    Ok = 0,
    DeviceLost = -2005530520,     // the device was lost; present and draws do nothing
    DeviceNotReset = -2005530519, // the device can be reset now
    InvalidCall = -2005530516,    // bad arguments
    NotAvailable = -2005530518,   // format, device type or multisample type not supported
    OutOfMemory = -2147024882,
    NotFound = -2005530522,     // a registry value or item that is not there
    Fail = -2147467259,         // an injected or general failure
    CompileError = -2005529767, // shader text the compiler does not understand
};

inline bool D3D9Succeeded(D3D9Result result)
{
    return static_cast<int32_t>(result) >= 0;
}
inline bool D3D9Failed(D3D9Result result)
{
    return static_cast<int32_t>(result) < 0;
}

constexpr uint32_t D3D9FourCC(char a, char b, char c, char d)
{
    return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
           static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24;
}

enum class D3D9Format : uint32_t {
    Unknown = 0,
    A8R8G8B8 = 21,
    X8R8G8B8 = 22,
    R5G6B5 = 23,
    X1R5G5B5 = 24,
    A1R5G5B5 = 25,
    A4R4G4B4 = 26,
    A8 = 28,
    G16R16 = 34,
    A16B16G16R16 = 36,
    A8L8 = 51,
    V8U8 = 60,
    Q8W8V8U8 = 63,
    D32 = 71,
    D24S8 = 75,
    D16 = 80,
    L16 = 81,
    Index16 = 101,
    Index32 = 102,
    R16F = 111,
    G16R16F = 112,
    A16B16G16R16F = 113,
    R32F = 114,
    G32R32F = 115,
    A32B32G32R32F = 116,
    DXT1 = D3D9FourCC('D', 'X', 'T', '1'),
    DXT3 = D3D9FourCC('D', 'X', 'T', '3'),
    DXT5 = D3D9FourCC('D', 'X', 'T', '5'),
    // Vendor formats probed by the render interface.
    ATOC = 0x434F5441,       // alpha to coverage
    NullTarget = 0x4C4C554E, // "NULL": a render target without memory
    NVDB = 0x4244564E,       // depth bounds test
};

// Layout of one format in memory: a block of blockWidth x blockHeight
// pixels takes blockBytes (1 x 1 for every format but the DXT ones).
struct D3D9FormatLayout {
    uint32_t blockBytes = 0;
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
};
// Zero blockBytes for formats that hold no pixels (Unknown, the vendor probes).
D3D9FormatLayout D3D9GetFormatLayout(D3D9Format format);
// Bytes of one pixel of an uncompressed format (0 for Unknown and the block formats).
uint32_t D3D9BytesPerPixel(D3D9Format format);
bool D3D9IsDepthFormat(D3D9Format format);
// Back buffers hold 32-bit colour: X8R8G8B8 or A8R8G8B8.
bool D3D9IsBackBufferFormat(D3D9Format format);

enum class D3D9DeviceType : int32_t {
    Hardware = 1,
    Reference = 2,
};

enum class D3D9PresentInterval : int32_t {
    Immediate,
    One,
    Two,
    Three,
    Four,
};

enum class D3D9Filter : int32_t {
    None = 0,
    Point = 1,
    Linear = 2,
    Anisotropic = 3,
};

enum class D3D9Pool : uint32_t {
    Default = 0,
    Managed = 1,
    SystemMem = 2,
    Scratch = 3,
};

enum class D3D9ResourceType : uint32_t {
    Surface = 1,
    Volume = 2,
    Texture = 3,
    VolumeTexture = 4,
    CubeTexture = 5,
    VertexBuffer = 6,
    IndexBuffer = 7,
};

// The value is the sample count (NonMaskable aside).
enum class D3D9MultisampleType : uint32_t {
    None = 0,
    NonMaskable = 1,
    Two = 2,
    Four = 4,
    Six = 6,
    Eight = 8,
    Sixteen = 16,
};

namespace D3D9Usage {
constexpr uint32_t RenderTarget = 0x1;
constexpr uint32_t DepthStencil = 0x2;
constexpr uint32_t WriteOnly = 0x8;
constexpr uint32_t Dynamic = 0x200;
constexpr uint32_t AutoGenMipmap = 0x400;
} // namespace D3D9Usage

namespace D3D9Lock {
constexpr uint32_t ReadOnly = 0x10;
constexpr uint32_t NoOverwrite = 0x1000;
constexpr uint32_t Discard = 0x2000;
constexpr uint32_t NoDirtyUpdate = 0x8000;
} // namespace D3D9Lock

namespace D3D9Clear {
constexpr uint32_t Target = 0x1;
constexpr uint32_t ZBuffer = 0x2;
constexpr uint32_t Stencil = 0x4;
} // namespace D3D9Clear

enum class D3D9CubeFace : uint32_t {
    PositiveX = 0,
    NegativeX,
    PositiveY,
    NegativeY,
    PositiveZ,
    NegativeZ,
};

// A colour packed as A<<24 | R<<16 | G<<8 | B.
constexpr uint32_t D3D9ColorArgb(uint32_t a, uint32_t r, uint32_t g, uint32_t b)
{
    return (a & 0xFFu) << 24 | (r & 0xFFu) << 16 | (g & 0xFFu) << 8 | (b & 0xFFu);
}

// Pixels from left/top (inclusive) to right/bottom (exclusive).
struct D3D9Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct D3D9Point {
    int32_t x = 0;
    int32_t y = 0;
};

// Texels from left/top/front (inclusive) to right/bottom/back (exclusive).
struct D3D9Box {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t front = 0;
    uint32_t back = 0;
};

struct D3D9LockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};

struct D3D9LockedBox {
    int32_t rowPitch = 0;
    int32_t slicePitch = 0;
    void* bits = nullptr;
};

struct D3D9Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

struct D3D9DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    D3D9Format format = D3D9Format::Unknown;
};

struct D3D9PresentParameters {
    uint32_t backBufferWidth = 0;
    uint32_t backBufferHeight = 0;
    D3D9Format backBufferFormat = D3D9Format::X8R8G8B8;
    uint32_t backBufferCount = 1;
    bool multisample = false;
    bool swapDiscard = true;
    bool windowed = true;
    bool autoDepthStencil = false;
    D3D9PresentInterval presentInterval = D3D9PresentInterval::Immediate;
};

struct D3D9CreationParameters {
    uint32_t adapterOrdinal = 0;
    D3D9DeviceType deviceType = D3D9DeviceType::Hardware;
    uintptr_t focusWindow = 0;
    uint32_t behaviorFlags = 0;
};

struct D3D9SurfaceDesc {
    D3D9Format format = D3D9Format::Unknown;
    D3D9ResourceType type = D3D9ResourceType::Surface;
    uint32_t usage = 0;
    D3D9Pool pool = D3D9Pool::Default;
    D3D9MultisampleType multiSampleType = D3D9MultisampleType::None;
    uint32_t multiSampleQuality = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct D3D9VolumeDesc {
    D3D9Format format = D3D9Format::Unknown;
    uint32_t usage = 0;
    D3D9Pool pool = D3D9Pool::Default;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 0;
};

struct D3D9BufferDesc {
    D3D9Format format = D3D9Format::Unknown; // Index16/Index32 for index buffers
    D3D9ResourceType type = D3D9ResourceType::VertexBuffer;
    uint32_t usage = 0;
    D3D9Pool pool = D3D9Pool::Default;
    uint32_t size = 0;
    uint32_t fvf = 0;
};

// Bits of D3D9Caps::declTypes: which vertex element types streams may use.
namespace D3D9DeclTypeCaps {
constexpr uint32_t UByte4 = 0x1;
constexpr uint32_t UByte4N = 0x2;
constexpr uint32_t Short2N = 0x4;
constexpr uint32_t Short4N = 0x8;
constexpr uint32_t UShort2N = 0x10;
constexpr uint32_t UShort4N = 0x20;
constexpr uint32_t UDec3 = 0x40;
constexpr uint32_t Dec3N = 0x80;
constexpr uint32_t Float16_2 = 0x100;
constexpr uint32_t Float16_4 = 0x200;
constexpr uint32_t All = 0x3FF;
} // namespace D3D9DeclTypeCaps

namespace D3D9Caps2Bits {
constexpr uint32_t CanAutoGenMipmap = 0x40000000;
}
namespace D3D9DevCaps2Bits {
constexpr uint32_t VertexElementsCanShareStreamOffset = 0x40;
}

// The capabilities a device reports; the stand-in's adapter sets them.
struct D3D9Caps {
    D3D9DeviceType deviceType = D3D9DeviceType::Hardware;
    uint32_t adapterOrdinal = 0;
    uint32_t caps2 = D3D9Caps2Bits::CanAutoGenMipmap;
    uint32_t devCaps2 = D3D9DevCaps2Bits::VertexElementsCanShareStreamOffset;
    uint32_t declTypes = D3D9DeclTypeCaps::All;
    uint32_t maxTextureWidth = 4096;
    uint32_t maxTextureHeight = 4096;
    uint32_t maxVolumeExtent = 512;
    uint32_t maxStreams = 16;
    uint32_t maxSimultaneousTextures = 16;
    uint32_t numSimultaneousRTs = 4;
    uint32_t vertexShaderVersion = 0xFFFE0300; // vs_3_0
    uint32_t pixelShaderVersion = 0xFFFF0300;  // ps_3_0
    uint32_t maxVertexShaderConst = 256;
};
