/*
 * Ties the modifier code into the engine's start and stop through one constant hook table, which
 * addHooks hands to the engine. The steps depend on each other: the built-in networks look their
 * definitions up by name and are created through their class descriptor, so registerClasses and
 * enterNamedRecords must have run before makeBuiltInNetworks. The methods hold no state of their
 * own and forward to the classes that do.
 */
#include "engine/animation/modifier/PModifierEngine.h"

#include "engine/animation/modifier/PBuiltinModifierDefinitions.h"
#include "engine/animation/modifier/PDynamicStream.h"
#include "engine/animation/modifier/PModifierNetwork.h"
#include "engine/animation/modifier/PModifierNetworkInstance.h"
#include "engine/animation/modifier/PModifierOutputMemoryPool.h"
#include "engine/core/engine/PEngine.h"
#include "engine/core/schema/PElementSchema.h"

namespace Zaviz {

namespace {

template <class T> PResult bind()
{
    return PElementSchema::bindClass(T::classDescriptor(), PObject::createInPool<T>, uint32_t(sizeof(T)));
}

// The initialiser is positional: each null keeps the place of a hook that is not used, so dropping
// one would move the later functions to other steps.
const PEngineHooks kHooks = {
    &PModifierEngine::registerClasses,
    &PModifierEngine::enterNamedRecords,
    nullptr,
    &PModifierEngine::makePools,
    nullptr,
    nullptr,
    &PModifierEngine::makeBuiltInNetworks,
    nullptr,
    nullptr,
    &PModifierEngine::forgetBuiltInObjects,
    nullptr,
    &PModifierEngine::destroyPools,
};

} // namespace

const PEngineHooks* PModifierEngine::hooks()
{
    return &kHooks;
}

PResult PModifierEngine::addHooks()
{
    const PResult result = addEngineHooks(&kHooks);
    return result == P_DUPLICATE_NAME ? P_OK : result;
}

PResult PModifierEngine::registerClasses()
{
    PResult result = bind<PModifierNetwork>();
    if (result == P_OK)
        result = bind<PDynamicStream>();
    if (result == P_OK)
        result = bind<PModifierNetworkInstance>();
    if (result == P_OK)
        result = bind<PModifierNetworkMultiInstance>();
    return result;
}

PResult PModifierEngine::enterNamedRecords()
{
    return PBuiltinModifierDefinitions::registerAll();
}

PResult PModifierEngine::makeBuiltInNetworks()
{
    PModifierNetwork::createBuiltinModifierNetworks();
    return P_OK;
}

PResult PModifierEngine::makePools()
{
    return PModifierOutputMemoryPool::initialise();
}

void PModifierEngine::destroyPools()
{
    PModifierOutputMemoryPool::terminate();
}

void PModifierEngine::forgetBuiltInObjects()
{
    PModifierNetwork::clearBuiltinModifierNetworks();
}

} // namespace Zaviz
