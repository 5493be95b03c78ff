/*
 * Builds the mip chains of 2D, cube and volume textures and leads calls on a level to its memory.
 * The 2D and cube kinds own a surface for each level (and face) and leave locking to it, while the
 * volume kind holds plain byte vectors and does its own pitch, lock and address work. Each
 * constructor first replaces the level count that was asked for with the one LevelsToMake allows,
 * then creates that many levels. Surfaces point back at their texture without a reference, so that
 * pointer is cleared when the texture goes.
 */
#include "platform/d3d9/D3D9Texture.h"

#include "platform/d3d9/D3D9Recorder.h"

#include <algorithm>

namespace {

// Halves once per level, rounding down but not below 1: 100 at level 3 is 12, and 4 at level 5 is
// 1. The shift is capped at 31 because shifting a 32-bit value by 32 or more is undefined.
uint32_t LevelSize(uint32_t size, uint32_t level)
{
    return std::max(1u, size >> std::min(level, 31u));
}

} // namespace

D3D9BaseTexture::D3D9BaseTexture(D3D9ResourceType type, uint32_t levels, uint32_t usage, D3D9Format format,
                                 D3D9Pool pool)
    : m_type(type), m_levelCount(levels), m_usage(usage), m_format(format), m_pool(pool)
{
}

uint32_t D3D9BaseTexture::FullChainLength(uint32_t width, uint32_t height, uint32_t depth)
{
    // The largest side sets the length, and the added 1 makes a texture of zero size count as one
    // level.
    uint32_t largest = std::max({width, height, depth, 1u});
    uint32_t count = 1;
    // One level per halving: 100, 50, 25, 12, 6, 3, 1 makes 7.
    while (largest > 1) {
        largest >>= 1;
        ++count;
    }
    return count;
}

bool D3D9BaseTexture::LevelsLockable() const
{
    // Render targets and depth surfaces are refused whatever their pool, even when marked dynamic.
    if (m_usage & (D3D9Usage::RenderTarget | D3D9Usage::DepthStencil))
        return false;
    // In the default pool only dynamic textures can be locked; in other pools the flag is not
    // needed.
    return m_pool != D3D9Pool::Default || (m_usage & D3D9Usage::Dynamic);
}

uint32_t D3D9BaseTexture::LevelsToMake(uint32_t asked, uint32_t width, uint32_t height, uint32_t depth) const
{
    const uint32_t full = FullChainLength(width, height, depth);
    // Asking for 0 means the full chain, and asking for too many is cut to it: 10 levels of a 64 x
    // 64 texture become 7. With automatic mipmaps just the top level is made, whatever was asked.
    return (m_usage & D3D9Usage::AutoGenMipmap) ? 1u : (asked == 0 ? full : std::min(asked, full));
}

D3D9Surface* D3D9BaseTexture::MakeLevel(uint32_t width, uint32_t height,
                                        const std::shared_ptr<D3D9Recorder>& recorder)
{
    D3D9SurfaceDesc desc;
    desc.format = m_format;
    desc.usage = m_usage;
    desc.pool = m_pool;
    desc.width = width;
    desc.height = height;
    // The texture keeps the reference the surface is created with and gives it up in
    // ReleaseLevels.
    D3D9Surface* surface = new D3D9Surface(desc, LevelsLockable(), recorder);
    // A plain pointer: a counted reference would make texture and level keep each other alive.
    surface->SetContainer(this);
    return surface;
}

void D3D9BaseTexture::ReleaseLevels(std::vector<D3D9Surface*>& surfaces)
{
    // A level a caller still holds outlives the texture, no longer a part of it.
    for (D3D9Surface* surface : surfaces) {
        // Must come before Release, which may destroy the surface.
        surface->SetContainer(nullptr);
        surface->Release();
    }
    surfaces.clear();
}

D3D9Texture::D3D9Texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3D9Format format,
                         D3D9Pool pool, const std::shared_ptr<D3D9Recorder>& recorder)
    : D3D9BaseTexture(D3D9ResourceType::Texture, levels, usage, format, pool)
{
    m_levelCount = LevelsToMake(levels, width, height, 1);
    // Each side shrinks by itself, so 64 x 16 ends in 4 x 1, 2 x 1 and 1 x 1.
    for (uint32_t level = 0; level < m_levelCount; ++level)
        m_levels.push_back(MakeLevel(LevelSize(width, level), LevelSize(height, level), recorder));
}

// Released here and not in the base, because m_levels is gone by the time the base destructor
// runs.
D3D9Texture::~D3D9Texture()
{
    ReleaseLevels(m_levels);
}

