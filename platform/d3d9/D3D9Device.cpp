/*
 * Implements a Direct3D 9 device that works on surfaces in memory. Setters check their arguments
 * and store state or references, draws check that state and pass it to a software rasteriser, and
 * clears, copies and presents move pixels between surfaces directly. Creation calls, setters and
 * draws are logged in a shared recorder, which can also inject failures. Draws are accepted only
 * between BeginScene and EndScene and with a vertex declaration bound. Clear, ColorFill,
 * StretchRect and Present share m_writes, the memory of what was last written to a surface, to
 * skip a write that would change nothing.
 */
#include "platform/d3d9/D3D9Device.h"

#include "platform/d3d9/D3D9Buffer.h"
#include "platform/d3d9/D3D9DrawRasteriser.h"
#include "platform/d3d9/D3D9Format.h"
#include "platform/d3d9/D3D9Object.h"
#include "platform/d3d9/D3D9Shader.h"
#include "platform/d3d9/D3D9SurfaceWrite.h"
#include "platform/d3d9/D3D9SwapChain.h"
#include "platform/d3d9/D3D9Texture.h"
#include "platform/d3d9/D3D9VertexDeclaration.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Gate for ColorFill and StretchRect. Both formats take four bytes per pixel, and the copy code
// below multiplies by 4 on the strength of that, so a format of another size cannot simply be
// added here.
bool IsColour(D3D9Format format)
{
    return format == D3D9Format::X8R8G8B8 || format == D3D9Format::A8R8G8B8;
}

// Clips a rectangle (null = whole) to a surface; false when nothing is left
// or the rectangle is inverted.
bool ResolveRect(const D3D9Surface& surface, const D3D9Rect* rect, D3D9Rect& out)
{
    // Without a rectangle the whole surface is taken, and a surface with no width or height still
    // answers false.
    if (!rect) {
        out = {0, 0, static_cast<int32_t>(surface.GetWidth()), static_cast<int32_t>(surface.GetHeight())};
        return out.right > 0 && out.bottom > 0;
    }
    // A rectangle that overhangs the surface is refused, not trimmed: on a surface 64 wide, right
    // = 64 passes and right = 65 fails. Right and bottom are exclusive, so left == right is empty
    // and refused too. On failure out is left unwritten.
    if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int32_t>(surface.GetWidth()) ||
        rect->bottom > static_cast<int32_t>(surface.GetHeight()) || rect->left >= rect->right ||
        rect->top >= rect->bottom)
        return false;
    out = *rect;
    return true;
}

// Extracts the byte that starts at bit shift: for 0x80FF4020, shift 16 gives 0xFF and shift 24
// gives 0x80.
uint32_t Channel(uint32_t argb, int shift)
{
    return (argb >> shift) & 0xFFu;
}

// One source sample at a fractional position (bilinear, edges clamped).
uint32_t SampleLinear(const D3D9Surface& source, const D3D9Rect& area, double x, double y)
{
    // The last pixel inside the area, as right and bottom are exclusive. The area must not be
    // empty, or std::clamp would get a lower bound above its upper one; StretchRect ensures this
    // through ResolveRect.
    const double maxX = area.right - 1;
    const double maxY = area.bottom - 1;
    x = std::clamp(x, static_cast<double>(area.left), maxX);
    y = std::clamp(y, static_cast<double>(area.top), maxY);
    // The clamped coordinates are not negative, so the cast's truncation equals rounding down.
    const int32_t x0 = static_cast<int32_t>(x);
    const int32_t y0 = static_cast<int32_t>(y);
    // In the last column or row the neighbour is the pixel itself, so the blend never reads
    // outside the area, even when the surface has more pixels there.
    const int32_t x1 = std::min(x0 + 1, area.right - 1);
    const int32_t y1 = std::min(y0 + 1, area.bottom - 1);
    const double fx = x - x0;
    const double fy = y - y0;
    const uint32_t p00 = source.GetPixel(x0, y0);
    const uint32_t p10 = source.GetPixel(x1, y0);
    const uint32_t p01 = source.GetPixel(x0, y1);
    const uint32_t p11 = source.GetPixel(x1, y1);
    uint32_t result = 0;
    // The four bytes are blended separately, so no channel carries into the next. With fx = 0.25,
    // neighbours of 100 and 200 give 100 * 0.75 + 200 * 0.25 = 125. The weights add up to one, so
    // a result stays within 0 to 255.
    for (int shift = 0; shift < 32; shift += 8) {
        const double top = Channel(p00, shift) * (1.0 - fx) + Channel(p10, shift) * fx;
        const double bottom = Channel(p01, shift) * (1.0 - fx) + Channel(p11, shift) * fx;
        const double value = top * (1.0 - fy) + bottom * fy;
        result |= static_cast<uint32_t>(std::lround(value)) << shift;
    }
    return result;
}

// A copy without scaling: at 1:1 both filters give every destination pixel
// its source pixel, so whole rows are copied at once.
void CopyUnscaled(const D3D9Surface& source, const D3D9Rect& from, D3D9Surface& destination,
                  const D3D9Rect& to)
{
    // The size is taken from the source rectangle alone, so the caller must pass two rectangles of
    // equal size. The 4 is the pixel size of the formats IsColour admits.
    const size_t rowBytes = static_cast<size_t>(from.right - from.left) * 4u;
    const uint8_t* const fromBits = source.GetBits();
    uint8_t* const toBits = destination.GetBits();
    for (int32_t row = 0; row < from.bottom - from.top; ++row) {
        // Each surface is stepped by its own pitch, since the two may differ in width and
        // therefore in row length.
        uint8_t* toRow = toBits + static_cast<size_t>(to.top + row) * destination.GetPitch() +
                         static_cast<size_t>(to.left) * 4u;
        const uint8_t* fromRow = fromBits + static_cast<size_t>(from.top + row) * source.GetPitch() +
                                 static_cast<size_t>(from.left) * 4u;
        // A row that holds the same pixels already (a frame like the last)
        // is only read.
        if (std::memcmp(toRow, fromRow, rowBytes) != 0)
            std::memcpy(toRow, fromRow, rowBytes);
    }
}

// Recorder arguments are 64-bit numbers, so objects are logged by address. That identifies an
// object only while it lives, as memory can be reused later.
uint64_t Address(const void* object)
{
    return reinterpret_cast<uintptr_t>(object);
}

// Gives a float's bit pattern, not its rounded value, for render states and log entries that hold
// integers: 1.0f becomes 0x3F800000. The copy through memcpy avoids the undefined behaviour of a
// pointer cast.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

// Formats a render target can have: colour encodings and the memoryless one.
bool IsTargetFormat(D3D9Format format)
{
    // Encoding colour 0 is only a probe for whether the format has a colour encoding; the bytes
    // written here are thrown away.
    uint8_t pixel[16];
    return format == D3D9Format::NullTarget || D3D9EncodeColor(format, 0, pixel);
}

// Vertices a draw of primitiveCount primitives reads.
uint32_t VertexCountOf(D3D9PrimitiveType type, uint32_t primitiveCount)
{
    // Handled first because the strip and fan formulas add a constant: without this, a strip of
    // zero triangles would claim two vertices.
    if (primitiveCount == 0)
        return 0;
    // Lists use separate vertices and strips and fans share them, so 4 triangles need 12 vertices
    // as a list but 6 as a strip or fan.
    switch (type) {
    case D3D9PrimitiveType::PointList:
        return primitiveCount;
    case D3D9PrimitiveType::LineList:
        return primitiveCount * 2;
    case D3D9PrimitiveType::LineStrip:
        return primitiveCount + 1;
    case D3D9PrimitiveType::TriangleList:
        return primitiveCount * 3;
    case D3D9PrimitiveType::TriangleStrip:
    case D3D9PrimitiveType::TriangleFan:
        return primitiveCount + 2;
    }
    // Reached for a value outside the enumeration. The draw methods refuse such a type with
    // IsPrimitiveType, so this 0 is not taken for a valid empty draw.
    return 0;
}

// Treats the enumeration as one unbroken range with PointList lowest and TriangleFan highest; a
// new primitive type has to keep to that order or this test must change.
bool IsPrimitiveType(D3D9PrimitiveType type)
{
    return type >= D3D9PrimitiveType::PointList && type <= D3D9PrimitiveType::TriangleFan;
}

// Replaces a held reference: the new object gains one, the old loses one.
template <typename T> void Hold(T*& slot, T* object)
{
    // The new reference is taken before the old one is dropped. If the slot already holds this
    // object and owns its last reference, releasing first would destroy the object that is about
    // to be stored.
    if (object)
        object->AddRef();
    if (slot)
        slot->Release();
    slot = object;
}

