// The dictionary manager of the engine-bound framework: besides text files it
// makes dictionaries from binary objects of engine databases, such as a
// package database that holds one table per object.
#pragma once

#include <cstdint>

#include "framework/core/KdDictionaryManager.h"

namespace Zaviz {
class PBinaryObject;
}

class KdDictionaryManagerZaviz : public KdDictionaryManager {
public:
    // A dictionary from the object's bytes, named after the object (without
    // its extension), appended to the list. The bytes are copied, so the
    // object stays as it was and may go before the dictionary. Null for a
    // null object.
    KdDictionary* LoadFromObject(const Zaviz::PBinaryObject* object);
    // One dictionary per binary object of the database, under a read hold
    // of the database, in the order the database walks them (a database
    // saved and loaded again walks them as the one saved did).
    // The caller hands the list to UnloadFolder. An empty list when the
    // database is not there.
    DictionaryList* LoadDatabase(uint32_t database);
    // The package "name" of the folder "Dictionary/<folder>", found along the
    // search folders and loaded as a database through the framework loader
    // (a failure is reported as a failed load), into database; one
    // dictionary per binary object of it, as LoadDatabase. A name that is
    // not one path component is refused before anything opens. Always a
    // list (empty on failure, database 0 then); give it back with
    // UnloadPackage.
    DictionaryList* LoadPackage(const char* folder, const char* name, uint32_t& database);
    // Unloads the package's dictionaries, deletes the list and releases the
    // database through the loader.
    void UnloadPackage(DictionaryList* list, uint32_t database);
};