D3D9Result D3D9Texture::GetSurfaceLevel(uint32_t level, D3D9Surface** surface)
{
    if (!surface)
        return D3D9Result::InvalidCall;
    *surface = GetLevel(level);
    // The caller's pointer has been set to null by now, so a bad level leaves no stale value in
    // it. On success the caller gets a reference of its own and must release it.
    if (!*surface)
        return D3D9Result::InvalidCall;
    (*surface)->AddRef();
    return D3D9Result::Ok;
}

D3D9Result D3D9Texture::GetLevelDesc(uint32_t level, D3D9SurfaceDesc& desc) const
{
    const D3D9Surface* surface = GetLevel(level);
    return surface ? surface->GetDesc(desc) : D3D9Result::InvalidCall;
}

D3D9Result D3D9Texture::LockRect(uint32_t level, D3D9LockedRect& locked, const D3D9Rect* rect, uint32_t flags)
{
    D3D9Surface* surface = GetLevel(level);
    if (!surface) {
        // The surface's LockRect would clear this, but without a surface it is not reached.
        locked = {};
        return D3D9Result::InvalidCall;
    }
    return surface->LockRect(locked, rect, flags);
}

D3D9Result D3D9Texture::UnlockRect(uint32_t level)
{
    D3D9Surface* surface = GetLevel(level);
    return surface ? surface->UnlockRect() : D3D9Result::InvalidCall;
}

D3D9CubeTexture::D3D9CubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3D9Format format,
                                 D3D9Pool pool, const std::shared_ptr<D3D9Recorder>& recorder)
    : D3D9BaseTexture(D3D9ResourceType::CubeTexture, levels, usage, format, pool)
{
    m_levelCount = LevelsToMake(levels, edge, edge, 1);
    // Faces run inside levels, six in a row for each level. GetFace depends on this order.
    for (uint32_t level = 0; level < m_levelCount; ++level)
        for (uint32_t face = 0; face < 6; ++face)
            m_surfaces.push_back(MakeLevel(LevelSize(edge, level), LevelSize(edge, level), recorder));
}

D3D9CubeTexture::~D3D9CubeTexture()
{
    ReleaseLevels(m_surfaces);
}

D3D9Surface* D3D9CubeTexture::GetFace(D3D9CubeFace face, uint32_t level) const
{
    const uint32_t index = static_cast<uint32_t>(face);
    // A cast can put any number into the enum, so the face is checked as well as the level.
    if (index >= 6 || level >= m_levelCount)
        return nullptr;
    // Face 2 of level 3 is at 3 * 6 + 2 = 20.
    return m_surfaces[static_cast<size_t>(level) * 6 + index];
}

D3D9Result D3D9CubeTexture::GetCubeMapSurface(D3D9CubeFace face, uint32_t level, D3D9Surface** surface)
{
    if (!surface)
        return D3D9Result::InvalidCall;
    *surface = GetFace(face, level);
    if (!*surface)
        return D3D9Result::InvalidCall;
    (*surface)->AddRef();
    return D3D9Result::Ok;
}

D3D9Result D3D9CubeTexture::GetLevelDesc(uint32_t level, D3D9SurfaceDesc& desc) const
{
    // The six faces of a level are made with the same size and format, so one can answer for all.
    const D3D9Surface* surface = GetFace(D3D9CubeFace::PositiveX, level);
    return surface ? surface->GetDesc(desc) : D3D9Result::InvalidCall;
}

D3D9Result D3D9CubeTexture::LockRect(D3D9CubeFace face, uint32_t level, D3D9LockedRect& locked,
                                     const D3D9Rect* rect, uint32_t flags)
{
    D3D9Surface* surface = GetFace(face, level);
    if (!surface) {
        locked = {};
        return D3D9Result::InvalidCall;
    }
    return surface->LockRect(locked, rect, flags);
}

D3D9Result D3D9CubeTexture::UnlockRect(D3D9CubeFace face, uint32_t level)
{
    D3D9Surface* surface = GetFace(face, level);
    return surface ? surface->UnlockRect() : D3D9Result::InvalidCall;
}

