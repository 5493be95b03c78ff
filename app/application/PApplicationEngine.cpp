#include "app/application/PApplicationEngine.h"

#include "app/application/PWindowRenderInterface.h"
#include "engine/core/database/PDatabase.h"
#include "engine/core/engine/PEngine.h"
#include "engine/render/PRenderEngine.h"

int32_t PApplicationEngine::initialise()
{
    const int32_t result = Zaviz::PRenderEngine::addHooks();
    if (result != 0)
        return result;
    return Zaviz::initialise();
}

void PApplicationEngine::terminate()
{
    Zaviz::terminate();
}

void PApplicationEngine::releaseAllApplicationHolds()
{
    Zaviz::PDatabase::releaseAllApplicationHolds();
}

void PApplicationEngine::unloadAllDatabases()
{
    while (Zaviz::PDatabase::destroyOneUnreferenced()) {
    }
}

Zaviz::PRenderInterface* PApplicationEngine::createRenderInterface()
{
    return new PWindowRenderInterface();
}
