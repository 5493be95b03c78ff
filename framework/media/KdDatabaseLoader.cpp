/*
 * Keeps loaded databases in a fixed pool of entries, each pairing a database identifier with a
 * reference count. Acquiring looks for a used entry by file name and loads only when there is
 * none; releasing goes by identifier and hands the database back to the loader when the count
 * reaches zero. The texture cache builds on this by turning paths into texture names. Once a pack
 * database is set, it looks textures up there and leaves the counts alone, so acquiring and
 * releasing must happen in the same mode to balance.
 */
#include "framework/media/KdDatabaseLoader.h"

#include <cstring>

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/objects/PClassDescriptor.h"
#include "engine/render/data/PTexture.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"
#include "framework/core/KdString.h"
#include "framework/media/KdLoader.h"

namespace {

// The engine's name of a held database, or null.
const char* DatabaseName(uint32_t database)
{
    const Zaviz::PDatabase* loaded = Zaviz::PDatabase::lookupDatabase(database);
    return loaded ? loaded->getName() : nullptr;
}

} // namespace

// Only a count of zero touches the loader, which fills in the identifier. A failure therefore
// leaves the count at zero, and Acquire relies on that to recognise an entry it must free.
bool KdDatabaseLoaderEntry::AddReference(const char* path)
{
    if (referenceCount == 0) {
        KdLoader* loader = KdLoader::GetInstance();
        if (!loader || !loader->Load(path, database, true, KdLoader::DefaultLoadOptions))
            return false;
    }
    ++referenceCount;
    return true;
}

KdDatabaseLoader::KdDatabaseLoader(uint32_t capacity) : m_pool(capacity, "DatabaseLoader")
{
}

KdDatabaseLoader::~KdDatabaseLoader() = default;

// Walks the whole pool, free slots included, so the used flag has to be tested before the
// identifier means anything. The folder plays no part in the match.
KdDatabaseLoaderEntry* KdDatabaseLoader::FindEntryByName(const char* fileName)
{
    if (!fileName)
        return nullptr;
    for (uint32_t i = 0; i < m_pool.GetCapacity(); ++i) {
        KdDatabaseLoaderEntry* entry = m_pool.GetElement(i);
        if (!entry->used)
            continue;
        const char* name = DatabaseName(entry->database);
        if (name && std::strcmp(name, fileName) == 0)
            return entry;
    }
    return nullptr;
}

KdDatabaseLoaderEntry* KdDatabaseLoader::FindEntryByDatabase(uint32_t database)
{
    for (uint32_t i = 0; i < m_pool.GetCapacity(); ++i) {
        KdDatabaseLoaderEntry* entry = m_pool.GetElement(i);
        if (entry->used && entry->database == database)
            return entry;
    }
    return nullptr;
}

uint32_t KdDatabaseLoader::GetUsedCount() const
{
    uint32_t used = 0;
    // The cast only gives access to GetElement; nothing in the pool is changed.
    auto& pool = const_cast<KdAllocationPool<KdDatabaseLoaderEntry>&>(m_pool);
    for (uint32_t i = 0; i < pool.GetCapacity(); ++i)
        used += pool.GetElement(i)->used ? 1 : 0;
    return used;
}

uint32_t KdDatabaseLoader::Acquire(const char* path)
{
    KdStringCopy folder;
    KdStringCopy file;
    SplitPath(path ? path : "", folder, file);
    // A hit means the file is already loaded, and AddReference below then just counts up.
    KdDatabaseLoaderEntry* entry = FindEntryByName(file.GetText());
    if (!entry) {
        entry = m_pool.Allocate();
        if (!entry) {
            KdLog::Printf("KdDatabaseLoader::Acquire: no entry left for \"%s\"", path ? path : "");
            return 0;
        }
        // Slots are reused, so the fields are set afresh; the zero count is what makes
        // AddReference load.
        entry->database = 0;
        entry->referenceCount = 0;
        entry->used = true;
    }
    if (!entry->AddReference(path)) {
        // Undoes the allocation above, so a failed load neither uses up a slot nor leaves an entry
        // to be found by name.
        if (entry->referenceCount == 0) {
            entry->used = false;
            entry->database = 0;
            m_pool.Free(entry);
        }
        return 0;
    }
    return entry->database;
}

void KdDatabaseLoader::ReleaseEntry(KdDatabaseLoaderEntry* entry)
{
    // With a count of 2 this leaves 1 and returns; with 1 it reaches 0 and goes on to release the
    // database.
    if (--entry->referenceCount > 0)
        return;
    // The identifier is needed here, so it is cleared only afterwards. Without a loader the entry
    // is still freed.
    if (KdLoader* loader = KdLoader::GetInstance())
        loader->ReleaseDatabase(entry->database);
    entry->used = false;
    entry->referenceCount = 0;
    entry->database = 0;
    m_pool.Free(entry);
}

