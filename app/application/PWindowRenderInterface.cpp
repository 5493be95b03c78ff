/*
 * Clears the window's off-screen colour surface, rasterises debug draws into it and copies its
 * pixels out as packed RGB. initialize must come first: it points the device at the surfaces of
 * the window record and takes over the record's viewport. Clears, reads and draws then fetch the
 * device's current render target through AcquireTarget and give the reference back before they
 * return. Without a record there is no target, so colour clears and reads fail, while debug draws
 * are counted but paint nothing.
 */
#include "app/application/PWindowRenderInterface.h"

#include "engine/core/math/Vector4.h"
#include "engine/render/PSoftwareDraw.h"
#include "platform/d3d9/D3D9Device.h"
#include "platform/d3d9/FWD3DWindowRecord.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// The product is cut, not rounded: 0.1 gives 25 and 0.5 gives 127. Results below 0 or above 255
// are held at the ends, so 2.0 gives 255.
uint32_t Channel(float value)
{
    return static_cast<uint32_t>(std::clamp(static_cast<int>(value * 255.0f), 0, 255));
}

} // namespace

void PWindowRenderInterface::terminate()
{
    m_record = nullptr;
}

void PWindowRenderInterface::initialize(FWD3DWindowRecord* windowRecord)
{
    m_record = windowRecord;
    // Packs to 0x7F1919CC. It is set before the checks below, so the colour is in place even
    // without a device.
    setClearColor(0.1f, 0.1f, 0.8f, 0.5f);
    if (!m_record || !m_record->device)
        return;
    // Frames are rendered into the window's off-screen surface.
    if (m_record->colourSurface)
        m_record->device->SetRenderTarget(0, m_record->colourSurface);
    if (m_record->depthSurface)
        m_record->device->SetDepthStencilSurface(m_record->depthSurface);
    m_viewport[0] = m_record->viewportX;
    m_viewport[1] = m_record->viewportY;
    m_viewport[2] = m_record->viewportWidth;
    m_viewport[3] = m_record->viewportHeight;
}

// No record, no device and a failed query all give null, the single failure the callers test for.
// They must Release a non-null target on each way out.
D3D9Surface* PWindowRenderInterface::AcquireTarget() const
{
    if (!m_record || !m_record->device)
        return nullptr;
    D3D9Surface* target = nullptr;
    if (m_record->device->GetRenderTarget(0, &target) != D3D9Result::Ok)
        return nullptr;
    return target;
}

bool PWindowRenderInterface::beginScene(uint32_t clearFlags)
{
    if (m_record)
        m_record->presented = 0;
    return PRenderInterface::beginScene(clearFlags);
}

bool PWindowRenderInterface::clear(uint32_t clearFlags)
{
    if (!(clearFlags & kClearColour))
        return true;
    D3D9Surface* target = AcquireTarget();
    if (!target)
        return false;
    // The null rectangle fills the whole surface, so the viewport does not limit a clear. The
    // result is kept until the reference has been given back.
    const bool cleared = m_record->device->ColorFill(target, nullptr, m_clearColour) == D3D9Result::Ok;
    target->Release();
    return cleared;
}

Zaviz::PResult PWindowRenderInterface::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    m_viewport[0] = x;
    m_viewport[1] = y;
    m_viewport[2] = width;
    m_viewport[3] = height;
    return 0;
}

Zaviz::PResult PWindowRenderInterface::setClearColor(float red, float green, float blue, float alpha)
{
    // Alpha takes the top byte, then red, green and blue: (1, 0.5, 0) with alpha 1 packs to
    // 0xFFFF7F00.
    m_clearColour = Channel(alpha) << 24 | Channel(red) << 16 | Channel(green) << 8 | Channel(blue);
    return 0;
}

Zaviz::PResult PWindowRenderInterface::setDepthMask(bool enableWrites)
{
    m_depthWrites = enableWrites;
    return 0;
}

bool PWindowRenderInterface::ReadArea(const D3D9Surface& target, int32_t& left, int32_t& top, int32_t& width,
                                      int32_t& height) const
{
    const int32_t targetWidth = static_cast<int32_t>(target.GetWidth());
    const int32_t targetHeight = static_cast<int32_t>(target.GetHeight());
    // The viewport counts y from the bottom edge.
    left = std::clamp(m_viewport[0], 0, targetWidth);
    // Both edges are clipped, not the size: x -10 with width 100 gives left 0, right 90 and width
    // 90.
    const int32_t right = std::clamp(m_viewport[0] + m_viewport[2], 0, targetWidth);
    const int32_t bottomUp = std::clamp(m_viewport[1], 0, targetHeight);
    const int32_t topUp = std::clamp(m_viewport[1] + m_viewport[3], 0, targetHeight);
    width = right - left;
    height = topUp - bottomUp;
    // On a target 480 rows high, y 100 and height 200 give bottomUp 100 and topUp 300, so the area
    // starts at row 180 and ends at row 379.
    top = targetHeight - topUp;
    return width > 0 && height > 0;
}

