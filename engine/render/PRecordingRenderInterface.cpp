#include "engine/render/PRecordingRenderInterface.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace Zaviz {

namespace {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...)
{
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

uint8_t ToByte(float value)
{
    return static_cast<uint8_t>(std::clamp(static_cast<int>(value * 255.0f), 0, 255));
}

}  // namespace

PRecordingRenderInterface::PRecordingRenderInterface(uint32_t width, uint32_t height)
    : m_colour(static_cast<size_t>(width) * height * 3, 0), m_width(width), m_height(height)
{
}

void PRecordingRenderInterface::terminate()
{
    Record("terminate");
}

bool PRecordingRenderInterface::beginScene(uint32_t clearFlags)
{
    Record(Format("beginScene %u", clearFlags));
    if (Failing("beginScene"))
        return false;
    return PRenderInterface::beginScene(clearFlags);
}

bool PRecordingRenderInterface::endScene()
{
    Record("endScene");
    return !Failing("endScene");
}

bool PRecordingRenderInterface::clear(uint32_t clearFlags)
{
    Record(Format("clear %u", clearFlags));
    if (Failing("clear"))
        return false;
    if (clearFlags & kClearColour)
        for (size_t i = 0; i < m_colour.size(); i += 3)
            std::memcpy(&m_colour[i], m_clearColour, 3);
    return true;
}

void PRecordingRenderInterface::initialize(FWD3DWindowRecord* windowRecord)
{
    Record(windowRecord ? "initialize record" : "initialize null");
}

PResult PRecordingRenderInterface::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    Record(Format("setViewport %d %d %d %d", x, y, width, height));
    if (width > 0 && height > 0 && (static_cast<uint32_t>(width) != m_width || static_cast<uint32_t>(height) != m_height)) {
        m_width = static_cast<uint32_t>(width);
        m_height = static_cast<uint32_t>(height);
        m_colour.assign(static_cast<size_t>(m_width) * m_height * 3, 0);
    }
    return 0;
}

PResult PRecordingRenderInterface::setClearColor(float red, float green, float blue, float alpha)
{
    Record(Format("setClearColor %.3f %.3f %.3f %.3f", red, green, blue, alpha));
    m_clearColour[0] = ToByte(red);
    m_clearColour[1] = ToByte(green);
    m_clearColour[2] = ToByte(blue);
    return 0;
}

PResult PRecordingRenderInterface::setDepthMask(bool enableWrites)
{
    Record(Format("setDepthMask %d", enableWrites ? 1 : 0));
    return 0;
}

PResult PRecordingRenderInterface::setBlendState(bool enable, uint32_t sourceFactor, uint32_t destinationFactor)
{
    Record(Format("setBlendState %d %u %u", enable ? 1 : 0, sourceFactor, destinationFactor));
    return 0;
}

PResult PRecordingRenderInterface::getFramebufferReadSize(uint32_t& width, uint32_t& height, uint32_t& bytesPerRow)
{
    Record("getFramebufferReadSize");
    if (Failing("getFramebufferReadSize"))
        return 9;
    width = m_width;
    height = m_height;
    bytesPerRow = m_width * 3;
    return 0;
}

PResult PRecordingRenderInterface::readFramebuffer(void* destination)
{
    Record("readFramebuffer");
    if (Failing("readFramebuffer") || !destination)
        return 9;
    uint8_t* out = static_cast<uint8_t*>(destination);
    const size_t rowBytes = static_cast<size_t>(m_width) * 3;
    for (uint32_t row = 0; row < m_height; ++row)
        std::memcpy(out + row * rowBytes, &m_colour[(m_height - 1 - row) * rowBytes], rowBytes);
    return 0;
}

PResult PRecordingRenderInterface::debugDrawColored(uint32_t primitive, const Vector4* positions, const Vector4*,
                                                    const uint32_t* indices, uint32_t count, const Matrix4* transform)
{
    Record(Format("debugDrawColored %u %u%s%s", primitive, count, indices ? " indexed" : "",
                  transform ? " transformed" : ""));
    return positions ? 0 : 1;
}

PResult PRecordingRenderInterface::debugDrawColoredTextured(uint32_t primitive, const Vector4* positions,
                                                            const Vector4*, const float*, PTexture* texture,
                                                            const uint32_t* indices, uint32_t count)
{
    Record(Format("debugDrawColoredTextured %u %u%s%s", primitive, count, texture ? " texture" : "",
                  indices ? " indexed" : ""));
    return positions ? 0 : 1;
}

int32_t PRecordingRenderInterface::CountCalls(const char* name) const
{
    const size_t length = std::strlen(name);
    int32_t count = 0;
    for (const std::string& call : m_calls)
        if (call.compare(0, length, name) == 0 && (call.size() == length || call[length] == ' '))
            ++count;
    return count;
}

const uint8_t* PRecordingRenderInterface::GetPixel(uint32_t x, uint32_t y) const
{
    if (x >= m_width || y >= m_height)
        return nullptr;
    return &m_colour[(static_cast<size_t>(y) * m_width + x) * 3];
}

}  // namespace Zaviz
