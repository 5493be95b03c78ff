#include "platform/d3d9/D3D9Device.h"

#include "platform/d3d9/D3D9Object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

bool IsColour(D3D9Format format)
{
    return format == D3D9Format::X8R8G8B8 || format == D3D9Format::A8R8G8B8;
}

// Clips a rectangle (null = whole) to a surface; false when nothing is left
// or the rectangle is inverted.
bool ResolveRect(const D3D9Surface& surface, const D3D9Rect* rect, D3D9Rect& out)
{
    if (!rect) {
        out = {0, 0, static_cast<int32_t>(surface.GetWidth()), static_cast<int32_t>(surface.GetHeight())};
        return out.right > 0 && out.bottom > 0;
    }
    if (rect->left < 0 || rect->top < 0 || rect->right > static_cast<int32_t>(surface.GetWidth()) ||
        rect->bottom > static_cast<int32_t>(surface.GetHeight()) || rect->left >= rect->right ||
        rect->top >= rect->bottom)
        return false;
    out = *rect;
    return true;
}

uint32_t Channel(uint32_t argb, int shift)
{
    return (argb >> shift) & 0xFFu;
}

// One source sample at a fractional position (bilinear, edges clamped).
uint32_t SampleLinear(const D3D9Surface& source, const D3D9Rect& area, double x, double y)
{
    const double maxX = area.right - 1;
    const double maxY = area.bottom - 1;
    x = std::clamp(x, static_cast<double>(area.left), maxX);
    y = std::clamp(y, static_cast<double>(area.top), maxY);
    const int32_t x0 = static_cast<int32_t>(x);
    const int32_t y0 = static_cast<int32_t>(y);
    const int32_t x1 = std::min(x0 + 1, area.right - 1);
    const int32_t y1 = std::min(y0 + 1, area.bottom - 1);
    const double fx = x - x0;
    const double fy = y - y0;
    const uint32_t p00 = source.GetPixel(x0, y0);
    const uint32_t p10 = source.GetPixel(x1, y0);
    const uint32_t p01 = source.GetPixel(x0, y1);
    const uint32_t p11 = source.GetPixel(x1, y1);
    uint32_t result = 0;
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
void CopyUnscaled(const D3D9Surface& source, const D3D9Rect& from, D3D9Surface& destination, const D3D9Rect& to)
{
    const size_t rowBytes = static_cast<size_t>(from.right - from.left) * 4u;
    for (int32_t row = 0; row < from.bottom - from.top; ++row)
        std::memcpy(destination.GetBits() + static_cast<size_t>(to.top + row) * destination.GetPitch() +
                        static_cast<size_t>(to.left) * 4u,
                    source.GetBits() + static_cast<size_t>(from.top + row) * source.GetPitch() +
                        static_cast<size_t>(from.left) * 4u,
                    rowBytes);
}

// Fills a clipped rectangle row by row (a loop the compiler can widen).
void FillUnchecked(D3D9Surface& surface, const D3D9Rect& area, uint32_t argb)
{
    const size_t width = static_cast<size_t>(area.right - area.left);
    for (int32_t y = area.top; y < area.bottom; ++y) {
        uint8_t* row =
            surface.GetBits() + static_cast<size_t>(y) * surface.GetPitch() + static_cast<size_t>(area.left) * 4u;
        for (size_t x = 0; x < width; ++x)
            std::memcpy(row + x * 4u, &argb, 4);
    }
}

}  // namespace

D3D9Device::D3D9Device(D3D9Object* direct3D, const D3D9PresentParameters& parameters)
    : m_parameters(parameters), m_direct3D(direct3D)
{
    m_direct3D->AddRef();
    MakeBackBuffers();
}

D3D9Device::~D3D9Device()
{
    for (D3D9Surface*& target : m_renderTargets)
        if (target) {
            target->Release();
            target = nullptr;
        }
    if (m_depthStencil)
        m_depthStencil->Release();
    ReleaseBackBuffers();
    m_direct3D->Release();
}

void D3D9Device::MakeBackBuffers()
{
    const uint32_t count = std::max(1u, m_parameters.backBufferCount);
    for (uint32_t i = 0; i < count; ++i)
        m_backBuffers.push_back(new D3D9Surface(m_parameters.backBufferWidth, m_parameters.backBufferHeight,
                                                m_parameters.backBufferFormat, false, true));
    m_front = new D3D9Surface(m_parameters.backBufferWidth, m_parameters.backBufferHeight,
                              m_parameters.backBufferFormat, false, true);
    // Render target 0 starts on the back buffer, as on a real device.
    m_renderTargets[0] = m_backBuffers[0];
    m_renderTargets[0]->AddRef();
}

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