Zaviz::PResult PWindowRenderInterface::getFramebufferReadSize(uint32_t& width, uint32_t& height,
                                                              uint32_t& bytesPerRow)
{
    // Both failures, no target and an empty area, return 9 and leave the outputs untouched.
    D3D9Surface* target = AcquireTarget();
    if (!target)
        return 9;
    int32_t left = 0;
    int32_t top = 0;
    int32_t areaWidth = 0;
    int32_t areaHeight = 0;
    const bool any = ReadArea(*target, left, top, areaWidth, areaHeight);
    target->Release();
    if (!any)
        return 9;
    width = static_cast<uint32_t>(areaWidth);
    height = static_cast<uint32_t>(areaHeight);
    // Three bytes a pixel without row padding, as readFramebuffer writes them: a destination needs
    // height times bytesPerRow bytes.
    bytesPerRow = width * 3;
    return 0;
}

Zaviz::PResult PWindowRenderInterface::readFramebuffer(void* destination)
{
    D3D9Surface* target = AcquireTarget();
    if (!target || !destination) {
        if (target)
            target->Release();
        return 9;
    }
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    if (!ReadArea(*target, left, top, width, height)) {
        target->Release();
        return 9;
    }
    uint8_t* out = static_cast<uint8_t*>(destination);
    // With top 180 and height 200, row 0 reads y 379 and row 199 reads y 180.
    for (int32_t row = 0; row < height; ++row) {
        // Bottom row first.
        const uint32_t y = static_cast<uint32_t>(top + height - 1 - row);
        for (int32_t x = 0; x < width; ++x) {
            // ReadArea keeps the coordinates inside the surface. Alpha is dropped: 0xFF1A1ACC is
            // written as 1A, 1A, CC.
            const uint32_t argb = target->GetPixel(static_cast<uint32_t>(left + x), y);
            *out++ = static_cast<uint8_t>(argb >> 16);
            *out++ = static_cast<uint8_t>(argb >> 8);
            *out++ = static_cast<uint8_t>(argb);
        }
    }
    target->Release();
    return 0;
}

void PWindowRenderInterface::DrawDebug(const Zaviz::PSoftwareDraw& draw)
{
    D3D9Surface* target = AcquireTarget();
    if (!target)
        return;
    const D3D9Format format = target->GetFormat();
    // Other formats are skipped silently; the public draw methods still return 0 for them.
    if (format == D3D9Format::A8R8G8B8 || format == D3D9Format::X8R8G8B8) {
        // Little-endian 0xAARRGGBB words: blue, green, red, alpha in memory.
        const qorv::raster::Target pixels{target->GetBits(),
                                          target->GetWidth(),
                                          target->GetHeight(),
                                          target->GetPitch(),
                                          qorv::raster::PixelFormat::kBGRA8,
                                          nullptr};
        Zaviz::PSoftwareDrawState state;
        state.blend = true;
        state.blendSource = kBlendSourceAlpha;
        state.blendDestination = kBlendOneMinusSourceAlpha;
        std::memcpy(state.viewport, m_viewport, sizeof m_viewport);
        std::memcpy(state.scissor, m_viewport, sizeof m_viewport);
        Zaviz::drawSoftware(pixels, state, draw);
    }
    target->Release();
}

Zaviz::PResult PWindowRenderInterface::debugDrawColored(uint32_t primitive, const Vector4* positions,
                                                        const Vector4* colours, const uint32_t* indices,
                                                        uint32_t count, const Matrix4* transform,
                                                        uint32_t vertexCount)
{
    if (!positions)
        return 1;
    Zaviz::PSoftwareDraw draw;
    if (checkDebugDrawVertices(indices, count, vertexCount, &draw.vertexCount) != 0)
        return 5;
    // Counted before a target is looked for, so GetDrawCount includes draws that painted nothing.
    ++m_drawCount;
    draw.primitive = primitive;
    draw.positions = positions;
    draw.colours = colours;
    draw.indices = indices;
    draw.count = count;
    draw.transform = transform;
    DrawDebug(draw);
    return 0;
}

// Works like debugDrawColored, but hands on texture coordinates and a texture and leaves the
// transform at the default of PSoftwareDraw.
Zaviz::PResult PWindowRenderInterface::debugDrawColoredTextured(
    uint32_t primitive, const Vector4* positions, const Vector4* colours, const float* textureCoordinates,
    Zaviz::PTexture* texture, const uint32_t* indices, uint32_t count, uint32_t vertexCount)
{
    if (!positions)
        return 1;
    Zaviz::PSoftwareDraw draw;
    if (checkDebugDrawVertices(indices, count, vertexCount, &draw.vertexCount) != 0)
        return 5;
    ++m_drawCount;
    draw.primitive = primitive;
    draw.positions = positions;
    draw.colours = colours;
    draw.textureCoordinates = textureCoordinates;
    draw.texture = texture;
    draw.indices = indices;
    draw.count = count;
    DrawDebug(draw);
    return 0;
}
