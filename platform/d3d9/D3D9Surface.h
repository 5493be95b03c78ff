// A surface in memory: width x height pixels of one format with a real row
// pitch (rows of 4 x 4 blocks for the block formats). Colour surfaces of the
// 32-bit formats hold one little-endian word per pixel (0xAARRGGBB). Locks
// hand out the memory itself, offset to the locked rectangle.
#pragma once

#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/D3D9Unknown.h"

#include <atomic>
#include <memory>
#include <vector>

class D3D9BaseTexture;
class D3D9Recorder;

class D3D9Surface : public D3D9Unknown {
public:
    // The recorder (may be null) supplies the row padding and the injected lock failures.
    D3D9Surface(const D3D9SurfaceDesc& desc, bool lockable, std::shared_ptr<D3D9Recorder> recorder);

    uint32_t GetWidth() const { return m_desc.width; }
    uint32_t GetHeight() const { return m_desc.height; }
    D3D9Format GetFormat() const { return m_desc.format; }
    bool IsMultisampled() const { return m_desc.multiSampleType != D3D9MultisampleType::None; }
    bool IsLockable() const { return m_lockable; }
    bool IsLocked() const { return m_locked; }
    // Bytes from one row (of pixels, or of blocks) to the next.
    uint32_t GetPitch() const { return m_pitch; }
    // Rows of memory: the height, or the rows of blocks.
    uint32_t GetRowCount() const { return m_rows; }
    D3D9Result GetDesc(D3D9SurfaceDesc& desc) const;

    // Maps the rectangle (null: the whole surface). Fails when the surface is
    // not lockable, already locked, the rectangle is outside it or not on
    // block edges, or a lock failure was injected.
    D3D9Result LockRect(D3D9LockedRect& locked, const D3D9Rect* rect, uint32_t flags);
    D3D9Result UnlockRect();
    // The whole surface; null when LockRect would fail.
    uint8_t* Lock(uint32_t& pitch);
    void Unlock() { UnlockRect(); }

    // Direct access for the device and for readers that know the surface.
    // The writable form counts as a change of the pixels (see GetContent).
    uint8_t* GetBits()
    {
        Touch();
        return m_bits.data();
    }
    const uint8_t* GetBits() const { return m_bits.data(); }
    // A number that names the pixels the surface holds now, never given to
    // other pixels: a new one after every way in which they may change
    // (writable GetBits, a lock and its unlock, SetPixel); a flip takes it
    // along with the pixels. While it stays the same the pixels do, which
    // lets the device skip a clear or a copy that would write them again.
    uint64_t GetContent() const { return m_content.load(std::memory_order_relaxed); }
    // The 32-bit pixel at (x, y) of a 4-byte format (0 outside it or for other formats).
    uint32_t GetPixel(uint32_t x, uint32_t y) const;
    void SetPixel(uint32_t x, uint32_t y, uint32_t argb);

    // The texture this surface is a level of (null for a plain surface).
    D3D9BaseTexture* GetContainer() const { return m_container; }
    void SetContainer(D3D9BaseTexture* container) { m_container = container; }
    // Exchanges the pixels of two surfaces of the same layout (a flip of the
    // swap chain); false, and nothing changes, when the layouts differ or
    // either surface is locked.
    bool SwapPixels(D3D9Surface& other);

private:
    void Touch();

    std::vector<uint8_t> m_bits;
    std::atomic<uint64_t> m_content;
    std::shared_ptr<D3D9Recorder> m_recorder;
    D3D9SurfaceDesc m_desc;
    D3D9BaseTexture* m_container = nullptr;
    uint32_t m_pitch = 0;
    uint32_t m_rows = 0;
    bool m_lockable;
    bool m_locked = false;
};
