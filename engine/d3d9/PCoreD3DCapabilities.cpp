/*
 * Asks Direct3D 9 which formats the device accepts and keeps the answers in one process-wide table
 * that the static getters read. A probe fills it once: it narrows the vertex element types by the
 * device's declaration caps, then tries the texel format rows for textures and for render targets,
 * and tests a few special formats on the way. Before a probe, and after resetProbes, the getters
 * give empty rows, the initial element types and false. The published device and window surfaces
 * share the table but are set by publish, apart from probing.
 */
#include "engine/d3d9/PCoreD3DCapabilities.h"

#include <algorithm>
#include <iterator>

#include "engine/core/diagnostics/PPrint.h"
#include "platform/d3d9/D3D9Object.h"

namespace Zaviz {

namespace {

using F = D3D9Format;
using T = D3D9DeclType;

// Rows in probing order; a format with two rows (u5551) takes the first the
// device accepts.
const PCoreD3DTexelFormatRow kTexelFormats[PCoreD3DCapabilities::kTexelFormatRowCount] = {
    {0, F::A8, 0},
    {1, F::Unknown, 0},
    {2, F::A8L8, 0},
    {3, F::V8U8, 0},
    {4, F::L16, 0},
    {5, F::Unknown, 0},
    {6, F::G16R16, 0},
    {9, F::R5G6B5, 0},
    {10, F::A8R8G8B8, 0},
    {11, F::Unknown, 0},
    {14, F::A8R8G8B8, 0},
    {15, F::Unknown, 0},
    {16, F::A8R8G8B8, 0},
    {17, F::Unknown, 0},
    {22, F::DXT1, 0},
    {23, F::DXT3, 0},
    {24, F::DXT5, 0},
    {7, F::A1R5G5B5, 0},
    {7, F::X1R5G5B5, 0},
    {8, F::A4R4G4B4, 0},
    {13, F::Q8W8V8U8, 0},
    {12, F::A8R8G8B8, 0},
    {31, F::D16, 0},
    {32, F::D24S8, 0},
    {31, F::D16, 0},
    {32, F::D24S8, 0},
    {33, F::D32, 0},
    {25, F::A16B16G16R16F, 0},
    {26, F::A32B32G32R32F, 0},
    {27, F::R16F, 0},
    {28, F::R32F, 0},
    {29, F::G16R16F, 0},
    {30, F::G32R32F, 0},
    {20, F::A16B16G16R16, 0},
};

// By engine data type: float..float4, uint..uint4, short..short4,
// ushort..ushort4, uchar..uchar4, int..int4, half..half4, char, float3x4,
// float4x4, 11_11_10, shortun..shortun4, NULL.
const T kInitialElementTypes[PCoreD3DCapabilities::kVertexElementTypeCount] = {
    T::Float1,   T::Float2,   T::Float3,  T::Float4,    T::Unused,    T::Unused,    T::Unused,
    T::Unused,   T::Short2N,  T::Short2N, T::Short4N,   T::Short4N,   T::UShort2N,  T::UShort2N,
    T::UShort4N, T::UShort4N, T::Unused,  T::Unused,    T::Unused,    T::UByte4N,   T::Unused,
    T::Unused,   T::Unused,   T::Unused,  T::Float16_2, T::Float16_2, T::Float16_4, T::Float16_4,
    T::Unused,   T::Unused,   T::Unused,  T::Unused,    T::Short2,    T::Short2,    T::Short4,
    T::Short4,   T::Unused,
};

// Engine data types 12 and 13 (ushort, ushort2), 14 and 15 (ushort3, ushort4).
constexpr uint32_t kUShort = 12;
constexpr uint32_t kUShort3 = 14;

struct DeclTypeCap {
    uint32_t bit;
    T type;
};
const DeclTypeCap kDeclTypeCaps[] = {
    {D3D9DeclTypeCaps::UByte4, T::UByte4},       {D3D9DeclTypeCaps::UByte4N, T::UByte4N},
    {D3D9DeclTypeCaps::Short2N, T::Short2N},     {D3D9DeclTypeCaps::Short4N, T::Short4N},
    {D3D9DeclTypeCaps::UShort2N, T::UShort2N},   {D3D9DeclTypeCaps::UShort4N, T::UShort4N},
    {D3D9DeclTypeCaps::UDec3, T::UDec3},         {D3D9DeclTypeCaps::Dec3N, T::Dec3N},
    {D3D9DeclTypeCaps::Float16_2, T::Float16_2}, {D3D9DeclTypeCaps::Float16_4, T::Float16_4},
};

// Both caps arrays are indexed by engine format and elementTypes by engine data type. The three
// pointers are borrowed: nothing here adds or releases a reference.
struct Tables {
    PCoreD3DFormatCaps textures[PCoreD3DCapabilities::kFormatCapsCount];
    PCoreD3DFormatCaps renderTargets[PCoreD3DCapabilities::kFormatCapsCount];
    T elementTypes[PCoreD3DCapabilities::kVertexElementTypeCount];
    bool probed = false;
    bool alphaToCoverage = false;
    bool nullFormat = false;
    bool depthBounds = false;
    D3D9Device* device = nullptr;
    D3D9Surface* windowColour = nullptr;
    D3D9Surface* windowDepth = nullptr;

