#include "framework/core/KdDictionaryManagerZaviz.h"

#include "engine/core/database/PDatabase.h"
#include "engine/core/database/PDatabaseListableIterator.h"
#include "engine/core/database/PDatabaseLock.h"
#include "engine/core/objects/PBinaryObject.h"
#include "framework/core/KdDictionary.h"
#include "framework/core/KdLog.h"

KdDictionary* KdDictionaryManagerZaviz::LoadFromObject(const Zaviz::PBinaryObject* object)
{
    if (!object)
        return nullptr;
    return Add(KdDictionary::CopyOf(object->getData(), object->getSize(), object->getName()));
}

KdDictionaryManager::DictionaryList* KdDictionaryManagerZaviz::LoadDatabase(uint32_t database)
{
    DictionaryList* list = new DictionaryList();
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
