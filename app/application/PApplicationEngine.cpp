#include "app/application/PApplicationEngine.h"

#include "app/application/PWindowRenderInterface.h"

Zaviz::PRenderInterface* PApplicationEngine::createRenderInterface()
{
    return new PWindowRenderInterface();
}