void KdDatabaseLoader::Release(uint32_t database)
{
    KdDatabaseLoaderEntry* entry = FindEntryByDatabase(database);
    if (!entry) {
        KdLog::Printf("KdDatabaseLoader::Release: database %u is not held here", database);
        return;
    }
    ReleaseEntry(entry);
}

void KdDatabaseLoader::ReleaseAll()
{
    for (uint32_t i = 0; i < m_pool.GetCapacity(); ++i) {
        KdDatabaseLoaderEntry* entry = m_pool.GetElement(i);
        if (!entry->used)
            continue;
        // Whatever the count was, say 3, setting it to 1 makes the decrement in ReleaseEntry reach
        // zero at once.
        entry->referenceCount = 1;
        ReleaseEntry(entry);
    }
}

// ---- textures ----

bool KdDatabaseLoaderTexture::LoadTextureDatabase(const char* path)
{
    KdLoader* loader = KdLoader::GetInstance();
    uint32_t database = 0;
    if (!loader || !loader->Load(path, database, true, KdLoader::DefaultLoadOptions))
        return false;
    // Set only after a successful load, so a failed one leaves the previous mode and pack in
    // place.
    m_textureDatabase = database;
    return true;
}

void KdDatabaseLoaderTexture::ReleaseTextureDatabase()
{
    if (KdLoader* loader = KdLoader::GetInstance())
        loader->ReleaseDatabase(m_textureDatabase);
}

Zaviz::PTexture* KdDatabaseLoaderTexture::FindTextureIn(uint32_t database, const char* textureName)
{
    Zaviz::PDatabaseWriteLock lock(database, false);
    if (!lock.get())
        return nullptr;
    // The type is checked before the cast, because an object of another class may carry the name.
    // The returned pointer outlives the lock and depends on the database staying loaded.
    Zaviz::PObject* object = lock.get()->findObject(textureName);
    if (!object || !Zaviz::PClassDescriptor::isA(object->getType(), Zaviz::PTexture::classDescriptor()))
        return nullptr;
    return static_cast<Zaviz::PTexture*>(object);
}

Zaviz::PTexture* KdDatabaseLoaderTexture::AcquireTexture(const char* path)
{
    // In pack mode no reference is taken, which is why the failure path below releases only when
    // not packed.
    const bool packed = m_textureDatabase != UINT32_MAX;
    const uint32_t database = packed ? m_textureDatabase : Acquire(path);
    if (database == 0)
        return nullptr;
    KdStringCopy textureName(FindFileNamePart(path ? path : ""));
    int32_t extension = -1;
    // For "rock.ZAVZ" the extension is found at 4: "rock" is kept, ".dds" appended, then whatever
    // follows the five characters of ".ZAVZ", here nothing. A name without it is looked up as it
    // stands.
    if (textureName.Find(".ZAVZ", extension)) {
        KdStringCopy renamed;
        renamed.AssignRange(textureName.GetText(), 0, extension);
        renamed.Append(".dds");
        renamed.Append(textureName.GetText() + extension + 5);
        textureName.Assign(renamed.GetText());
    }
    Zaviz::PTexture* texture = FindTextureIn(database, textureName.GetText());
    // No texture, no reference: the caller has nothing to give back.
    if (!texture && !packed)
        Release(database);
    return texture;
}

// Takes no reference, so the result is good only while someone else holds the database.
Zaviz::PTexture* KdDatabaseLoaderTexture::FindTexture(const char* name)
{
    if (!IsPathComponent(name))
        return nullptr;
    KdStringCopy textureName;
    textureName.Format("%s.dds", name);
    if (m_textureDatabase != UINT32_MAX)
        return FindTextureIn(m_textureDatabase, textureName.GetText());
    KdStringCopy databaseName;
    databaseName.Format("%s.ZAVZ", name);
    KdDatabaseLoaderEntry* entry = FindEntryByName(databaseName.GetText());
    return entry ? FindTextureIn(entry->database, textureName.GetText()) : nullptr;
}

void KdDatabaseLoaderTexture::ReleaseTexture(Zaviz::PTexture* texture)
{
    if (!texture || m_textureDatabase != UINT32_MAX)
        return;
    // The reference is found through the texture itself, so the caller needs no path. If it was
    // the last one, the texture goes with its database.
    const Zaviz::PDatabase* database = texture->getDatabase();
    if (database)
        Release(database->getID());
}

void KdDatabaseLoaderTexture::ReleaseTextureByName(const char* name)
{
    // A texture that is not found arrives as null, which ReleaseTexture ignores.
    ReleaseTexture(FindTexture(name));
}
