// Reference-counted caches of databases loaded through the loader: the same
// file acquired twice loads once and is released with its last reference.
// The texture cache finds a texture in a database of its own per file, or in
// one fixed pack database.
#pragma once

#include <cstdint>

#include "framework/core/KdAllocationPool.h"

namespace Zaviz {
class PTexture;
}

struct KdDatabaseLoaderEntry : public KdAllocationPoolElement<KdDatabaseLoaderEntry> {
    uint32_t database = 0;
    int32_t referenceCount = 0;
    bool used = false;

    // Loads the database at the first reference: false (no reference taken)
    // when that load fails.
    bool AddReference(const char* path);
};

class KdDatabaseLoader {
public:
    explicit KdDatabaseLoader(uint32_t capacity);
    virtual ~KdDatabaseLoader();
    KdDatabaseLoader(const KdDatabaseLoader&) = delete;
    KdDatabaseLoader& operator=(const KdDatabaseLoader&) = delete;

    // The database of the path's file, loaded at its first acquisition
    // (errors reported); 0 when the pool is full or the load failed, which
    // leaves no entry.
    uint32_t Acquire(const char* path);
    // One reference less; the database is released with the last. An
    // identifier no entry holds is logged and ignored.
    void Release(uint32_t database);
    // Releases every database, whatever its count.
    void ReleaseAll();
    // The used entry whose database has that name (exact), or null.
    KdDatabaseLoaderEntry* FindEntryByName(const char* fileName);
    KdDatabaseLoaderEntry* FindEntryByDatabase(uint32_t database);
    uint32_t GetUsedCount() const;

protected:
    void ReleaseEntry(KdDatabaseLoaderEntry* entry);

private:
    KdAllocationPool<KdDatabaseLoaderEntry> m_pool;
};

class KdDatabaseLoaderTexture : public KdDatabaseLoader {
public:
    explicit KdDatabaseLoaderTexture(uint32_t capacity) : KdDatabaseLoader(capacity) {}

    // The pack database that holds every texture (errors reported); while it
    // is set, textures are taken from it and not acquired per file.
    bool LoadTextureDatabase(const char* path);
    // Releases the pack; the identifier is kept (so textures are still
    // looked up in it).
    void ReleaseTextureDatabase();
    uint32_t GetTextureDatabase() const { return m_textureDatabase; }

    // The texture of the path: its file name with the first ".ZAVZ" made
    // ".dds", in the database acquired for the path or in the pack. Null
    // when there is none (the database acquired for it is released again).
    Zaviz::PTexture* AcquireTexture(const char* path);
    // "<name>.dds" in the held database "<name>.ZAVZ", or in the pack; loads
    // nothing. Null when not held or not there, and for a name that is not
    // one path component.
    Zaviz::PTexture* FindTexture(const char* name);
    // Without a pack, one reference less on the texture's database.
    void ReleaseTexture(Zaviz::PTexture* texture);
    void ReleaseTextureByName(const char* name);

private:
    static Zaviz::PTexture* FindTextureIn(uint32_t database, const char* textureName);

    uint32_t m_textureDatabase = UINT32_MAX; // none
};
