#include "app/render/CRenderEngineServicesZaviz.h"

#include "engine/core/database/PDatabase.h"
#include "engine/render/data/PTexture.h"
#include "framework/media/KdLoader.h"

namespace {

// The texture wrap mode that clamps coordinates at the edges.
constexpr uint32_t kWrapClamp = 2;

} // namespace

Zaviz::PDatabase* CRenderEngineServicesZaviz::LoadOrCreateDatabase(const char* name)
{
    KdLoader* loader = KdLoader::GetInstance();
    if (!loader)
        return CRenderEngineServices::LoadOrCreateDatabase(name);
    Zaviz::PResult result = Zaviz::P_OK;
    const uint32_t id = loader->LoadOrCreate(name, "", result, KdLoader::DefaultLoadOptions);
    Zaviz::PDatabase* database = id ? Zaviz::PDatabase::lookupDatabase(id) : nullptr;
    if (database && !database->isLoaded())
        database->setLoaded();
    return database;
}

Zaviz::PResult CRenderEngineServicesZaviz::ReleaseDatabase(Zaviz::PDatabase* database)
{
    KdLoader* loader = KdLoader::GetInstance();
    if (!loader || !database)
        return CRenderEngineServices::ReleaseDatabase(database);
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
    texture->setRenderTarget(true);
    // The device holds the texels a pass draws; a copy in memory would only
    // go stale.
    texture->setLocalData(false);
    texture->setAutomipmap(false);
    const Zaviz::PResult result = texture->initialize2D(width, height, uint32_t(texelFormat), 0);
    if (result != Zaviz::P_OK)
        return result;
    texture->setMinFilter(uint32_t(filter));
    texture->setMagFilter(uint32_t(filter));
    texture->setWrapS(kWrapClamp);
    texture->setWrapT(kWrapClamp);
    return Zaviz::P_OK;
}

void CRenderEngineServicesZaviz::SetMsaaType(Zaviz::PTexture* texture, uint8_t type)
{
    if (texture)
        texture->setMsaaType(type);
}