D3D9Result D3D9Device::CreateRenderTarget(uint32_t width, uint32_t height, D3D9Format format, bool multisample,
                                          bool lockable, D3D9Surface** surface)
{
    if (!surface)
        return D3D9Result::InvalidCall;
    *surface = nullptr;
    if (width == 0 || height == 0 || !IsColour(format))
        return D3D9Result::InvalidCall;
    *surface = new D3D9Surface(width, height, format, multisample, lockable);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3D9Format format,
                                                 bool multisample, bool, D3D9Surface** surface)
{
    if (!surface)
        return D3D9Result::InvalidCall;
    *surface = nullptr;
    if (width == 0 || height == 0 || format != D3D9Format::D24S8)
        return D3D9Result::InvalidCall;
    *surface = new D3D9Surface(width, height, format, multisample, false);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetBackBuffer(uint32_t index, D3D9Surface** surface)
{
    if (!surface || index >= m_backBuffers.size())
        return D3D9Result::InvalidCall;
    *surface = m_backBuffers[index];
    (*surface)->AddRef();
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetRenderTarget(uint32_t index, D3D9Surface** surface)
{
    if (!surface || index >= kRenderTargetCount)
        return D3D9Result::InvalidCall;
    *surface = m_renderTargets[index];
    if (!*surface)
        return D3D9Result::NotAvailable;
    (*surface)->AddRef();
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::SetRenderTarget(uint32_t index, D3D9Surface* surface)
{
    if (index >= kRenderTargetCount || (index == 0 && !surface))
        return D3D9Result::InvalidCall;
    if (surface && !IsColour(surface->GetFormat()))
        return D3D9Result::InvalidCall;
    if (surface)
        surface->AddRef();
    if (m_renderTargets[index])
        m_renderTargets[index]->Release();
    m_renderTargets[index] = surface;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::GetDepthStencilSurface(D3D9Surface** surface)
{
    if (!surface)
        return D3D9Result::InvalidCall;
    *surface = m_depthStencil;
    if (!*surface)
        return D3D9Result::NotAvailable;
    (*surface)->AddRef();
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::SetDepthStencilSurface(D3D9Surface* surface)
{
    if (surface && surface->GetFormat() != D3D9Format::D24S8)
        return D3D9Result::InvalidCall;
    if (surface)
        surface->AddRef();
    if (m_depthStencil)
        m_depthStencil->Release();
    m_depthStencil = surface;
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::ColorFill(D3D9Surface* surface, const D3D9Rect* rect, uint32_t argb)
{
    if (!surface || !IsColour(surface->GetFormat()))
        return D3D9Result::InvalidCall;
    D3D9Rect area;
    if (!ResolveRect(*surface, rect, area))
        return D3D9Result::InvalidCall;
    FillUnchecked(*surface, area, argb);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::StretchRect(const D3D9Surface* source, const D3D9Rect* sourceRect,
                                   D3D9Surface* destination, const D3D9Rect* destinationRect, D3D9Filter filter)
{
    if (!source || !destination || source == destination || !IsColour(source->GetFormat()) ||
        !IsColour(destination->GetFormat()) || destination->IsMultisampled())
        return D3D9Result::InvalidCall;
    D3D9Rect from;
    D3D9Rect to;
    if (!ResolveRect(*source, sourceRect, from) || !ResolveRect(*destination, destinationRect, to))
        return D3D9Result::InvalidCall;
    if (from.right - from.left == to.right - to.left && from.bottom - from.top == to.bottom - to.top) {
        CopyUnscaled(*source, from, *destination, to);
        return D3D9Result::Ok;
    }
    const double scaleX = static_cast<double>(from.right - from.left) / (to.right - to.left);
    const double scaleY = static_cast<double>(from.bottom - from.top) / (to.bottom - to.top);
    for (int32_t y = to.top; y < to.bottom; ++y) {
        // Pixel centres map onto pixel centres.
        const double sy = from.top + (y - to.top + 0.5) * scaleY - 0.5;
        for (int32_t x = to.left; x < to.right; ++x) {
            const double sx = from.left + (x - to.left + 0.5) * scaleX - 0.5;
            uint32_t value;
            if (filter == D3D9Filter::Linear) {
                value = SampleLinear(*source, from, sx, sy);
            } else {
                const int32_t px = std::clamp(static_cast<int32_t>(std::lround(sx)), from.left, from.right - 1);
                const int32_t py = std::clamp(static_cast<int32_t>(std::lround(sy)), from.top, from.bottom - 1);
                value = source->GetPixel(px, py);
            }
            destination->SetPixel(x, y, value);
        }
    }
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::Present()
{
    if (m_lost)
        return D3D9Result::DeviceLost;
    D3D9Surface* back = m_backBuffers[0];
    for (uint32_t row = 0; row < back->GetHeight(); ++row)
        std::copy_n(back->GetBits() + static_cast<size_t>(row) * back->GetPitch(), back->GetWidth() * 4u,
                    m_front->GetBits() + static_cast<size_t>(row) * m_front->GetPitch());
    ++m_presentCount;
    if (m_sink)
        m_sink->PresentFrame(*m_front);
    return D3D9Result::Ok;
}

D3D9Result D3D9Device::TestCooperativeLevel() const
{
    return m_lost ? D3D9Result::DeviceNotReset : D3D9Result::Ok;
}

D3D9Result D3D9Device::Reset(const D3D9PresentParameters& parameters)
{
    if (parameters.backBufferWidth == 0 || parameters.backBufferHeight == 0 ||
        D3D9BytesPerPixel(parameters.backBufferFormat) == 0)
        return D3D9Result::InvalidCall;
    for (D3D9Surface*& target : m_renderTargets)
        if (target) {
            target->Release();
            target = nullptr;
        }
    ReleaseBackBuffers();
    m_parameters = parameters;
    MakeBackBuffers();
    m_lost = false;
    return D3D9Result::Ok;
}
