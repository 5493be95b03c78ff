/*
 * Keeps the pixels of a surface in one zero-filled byte vector and hands out pointers into it,
 * through a lock that admits one holder at a time. The constructor sizes the memory from the
 * format's block layout, and LockRect uses the same layout to turn a rectangle into an address.
 * Locking, unlocking and setting a pixel each draw a new content number from a shared counter,
 * while a swap moves the existing numbers along with the pixels.
 */
#include "platform/d3d9/D3D9Surface.h"

#include "platform/d3d9/D3D9Recorder.h"

#include <cstring>

namespace {

// Content numbers of every surface come from one counter, so that no two
// pixel contents ever share one.
std::atomic<uint64_t> g_nextContent{1};

// Relaxed order is enough: only the uniqueness of the number matters, and it orders no other
// memory.
uint64_t NewContent()
{
    return g_nextContent.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

D3D9Surface::D3D9Surface(const D3D9SurfaceDesc& desc, bool lockable, std::shared_ptr<D3D9Recorder> recorder)
    : m_content(NewContent()), m_recorder(std::move(recorder)), m_desc(desc), m_lockable(lockable)
{
    // A partly covered block takes a whole one: with 4 x 4 blocks of 8 bytes a width of 10 gives
    // (10 + 3) / 4 = 3 blocks, so 24 bytes.
    const D3D9FormatLayout layout = D3D9GetFormatLayout(desc.format);
    const uint32_t rowBytes = (desc.width + layout.blockWidth - 1) / layout.blockWidth * layout.blockBytes;
    m_rows = (desc.height + layout.blockHeight - 1) / layout.blockHeight;
    // Rows are padded to 64 bytes, as display memory usually is, plus any
    // padding a test asked for, so that readers that assume
    // pitch == width x bytes are caught.
    if (rowBytes > 0)
        m_pitch = m_recorder ? m_recorder->PitchFor(rowBytes) : (rowBytes + 63u) & ~63u;
    // With zero width the pitch stays 0 and the vector empty, which LockRect then refuses.
    m_bits.assign(static_cast<size_t>(m_pitch) * m_rows, 0);
}

D3D9Result D3D9Surface::GetDesc(D3D9SurfaceDesc& desc) const
{
    desc = m_desc;
    return D3D9Result::Ok;
}

D3D9Result D3D9Surface::LockRect(D3D9LockedRect& locked, const D3D9Rect* rect, uint32_t flags)
{
    locked = {};
    // Recorded ahead of the checks, so refused locks show up as well; UnlockRect records
    // successful calls only.
    if (m_recorder)
        m_recorder->Record("LockRect", {reinterpret_cast<uintptr_t>(this), flags});
    if (!m_lockable || m_locked || m_bits.empty())
        return D3D9Result::InvalidCall;
    const D3D9FormatLayout layout = D3D9GetFormatLayout(m_desc.format);
    uint32_t left = 0;
    uint32_t top = 0;
    if (rect) {
        // The sign and order tests come first, so the casts after them see no negative value.
        if (rect->left < 0 || rect->top < 0 || rect->left >= rect->right || rect->top >= rect->bottom ||
            static_cast<uint32_t>(rect->right) > m_desc.width ||
            static_cast<uint32_t>(rect->bottom) > m_desc.height)
            return D3D9Result::InvalidCall;
        left = static_cast<uint32_t>(rect->left);
        top = static_cast<uint32_t>(rect->top);
        // Only the left and top edges enter the address, so only they must lie on a block edge.
        if (left % layout.blockWidth != 0 || top % layout.blockHeight != 0)
            return D3D9Result::InvalidCall;
    }
    // Asked for last, so a call that is invalid anyway never takes an injected failure.
    if (m_recorder && m_recorder->TakeFault(D3D9Fault::Lock))
        return D3D9Result::Fail;
    m_locked = true;
    // The caller may write from here on, so the old content number must stop matching at once, not
    // just at the unlock.
    Touch();
    locked.pitch = static_cast<int32_t>(m_pitch);
    // With 4 x 4 blocks of 16 bytes and a pitch of 256, left 4 and top 8 give 2 * 256 + 1 * 16 =
    // 528.
    locked.bits = m_bits.data() + static_cast<size_t>(top / layout.blockHeight) * m_pitch +
                  static_cast<size_t>(left / layout.blockWidth) * layout.blockBytes;
    return D3D9Result::Ok;
}

D3D9Result D3D9Surface::UnlockRect()
{
    if (!m_locked)
        return D3D9Result::InvalidCall;
    m_locked = false;
    // What was written through the lock is in the pixels now.
    Touch();
    if (m_recorder)
        m_recorder->Record("UnlockRect", {reinterpret_cast<uintptr_t>(this)});
    return D3D9Result::Ok;
}

uint8_t* D3D9Surface::Lock(uint32_t& pitch)
{
    D3D9LockedRect locked;
    if (LockRect(locked, nullptr, 0) != D3D9Result::Ok)
        return nullptr;
    pitch = static_cast<uint32_t>(locked.pitch);
    return static_cast<uint8_t*>(locked.bits);
}

uint32_t D3D9Surface::GetPixel(uint32_t x, uint32_t y) const
{
    if (x >= m_desc.width || y >= m_desc.height || D3D9BytesPerPixel(m_desc.format) != 4)
        return 0;
    uint32_t value;
    // Copied rather than read through a cast pointer, which keeps clear of the aliasing rules.
    std::memcpy(&value, m_bits.data() + static_cast<size_t>(y) * m_pitch + x * 4u, 4);
    return value;
}

void D3D9Surface::SetPixel(uint32_t x, uint32_t y, uint32_t argb)
{
    if (x >= m_desc.width || y >= m_desc.height || D3D9BytesPerPixel(m_desc.format) != 4)
        return;
    Touch();
    std::memcpy(m_bits.data() + static_cast<size_t>(y) * m_pitch + x * 4u, &argb, 4);
}

bool D3D9Surface::SwapPixels(D3D9Surface& other)
{
    if (m_locked || other.m_locked || GetWidth() != other.GetWidth() || GetHeight() != other.GetHeight() ||
        GetPitch() != other.GetPitch() || GetFormat() != other.GetFormat() ||
        m_bits.size() != other.m_bits.size())
        return false;
    // Swaps the buffers without copying, so a pointer taken from one surface earlier now points
    // into the other's pixels.
    m_bits.swap(other.m_bits);
    const uint64_t content = GetContent();
    m_content.store(other.GetContent(), std::memory_order_relaxed);
    other.m_content.store(content, std::memory_order_relaxed);
    return true;
}

void D3D9Surface::Touch()
{
    m_content.store(NewContent(), std::memory_order_relaxed);
}
