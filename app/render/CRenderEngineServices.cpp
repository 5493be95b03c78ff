/*
 * Supplies the database half of the services with the engine alone: a database is created or found
 * by name, and destroyed by ID.
 */
#include "app/render/CRenderEngineServices.h"

#include "engine/core/database/PDatabase.h"

Zaviz::PDatabase* CRenderEngineServices::LoadOrCreateDatabase(const char* name)
{
    Zaviz::PResult result = Zaviz::P_OK;
    // An existing database of that name answers its ID with 18.
    const uint32_t id = Zaviz::PDatabase::createDatabase(name, "", &result);
    // The ID decides, not the result, because an existing database also counts as success here.
    Zaviz::PDatabase* database = id ? Zaviz::PDatabase::lookupDatabase(id) : nullptr;
    if (database && !database->isLoaded())
        database->setLoaded();
    return database;
}

Zaviz::PResult CRenderEngineServices::ReleaseDatabase(Zaviz::PDatabase* database)
{
    if (!database)
        return Zaviz::P_NULL_POINTER;
    return Zaviz::PDatabase::destroyDatabase(database->getID());
}
