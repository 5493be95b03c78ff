/*
 * Supplies the render-target services through the game's loader and the engine's texture set-up.
 * Databases are taken from the loader and given back to it, with the engine-only base class as the
 * fallback when there is no loader. The texture half checks its arguments and then leaves the work
 * to the engine.
 */
#include "app/render/CRenderEngineServicesZaviz.h"

#include "engine/core/database/PDatabase.h"
#include "engine/geometry/PSceneSetup.h"
#include "engine/render/data/PTexture.h"
#include "framework/media/KdLoader.h"

Zaviz::PDatabase* CRenderEngineServicesZaviz::LoadOrCreateDatabase(const char* name)
{
    KdLoader* loader = KdLoader::GetInstance();
    if (!loader)
        return CRenderEngineServices::LoadOrCreateDatabase(name);
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t id = loader->LoadOrCreate(name, "", result, KdLoader::DefaultLoadOptions);
    Zaviz::PDatabase* database = id ? Zaviz::PDatabase::lookupDatabase(id) : nullptr;
    // A database that is not yet marked loaded is marked here, as in the base class.
    if (database && !database->isLoaded())
        database->setLoaded();
    return database;
}

Zaviz::PResult CRenderEngineServicesZaviz::ReleaseDatabase(Zaviz::PDatabase* database)
{
    KdLoader* loader = KdLoader::GetInstance();
    // A null database also takes this path, and the base class answers it with a null-pointer
    // result.
    if (!loader || !database)
        return CRenderEngineServices::ReleaseDatabase(database);
    // What the loader handed out goes back through the loader rather than being destroyed
    // directly.
    return loader->ReleaseDatabase(database->getID());
}

Zaviz::PResult CRenderEngineServicesZaviz::SetupRenderTargetTexture(Zaviz::PTexture* texture, uint32_t width,
                                                                    uint32_t height, int32_t texelFormat,
                                                                    int32_t filter)
{
    if (!texture)
        return Zaviz::P_NULL_POINTER;
    // A target of no texels (a view of no size) can be drawn into by nothing.
    if (width == 0 || height == 0 || texelFormat < 0 || filter < 0)
        return Zaviz::P_INVALID_ARGUMENT;
    // The casts keep their values because negative formats and filters were turned away above.
    return Zaviz::Extra::setupRenderTargetTexture(texture, width, height, uint32_t(texelFormat),
                                                  uint32_t(filter));
}

void CRenderEngineServicesZaviz::SetMsaaType(Zaviz::PTexture* texture, uint8_t type)
{
    if (texture)
        texture->setMsaaType(type);
}
