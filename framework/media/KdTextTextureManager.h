// The textures that text lines rasterise into, made once at boot in pools of
// fixed sizes read from the "Feature/TextTexture" table (count, width,
// height per row). A line takes a texture from the pool whose size suits it
// best when its page shows and gives it back when its screen has gone.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"
#include "framework/core/KdList.h"
#include "framework/core/KdSingleton.h"

namespace Zaviz {
class PDatabase;
class PTexture;
} // namespace Zaviz

class KdTextTexture : public KdAllocationPoolElement<KdTextTexture> {
public:
    KdTextTexture() = default;
    virtual ~KdTextTexture();
    KdTextTexture(const KdTextTexture&) = delete;
    KdTextTexture& operator=(const KdTextTexture&) = delete;

    // Makes the texture "TextTexture_<w>x<h>" (single 8-bit channel, no mip
    // levels) in the database, with a user-attribute list whose
    // "TextTexturePointer" attribute holds the pool reference. The caller
    // holds the database's write lock. False when it cannot be made.
    bool Create(Zaviz::PDatabase* database, int32_t width, int32_t height, int32_t poolReference);
    // Deletes the texture and its list (the caller holds the write lock).
    void Destroy();
    Zaviz::PTexture* GetTexture() const { return m_texture; }

private:
    Zaviz::PTexture* m_texture = nullptr;
};

class KdTextTexturePool : public KdAllocationPool<KdTextTexture> {
public:
    KdTextTexturePool(uint32_t count, const char* name, int32_t width, int32_t height, int32_t serial)
        : KdAllocationPool<KdTextTexture>(count, name), m_width(width), m_height(height), m_serial(serial)
    {
    }
    // Destroys the textures of the elements.
    ~KdTextTexturePool();

    int32_t GetWidth() const { return m_width; }
    int32_t GetHeight() const { return m_height; }
    // The pool's number among the pools the manager made: with an element
    // index it forms the reference a texture keeps of its element.
    int32_t GetSerial() const { return m_serial; }

private:
    int32_t m_width;
    int32_t m_height;
    int32_t m_serial;
};

class KdTextTextureManager : public KdSingleton<KdTextTextureManager> {
public:
    // The shared glyph buffer's size: no text texture is larger.
    static constexpr int32_t kMaxWidth = 2048;
    static constexpr int32_t kMaxHeight = 128;
    // Bounds on what the table may ask for: textures per pool, pools, and
    // the texel bytes of all pools together.
    static constexpr int32_t kMaxTexturesPerPool = 256;
    static constexpr uint32_t kMaxPools = 64;
    static constexpr int64_t kMaxTexelBytes = int64_t(64) << 20;

    KdTextTextureManager() = default;
    ~KdTextTextureManager() override;

    // Boot: the database "TextTexture" and one pool per row of the table.
    // False when the loader or the database is missing; rows out of bounds
    // are logged and skipped.
    bool Init();
    // Pools, table and database go.
    void Shutdown();

    // A pool of count textures of that size: false when a bound is broken
    // or a texture cannot be made (the pool is then not kept).
    bool CreatePool(int32_t count, int32_t width, int32_t height);
    void DeletePool(int32_t width, int32_t height);
    void DeletePools();
    KdTextTexturePool* FindPool(int32_t width, int32_t height);

    // The pool size nearest to (width, height) among the pools with a free
    // texture reachable by the two searches. False, with outWidth and
    // outHeight left alone, when no pool can serve the size.
    bool ChooseSize(int32_t width, int32_t height, int32_t& outWidth, int32_t& outHeight);
    // A free texture of exactly that size; null when no pool has that size
    // or its pool is exhausted.
    Zaviz::PTexture* Acquire(int32_t width, int32_t height);
    // Gives the texture back to its pool; a texture no pool made is ignored.
    void Release(Zaviz::PTexture* texture);

    uint32_t GetPoolCount() const { return m_pools.GetCount(); }
    uint32_t GetDatabase() const { return m_database; }

private:
    struct SearchState;
    bool FindAvailable(int32_t width, int32_t height, bool heightFirst, int32_t& outWidth,
                       int32_t& outHeight);
    bool Search(SearchState& state, int32_t widthStep, int32_t heightStep);

    KdList<KdTextTexturePool*> m_pools;
    uint32_t m_database = 0;
    int32_t m_nextSerial = 0;
};
