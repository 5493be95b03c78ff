/*
 * Turns binary objects of engine databases into dictionaries that the base manager owns.
 * LoadPackage finds a file through the file manager, loads it as a database through the installed
 * hook and passes the identifier to LoadDatabase, which walks the objects and copies each with
 * LoadFromObject. UnloadPackage undoes both halves: first the dictionaries, then the database.
 */
#include "framework/core/KdDictionaryManagerZaviz.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/objects/PBinaryObject.h"
#include "framework/core/KdDatabaseLoadHook.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdFileManager.h"
#include "framework/core/KdLog.h"
#include "framework/core/KdPath.h"

KdDictionary* KdDictionaryManagerZaviz::LoadFromObject(const Zaviz::PBinaryObject* object)
{
    if (!object)
        return nullptr;
    return Add(KdDictionary::CopyOf(object->getData(), object->getSize(), object->getName()));
}

KdDictionaryManager::DictionaryList* KdDictionaryManagerZaviz::LoadDatabase(uint32_t database)
{
    DictionaryList* list = new DictionaryList();
    // The hold lasts to the end of the function and so covers the whole walk; the dictionaries
    // have their own copies of the bytes and need no hold afterwards.
    Zaviz::PDatabaseLock lock(database, false);
    if (!lock.get()) {
        KdLog::Printf("KdDictionaryManagerZaviz::LoadDatabase: database %u cannot be held (%d)", database,
                      static_cast<int>(lock.getResult()));
        return list;
    }
    Zaviz::PDatabaseListableIterator<Zaviz::PBinaryObject> objects(lock.get());
    for (; objects.isValid(); objects.preIncrement())
        list->PushBack(LoadFromObject(objects.current()));
    return list;
}

KdDictionaryManager::DictionaryList*
KdDictionaryManagerZaviz::LoadPackage(const char* folder, const char* name, uint32_t& database)
{
    // Cleared before the early returns, so a refused call leaves 0, which UnloadPackage does not
    // release.
    database = 0;
    if (!IsPathComponent(name)) {
        KdLog::Printf("KdDictionaryManagerZaviz::LoadPackage: \"%s\" is not a file name", name ? name : "");
        return new DictionaryList();
    }
    KdFileManager* files = KdFileManager::GetInstance();
    const KdDatabaseLoadHook* loader = KdGetDatabaseLoadHook();
    if (!files || !loader) {
        KdLog::Printf("KdDictionaryManagerZaviz::LoadPackage: \"%s\" needs the file manager and the loader",
                      name);
        return new DictionaryList();
    }
    KdStringCopy packageFolder;
    packageFolder.Format("%s/%s", "Dictionary", folder ? folder : "");
    const char* path = files->FindFile(packageFolder.GetText(), name, true, KdFileManager::kKindFile);
    if (!path || !*path)
        KdLog::Printf("KdDictionaryManagerZaviz::LoadPackage: no \"%s\" in \"%s\"", name,
                      packageFolder.GetText());
    // A package that is not there fails as a load does, reported.
    if (!loader->load(path ? path : "", database, true)) {
        database = 0;
        return new DictionaryList();
    }
    // If the loaded database cannot be held, the list is empty but the identifier stays set, so
    // the caller must still hand both to UnloadPackage.
    return LoadDatabase(database);
}

void KdDictionaryManagerZaviz::UnloadPackage(DictionaryList* list, uint32_t database)
{
    if (list)
        UnloadFolder(list);
    const KdDatabaseLoadHook* loader = KdGetDatabaseLoadHook();
    // After a failed load the identifier is 0: the empty list is freed above and nothing is
    // released.
    if (database != 0 && loader)
        loader->release(database);
}