    Tables() { std::copy(std::begin(kInitialElementTypes), std::end(kInitialElementTypes), elementTypes); }
};

Tables& tables()
{
    // Never destroyed: interfaces may still ask while static objects go at exit.
    static Tables* const instance = new Tables;
    return *instance;
}

// Returned for an engine format out of range, so that the getters can hand out a reference in
// every case.
const PCoreD3DFormatCaps kEmptyCaps;

// Only an exact Ok counts. Direct3D 9 answers an autogen query with a different success code when
// the format works but its mipmaps cannot be generated, and that must read as a refusal.
bool accepts(D3D9Object* direct3D, D3D9Format adapterFormat, uint32_t usage, D3D9ResourceType type,
             D3D9Format format)
{
    return direct3D->CheckDeviceFormat(0, D3D9DeviceType::Hardware, adapterFormat, usage, type, format) ==
           D3D9Result::Ok;
}

// Sets every entry whose declaration type the device lacks to Unused, then fills the ushort
// entries from the signed types where it can. It edits the table in place, so it relies on
// starting from the initial types.
void adjustElementTypes(Tables& state, uint32_t declTypes)
{
    for (const DeclTypeCap& cap : kDeclTypeCaps) {
        if (declTypes & cap.bit)
            continue;
        for (T& entry : state.elementTypes)
            if (entry == cap.type)
                entry = T::Unused;
    }
    const bool short2N = (declTypes & D3D9DeclTypeCaps::Short2N) != 0;
    const bool short4N = (declTypes & D3D9DeclTypeCaps::Short4N) != 0;
    // With Short2N but no UShort2N, data types 12 and 13 end as Short2N; with neither, they stay
    // Unused from the loop above.
    if (!(declTypes & D3D9DeclTypeCaps::UShort2N) && short2N)
        state.elementTypes[kUShort] = state.elementTypes[kUShort + 1] = T::Short2N;
    if (!(declTypes & D3D9DeclTypeCaps::UShort4N) && short4N)
        state.elementTypes[kUShort3] = state.elementTypes[kUShort3 + 1] = T::Short4N;
}

void probeFormats(Tables& state, D3D9Object* direct3D, D3D9Format adapterFormat, bool canAutogen)
{
    using R = D3D9ResourceType;
    // A format of Unknown marks an engine format as still open in the loop below, so rows left
    // from an earlier probe would block new answers.
    for (PCoreD3DFormatCaps& row : state.textures)
        row = {};
    for (PCoreD3DFormatCaps& row : state.renderTargets)
        row = {};
    for (const PCoreD3DTexelFormatRow& row : kTexelFormats) {
        if (row.format == F::Unknown)
            continue;
        const bool depth = PCoreD3DCapabilities::isDepthTexelFormat(row.engineFormat);
        const uint32_t usage = depth ? D3D9Usage::DepthStencil : 0u;
        // The index is not checked: kFormatCapsCount has to stay above the largest engine format
        // in the rows, which is 33.
        PCoreD3DFormatCaps& texture = state.textures[row.engineFormat];
        // The first accepted row wins, and textures and render targets choose separately. If
        // A1R5G5B5 is accepted as a texture but not as a target, engine format 7 keeps it for
        // textures and may still get X1R5G5B5 for targets.
        if (texture.format == F::Unknown && accepts(direct3D, adapterFormat, usage, R::Texture, row.format)) {
            texture.engineFormat = row.engineFormat;
            texture.format = row.format;
            texture.autogen =
                canAutogen && !depth &&
                accepts(direct3D, adapterFormat, usage | D3D9Usage::AutoGenMipmap, R::Texture, row.format);
            texture.volume = !depth && accepts(direct3D, adapterFormat, usage, R::VolumeTexture, row.format);
        }
        PCoreD3DFormatCaps& target = state.renderTargets[row.engineFormat];
        // A depth format is asked for with its depth-stencil usage alone; a colour format needs
        // the render-target usage instead.
        const uint32_t targetUsage = depth ? usage : usage | D3D9Usage::RenderTarget;
        if (target.format == F::Unknown &&
            accepts(direct3D, adapterFormat, targetUsage, R::Surface, row.format)) {
            target.engineFormat = row.engineFormat;
            target.format = row.format;
        }
    }
}

} // namespace

const PCoreD3DTexelFormatRow* PCoreD3DCapabilities::texelFormatTable()
{
    return kTexelFormats;
}

const PCoreD3DFormatCaps& PCoreD3DCapabilities::textureFormatCaps(uint32_t engineFormat)
{
    // The reference points into the live table, so what it shows changes with a later probe or
    // reset.
    return engineFormat < kFormatCapsCount ? tables().textures[engineFormat] : kEmptyCaps;
}

const PCoreD3DFormatCaps& PCoreD3DCapabilities::renderTargetFormatCaps(uint32_t engineFormat)
{
    return engineFormat < kFormatCapsCount ? tables().renderTargets[engineFormat] : kEmptyCaps;
}

D3D9DeclType PCoreD3DCapabilities::vertexElementTypeTable(uint32_t dataType)
{
    // A data type out of range gives the same answer as one the device cannot take.
    return dataType < kVertexElementTypeCount ? tables().elementTypes[dataType] : T::Unused;
}

bool PCoreD3DCapabilities::probe(D3D9Object* direct3D, D3D9Format adapterFormat, const D3D9Caps* caps)
{
    Tables& state = tables();
    // The first completed probe stands until resetProbes: a later call changes nothing and returns
    // false, even with another adapter format.
    if (state.probed || !direct3D)
        return false;
    using R = D3D9ResourceType;
    // Asked against X8R8G8B8, whatever adapter format the caller passed.
    state.alphaToCoverage = accepts(direct3D, F::X8R8G8B8, 0, R::Surface, F::ATOC);
    // Without caps the initial element types stay as they are, and no format is marked as able to
    // generate mipmaps.
    if (caps)
        adjustElementTypes(state, caps->declTypes);
    const bool canAutogen = caps && (caps->caps2 & D3D9Caps2Bits::CanAutoGenMipmap) != 0;
    probeFormats(state, direct3D, adapterFormat, canAutogen);
    state.nullFormat = accepts(direct3D, adapterFormat, D3D9Usage::RenderTarget, R::Texture, F::NullTarget);
    state.probed = true;
    state.depthBounds = accepts(direct3D, adapterFormat, 0, R::Surface, F::NVDB);
    if (!state.depthBounds)
        printf("WARNING: Device/driver does not support depth bounds\n");
    return true;
}

bool PCoreD3DCapabilities::areFormatsProbed()
{
    return tables().probed;
}

bool PCoreD3DCapabilities::isAlphaToCoverageAvailable()
{
    return tables().alphaToCoverage;
}

bool PCoreD3DCapabilities::isNullFormatAvailable()
{
    return tables().nullFormat;
}

bool PCoreD3DCapabilities::isDepthBoundsAvailable()
{
    return tables().depthBounds;
}

void PCoreD3DCapabilities::resetProbes()
{
    Tables& state = tables();
    for (PCoreD3DFormatCaps& row : state.textures)
        row = {};
    for (PCoreD3DFormatCaps& row : state.renderTargets)
        row = {};
    // Copied back because a probe overwrites entries: a type the last device lacked would
    // otherwise stay Unused for the next one. The published device and surfaces are left alone.
    std::copy(std::begin(kInitialElementTypes), std::end(kInitialElementTypes), state.elementTypes);
    state.probed = false;
    state.alphaToCoverage = false;
    state.nullFormat = false;
    state.depthBounds = false;
}

// Replaces all three pointers together, so passing nulls withdraws them. The caller keeps the
// objects alive while they are published.
void PCoreD3DCapabilities::publish(D3D9Device* device, D3D9Surface* windowColour, D3D9Surface* windowDepth)
{
    Tables& state = tables();
    state.device = device;
    state.windowColour = windowColour;
    state.windowDepth = windowDepth;
}

D3D9Device* PCoreD3DCapabilities::getPublishedDevice()
{
    return tables().device;
}

D3D9Surface* PCoreD3DCapabilities::getPublishedWindowColourSurface()
{
    return tables().windowColour;
}

D3D9Surface* PCoreD3DCapabilities::getPublishedWindowDepthSurface()
{
    return tables().windowDepth;
}

} // namespace Zaviz
