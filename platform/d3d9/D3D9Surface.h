// A surface in memory: width x height pixels with a real row pitch. Colour
// formats hold one little-endian 32-bit word per pixel (0xAARRGGBB).
#pragma once

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/D3D9Unknown.h"

#include <vector>

class D3D9Surface : public D3D9Unknown {
public:
    D3D9Surface(uint32_t width, uint32_t height, D3D9Format format, bool multisample, bool lockable);

    uint32_t GetWidth() const { return m_width; }
    uint32_t GetHeight() const { return m_height; }
    D3D9Format GetFormat() const { return m_format; }
    bool IsMultisampled() const { return m_multisample; }
    bool IsLockable() const { return m_lockable; }
    // Bytes from one row to the next.
    uint32_t GetPitch() const { return m_pitch; }

    // Maps the whole surface; null when it is not lockable or already locked.
    uint8_t* Lock(uint32_t& pitch);
    void Unlock() { m_locked = false; }

    // Direct access for the device and for readers that know the surface.
    uint8_t* GetBits() { return m_bits.data(); }
    const uint8_t* GetBits() const { return m_bits.data(); }
    // The 32-bit pixel at (x, y) of a colour surface (0 outside it).
    uint32_t GetPixel(uint32_t x, uint32_t y) const;
    void SetPixel(uint32_t x, uint32_t y, uint32_t argb);

private:
    std::vector<uint8_t> m_bits;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_pitch;
    D3D9Format m_format;
    bool m_multisample;
    bool m_lockable;
    bool m_locked = false;
};