// Getter counterpart of Hold: the caller receives its own reference and must release it. An empty
// slot is a success that yields null, unlike in GetRenderTarget and GetDepthStencilSurface, which
// answer NotFound.
template <typename T> D3D9Result Hand(T* object, T** out)
{
    if (!out)
        return D3D9Result::InvalidCall;
    *out = object;
    if (object)
        object->AddRef();
    return D3D9Result::Ok;
}

} // namespace

D3D9Device::D3D9Device(D3D9Object* direct3D, const D3D9PresentParameters& parameters,
                       const D3D9CreationParameters& creation)
    : m_recorder(std::make_shared<D3D9Recorder>()), m_parameters(parameters), m_creation(creation),
      m_direct3D(direct3D)
{
    // The device keeps its parent alive because capability and format questions are forwarded to
    // it for as long as the device exists. The pointer is used unchecked, so it must not be null.
    m_direct3D->AddRef();
    // Sized once and not resized in this code; the constant setters and getters take the vector's
    // size as their register limit.
    m_vertexConstants.resize(kD3D9ConstantRegisterCount);
    m_pixelConstants.resize(kD3D9ConstantRegisterCount);
    // Both calls read m_parameters, which is set by now. Neither needs the other's result, so
    // their order is free; Reset runs them the other way round.
    ResetStates();
    MakeBackBuffers();
}

D3D9Device::~D3D9Device()
{
    // Render targets hold references of their own, separate from those in m_backBuffers, so each
    // filled slot is released and cleared here.
    for (D3D9Surface*& target : m_renderTargets)
        if (target) {
            target->Release();
            target = nullptr;
        }
    if (m_depthStencil)
        m_depthStencil->Release();
    // Hold with null releases the old object and empties the slot. The template argument is
    // spelled out because T cannot be deduced from nullptr.
    for (D3D9BaseTexture*& texture : m_textures)
        Hold<D3D9BaseTexture>(texture, nullptr);
    for (D3D9StreamBinding& stream : m_streams)
        Hold<D3D9VertexBuffer>(stream.buffer, nullptr);
    Hold<D3D9IndexBuffer>(m_indices, nullptr);
    Hold<D3D9VertexDeclaration>(m_declaration, nullptr);
    Hold<D3D9VertexShader>(m_vertexShader, nullptr);
    Hold<D3D9PixelShader>(m_pixelShader, nullptr);
    // A back buffer that was bound as target 0 had two references from the device. The loop over
    // the targets gave up one; this call gives up the one owned by m_backBuffers.
    ReleaseBackBuffers();
    // The parent goes last, after the objects created through this device have been let go.
    m_direct3D->Release();
}

// Restores render states, sampler states, viewport and scissor. It touches no bound object and no
// shader constant. The sizes and the depth default come from m_parameters, so those must be up to
// date before the call.
void D3D9Device::ResetStates()
{
    // The documented defaults of the states the program touches.
    m_renderStates.fill(0);
    // States not set below keep the 0 from the fill above, which for on/off states such as the
    // scissor test means off.
    auto set = [this](D3D9RenderState state, uint32_t value) {
        m_renderStates[static_cast<size_t>(state)] = value;
    };
    set(D3D9RenderState::ZEnable, m_parameters.autoDepthStencil ? 1u : 0u);
    set(D3D9RenderState::FillMode, static_cast<uint32_t>(D3D9Fill::Solid));
    set(D3D9RenderState::ShadeMode, 2);
    set(D3D9RenderState::ZWriteEnable, 1);
    set(D3D9RenderState::LastPixel, 1);
    set(D3D9RenderState::SrcBlend, static_cast<uint32_t>(D3D9Blend::One));
    set(D3D9RenderState::DestBlend, static_cast<uint32_t>(D3D9Blend::Zero));
    set(D3D9RenderState::CullMode, static_cast<uint32_t>(D3D9Cull::CCW));
    set(D3D9RenderState::ZFunc, static_cast<uint32_t>(D3D9Cmp::LessEqual));
    set(D3D9RenderState::AlphaFunc, static_cast<uint32_t>(D3D9Cmp::Always));
    // Zero is not a valid stencil operation in Direct3D, so the filled value cannot stand. Both
    // the ordinary and the counter-clockwise set get Keep, which leaves stencil values unchanged.
    for (D3D9RenderState state :
         {D3D9RenderState::StencilFail, D3D9RenderState::StencilZFail, D3D9RenderState::StencilPass,
          D3D9RenderState::CcwStencilFail, D3D9RenderState::CcwStencilZFail, D3D9RenderState::CcwStencilPass})
        set(state, static_cast<uint32_t>(D3D9StencilOp::Keep));
    set(D3D9RenderState::StencilFunc, static_cast<uint32_t>(D3D9Cmp::Always));
    set(D3D9RenderState::CcwStencilFunc, static_cast<uint32_t>(D3D9Cmp::Always));
    set(D3D9RenderState::StencilMask, 0xFFFFFFFFu);
    set(D3D9RenderState::StencilWriteMask, 0xFFFFFFFFu);
    set(D3D9RenderState::TextureFactor, 0xFFFFFFFFu);
    set(D3D9RenderState::Lighting, 1);
    set(D3D9RenderState::PointSize, FloatBits(1.0f));
    set(D3D9RenderState::ColorWriteEnable, 0xF);
    set(D3D9RenderState::BlendOp, static_cast<uint32_t>(D3D9BlendOp::Add));
    set(D3D9RenderState::BlendFactor, 0xFFFFFFFFu);
    set(D3D9RenderState::SrcBlendAlpha, static_cast<uint32_t>(D3D9Blend::One));
    set(D3D9RenderState::DestBlendAlpha, static_cast<uint32_t>(D3D9Blend::Zero));
    set(D3D9RenderState::BlendOpAlpha, static_cast<uint32_t>(D3D9BlendOp::Add));
    // Each sampler gets the same defaults. Entry 0 stays unused, as SetSamplerState and
    // GetSamplerState refuse that index.
    for (auto& sampler : m_samplerStates) {
        sampler.fill(0);
        sampler[static_cast<size_t>(D3D9SamplerState::AddressU)] =
            static_cast<uint32_t>(D3D9TextureAddress::Wrap);
        sampler[static_cast<size_t>(D3D9SamplerState::AddressV)] =
            static_cast<uint32_t>(D3D9TextureAddress::Wrap);
        sampler[static_cast<size_t>(D3D9SamplerState::AddressW)] =
            static_cast<uint32_t>(D3D9TextureAddress::Wrap);
        sampler[static_cast<size_t>(D3D9SamplerState::MagFilter)] = static_cast<uint32_t>(D3D9Filter::Point);
        sampler[static_cast<size_t>(D3D9SamplerState::MinFilter)] = static_cast<uint32_t>(D3D9Filter::Point);
        // With no mip filter, sampling stays on the top level until the program chooses a filter.
        sampler[static_cast<size_t>(D3D9SamplerState::MipFilter)] = static_cast<uint32_t>(D3D9Filter::None);
        sampler[static_cast<size_t>(D3D9SamplerState::MaxAnisotropy)] = 1;
    }
    // Viewport and scissor start by covering the whole back buffer, with the full depth range of 0
    // to 1.
    m_viewport = {0, 0, m_parameters.backBufferWidth, m_parameters.backBufferHeight, 0.0f, 1.0f};
    m_scissor = {0, 0, static_cast<int32_t>(m_parameters.backBufferWidth),
                 static_cast<int32_t>(m_parameters.backBufferHeight)};
}

// Creates the back buffers and the front image and binds the first back buffer as target 0. It
// appends to m_backBuffers and overwrites m_front and m_renderTargets[0] without releasing them,
// so the old ones must be gone before the call.
void D3D9Device::MakeBackBuffers()
{
    // A requested count of 0 still makes one buffer. Present and the binding of target 0 index
    // m_backBuffers[0] without a check and depend on this.
    const uint32_t count = std::max(1u, m_parameters.backBufferCount);
    D3D9SurfaceDesc desc;
    desc.format = m_parameters.backBufferFormat;
    desc.usage = D3D9Usage::RenderTarget;
    desc.width = m_parameters.backBufferWidth;
    desc.height = m_parameters.backBufferHeight;
    desc.multiSampleType = m_parameters.multisample ? D3D9MultisampleType::Four : D3D9MultisampleType::None;
    // The reference each surface is born with belongs to m_backBuffers and is given back in
    // ReleaseBackBuffers.
    for (uint32_t i = 0; i < count; ++i)
        m_backBuffers.push_back(new D3D9Surface(desc, true, m_recorder));
    // The description is reused for the front image, which is single-sampled even when the back
    // buffers are not.
    desc.multiSampleType = D3D9MultisampleType::None;
    m_front = new D3D9Surface(desc, true, m_recorder);
    // Render target 0 starts on the back buffer, as on a real device.
    m_renderTargets[0] = m_backBuffers[0];
    // A second reference for the target slot, so that SetRenderTarget can release the slot without
    // taking the surface away from m_backBuffers.
    m_renderTargets[0]->AddRef();
}

