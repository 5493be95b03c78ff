#include "engine/render/PRenderEngine.h"

#include "engine/core/engine/PEngine.h"
#include "engine/core/objects/PObject.h"
#include "engine/core/schema/PElementSchema.h"
#include "engine/render/data/PDataBlock.h"
#include "engine/render/data/PDynamicIndexSource.h"
#include "engine/render/data/PRenderDataSource.h"
#include "engine/render/data/PRenderDataType.h"
#include "engine/render/data/PRenderIndexSource.h"
#include "engine/render/data/PRenderStream.h"
#include "engine/render/data/PCubeMapTexture.h"
#include "engine/render/data/PTexture.h"
#include "engine/render/data/PTextureImageBlockType.h"
#include "engine/render/text/PUtilityText.h"

namespace Zaviz {

namespace {

template <class T> PResult bind()
{
    return PElementSchema::bindClass(T::classDescriptor(), PObject::createInPool<T>, uint32_t(sizeof(T)));
}

const PEngineHooks kHooks = {
    &PRenderEngine::registerClasses, &PRenderEngine::enterNamedRecords, nullptr, nullptr, nullptr, nullptr,
    nullptr,                         nullptr, nullptr, nullptr, &PRenderEngine::freeRunTimeRecords, nullptr,
};

} // namespace

const PEngineHooks* PRenderEngine::hooks()
{
    return &kHooks;
}

PResult PRenderEngine::addHooks()
{
    const PResult result = addEngineHooks(&kHooks);
    return result == P_DUPLICATE_NAME ? P_OK : result;
}

PResult PRenderEngine::registerClasses()
{
    PResult result = bind<PTexture>();
    if (result == P_OK)
        result = bind<PCubeMapTexture>();
    if (result == P_OK)
        result = bind<PRenderIndexSource>();
    if (result == P_OK)
        result = bind<PRenderStream>();
    if (result == P_OK)
        result = bind<PRenderDataSource>();
    if (result == P_OK)
        result = bind<PDynamicIndexSource>();
    if (result == P_OK)
        result = bind<PDataBlock>();
    // The text utility binds the text classes when the utilities start (it
    // is listed already on a later start).
    PUtilityText::instance()->registerUtility();
    return result;
}

PResult PRenderEngine::enterNamedRecords()
{
    PResult result = PRenderDataType::registerBuiltinTypes();
    if (result == P_OK)
        result = PTextureImageBlockType::registerBuiltinTypes();
    return result;
}

void PRenderEngine::freeRunTimeRecords()
{
    PTextureImageBlockType::releaseDynamicTypes();
}

} // namespace Zaviz
