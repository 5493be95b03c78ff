// Textures of the memory-backed device: the common base, 2D textures and
// cube textures (levels of surfaces that share nothing but their owner),
// and volume textures (levels of boxes with row and slice pitches).
// A level count of 0 asks for the whole chain down to 1 x 1; a texture
// whose mipmaps are made automatically keeps only its top level.
#pragma once

#include "platform/d3d9/D3D9Surface.h"
#include "platform/d3d9/D3D9Types.h"
#include "platform/d3d9/D3D9Unknown.h"

#include <memory>
#include <vector>

class D3D9Recorder;

class D3D9BaseTexture : public D3D9Unknown {
public:
    D3D9ResourceType GetType() const { return m_type; }
    uint32_t GetLevelCount() const { return m_levelCount; }
    D3D9Format GetFormat() const { return m_format; }
    uint32_t GetUsage() const { return m_usage; }
    D3D9Pool GetPool() const { return m_pool; }

    // The number of levels a chain down to 1 x 1 x 1 has.
    static uint32_t FullChainLength(uint32_t width, uint32_t height, uint32_t depth);

protected:
    D3D9BaseTexture(D3D9ResourceType type, uint32_t levels, uint32_t usage, D3D9Format format, D3D9Pool pool);
    // Whether the application may lock the levels (not render or depth
    // targets, and in the default pool only dynamic textures).
    bool LevelsLockable() const;
    // The levels to make: all of the chain for 0, one for automatic mipmaps.
    uint32_t LevelsToMake(uint32_t asked, uint32_t width, uint32_t height, uint32_t depth) const;
    // A level's surface, owned by this texture until ReleaseLevels.
    D3D9Surface* MakeLevel(uint32_t width, uint32_t height, const std::shared_ptr<D3D9Recorder>& recorder);
    static void ReleaseLevels(std::vector<D3D9Surface*>& surfaces);

    D3D9ResourceType m_type;
    uint32_t m_levelCount;
    uint32_t m_usage;
    D3D9Format m_format;
    D3D9Pool m_pool;
};

class D3D9Texture : public D3D9BaseTexture {
public:
    D3D9Texture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3D9Format format,
                D3D9Pool pool, const std::shared_ptr<D3D9Recorder>& recorder);

    // The level's surface with one reference added for the caller.
    D3D9Result GetSurfaceLevel(uint32_t level, D3D9Surface** surface);
    D3D9Result GetLevelDesc(uint32_t level, D3D9SurfaceDesc& desc) const;
    D3D9Result LockRect(uint32_t level, D3D9LockedRect& locked, const D3D9Rect* rect, uint32_t flags);
    D3D9Result UnlockRect(uint32_t level);
    // The level's surface without a reference (null outside the chain).
    D3D9Surface* GetLevel(uint32_t level) const
    {
        return level < m_levels.size() ? m_levels[level] : nullptr;
    }

protected:
    ~D3D9Texture() override;

private:
    std::vector<D3D9Surface*> m_levels;
};

class D3D9CubeTexture : public D3D9BaseTexture {
public:
    D3D9CubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3D9Format format, D3D9Pool pool,
                    const std::shared_ptr<D3D9Recorder>& recorder);

    D3D9Result GetCubeMapSurface(D3D9CubeFace face, uint32_t level, D3D9Surface** surface);
    D3D9Result GetLevelDesc(uint32_t level, D3D9SurfaceDesc& desc) const;
    D3D9Result LockRect(D3D9CubeFace face, uint32_t level, D3D9LockedRect& locked, const D3D9Rect* rect,
                        uint32_t flags);
    D3D9Result UnlockRect(D3D9CubeFace face, uint32_t level);
    D3D9Surface* GetFace(D3D9CubeFace face, uint32_t level) const;

protected:
    ~D3D9CubeTexture() override;

private:
    std::vector<D3D9Surface*> m_surfaces; // level-major: level * 6 + face
};

class D3D9VolumeTexture : public D3D9BaseTexture {
public:
    D3D9VolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                      D3D9Format format, D3D9Pool pool, const std::shared_ptr<D3D9Recorder>& recorder);

    D3D9Result GetLevelDesc(uint32_t level, D3D9VolumeDesc& desc) const;
    // Maps the box (null: the whole level) with the level's row and slice pitches.
    D3D9Result LockBox(uint32_t level, D3D9LockedBox& locked, const D3D9Box* box, uint32_t flags);
    D3D9Result UnlockBox(uint32_t level);
    // The level's memory and pitches, for the device and tests.
    uint8_t* GetLevelBits(uint32_t level, uint32_t& rowPitch, uint32_t& slicePitch);

private:
    struct Level {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t depth = 0;
        uint32_t rowPitch = 0;
        uint32_t slicePitch = 0;
        std::vector<uint8_t> bits;
        bool locked = false;
    };
    std::vector<Level> m_levels;
    std::shared_ptr<D3D9Recorder> m_recorder;
};