// Drops only the device's own references; a surface that a caller got from GetBackBuffer lives on
// until the caller releases it. Afterwards the list is empty and m_front is null, as
// MakeBackBuffers requires.
void D3D9Device::ReleaseBackBuffers()
{
    for (D3D9Surface* surface : m_backBuffers)
        surface->Release();
    m_backBuffers.clear();
    if (m_front)
        m_front->Release();
    m_front = nullptr;
}

D3D9Result D3D9Device::GetDirect3D(D3D9Object** direct3D)
{
    if (!direct3D)
        return D3D9Result::InvalidCall;
    m_direct3D->AddRef();
    *direct3D = m_direct3D;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetCreationParameters(D3D9CreationParameters& parameters) const
{
    parameters = m_creation;
    return D3D9Result::Ok;
}

// The parent answers, asked for the adapter and device type this device was created with.
D3D9Result D3D9Device::GetDeviceCaps(D3D9Caps& caps) const
{
    return m_direct3D->GetDeviceCaps(m_creation.adapterOrdinal, m_creation.deviceType, caps);
}

// Common start of the creation methods: logs the call, then asks for an injected failure, where
// true means the caller must report OutOfMemory. It runs before the arguments are checked, so
// refused creations are logged as well. Only a null output pointer is turned away earlier, without
// a log entry.
bool D3D9Device::CreateFails(const char* name, std::vector<uint64_t> args)
{
    m_recorder->Record(name, std::move(args));
    return m_recorder->TakeFault(D3D9Fault::Create);
}

// Only the three usage bits that matter for format support are passed on. Others, such as Dynamic,
// are masked out and so cannot cause a refusal here. The adapter format is fixed at X8R8G8B8.
D3D9Result D3D9Device::CheckFormat(uint32_t usage, D3D9ResourceType type, D3D9Format format) const
{
    return m_direct3D->CheckDeviceFormat(
        m_creation.adapterOrdinal, m_creation.deviceType, D3D9Format::X8R8G8B8,
        usage & (D3D9Usage::RenderTarget | D3D9Usage::DepthStencil | D3D9Usage::AutoGenMipmap), type, format);
}

D3D9Result D3D9Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                     D3D9Format format, D3D9Pool pool, D3D9Texture** texture)
{
    // The creation methods share one order: refuse a null output pointer, set the output to null,
    // log and test for an injected failure, check the arguments, then create. The caller therefore
    // finds null after a later failure, not a stale pointer.
    if (!texture)
        return D3D9Result::InvalidCall;
    *texture = nullptr;
    if (CreateFails("CreateTexture", {width, height, levels, usage, static_cast<uint64_t>(format),
                                      static_cast<uint64_t>(pool)}))
        return D3D9Result::OutOfMemory;
    // The limit is inclusive, so 16384 passes and 16385 fails. Textures that serve as render
    // target or depth buffer must be in the default pool, as Direct3D demands.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
        ((usage & (D3D9Usage::RenderTarget | D3D9Usage::DepthStencil)) && pool != D3D9Pool::Default))
        return D3D9Result::InvalidCall;
    // The parent's answer is returned as it is, so that an unsupported format can be told apart
    // from a bad argument.
    const D3D9Result supported = CheckFormat(usage, D3D9ResourceType::Texture, format);
    if (supported != D3D9Result::Ok)
        return supported;
    *texture = new D3D9Texture(width, height, levels, usage, format, pool, m_recorder);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3D9Format format,
                                         D3D9Pool pool, D3D9CubeTexture** texture)
{
    if (!texture)
        return D3D9Result::InvalidCall;
    *texture = nullptr;
    if (CreateFails("CreateCubeTexture",
                    {edge, levels, usage, static_cast<uint64_t>(format), static_cast<uint64_t>(pool)}))
        return D3D9Result::OutOfMemory;
    // One edge length serves as width and height of the faces, so one bound replaces the two in
    // CreateTexture; the pool rule is the same.
    if (edge == 0 || edge > 16384 ||
        ((usage & (D3D9Usage::RenderTarget | D3D9Usage::DepthStencil)) && pool != D3D9Pool::Default))
        return D3D9Result::InvalidCall;
    const D3D9Result supported = CheckFormat(usage, D3D9ResourceType::CubeTexture, format);
    if (supported != D3D9Result::Ok)
        return supported;
    *texture = new D3D9CubeTexture(edge, levels, usage, format, pool, m_recorder);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                           uint32_t usage, D3D9Format format, D3D9Pool pool,
                                           D3D9VolumeTexture** texture)
{
    if (!texture)
        return D3D9Result::InvalidCall;
    *texture = nullptr;
    if (CreateFails("CreateVolumeTexture", {width, height, depth, levels, usage,
                                            static_cast<uint64_t>(format), static_cast<uint64_t>(pool)}))
        return D3D9Result::OutOfMemory;
    // Volumes have a lower limit, 2048 along each axis. Render-target and depth usage are refused
    // outright here, whatever the pool, while 2D and cube textures allow them in the default pool.
    if (width == 0 || height == 0 || depth == 0 || width > 2048 || height > 2048 || depth > 2048 ||
        (usage & (D3D9Usage::RenderTarget | D3D9Usage::DepthStencil)))
        return D3D9Result::InvalidCall;
    const D3D9Result supported = CheckFormat(usage, D3D9ResourceType::VolumeTexture, format);
    if (supported != D3D9Result::Ok)
        return supported;
    *texture = new D3D9VolumeTexture(width, height, depth, levels, usage, format, pool, m_recorder);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::CreateRenderTarget(uint32_t width, uint32_t height, D3D9Format format,
                                          D3D9MultisampleType samples, uint32_t quality, bool lockable,
                                          D3D9Surface** surface)
{
    if (!surface)
        return D3D9Result::InvalidCall;
    *surface = nullptr;
    if (CreateFails("CreateRenderTarget", {width, height, static_cast<uint64_t>(format),
                                           static_cast<uint64_t>(samples), quality, lockable}))
        return D3D9Result::OutOfMemory;
    // IsTargetFormat also admits NullTarget, which has no colour encoding but may still be bound
    // as a target.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !IsTargetFormat(format))
        return D3D9Result::InvalidCall;
    const D3D9Result supported = CheckFormat(D3D9Usage::RenderTarget, D3D9ResourceType::Surface, format);
    if (supported != D3D9Result::Ok)
        return supported;
    // The parent reports how many quality levels the sample type has, and levels count from 0:
    // with qualities = 1 only quality 0 passes. Starting at 0 makes the comparison fail if no
    // count was written.
    uint32_t qualities = 0;
    if (m_direct3D->CheckDeviceMultiSampleType(m_creation.adapterOrdinal, m_creation.deviceType, format, true,
                                               samples, &qualities) != D3D9Result::Ok ||
        quality >= qualities)
        return D3D9Result::InvalidCall;
    D3D9SurfaceDesc desc;
    desc.format = format;
    desc.usage = D3D9Usage::RenderTarget;
    desc.width = width;
    desc.height = height;
    desc.multiSampleType = samples;
    desc.multiSampleQuality = quality;
    // Multisampled surfaces cannot be locked on any device.
    *surface = new D3D9Surface(desc, lockable && samples == D3D9MultisampleType::None, m_recorder);
    return D3D9Result::Ok;
}

// Shorthand for four samples or none at quality 0. It neither checks nor logs, as the full
// overload does both and a second entry would count the call twice.
D3D9Result D3D9Device::CreateRenderTarget(uint32_t width, uint32_t height, D3D9Format format,
                                          bool multisample, bool lockable, D3D9Surface** surface)
{
    return CreateRenderTarget(width, height, format,
                              multisample ? D3D9MultisampleType::Four : D3D9MultisampleType::None, 0,
                              lockable, surface);
}

D3D9Result D3D9Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3D9Format format,
                                                 D3D9MultisampleType samples, uint32_t quality, bool discard,
                                                 D3D9Surface** surface)
{
    if (!surface)
        return D3D9Result::InvalidCall;
    *surface = nullptr;
    if (CreateFails("CreateDepthStencilSurface", {width, height, static_cast<uint64_t>(format),
                                                  static_cast<uint64_t>(samples), quality, discard}))
        return D3D9Result::OutOfMemory;
    // The mirror of the render target rule: only depth formats pass, so a colour surface cannot
    // come from here.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || !D3D9IsDepthFormat(format))
        return D3D9Result::InvalidCall;
    const D3D9Result supported = CheckFormat(D3D9Usage::DepthStencil, D3D9ResourceType::Surface, format);
    if (supported != D3D9Result::Ok)
        return supported;
    uint32_t qualities = 0;
    if (m_direct3D->CheckDeviceMultiSampleType(m_creation.adapterOrdinal, m_creation.deviceType, format, true,
                                               samples, &qualities) != D3D9Result::Ok ||
        quality >= qualities)
        return D3D9Result::InvalidCall;
    // The description has no field for discard, which goes into the log entry only. The surface is
    // created as not lockable in all cases.
    D3D9SurfaceDesc desc;
    desc.format = format;
    desc.usage = D3D9Usage::DepthStencil;
    desc.width = width;
    desc.height = height;
    desc.multiSampleType = samples;
    desc.multiSampleQuality = quality;
    *surface = new D3D9Surface(desc, false, m_recorder);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3D9Format format,
                                                 bool multisample, bool discard, D3D9Surface** surface)
{
    return CreateDepthStencilSurface(width, height, format,
                                     multisample ? D3D9MultisampleType::Four : D3D9MultisampleType::None, 0,
                                     discard, surface);
}