D3D9VolumeTexture::D3D9VolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                     uint32_t usage, D3D9Format format, D3D9Pool pool,
                                     const std::shared_ptr<D3D9Recorder>& recorder)
    : D3D9BaseTexture(D3D9ResourceType::VolumeTexture, levels, usage, format, pool), m_recorder(recorder)
{
    // Depth counts towards the chain: 16 x 16 x 64 has 7 levels, and width and height stay at 1
    // for the last ones.
    m_levelCount = LevelsToMake(levels, width, height, depth);
    const D3D9FormatLayout layout = D3D9GetFormatLayout(format);
    for (uint32_t index = 0; index < m_levelCount; ++index) {
        Level level;
        level.width = LevelSize(width, index);
        level.height = LevelSize(height, index);
        level.depth = LevelSize(depth, index);
        // Same rounding as for a surface: 20 pixels of 4 bytes are 80 bytes, padded to a pitch of
        // 128 when there is no recorder.
        const uint32_t rowBytes =
            (level.width + layout.blockWidth - 1) / layout.blockWidth * layout.blockBytes;
        const uint32_t rows = (level.height + layout.blockHeight - 1) / layout.blockHeight;
        level.rowPitch = m_recorder ? m_recorder->PitchFor(rowBytes) : (rowBytes + 63u) & ~63u;
        // Counts rows of blocks, not of pixels, so for block formats it is less than the pitch
        // times the height.
        level.slicePitch = level.rowPitch * rows;
        level.bits.assign(static_cast<size_t>(level.slicePitch) * level.depth, 0);
        m_levels.push_back(std::move(level));
    }
}

D3D9Result D3D9VolumeTexture::GetLevelDesc(uint32_t level, D3D9VolumeDesc& desc) const
{
    if (level >= m_levels.size())
        return D3D9Result::InvalidCall;
    desc = {m_format, m_usage, m_pool, m_levels[level].width, m_levels[level].height, m_levels[level].depth};
    return D3D9Result::Ok;
}

D3D9Result D3D9VolumeTexture::LockBox(uint32_t level, D3D9LockedBox& locked, const D3D9Box* box,
                                      uint32_t flags)
{
    // Cleared before anything can fail, so a refused lock leaves no old pointer with the caller.
    locked = {};
    if (m_recorder)
        m_recorder->Record("LockBox", {reinterpret_cast<uintptr_t>(this), level, flags});
    if (level >= m_levels.size() || !LevelsLockable())
        return D3D9Result::InvalidCall;
    // The lock flag belongs to the level: different levels may be locked together, but a second
    // box of the same level is refused even if the two do not overlap.
    Level& target = m_levels[level];
    if (target.locked || target.bits.empty())
        return D3D9Result::InvalidCall;
    const D3D9FormatLayout layout = D3D9GetFormatLayout(m_format);
    // The order is left, top, right, bottom, front, back; without a box the whole level is taken.
    D3D9Box area = {0, 0, target.width, target.height, 0, target.depth};
    if (box) {
        // Front and back need no block test, since blocks span only width and height.
        if (box->left >= box->right || box->top >= box->bottom || box->front >= box->back ||
            box->right > target.width || box->bottom > target.height || box->back > target.depth ||
            box->left % layout.blockWidth != 0 || box->top % layout.blockHeight != 0)
            return D3D9Result::InvalidCall;
        area = *box;
    }
    // As for surfaces, an injected failure is taken only by a call that would otherwise succeed.
    if (m_recorder && m_recorder->TakeFault(D3D9Fault::Lock))
        return D3D9Result::Fail;
    target.locked = true;
    locked.rowPitch = static_cast<int32_t>(target.rowPitch);
    locked.slicePitch = static_cast<int32_t>(target.slicePitch);
    // With a slice pitch of 4096, a row pitch of 256 and 4 x 4 blocks of 8 bytes, front 2, top 8
    // and left 12 give 8192 + 512 + 24 = 8728.
    locked.bits = target.bits.data() + static_cast<size_t>(area.front) * target.slicePitch +
                  static_cast<size_t>(area.top / layout.blockHeight) * target.rowPitch +
                  static_cast<size_t>(area.left / layout.blockWidth) * layout.blockBytes;
    return D3D9Result::Ok;
}

D3D9Result D3D9VolumeTexture::UnlockBox(uint32_t level)
{
    // The range test has to come first, as it guards the index in the second one.
    if (level >= m_levels.size() || !m_levels[level].locked)
        return D3D9Result::InvalidCall;
    m_levels[level].locked = false;
    if (m_recorder)
        m_recorder->Record("UnlockBox", {reinterpret_cast<uintptr_t>(this), level});
    return D3D9Result::Ok;
}

// Bypasses the lock: it neither checks nor sets the locked flag and works for levels that LockBox
// refuses. For a level out of range the two pitches are left as they were, so test the pointer
// first.
uint8_t* D3D9VolumeTexture::GetLevelBits(uint32_t level, uint32_t& rowPitch, uint32_t& slicePitch)
{
    if (level >= m_levels.size())
        return nullptr;
    rowPitch = m_levels[level].rowPitch;
    slicePitch = m_levels[level].slicePitch;
    return m_levels[level].bits.data();
}
