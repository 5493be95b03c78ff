#include "platform/d3d9/D3D9Surface.h"

#include <cstring>

uint32_t D3D9BytesPerPixel(D3D9Format format)
{
    return format == D3D9Format::Unknown ? 0u : 4u;
}

uint32_t D3D9Unknown::Release()
{
    const uint32_t left = --m_references;
    if (left == 0)
        delete this;
    return left;
}

D3D9Surface::D3D9Surface(uint32_t width, uint32_t height, D3D9Format format, bool multisample, bool lockable)
    : m_width(width), m_height(height), m_format(format), m_multisample(multisample), m_lockable(lockable)
{
    // Rows are padded to 64 bytes, as display memory usually is, so that
    // readers that assume pitch == width x 4 are caught by the tests.
    const uint32_t rowBytes = width * D3D9BytesPerPixel(format);
    m_pitch = (rowBytes + 63u) & ~63u;
    m_bits.assign(static_cast<size_t>(m_pitch) * height, 0);
}

uint8_t* D3D9Surface::Lock(uint32_t& pitch)
{
    if (!m_lockable || m_locked)
        return nullptr;
    m_locked = true;
    pitch = m_pitch;
    return m_bits.data();
}

uint32_t D3D9Surface::GetPixel(uint32_t x, uint32_t y) const
{
    if (x >= m_width || y >= m_height)
        return 0;
    uint32_t value;
    std::memcpy(&value, m_bits.data() + static_cast<size_t>(y) * m_pitch + x * 4u, 4);
    return value;
}

void D3D9Surface::SetPixel(uint32_t x, uint32_t y, uint32_t argb)
{
    if (x >= m_width || y >= m_height)
        return;
    std::memcpy(m_bits.data() + static_cast<size_t>(y) * m_pitch + x * 4u, &argb, 4);
}