D3D9Result D3D9Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3D9Format format,
                                                   D3D9Pool pool, D3D9Surface** surface)
{
    if (!surface)
        return D3D9Result::InvalidCall;
    *surface = nullptr;
    if (CreateFails("CreateOffscreenPlainSurface",
                    {width, height, static_cast<uint64_t>(format), static_cast<uint64_t>(pool)}))
        return D3D9Result::OutOfMemory;
    // A block size of 0 marks a format without a memory layout, for which no pixels could be
    // stored. Managed is refused; SystemMem passes, which is the pool UpdateSurface wants for its
    // source and GetRenderTargetData for its destination.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 || pool == D3D9Pool::Managed ||
        D3D9GetFormatLayout(format).blockBytes == 0 || D3D9IsDepthFormat(format))
        return D3D9Result::InvalidCall;
    D3D9SurfaceDesc desc;
    desc.format = format;
    desc.pool = pool;
    desc.width = width;
    desc.height = height;
    *surface = new D3D9Surface(desc, true, m_recorder);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::CreateVertexBuffer(uint32_t size, uint32_t usage, uint32_t fvf, D3D9Pool pool,
                                          D3D9VertexBuffer** buffer)
{
    if (!buffer)
        return D3D9Result::InvalidCall;
    *buffer = nullptr;
    if (CreateFails("CreateVertexBuffer", {size, usage, fvf, static_cast<uint64_t>(pool)}))
        return D3D9Result::OutOfMemory;
    // 256u << 20 is 268,435,456 bytes, and a buffer of exactly that size is still allowed.
    // Direct3D does not permit dynamic buffers in the managed pool.
    if (size == 0 || size > (256u << 20) || ((usage & D3D9Usage::Dynamic) && pool == D3D9Pool::Managed))
        return D3D9Result::InvalidCall;
    *buffer = new D3D9VertexBuffer(size, usage, fvf, pool, m_recorder);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::CreateIndexBuffer(uint32_t size, uint32_t usage, D3D9Format format, D3D9Pool pool,
                                         D3D9IndexBuffer** buffer)
{
    if (!buffer)
        return D3D9Result::InvalidCall;
    *buffer = nullptr;
    if (CreateFails("CreateIndexBuffer",
                    {size, usage, static_cast<uint64_t>(format), static_cast<uint64_t>(pool)}))
        return D3D9Result::OutOfMemory;
    // Only the two index formats pass. CheckDraw counts on that when it takes a format other than
    // Index32 as two bytes per index.
    if (size == 0 || size > (256u << 20) ||
        (format != D3D9Format::Index16 && format != D3D9Format::Index32) ||
        ((usage & D3D9Usage::Dynamic) && pool == D3D9Pool::Managed))
        return D3D9Result::InvalidCall;
    *buffer = new D3D9IndexBuffer(size, usage, format, pool, m_recorder);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::CreateVertexDeclaration(const D3D9VertexElement* elements,
                                               D3D9VertexDeclaration** declaration)
{
    if (!declaration)
        return D3D9Result::InvalidCall;
    *declaration = nullptr;
    if (CreateFails("CreateVertexDeclaration", {Address(elements)}))
        return D3D9Result::OutOfMemory;
    // Read checks the caller's element list and collects it in a local vector, which is then moved
    // into the declaration. The declaration thus does not depend on the caller's array. The log
    // entry holds just the array's address.
    std::vector<D3D9VertexElement> read;
    if (!D3D9VertexDeclaration::Read(elements, read))
        return D3D9Result::InvalidCall;
    *declaration = new D3D9VertexDeclaration(std::move(read));
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::CreateVertexShader(const uint32_t* code, D3D9VertexShader** shader)
{
    if (!shader)
        return D3D9Result::InvalidCall;
    *shader = nullptr;
    if (CreateFails("CreateVertexShader", {Address(code)}))
        return D3D9Result::OutOfMemory;
    // The code must decode and also belong to the vertex stage; otherwise a valid pixel shader
    // could be created as a vertex shader.
    D3D9ShaderBlob blob;
    if (!D3D9ShaderBlob::Decode(code, blob) || !blob.IsVertexShader())
        return D3D9Result::InvalidCall;
    *shader = new D3D9VertexShader(code, blob);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::CreatePixelShader(const uint32_t* code, D3D9PixelShader** shader)
{
    if (!shader)
        return D3D9Result::InvalidCall;
    *shader = nullptr;
    if (CreateFails("CreatePixelShader", {Address(code)}))
        return D3D9Result::OutOfMemory;
    // Same check for the pixel stage: vertex shader code that decodes well is still refused.
    D3D9ShaderBlob blob;
    if (!D3D9ShaderBlob::Decode(code, blob) || !blob.IsPixelShader())
        return D3D9Result::InvalidCall;
    *shader = new D3D9PixelShader(code, blob);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetBackBuffer(uint32_t index, D3D9Surface** surface)
{
    // On failure *surface is left unwritten, unlike in the creation methods, which set it to null
    // first.
    if (!surface || index >= m_backBuffers.size())
        return D3D9Result::InvalidCall;
    *surface = m_backBuffers[index];
    (*surface)->AddRef();
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetSwapChain(uint32_t index, D3D9SwapChain** swapChain)
{
    if (!swapChain)
        return D3D9Result::InvalidCall;
    *swapChain = nullptr;
    // The device has one swap chain, so only index 0 exists. Each successful call makes a new
    // D3D9SwapChain object, so two calls return different pointers, and the caller has to release
    // each of them.
    if (index != 0)
        return D3D9Result::InvalidCall;
    *swapChain = new D3D9SwapChain(this);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetRenderTarget(uint32_t index, D3D9Surface** surface)
{
    if (!surface || index >= kRenderTargetCount)
        return D3D9Result::InvalidCall;
    *surface = m_renderTargets[index];
    // An empty slot is reported as NotFound with *surface already null, so there is nothing for
    // the caller to release.
    if (!*surface)
        return D3D9Result::NotFound;
    (*surface)->AddRef();
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::SetRenderTarget(uint32_t index, D3D9Surface* surface)
{
    m_recorder->Record("SetRenderTarget", {index, Address(surface)});
    // Targets other than 0 may be unbound with null, but target 0 can only be replaced.
    if (index >= kRenderTargetCount || (index == 0 && !surface))
        return D3D9Result::InvalidCall;
    // Levels of textures made without the render-target usage cannot be targets.
    if (surface &&
        (!IsTargetFormat(surface->GetFormat()) ||
         (surface->GetContainer() && !(surface->GetContainer()->GetUsage() & D3D9Usage::RenderTarget))))
        return D3D9Result::InvalidCall;
    // Reached only after all checks, so a refused call leaves the previous target bound.
    Hold(m_renderTargets[index], surface);
    // A new target 0 resets the viewport to the whole surface, so a viewport of one's own must be
    // set after the target. Changing targets 1 and up leaves the viewport alone.
    if (index == 0)
        m_viewport = {0, 0, surface->GetWidth(), surface->GetHeight(), 0.0f, 1.0f};
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetDepthStencilSurface(D3D9Surface** surface)
{
    if (!surface)
        return D3D9Result::InvalidCall;
    *surface = m_depthStencil;
    if (!*surface)
        return D3D9Result::NotFound;
    (*surface)->AddRef();
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::SetDepthStencilSurface(D3D9Surface* surface)
{
    m_recorder->Record("SetDepthStencilSurface", {Address(surface)});
    // Null is accepted and unbinds the depth surface; Clear then refuses the depth and stencil
    // flags.
    if (surface && !D3D9IsDepthFormat(surface->GetFormat()))
        return D3D9Result::InvalidCall;
    Hold(m_depthStencil, surface);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::SetViewport(const D3D9Viewport& viewport)
{
    m_recorder->Record("SetViewport", {viewport.x, viewport.y, viewport.width, viewport.height,
                                       FloatBits(viewport.minZ), FloatBits(viewport.maxZ)});
    const D3D9Surface* target = m_renderTargets[0];
    // The negated comparisons also refuse NaN, for which every comparison is false. The sums are
    // made in 64 bits, because x = 0xFFFFFFF0 plus width 32 would wrap to 16 in 32 bits and pass
    // as inside the target. Equal minZ and maxZ are allowed.
    if (viewport.width == 0 || viewport.height == 0 || !(viewport.minZ >= 0.0f) || !(viewport.maxZ <= 1.0f) ||
        viewport.minZ > viewport.maxZ ||
        (target && (static_cast<uint64_t>(viewport.x) + viewport.width > target->GetWidth() ||
                    static_cast<uint64_t>(viewport.y) + viewport.height > target->GetHeight())))
        return D3D9Result::InvalidCall;
    m_viewport = viewport;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetViewport(D3D9Viewport& viewport) const
{
    viewport = m_viewport;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::SetScissorRect(const D3D9Rect& rect)
{
    // Negative coordinates are sign-extended in the log: -1 appears as 0xFFFFFFFFFFFFFFFF.
    m_recorder->Record("SetScissorRect",
                       {static_cast<uint64_t>(rect.left), static_cast<uint64_t>(rect.top),
                        static_cast<uint64_t>(rect.right), static_cast<uint64_t>(rect.bottom)});
    // An empty rectangle is valid here, and the size is not compared with the target. Clear
    // intersects the scissor with the viewport when it uses it.
    if (rect.left < 0 || rect.top < 0 || rect.right < rect.left || rect.bottom < rect.top)
        return D3D9Result::InvalidCall;
    m_scissor = rect;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetScissorRect(D3D9Rect& rect) const
{
    rect = m_scissor;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::SetRenderState(D3D9RenderState state, uint32_t value)
{
    m_recorder->Record("SetRenderState", {static_cast<uint64_t>(state), value});
    const uint32_t index = static_cast<uint32_t>(state);
    if (index >= kD3D9RenderStateLimit)
        return D3D9Result::InvalidCall;
    // Only the index is checked. The value is stored as given, so code that reads a state has to
    // cope with values outside its enumeration.
    m_renderStates[index] = value;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetRenderState(D3D9RenderState state, uint32_t& value) const
{
    const uint32_t index = static_cast<uint32_t>(state);
    // A failed query leaves value as the caller had it.
    if (index >= kD3D9RenderStateLimit)
        return D3D9Result::InvalidCall;
    value = m_renderStates[index];
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::SetSamplerState(uint32_t sampler, D3D9SamplerState state, uint32_t value)
{
    m_recorder->Record("SetSamplerState", {sampler, static_cast<uint64_t>(state), value});
    const uint32_t index = static_cast<uint32_t>(state);
    // Sampler states are numbered from 1, so index 0 is refused along with those past the limit.
    if (sampler >= kD3D9SamplerCount || index == 0 || index >= kD3D9SamplerStateLimit)
        return D3D9Result::InvalidCall;
    m_samplerStates[sampler][index] = value;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetSamplerState(uint32_t sampler, D3D9SamplerState state, uint32_t& value) const
{
    const uint32_t index = static_cast<uint32_t>(state);
    if (sampler >= kD3D9SamplerCount || index == 0 || index >= kD3D9SamplerStateLimit)
        return D3D9Result::InvalidCall;
    value = m_samplerStates[sampler][index];
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::SetTexture(uint32_t sampler, D3D9BaseTexture* texture)
{
    m_recorder->Record("SetTexture", {sampler, Address(texture)});
    if (sampler >= kD3D9SamplerCount)
        return D3D9Result::InvalidCall;
    // Each sampler slot owns a reference of its own, so one texture can be bound to several
    // samplers and unbound from them one by one. Null empties the slot.
    Hold(m_textures[sampler], texture);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetTexture(uint32_t sampler, D3D9BaseTexture** texture)
{
    if (sampler >= kD3D9SamplerCount)
        return D3D9Result::InvalidCall;
    return Hand(m_textures[sampler], texture);
}

D3D9Result D3D9Device::SetStreamSource(uint32_t stream, D3D9VertexBuffer* buffer, uint32_t offset,
                                       uint32_t stride)
{
    m_recorder->Record("SetStreamSource", {stream, Address(buffer), offset, stride});
    // The offset must lie inside the buffer, so an offset equal to its size is refused. With a
    // null buffer the offset is not checked, as there is nothing to compare it with.
    if (stream >= kD3D9StreamCount || (buffer && offset >= buffer->GetSize()))
        return D3D9Result::InvalidCall;
    // Buffer, offset and stride change together, while the frequency set through
    // SetStreamSourceFreq stays as it was.
    D3D9StreamBinding& binding = m_streams[stream];
    Hold(binding.buffer, buffer);
    binding.offset = offset;
    binding.stride = stride;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetStreamSource(uint32_t stream, D3D9VertexBuffer** buffer, uint32_t& offset,
                                       uint32_t& stride)
{
    if (stream >= kD3D9StreamCount)
        return D3D9Result::InvalidCall;
    // Offset and stride are filled in before Hand looks at the output pointer, so they are set
    // even when buffer is null and the call answers InvalidCall.
    offset = m_streams[stream].offset;
    stride = m_streams[stream].stride;
    return Hand(m_streams[stream].buffer, buffer);
}

D3D9Result D3D9Device::SetStreamSourceFreq(uint32_t stream, uint32_t setting)
{
    m_recorder->Record("SetStreamSourceFreq", {stream, setting});
    // The setting packs a flag and a count into one number. InstanceData | 1 passes with count 1,
    // but InstanceData alone leaves a count of 0 and is refused. Both flags at once are refused
    // too, as is instance data on stream 0.
    const uint32_t flags = setting & (D3D9StreamSource::IndexedData | D3D9StreamSource::InstanceData);
    if (stream >= kD3D9StreamCount ||
        flags == (D3D9StreamSource::IndexedData | D3D9StreamSource::InstanceData) ||
        (setting & ~flags) == 0 || (stream == 0 && (flags & D3D9StreamSource::InstanceData)))
        return D3D9Result::InvalidCall;
    m_streams[stream].frequency = setting;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetStreamSourceFreq(uint32_t stream, uint32_t& setting) const
{
    if (stream >= kD3D9StreamCount)
        return D3D9Result::InvalidCall;
    setting = m_streams[stream].frequency;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::SetIndices(D3D9IndexBuffer* indices)
{
    m_recorder->Record("SetIndices", {Address(indices)});
    // Null is accepted and unbinds the buffer. An indexed draw without one is refused later, in
    // CheckDraw.
    Hold(m_indices, indices);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetIndices(D3D9IndexBuffer** indices)
{
    return Hand(m_indices, indices);
}

D3D9Result D3D9Device::SetVertexDeclaration(D3D9VertexDeclaration* declaration)
{
    m_recorder->Record("SetVertexDeclaration", {Address(declaration)});
    // Null may be set, but CheckDraw then refuses draws until a declaration is bound again.
    Hold(m_declaration, declaration);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetVertexDeclaration(D3D9VertexDeclaration** declaration)
{
    return Hand(m_declaration, declaration);
}

D3D9Result D3D9Device::SetVertexShader(D3D9VertexShader* shader)
{
    m_recorder->Record("SetVertexShader", {Address(shader)});
    Hold(m_vertexShader, shader);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetVertexShader(D3D9VertexShader** shader)
{
    return Hand(m_vertexShader, shader);
}

D3D9Result D3D9Device::SetPixelShader(D3D9PixelShader* shader)
{
    m_recorder->Record("SetPixelShader", {Address(shader)});
    Hold(m_pixelShader, shader);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetPixelShader(D3D9PixelShader** shader)
{
    return Hand(m_pixelShader, shader);
}

// Shared by both shader stages, which pass in their own register file and pending list; name
// serves only the log. A refused call changes neither of the two.
D3D9Result D3D9Device::SetConstants(const char* name, std::vector<std::array<float, 4>>& registers,
                                    std::vector<D3D9ConstantWrite>& pending, uint32_t start,
                                    const float* values, uint32_t count)
{
    m_recorder->Record(name, {start, count});
    // Written as a subtraction so that start + count cannot wrap. With 256 registers, for example,
    // start 250 accepts a count of 6 and refuses 7. The test of start comes first and keeps the
    // subtraction from going below zero.
    if (!values || start >= registers.size() || count > registers.size() - start)
        return D3D9Result::InvalidCall;
    // Each register is stored twice: in the register file, which holds the current values, and in
    // the pending list, which keeps the writes since the last recorded draw in order. A register
    // written twice before a draw therefore appears twice in that list.
    for (uint32_t i = 0; i < count; ++i) {
        D3D9ConstantWrite write;
        write.reg = start + i;
        // A register takes four floats, so register start + i is read from values[4 * i] onwards.
        std::copy_n(values + static_cast<size_t>(i) * 4, 4, write.value);
        std::copy_n(write.value, 4, registers[write.reg].begin());
        pending.push_back(write);
    }
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::SetVertexShaderConstantF(uint32_t start, const float* values, uint32_t count)
{
    return SetConstants("SetVertexShaderConstantF", m_vertexConstants, m_pendingVertexConstants, start,
                        values, count);
}

D3D9Result D3D9Device::GetVertexShaderConstantF(uint32_t start, float* values, uint32_t count) const
{
    // Same range test as in SetConstants. The values come from the register file, so a write is
    // visible at once, without a draw in between.
    if (!values || start >= m_vertexConstants.size() || count > m_vertexConstants.size() - start)
        return D3D9Result::InvalidCall;
    for (uint32_t i = 0; i < count; ++i)
        std::copy_n(m_vertexConstants[start + i].begin(), 4, values + static_cast<size_t>(i) * 4);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::SetPixelShaderConstantF(uint32_t start, const float* values, uint32_t count)
{
    return SetConstants("SetPixelShaderConstantF", m_pixelConstants, m_pendingPixelConstants, start, values,
                        count);
}

D3D9Result D3D9Device::GetPixelShaderConstantF(uint32_t start, float* values, uint32_t count) const
{
    if (!values || start >= m_pixelConstants.size() || count > m_pixelConstants.size() - start)
        return D3D9Result::InvalidCall;
    for (uint32_t i = 0; i < count; ++i)
        std::copy_n(m_pixelConstants[start + i].begin(), 4, values + static_cast<size_t>(i) * 4);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::BeginScene()
{
    m_recorder->Record("BeginScene", {});
    // Scenes do not nest: a second BeginScene without an EndScene is refused, and the scene
    // already open stays open.
    if (m_inScene)
        return D3D9Result::InvalidCall;
    m_inScene = true;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::EndScene()
{
    m_recorder->Record("EndScene", {});
    if (!m_inScene)
        return D3D9Result::InvalidCall;
    m_inScene = false;
    return D3D9Result::Ok;
}

// Decides whether a draw may run, without changing state. vertexEnd and indexEnd are exclusive
// ends, one past the last vertex and index used, so 0 means that none are read.
D3D9Result D3D9Device::CheckDraw(uint32_t vertexEnd, bool indexed, uint32_t indexEnd)
{
    if (!m_inScene || !m_declaration)
        return D3D9Result::InvalidCall;
    if (indexed) {
        if (!m_indices)
            return D3D9Result::InvalidCall;
        D3D9BufferDesc desc;
        m_indices->GetDesc(desc);
        const uint32_t indexBytes = desc.format == D3D9Format::Index32 ? 4u : 2u;
        // The product is made in 64 bits, since indexEnd times 4 can exceed 32 bits. With 16-bit
        // indices, an indexEnd of 36 needs 72 bytes.
        if (static_cast<uint64_t>(indexEnd) * indexBytes > desc.size)
            return D3D9Result::InvalidCall;
    }
    // Every stream the declaration reads must hold the vertices drawn;
    // per-instance streams are read once per instance and not checked here.
    for (const D3D9VertexElement& element : m_declaration->GetElements()) {
        const D3D9StreamBinding& stream = m_streams[element.stream];
        if (!stream.buffer)
            return D3D9Result::InvalidCall;
        // Skips only the size test; a per-instance stream still needs a buffer, and so does a draw
        // of no vertices. The skip for vertexEnd == 0 also keeps vertexEnd - 1 from wrapping.
        if ((stream.frequency & D3D9StreamSource::InstanceData) || vertexEnd == 0)
            continue;
        // End of this element in the last vertex, in 64 bits. With stream offset 0, stride 20,
        // element offset 12, an 8-byte type and 4 vertices it is 3 * 20 + 12 + 8 = 80, so an
        // 80-byte buffer just fits. Unused bytes after the last element need not be there.
        const uint64_t last = stream.offset + static_cast<uint64_t>(vertexEnd - 1) * stream.stride +
                              element.offset + D3D9DeclTypeSize(element.type);
        if (last > stream.buffer->GetSize())
            return D3D9Result::InvalidCall;
    }
    return D3D9Result::Ok;
}

// Completes the caller's record with the state in force now, rasterises the draw and hands the
// record to the recorder. Callers must have passed CheckDraw, and must give a fresh record whose
// constant lists are empty.
void D3D9Device::RecordDraw(const char* name, std::vector<uint64_t> args, D3D9DrawRecord draw)
{
    draw.streams = m_streams;
    draw.indices = m_indices;
    draw.declaration = m_declaration;
    draw.vertexShader = m_vertexShader;
    draw.pixelShader = m_pixelShader;
    for (uint32_t i = 0; i < kD3D9SamplerCount; ++i)
        draw.textures[i] = m_textures[i];
    for (uint32_t i = 0; i < kRenderTargetCount; ++i)
        draw.renderTargets[i] = m_renderTargets[i];
    draw.depthStencil = m_depthStencil;
    draw.viewport = m_viewport;
    // The input holds plain pointers to the device's state arrays and to the local record, so it
    // is valid only within this call.
    D3D9DrawInput input;
    input.draw = &draw;
    input.renderStates = m_renderStates.data();
    // Every sampler's states, one after another.
    static_assert(sizeof(m_samplerStates) == sizeof(uint32_t) * kD3D9SamplerCount * kD3D9SamplerStateLimit);
    input.samplerStates = m_samplerStates[0].data();
    input.vertexConstants = m_vertexConstants.data();
    input.pixelConstants = m_pixelConstants.data();
    input.scissor = m_scissor;
    input.target = m_renderTargets[0];
    input.depth = m_depthStencil;
    // Must come before the record is moved away below, as input.draw points at it. The shader
    // constants are read from the full register files, not from the record's lists.
    D3D9DrawRasteriser::Draw(input);
    // The swap gives the record the writes made since the last recorded draw and leaves the
    // record's empty lists behind as the new pending ones. Draws that fail never get here, so
    // their constant writes go to the next draw that succeeds.
    draw.vertexConstants.swap(m_pendingVertexConstants);
    draw.pixelConstants.swap(m_pendingPixelConstants);
    m_recorder->RecordDraw(name, std::move(args), std::make_shared<const D3D9DrawRecord>(std::move(draw)));
}

D3D9Result D3D9Device::DrawPrimitive(D3D9PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount)
{
    // An injected failure comes before the checks. The call is logged once on each path: as a
    // plain entry when it fails, and together with its record when it succeeds.
    if (m_recorder->TakeFault(D3D9Fault::Draw)) {
        m_recorder->Record("DrawPrimitive", {static_cast<uint64_t>(type), startVertex, primitiveCount});
        return D3D9Result::InvalidCall;
    }
    const uint32_t vertices = VertexCountOf(type, primitiveCount);
    // The first argument is the exclusive end: a triangle list of 2 primitives from vertex 6 uses
    // 6 vertices and ends at 12. An unknown primitive type is refused without calling CheckDraw.
    const D3D9Result checked =
        IsPrimitiveType(type) ? CheckDraw(startVertex + vertices, false, 0) : D3D9Result::InvalidCall;
    if (checked != D3D9Result::Ok) {
        m_recorder->Record("DrawPrimitive", {static_cast<uint64_t>(type), startVertex, primitiveCount});
        return checked;
    }
    D3D9DrawRecord draw;
    draw.type = type;
    draw.start = startVertex;
    draw.vertexCount = vertices;
    draw.primitiveCount = primitiveCount;
    RecordDraw("DrawPrimitive", {static_cast<uint64_t>(type), startVertex, primitiveCount}, std::move(draw));
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::DrawIndexedPrimitive(D3D9PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                            uint32_t vertexCount, uint32_t startIndex,
                                            uint32_t primitiveCount)
{
    // Built once because three exits log the same list. A negative baseVertex is stored
    // sign-extended.
    const std::vector<uint64_t> args = {static_cast<uint64_t>(type),
                                        static_cast<uint64_t>(baseVertex),
                                        minIndex,
                                        vertexCount,
                                        startIndex,
                                        primitiveCount};
    if (m_recorder->TakeFault(D3D9Fault::Draw)) {
        m_recorder->Record("DrawIndexedPrimitive", args);
        return D3D9Result::InvalidCall;
    }
    // baseVertex may be negative, so the sum is made in signed 64 bits: base -10, first index 10
    // and 4 vertices end at 4, which is valid.
    const int64_t vertexEnd = static_cast<int64_t>(baseVertex) + minIndex + vertexCount;
    D3D9Result checked = D3D9Result::InvalidCall;
    // Both ends of the vertex range are tested. Base -12 with first index 10 and 4 vertices ends
    // at 2, which looks fine, but starts at -2 and is refused. The upper bound makes sure that the
    // cast to 32 bits loses nothing.
    if (IsPrimitiveType(type) && vertexEnd >= 0 && vertexEnd <= 0xFFFFFFFFll &&
        static_cast<int64_t>(baseVertex) + minIndex >= 0)
        checked = CheckDraw(static_cast<uint32_t>(vertexEnd), true,
                            startIndex + VertexCountOf(type, primitiveCount));
    if (checked != D3D9Result::Ok) {
        m_recorder->Record("DrawIndexedPrimitive", args);
        return checked;
    }
    D3D9DrawRecord draw;
    draw.type = type;
    draw.indexed = true;
    draw.baseVertex = baseVertex;
    draw.minIndex = minIndex;
    // This is the vertex range stated by the caller, not the number of indices read, which follows
    // from the type and primitiveCount.
    draw.vertexCount = vertexCount;
    draw.start = startIndex;
    draw.primitiveCount = primitiveCount;
    RecordDraw("DrawIndexedPrimitive", args, std::move(draw));
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::Clear(uint32_t rectCount, const D3D9Rect* rects, uint32_t flags, uint32_t argb,
                             float z, uint32_t stencil)
{
    m_recorder->Record("Clear", {rectCount, flags, argb, FloatBits(z), stencil});
    // Flags outside these three are refused, not ignored. The checks below also want a bound depth
    // surface for depth or stencil, and format D24S8 for stencil. The range of z is checked even
    // if only colour is cleared, and NaN fails it.
    const uint32_t known = D3D9Clear::Target | D3D9Clear::ZBuffer | D3D9Clear::Stencil;
    if (flags == 0 || (flags & ~known) || (rectCount > 0 && !rects) ||
        ((flags & (D3D9Clear::ZBuffer | D3D9Clear::Stencil)) && !m_depthStencil) ||
        ((flags & D3D9Clear::Stencil) && m_depthStencil &&
         m_depthStencil->GetFormat() != D3D9Format::D24S8) ||
        !(z >= 0.0f && z <= 1.0f))
        return D3D9Result::InvalidCall;
    // The viewport limits a clear. It is turned from position and size into edges, so that it can
    // be intersected with the scissor and the caller's rectangles by plain min and max.
    D3D9Rect area = {static_cast<int32_t>(m_viewport.x), static_cast<int32_t>(m_viewport.y),
                     static_cast<int32_t>(m_viewport.x + m_viewport.width),
                     static_cast<int32_t>(m_viewport.y + m_viewport.height)};
    if (m_renderStates[static_cast<size_t>(D3D9RenderState::ScissorTestEnable)]) {
        area.left = std::max(area.left, m_scissor.left);
        area.top = std::max(area.top, m_scissor.top);
        area.right = std::min(area.right, m_scissor.right);
        area.bottom = std::min(area.bottom, m_scissor.bottom);
    }
    // A member is reused for the list so that its memory survives from one clear to the next.
    std::vector<D3D9Rect>& pieces = m_fillRects;
    pieces.clear();
    if (rectCount == 0)
        pieces.push_back(area);
    // The caller's rectangles are cut to the area: with an area from 0 to 100, a rectangle from 90
    // to 120 becomes 90 to 100. One that lies wholly outside becomes inverted, and is still added
    // to the list.
    for (uint32_t i = 0; i < rectCount; ++i)
        pieces.push_back({std::max(area.left, rects[i].left), std::max(area.top, rects[i].top),
                          std::min(area.right, rects[i].right), std::min(area.bottom, rects[i].bottom)});
    // Each surface's pixel is encoded once; a surface that still holds what
    // the same clear left is not written again.
    auto fill = [this, &pieces](D3D9Surface& surface, const D3D9FillPixel& pixel) {
        // The key describes the surface, pieces and pixel of this fill. It lives in a member
        // shared with the copy methods, so it has to be built anew before each Holds and stay
        // untouched until Remember.
        D3D9FillKey(surface, pieces, pixel, m_writeKey);
        if (m_writes.Holds(surface, 0, m_writeKey))
            return;
        D3D9FillRects(surface, pieces, pixel, m_rowScratch);
        m_writes.Remember(surface, 0, m_writeKey);
    };
    D3D9FillPixel pixel;
    // Each bound target gets the colour in its own format, and targets whose format has no fill
    // pixel are passed over. The depth surface below reuses the same pixel variable, which works
    // because fill has finished with it by then.
    if (flags & D3D9Clear::Target)
        for (D3D9Surface* target : m_renderTargets)
            if (target && D3D9ColourFillPixel(target->GetFormat(), argb, pixel))
                fill(*target, pixel);
    if ((flags & (D3D9Clear::ZBuffer | D3D9Clear::Stencil)) &&
        D3D9DepthFillPixel(m_depthStencil->GetFormat(), z, stencil, (flags & D3D9Clear::ZBuffer) != 0,
                           (flags & D3D9Clear::Stencil) != 0, pixel))
        fill(*m_depthStencil, pixel);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::ColorFill(D3D9Surface* surface, const D3D9Rect* rect, uint32_t argb)
{
    // Unlike Clear, this works on a surface that need not be bound and pays no heed to viewport or
    // scissor; only the given rectangle counts.
    if (!surface || !IsColour(surface->GetFormat()))
        return D3D9Result::InvalidCall;
    D3D9Rect area;
    if (!ResolveRect(*surface, rect, area))
        return D3D9Result::InvalidCall;
    D3D9FillPixel pixel;
    D3D9ColourFillPixel(surface->GetFormat(), argb, pixel);
    // Clear's list is reused with a single piece, and the key comes from the same function as
    // there, so fills and clears of a surface are compared on equal terms.
    m_fillRects.assign(1, area);
    D3D9FillKey(*surface, m_fillRects, pixel, m_writeKey);
    if (!m_writes.Holds(*surface, 0, m_writeKey)) {
        D3D9FillRects(*surface, m_fillRects, pixel, m_rowScratch);
        m_writes.Remember(*surface, 0, m_writeKey);
    }
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::StretchRect(const D3D9Surface* source, const D3D9Rect* sourceRect,
                                   D3D9Surface* destination, const D3D9Rect* destinationRect,
                                   D3D9Filter filter)
{
    m_recorder->Record("StretchRect", {Address(source), Address(destination), static_cast<uint64_t>(filter)});
    // A multisampled source is allowed but a multisampled destination is not. A surface cannot be
    // copied onto itself, so source and destination pixels do not overlap.
    if (!source || !destination || source == destination || !IsColour(source->GetFormat()) ||
        !IsColour(destination->GetFormat()) || destination->IsMultisampled())
        return D3D9Result::InvalidCall;
    D3D9Rect from;
    D3D9Rect to;
    if (!ResolveRect(*source, sourceRect, from) || !ResolveRect(*destination, destinationRect, to))
        return D3D9Result::InvalidCall;
    // Only the sizes have to match; the two rectangles may lie at different positions. The filter
    // plays no part on this path.
    if (from.right - from.left == to.right - to.left && from.bottom - from.top == to.bottom - to.top) {
        // A destination that holds what the same copy of the same source
        // pixels left is not written again.
        m_writeKey.assign({D3D9WriteMemory::kCopy, static_cast<uint32_t>(from.left),
                           static_cast<uint32_t>(from.top), static_cast<uint32_t>(from.right),
                           static_cast<uint32_t>(from.bottom), static_cast<uint32_t>(to.left),
                           static_cast<uint32_t>(to.top)});
        // The source's content value is part of the comparison, so the same rectangles with
        // changed source pixels are copied again.
        if (!m_writes.Holds(*destination, source->GetContent(), m_writeKey)) {
            CopyUnscaled(*source, from, *destination, to);
            m_writes.Remember(*destination, source->GetContent(), m_writeKey);
        }
        return D3D9Result::Ok;
    }
    uint8_t* const bits = destination->GetBits();
    // Source pixels per destination pixel: 0.5 when 4 pixels are stretched to 8, and 2 when 8 are
    // shrunk to 4. ResolveRect has refused empty rectangles, so the divisor is at least 1. Unlike
    // the unscaled copy, this path writes on each call.
    const double scaleX = static_cast<double>(from.right - from.left) / (to.right - to.left);
    const double scaleY = static_cast<double>(from.bottom - from.top) / (to.bottom - to.top);
    for (int32_t y = to.top; y < to.bottom; ++y) {
        // Pixel centres map onto pixel centres.
        const double sy = from.top + (y - to.top + 0.5) * scaleY - 0.5;
        for (int32_t x = to.left; x < to.right; ++x) {
            // From 4 pixels to 8, destination 0 maps to 0.5 * 0.5 - 0.5 = -0.25 and destination 1
            // to 0.25. Positions can thus fall just outside the source area, which is why both
            // branches clamp.
            const double sx = from.left + (x - to.left + 0.5) * scaleX - 0.5;
            uint32_t value;
            if (filter == D3D9Filter::Linear) {
                value = SampleLinear(*source, from, sx, sy);
            } else {
                // Filters other than Linear take the nearest pixel. Halves round away from zero:
                // when 8 pixels shrink to 4, destination 0 maps to 0.5 and reads source pixel 1.
                const int32_t px =
                    std::clamp(static_cast<int32_t>(std::lround(sx)), from.left, from.right - 1);
                const int32_t py =
                    std::clamp(static_cast<int32_t>(std::lround(sy)), from.top, from.bottom - 1);
                value = source->GetPixel(px, py);
            }
            std::memcpy(bits + static_cast<size_t>(y) * destination->GetPitch() + static_cast<size_t>(x) * 4u,
                        &value, 4);
        }
    }
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetRenderTargetData(D3D9Surface* renderTarget, D3D9Surface* destination)
{
    m_recorder->Record("GetRenderTargetData", {Address(renderTarget), Address(destination)});
    // This is a plain copy without scaling, conversion or resolve, so size and format must be
    // equal and the target single-sampled.
    if (!renderTarget || !destination || renderTarget->IsMultisampled() ||
        renderTarget->GetWidth() != destination->GetWidth() ||
        renderTarget->GetHeight() != destination->GetHeight() ||
        renderTarget->GetFormat() != destination->GetFormat())
        return D3D9Result::InvalidCall;
    D3D9SurfaceDesc desc;
    destination->GetDesc(desc);
    // Only a system memory surface may receive the data, for example one from
    // CreateOffscreenPlainSurface with that pool.
    if (desc.pool != D3D9Pool::SystemMem)
        return D3D9Result::InvalidCall;
    // Equal widths do not promise equal pitches; the smaller one keeps the copy inside both rows.
    const uint32_t rowBytes = std::min(renderTarget->GetPitch(), destination->GetPitch());
    for (uint32_t row = 0; row < renderTarget->GetRowCount(); ++row)
        std::memcpy(destination->GetBits() + static_cast<size_t>(row) * destination->GetPitch(),
                    renderTarget->GetBits() + static_cast<size_t>(row) * renderTarget->GetPitch(), rowBytes);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::UpdateSurface(D3D9Surface* source, const D3D9Rect* sourceRect,
                                     D3D9Surface* destination, const D3D9Point* destinationPoint)
{
    m_recorder->Record("UpdateSurface", {Address(source), Address(destination)});
    if (!source || !destination || source == destination || source->GetFormat() != destination->GetFormat() ||
        source->IsMultisampled() || destination->IsMultisampled())
        return D3D9Result::InvalidCall;
    D3D9SurfaceDesc from;
    D3D9SurfaceDesc to;
    source->GetDesc(from);
    destination->GetDesc(to);
    // The copy goes one way only, from system memory to the default pool, which is the opposite of
    // GetRenderTargetData.
    if (from.pool != D3D9Pool::SystemMem || to.pool != D3D9Pool::Default)
        return D3D9Result::InvalidCall;
    const D3D9FormatLayout layout = D3D9GetFormatLayout(from.format);
    D3D9Rect area = {0, 0, static_cast<int32_t>(from.width), static_cast<int32_t>(from.height)};
    if (sourceRect) {
        if (sourceRect->left < 0 || sourceRect->top < 0 || sourceRect->left >= sourceRect->right ||
            sourceRect->top >= sourceRect->bottom || sourceRect->right > area.right ||
            sourceRect->bottom > area.bottom)
            return D3D9Result::InvalidCall;
        area = *sourceRect;
    }
    // Without a destination point the pixels land at the position they have in the source.
    const D3D9Point at = destinationPoint ? *destinationPoint : D3D9Point{area.left, area.top};
    // 64-bit sizes keep at.x + width and at.y + height below from overflowing for large
    // coordinates.
    const int64_t width = area.right - area.left;
    const int64_t height = area.bottom - area.top;
    if (at.x < 0 || at.y < 0 || at.x + width > static_cast<int64_t>(to.width) ||
        at.y + height > static_cast<int64_t>(to.height))
        return D3D9Result::InvalidCall;
    const uint32_t blockW = layout.blockWidth;
    const uint32_t blockH = layout.blockHeight;
    // Compressed formats are stored in blocks, so a copy must start on a block edge on both sides.
    // With 4x4 blocks, x = 4 passes and x = 6 is refused. Formats with 1x1 blocks always pass.
    if (area.left % blockW || area.top % blockH || at.x % blockW || at.y % blockH)
        return D3D9Result::InvalidCall;
    // Sizes are rounded up to whole blocks: a width of 10 with blocks 4 wide gives (10 + 3) / 4 =
    // 3 blocks, or 24 bytes at 8 bytes per block. Rows are counted in blocks as well, so a height
    // of 10 copies 3 rows.
    const uint32_t rowBytes = static_cast<uint32_t>((width + blockW - 1) / blockW) * layout.blockBytes;
    const uint32_t rows = static_cast<uint32_t>((height + blockH - 1) / blockH);
    for (uint32_t row = 0; row < rows; ++row)
        std::memcpy(destination->GetBits() +
                        static_cast<size_t>(at.y / blockH + row) * destination->GetPitch() +
                        static_cast<size_t>(at.x / blockW) * layout.blockBytes,
                    source->GetBits() + static_cast<size_t>(area.top / blockH + row) * source->GetPitch() +
                        static_cast<size_t>(area.left / blockW) * layout.blockBytes,
                    rowBytes);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::Present()
{
    m_recorder->Record("Present", {});
    // A lost device logs the call but moves no pixels, counts no frame and does not call the sink.
    if (m_lost)
        return D3D9Result::DeviceLost;
    // Only the first back buffer is shown; with more than one, the others take no part and the
    // list is not rotated.
    D3D9Surface* back = m_backBuffers[0];
    // A discarding swap chain flips: the back buffer's contents are undefined
    // after a present, so the pixels change places instead of being copied.
    // A copy into a front image that holds the same back buffer pixels
    // already is skipped.
    if (!m_parameters.swapDiscard || !m_front->SwapPixels(*back)) {
        const D3D9Surface& from = *back;
        // The whole image is copied, so the key needs no rectangle. Its own kind value keeps it
        // apart from the keys StretchRect writes.
        m_writeKey.assign({D3D9WriteMemory::kPresent});
        if (!m_writes.Holds(*m_front, from.GetContent(), m_writeKey)) {
            uint8_t* const frontBits = m_front->GetBits();
            for (uint32_t row = 0; row < from.GetHeight(); ++row)
                std::memcpy(frontBits + static_cast<size_t>(row) * m_front->GetPitch(),
                            from.GetBits() + static_cast<size_t>(row) * from.GetPitch(),
                            from.GetWidth() * 4u);
            m_writes.Remember(*m_front, from.GetContent(), m_writeKey);
        }
    }
    // Frames are counted even if the copy was skipped or no sink is set. The sink is called last,
    // when the front image is complete.
    ++m_presentCount;
    if (m_sink)
        m_sink->PresentFrame(*m_front);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::TestCooperativeLevel() const
{
    // Present reports a lost device as DeviceLost, while this says DeviceNotReset, which in
    // Direct3D tells the program that Reset may be called now. There is no phase in which the
    // program has to wait.
    return m_lost ? D3D9Result::DeviceNotReset : D3D9Result::Ok;
}

D3D9Result D3D9Device::Reset(const D3D9PresentParameters& parameters)
{
    m_recorder->Record("Reset", {});
    // Checked before anything is released, so a refused Reset leaves the device with its old
    // buffers and state, and still lost if it was.
    if (parameters.backBufferWidth == 0 || parameters.backBufferHeight == 0 ||
        !D3D9IsBackBufferFormat(parameters.backBufferFormat))
        return D3D9Result::InvalidCall;
    // All target slots are emptied, since they may hold old back buffers. Slot 0 has to be null
    // because MakeBackBuffers overwrites it without a release.
    for (D3D9Surface*& target : m_renderTargets)
        if (target) {
            target->Release();
            target = nullptr;
        }
    ReleaseBackBuffers();
    // Has to come before the two calls below: MakeBackBuffers takes size, format and count from
    // it, and ResetStates the viewport, the scissor and the depth default.
    m_parameters = parameters;
    MakeBackBuffers();
    ResetStates();
    m_lost = false;
    return D3D9Result::Ok;
}
